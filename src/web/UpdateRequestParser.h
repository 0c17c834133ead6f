#pragma once

#include <cstdint>
#include <string_view>

// One record of an "/update" request: words w0 .. wN as the parser read them.
// The words live in the parser's array and are valid until the sink returns.
struct RequestRecord {
  static constexpr int kMaxWords = 2048;

  const int32_t* words = nullptr;
  int last = 0;  // N: the index of the record's last word, 0 .. 2047

  // A word the record does not carry (above N) reads as 0, whatever an
  // earlier, longer record left in the array.
  int32_t word(int i) const noexcept { return i >= 0 && i <= last ? words[i] : 0; }
  bool hasValue() const noexcept { return last >= 5; }
};

// What the parser hands on. Both calls run on the parsing thread, in text order.
class UpdateRecordSink {
 public:
  virtual ~UpdateRecordSink() = default;
  virtual void onRecord(const RequestRecord& record) = 0;
  // line: "Bad character in string - " + at most 64 characters of the text from
  // the bad character on + "\n", NUL-terminated; valid during the call only.
  virtual void onBadCharacter(const char* line) = 0;
};

// Reads the records text of an "/update" request (what follows the "/" behind
// the session number): decimal words in 32-bit wrapping arithmetic, "-" makes
// the later digits of the word subtract, "," starts the next word (at most
// 2048), "/" completes the record; any other character is reported and
// skipped. Text after the last "/" forms no record. The text ends at its end
// or at a NUL. Allocates nothing; the word array is the caller's (the worker
// slot's), 2048 words.
class UpdateRequestParser {
 public:
  static constexpr int kMaxBadCharacterLines = 16;  // per request; further ones are skipped silently
  static constexpr int kShownRest = 64;             // characters of the rest in one line

  explicit UpdateRequestParser(int32_t* words) noexcept : words(words) {}

  void parse(std::string_view text, UpdateRecordSink& sink) noexcept;

 private:
  void reportBadCharacter(std::string_view rest, UpdateRecordSink& sink) noexcept;

  int32_t* const words;
  int badLines = 0;
};
