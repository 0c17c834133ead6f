#pragma once

#include <cstddef>
#include <string_view>

// Where the JSON protocol writes its reply: the slot's writer in the server, a
// string in tests. Texts arrive in pieces; the sink keeps their order.
class JsonTextSink {
 public:
  virtual ~JsonTextSink() = default;
  virtual void write(const char* data, std::size_t length) = 0;
  void write(std::string_view text) { write(text.data(), text.size()); }
};

// How line ends come out of the escaper.
enum class LineEnds {
  kEscaped,     // LF -> \n, CR -> \r
  kAllNewline,  // LF and CR both -> \n (the error-list texts)
};

// Writes text as the inside of a JSON string: '"' -> \", '\' -> \\, line ends
// as lineEnds says, TAB -> \t, other bytes below 0x20 and 0x7F -> \u00XX, and
// every byte of 0x80 or more that does not belong to a well-formed UTF-8
// sequence -> \u00XX (the byte read as Latin-1). Well-formed sequences and
// every other byte pass unchanged, so the result is always valid UTF-8.
void writeJsonEscaped(JsonTextSink& sink, std::string_view text, LineEnds lineEnds = LineEnds::kEscaped);

// Length of the well-formed UTF-8 sequence at text[0] (2 to 4), 0 when the
// bytes there do not form one.
std::size_t utf8SequenceLength(std::string_view text) noexcept;
