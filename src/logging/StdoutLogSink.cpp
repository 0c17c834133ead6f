/*
 * Writes each dispatched text line to standard output and flushes it.
 */
#include "logging/StdoutLogSink.h"

#include <cstdio>

namespace TessaLogger {

void StdoutLogSink::write(const char* text, size_t) {
  std::fputs(text, stdout);
  std::fflush(stdout);
}

}  // namespace TessaLogger
