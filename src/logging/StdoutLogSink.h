#pragma once

#include "logging/LogSink.h"

namespace TessaLogger {

// Prints each line on standard output and flushes at once, so an operator
// watching the console sees a line as soon as the logger thread writes it.
class StdoutLogSink final : public LogSink {
 public:
  explicit StdoutLogSink(int minimumLevel = 0) : LogSink(minimumLevel) {}

  // Writes up to the line's NUL; the length is not used.
  void write(const char* text, size_t length) override;
};

}  // namespace TessaLogger
