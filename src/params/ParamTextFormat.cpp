/*
 * Works on the tree's printf formats and on numeric text. It pulls out the first conversion of a
 * label format, can widen an integer conversion to long long, blanks the sign of a value that
 * prints as zero, and writes floats without trailing zeros.
 */
#include "params/ParamTextFormat.h"

#include <cstdio>
#include <cstring>

namespace ParamTextFormat {

// Scans from the first '%' over flag, width, precision and length characters up to a letter from
// letters; any other character or the end fails. "Port|%5.2f" with "f" gives "%5.2f". The spec
// holds at most 31 characters.
bool firstConversion(const char* format, const char* letters, char* spec, std::size_t capacity) {
  if (capacity > 0) spec[0] = '\0';
  if (format == nullptr || capacity < 3) return false;
  const char* start = std::strchr(format, '%');
  if (start == nullptr) return false;
  std::size_t n = 1;
  while (start[n] != '\0' && std::strchr(letters, start[n]) == nullptr) {
    if (std::strchr("-+ #0123456789.hlLqjzt", start[n]) == nullptr) return false;
    ++n;
  }
  if (start[n] == '\0') return false;
  ++n;  // include the letter
  if (n > 31 || n + 1 > capacity) return false;
  std::memcpy(spec, start, n);
  spec[n] = '\0';
  return true;
}

// Copies all but the final letter, skipping length modifiers, then adds "ll" and the letter:
// "%5ld" becomes "%5lld".
bool integerConversion(const char* format, char* spec, std::size_t capacity) {
  char raw[32];
  if (!firstConversion(format, "di", raw, sizeof raw)) {
    if (capacity > 0) spec[0] = '\0';
    return false;
  }
  // Drop any length modifier and ask for long long.
  std::size_t out = 0;
  const std::size_t len = std::strlen(raw);
  for (std::size_t i = 0; i + 1 < len && out + 4 < capacity; ++i) {
    if (std::strchr("hlLqjzt", raw[i]) == nullptr) spec[out++] = raw[i];
  }
  if (out + 4 > capacity) return false;
  spec[out++] = 'l';
  spec[out++] = 'l';
  spec[out++] = raw[len - 1];
  spec[out] = '\0';
  return true;
}

// "-0.00" becomes " 0.00", while "-0.5" keeps its sign because the scan stops at the 5.
void applySignRule(char* text) noexcept {
  for (char* p = text; *p != '\0'; ++p) {
    if (*p != '+' && *p != '-') continue;
    const char* q = p + 1;
    while (*q == '0' || *q == '.') ++q;
    if (*q == ' ' || *q == '\0') *p = ' ';
  }
}

// Nine decimals, then trailing zeros and a bare point are dropped: 1.5f gives "1.5", 2.0f gives
// "2".
std::string trimmedFloatText(float value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.09f", static_cast<double>(value));
  if (std::strchr(text, '.') != nullptr) {
    std::size_t n = std::strlen(text);
    while (n > 0 && text[n - 1] == '0') text[--n] = '\0';
    if (n > 0 && text[n - 1] == '.') text[--n] = '\0';
  }
  return text;
}

}  // namespace ParamTextFormat
