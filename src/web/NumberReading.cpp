/*
 * Reads a number at the start of a request text. Integers are clamped to the int range, and
 * decimals go through strtod; the try forms give nullopt when no digit begins the text, and the
 * plain forms give 0 instead.
 */
#include "web/NumberReading.h"

#include <cstdint>
#include <cstdlib>

namespace {

bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// Past the leading white space and an optional sign; negative tells the sign.
const char* skipBlanksAndSign(const char* c, bool& negative) noexcept {
  while (*c == ' ' || (*c >= '\t' && *c <= '\r')) ++c;
  negative = *c == '-';
  if (*c == '+' || *c == '-') ++c;
  return c;
}

}  // namespace

std::optional<int> tryReadLeadingInteger(const char* text) noexcept {
  if (text == nullptr) return std::nullopt;
  bool negative = false;
  const char* c = skipBlanksAndSign(text, negative);
  constexpr int64_t kLimit = int64_t{INT32_MAX} + 1;  // magnitude of INT32_MIN
  if (!isDigit(*c)) return std::nullopt;
  int64_t magnitude = 0;
  for (; isDigit(*c); ++c) {
    // Once the magnitude reaches 2^31, later digits are ignored; so "99999999999" gives INT32_MAX,
    // and "-2147483648" gives INT32_MIN.
    if (magnitude < kLimit) magnitude = magnitude * 10 + (*c - '0');
  }
  if (negative) return magnitude >= kLimit ? INT32_MIN : static_cast<int>(-magnitude);
  return magnitude > INT32_MAX ? INT32_MAX : static_cast<int>(magnitude);
}

int readLeadingInteger(const char* text) noexcept { return tryReadLeadingInteger(text).value_or(0); }

std::optional<double> tryReadLeadingNumber(const char* text) noexcept {
  if (text == nullptr) return std::nullopt;
  bool negative = false;
  const char* c = skipBlanksAndSign(text, negative);
  // ".5" is accepted, while "." or "-x" is not.
  if (!isDigit(*c) && !(*c == '.' && isDigit(c[1]))) return std::nullopt;
  // strtod starts again from text and skips the same blanks and sign itself.
  return std::strtod(text, nullptr);
}

double readLeadingNumber(const char* text) noexcept {
  if (text == nullptr) return 0.0;
  return std::strtod(text, nullptr);
}
