#include "web/NumberReading.h"

#include <cstdint>
#include <cstdlib>

std::optional<int> tryReadLeadingInteger(const char* text) noexcept {
  if (text == nullptr) return std::nullopt;
  const char* c = text;
  while (*c == ' ' || (*c >= '\t' && *c <= '\r')) ++c;
  bool negative = false;
  if (*c == '+' || *c == '-') negative = *c++ == '-';
  constexpr int64_t kLimit = int64_t{INT32_MAX} + 1;  // magnitude of INT32_MIN
  if (*c < '0' || *c > '9') return std::nullopt;
  int64_t magnitude = 0;
  for (; *c >= '0' && *c <= '9'; ++c) {
    if (magnitude < kLimit) magnitude = magnitude * 10 + (*c - '0');
  }
  if (negative) return magnitude >= kLimit ? INT32_MIN : static_cast<int>(-magnitude);
  return magnitude > INT32_MAX ? INT32_MAX : static_cast<int>(magnitude);
}

int readLeadingInteger(const char* text) noexcept { return tryReadLeadingInteger(text).value_or(0); }

std::optional<double> tryReadLeadingNumber(const char* text) noexcept {
  if (text == nullptr) return std::nullopt;
  const char* c = text;
  while (*c == ' ' || (*c >= '\t' && *c <= '\r')) ++c;
  if (*c == '+' || *c == '-') ++c;
  const auto digit = [](char d) { return d >= '0' && d <= '9'; };
  if (!digit(*c) && !(*c == '.' && digit(c[1]))) return std::nullopt;
  return std::strtod(text, nullptr);
}

double readLeadingNumber(const char* text) noexcept {
  if (text == nullptr) return 0.0;
  return std::strtod(text, nullptr);
}
