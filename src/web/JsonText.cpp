/*
 * Validates UTF-8 sequences and escapes text as the inside of a JSON string. writeJsonEscaped
 * builds its output in a 256-byte chunk and flushes it to the sink, using utf8SequenceLength to
 * decide which high bytes may pass unchanged.
 */
#include "web/JsonText.h"

#include <cstdint>

std::size_t utf8SequenceLength(std::string_view text) noexcept {
  if (text.empty()) return 0;
  const auto b = [&](std::size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = b(0);
  std::size_t length = 0;
  uint8_t low = 0x80;
  uint8_t high = 0xBF;
  // Leads 0xC0 and 0xC1 could only encode overlong forms, so two-byte sequences start at 0xC2.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // no overlong forms
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  // A sequence cut short by the end of text yields 0, so its bytes are escaped one at a time.
  if (text.size() < length) return 0;
  if (b(1) < low || b(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (b(i) < 0x80 || b(i) > 0xBF) return 0;
  }
  return length;
}

void writeJsonEscaped(JsonTextSink& sink, std::string_view text, LineEnds lineEnds) {
  static constexpr char kHex[] = "0123456789abcdef";
  char chunk[256];
  std::size_t fill = 0;
  const auto flushIfFull = [&] {
    if (fill + 6 > sizeof chunk) {
      sink.write(chunk, fill);
      fill = 0;
    }
  };
  const auto put = [&](std::string_view piece) {
    for (char c : piece) chunk[fill++] = c;
  };
  for (std::size_t i = 0; i < text.size();) {
    flushIfFull();
    const auto byte = static_cast<uint8_t>(text[i]);
    if (byte >= 0x80) {
      const std::size_t length = utf8SequenceLength(text.substr(i));
      if (length != 0) {
        put(text.substr(i, length));
        i += length;
        continue;
      }
    }
    switch (byte) {
      case '"': put("\\\""); break;
      case '\\': put("\\\\"); break;
      case '\n': put("\\n"); break;
      case '\r': put(lineEnds == LineEnds::kAllNewline ? "\\n" : "\\r"); break;
      case '\t': put("\\t"); break;
      default:
        if (byte < 0x20 || byte >= 0x7F) {
          const char escape[6] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0x0F]};
          put(std::string_view(escape, sizeof escape));
        } else {
          chunk[fill++] = static_cast<char>(byte);
        }
        break;
    }
    ++i;
  }
  if (fill != 0) sink.write(chunk, fill);
}
