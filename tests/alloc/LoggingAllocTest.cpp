/*
 * Checks the counting operator new itself, then that formatted log calls, status-line formatting
 * and message-list posts allocate nothing. Counting per thread leaves any other thread of the
 * logger out of the measure.
 */
#include <gtest/gtest.h>

#include <string>

#include "alloc/CountingNew.h"
#include "logging/Logger.h"
#include "logging/MessageList.h"
#include "logging/StatusLine.h"

// Guards the other tests: if the counting operator new were not in place, an unchanged count would
// prove nothing.
TEST(LoggingAlloc, CountingNewSeesAllocations) {
  const uint64_t before = threadAllocationCount();
  void* p = ::operator new(16);  // a new-expression could be elided by the optimiser
  ::operator delete(p);
  EXPECT_EQ(threadAllocationCount(), before + 1);
}

TEST(LoggingAlloc, LoggerLogAllocatesNothing) {
  TessaLogger::Logger logger;
  logger.setEnabled(true);
  // The std::string is built before the count is taken, so its own allocation is not counted.
  const std::string text = "stream";
  const uint64_t before = threadAllocationCount();
  for (int i = 0; i < 100; ++i) {  // the thread drains every 100 ms: the queue never fills
    // Each round formats an int, an unsigned with a spec, a std::string, doubles with precision
    // and a C string.
    logger.log(TessaLogger::kInfo, "Failed to open soundcard - attempt #{}", i);
    logger.log(TessaLogger::kWarning, "Buffer too full: cannot write {:d} samples @ {} (writing {})", 512u, text, 3u);
    logger.log(TessaLogger::kError, "1 rR {}, qS {:.3f}", 0.5, 2.25);
    logger.log(TessaLogger::kTrace, "Failed to stop portaudio stream: {}", "busy");
  }
  logger.warning("Failed to join thread: {}", "controller");
  EXPECT_EQ(threadAllocationCount(), before);
}

TEST(LoggingAlloc, StatusLineAndMessagePostsAllocateNothing) {
  MessageList list;
  char buffer[1024];
  const uint64_t before = threadAllocationCount();
  for (int i = 0; i < 40; ++i) {
    // Only the fixed stack buffer receives the formatted line.
    formatStatusLine(buffer, "Audio callback watchdog timeout. No data flow detected for {} seconds.", 5.0);
    list.post(2, 0, "Failed to set socket send buffer size to {} bytes: {} ({})", 65536, "Operation not permitted", 1);
    list.postReplacing(1, 6, 6, "Input level too low! Measured {:.2f}%, increase input gain with {:.2f}%.", 50.0f,
                       50.0f);
    list.postText(2, "Invalid sound device requested - device not found");
  }
  EXPECT_EQ(threadAllocationCount(), before);
}
