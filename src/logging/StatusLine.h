#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <ctime>
#include <utility>

// Writes "Y/MM/DD hh:mm:ss " of the current local time into the buffer and
// returns its length.
size_t formatStatusPrefix(char (&buffer)[1024]) noexcept;
// The same for a given time (seconds since 1970).
size_t formatStatusPrefix(char (&buffer)[1024], std::time_t seconds) noexcept;

// formatStatusLine for a given time (seconds since 1970).
template <typename... Args>
int formatStatusLineAt(char (&buffer)[1024], std::time_t seconds, fmt::format_string<Args...> format,
                       Args&&... args) noexcept {
  const size_t p = formatStatusPrefix(buffer, seconds);
  const auto result = fmt::format_to_n(buffer + p, sizeof buffer - p, format, std::forward<Args>(args)...);
  const size_t n = p + result.size;
  buffer[std::min<size_t>(n, 1022)] = '\n';
  buffer[std::min<size_t>(n + 1, 1023)] = '\0';
  return static_cast<int>(n);
}

// The time-stamped text of a user-visible message: local-time prefix, message,
// newline, NUL; at most 1022 characters before the newline. Returns the length
// without the newline, before any cutting. No heap allocation.
template <typename... Args>
int formatStatusLine(char (&buffer)[1024], fmt::format_string<Args...> format, Args&&... args) noexcept {
  return formatStatusLineAt(buffer, std::time(nullptr), format, std::forward<Args>(args)...);
}
