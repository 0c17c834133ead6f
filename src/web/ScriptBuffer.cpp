/*
 * Appends text to a fixed buffer and cuts it at kLimit - 1 characters; appendFormat formats into
 * the line buffer first, then appends that line.
 */
#include "web/ScriptBuffer.h"

#include <cstdarg>

void ScriptBuffer::append(const char* s) noexcept {
  while (*s != '\0' && length + 1 < kLimit) text[length++] = *s++;
  text[length] = '\0';
}

void ScriptBuffer::appendFormat(const char* format, ...) noexcept {
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, kLineSize, format, args);
  va_end(args);
  append(line);
}
