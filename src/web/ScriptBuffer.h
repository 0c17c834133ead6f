#pragma once

#include <cstddef>
#include <cstdio>

// The script buffer of one "/objects.js" reply: at most kLimit - 1 characters
// and a NUL, appended with the cut of appendBounded at the size kLimit. The
// length is kept so that appending does not rescan the buffer.
struct ScriptBuffer {
  static constexpr std::size_t kCapacity = 65664;
  static constexpr std::size_t kLimit = 65536;
  static constexpr std::size_t kLineSize = 33000;

  char text[kCapacity];
  char line[kLineSize];  // one formatted declaration line
  std::size_t length = 0;

  void clear() noexcept {
    length = 0;
    text[0] = '\0';
  }
  void append(const char* s) noexcept;
  // printf-style into the line buffer (cut to kLineSize - 1), then append.
  void appendFormat(const char* format, ...) noexcept __attribute__((format(printf, 2, 3)));
  std::size_t room() const noexcept { return length + 1 < kLimit ? kLimit - 1 - length : 0; }
};
