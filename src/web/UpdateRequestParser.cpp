/*
 * Scans the request text one character at a time, builds 32-bit words in the caller's array and
 * hands each record that "/" completes to the sink. Bad characters become report lines, with at
 * most 16 lines per parse. The array is zeroed at each parse and reused from record to record, so
 * a record can only be read during its sink call.
 */
#include "web/UpdateRequestParser.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr char kBadCharacterText[] = "Bad character in string - ";

}  // namespace

void UpdateRequestParser::parse(std::string_view text, UpdateRecordSink& sink) noexcept {
  std::fill(words, words + RequestRecord::kMaxWords, 0);
  badLines = 0;
  int last = 0;
  bool subtract = false;
  // Unsigned arithmetic: the words keep the low 32 bits of their decimal text.
  uint32_t current = 0;
  for (std::size_t i = 0; i < text.size() && text[i] != '\0'; ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      const auto digit = static_cast<uint32_t>(c - '0');
      // A "-" anywhere in a word makes its later digits subtract in wrapping arithmetic. Example:
      // "1-2" reads 1, then 1 * 10 - 2 = 8, and "-12" reads -1, then -12.
      current = subtract ? current * 10u - digit : current * 10u + digit;
      words[last] = static_cast<int32_t>(current);
    } else if (c == '-') {
      subtract = true;
    } else if (c == ',' && last < RequestRecord::kMaxWords - 1) {
      ++last;
      // Zeroing the new word means a word with no digits, as in ",,", reads as 0.
      words[last] = 0;
      current = 0;
      subtract = false;
    } else if (c == '/') {
      // last is the record's final index. Words above it may still hold values from earlier
      // records, and RequestRecord::word hides them.
      sink.onRecord(RequestRecord{words, last});
      last = 0;
      words[0] = 0;
      current = 0;
      subtract = false;
    } else {
      // A "," past the 2048th word lands here too: the digits behind it extend
      // word 2047.
      reportBadCharacter(text.substr(i), sink);
    }
  }
}

void UpdateRequestParser::reportBadCharacter(std::string_view rest, UpdateRecordSink& sink) noexcept {
  if (badLines >= kMaxBadCharacterLines) return;
  ++badLines;
  const std::size_t end = rest.find('\0');
  if (end != std::string_view::npos) rest = rest.substr(0, end);
  // The rest is cut first at a NUL and then to kShownRest characters. sizeof kBadCharacterText
  // already counts one byte beyond the prefix, so line fits the prefix, up to 64 characters, the
  // newline and the NUL exactly.
  rest = rest.substr(0, kShownRest);
  char line[sizeof kBadCharacterText + kShownRest + 1];
  std::memcpy(line, kBadCharacterText, sizeof kBadCharacterText - 1);
  char* p = line + sizeof kBadCharacterText - 1;
  std::memcpy(p, rest.data(), rest.size());
  p += rest.size();
  *p++ = '\n';
  *p = '\0';
  sink.onBadCharacter(line);
}
