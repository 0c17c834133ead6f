/*
 * Wraps strstr for exact search and adds an ASCII case-insensitive search that uses no locale. It
 * also parses a signed decimal number that saturates at the int limits. numberAfter joins an exact
 * search for one character with that number parse. The non-const overloads return pointers into
 * the caller's own text.
 */
#include "web/TextSearch.h"

#include <climits>
#include <cstdint>
#include <cstring>

namespace {
char foldCase(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

const char* findText(const char* text, const char* pattern) noexcept { return std::strstr(text, pattern); }

char* findText(char* text, const char* pattern) noexcept { return std::strstr(text, pattern); }

const char* findTextIgnoreCase(const char* text, const char* pattern) noexcept {
  if (*pattern == '\0') return text;
  for (const char* start = text; *start != '\0'; ++start) {
    const char* t = start;
    const char* p = pattern;
    while (*p != '\0' && *t != '\0' && foldCase(*t) == foldCase(*p)) {
      ++t;
      ++p;
    }
    if (*p == '\0') return start;
    // When the text runs out partway through a match, no later start can hold the whole pattern,
    // so the search ends early.
    if (*t == '\0') return nullptr;
  }
  return nullptr;
}

char* findTextIgnoreCase(char* text, const char* pattern) noexcept {
  return const_cast<char*>(findTextIgnoreCase(static_cast<const char*>(text), pattern));
}

int leadingNumber(const char* text, const char** endOut) noexcept {
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  if (*p < '0' || *p > '9') {
    if (endOut != nullptr) *endOut = text;
    return 0;
  }
  int64_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    // Accumulation stops once value passes INT_MAX + 1, so int64 never overflows, yet the
    // remaining digits are still consumed. Example: "-2147483648" reaches 2147483648 and gives
    // INT_MIN, and "99999999999" gives INT_MAX.
    if (value <= int64_t{INT_MAX} + 1) value = value * 10 + (*p - '0');
  }
  if (endOut != nullptr) *endOut = p;
  if (negative) return value > int64_t{INT_MAX} ? INT_MIN : static_cast<int>(-value);
  return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

int numberAfter(const char* text, char c) noexcept {
  const char pattern[2] = {c, '\0'};
  const char* at = findText(text, pattern);
  // When c is the last character of text, at + 1 is the NUL and the result is 0.
  return at != nullptr ? leadingNumber(at + 1) : 0;
}
