/*
 * Tests runGuarded and the web fault handlers. A C++ exception escaping the body is printed to
 * standard error as a crash report and stored in lastError as fatal with code 3. A body that
 * returns prints nothing. In child processes, a write to address 0x10, a stack overflow or an
 * integer division by zero on a guarded thread is reported before the process dies by its signal.
 * A fault on a thread without GuardedThreadScope dies unreported. StderrCapture redirects
 * descriptor 2 to a temporary file so the tests can read what was written.
 */
#include "web/ExceptionGuard.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include "app/ApplicationRoot.h"

namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

// Sends standard error (descriptor 2) to a file while it lives.
class StderrCapture {
 public:
  StderrCapture() : file(std::tmpfile()), saved(dup(STDERR_FILENO)) {
    // Flushing first sends text already buffered to the old target, not into the capture.
    std::fflush(stderr);
    dup2(fileno(file), STDERR_FILENO);
  }
  ~StderrCapture() {
    // restore runs before fclose so descriptor 2 never refers to a closed file.
    restore();
    std::fclose(file);
  }
  std::string text() {
    // Reading restores first, so later writes reach the real standard error; after that, the
    // destructor's restore does nothing.
    restore();
    std::string result;
    std::rewind(file);
    for (int c; (c = std::fgetc(file)) != EOF;) result += static_cast<char>(c);
    return result;
  }

 private:
  void restore() {
    // saved is -1 once restored, which makes restore safe to call repeatedly.
    if (saved < 0) return;
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    saved = -1;
  }
  std::FILE* file;
  int saved;
};

std::string hexText(uint64_t value) {
  char text[20];
  // Lowercase hex without a prefix, which matches the report's "0x%llx".
  std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
  return text;
}

TEST(ExceptionGuard, ReportsACppExceptionAndMarksTheErrorFatal) {
  resetLastError();
  bool ran = false;
  bool returned = true;
  std::string written;
  {
    StderrCapture capture;
    returned = runGuarded("HTTP Worker", [&] {
      ran = true;
      throw std::runtime_error("handler failed");
    });
    written = capture.text();
  }
  EXPECT_TRUE(ran);
  EXPECT_FALSE(returned);
  // A C++ exception is reported with code 0xe06d7363, address 0 and module "-\n", so a line feed
  // sits before ")". The final "\n\n" is the report's own ending plus the write's.
  const std::string expected = "HTTP Worker\n(Exception 0xe06d7363 at address 0x0 of -\n)\nOffset-info: 0x" +
                               hexText(exceptionReportOffsetInfo()) + ", version 4.1.2.\n\n";
  EXPECT_EQ(written, expected);
  EXPECT_EQ(lastError.code.load(), 3);
  EXPECT_TRUE(lastError.fatal.load());
  // lastError.text holds the report without the line feed added when it is written.
  EXPECT_EQ(std::string(lastError.text), expected.substr(0, expected.size() - 1));
  // Resetting leaves code 0 for the next test, which checks exactly that.
  resetLastError();
}

TEST(ExceptionGuard, ABodyThatReturnsIsNotReported) {
  resetLastError();
  int calls = 0;
  StderrCapture capture;
  EXPECT_TRUE(runGuarded("HTTP Server", [&] { ++calls; }));
  EXPECT_EQ(capture.text(), "");
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(lastError.code.load(), 0);
}

// The faulting statements run in a child process (a death test): a reported
// fault ends the process.
class ExceptionGuardDeathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Platform::kFaultHandlersAvailable) GTEST_SKIP() << "sanitizer build: the sanitizer reports faults";
    // The threadsafe style re-runs the test binary for the child, because the statements start
    // threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }
};

// The report's r/w location is this address, and read/write=1 marks the write.
std::atomic<uintptr_t> faultAddress{0x10};

void writeToFaultAddress() {
  *reinterpret_cast<volatile int*>(faultAddress.load()) = 1;
}

void runOnWebThread(void (*body)()) {
  installWebFaultHandlers();
  std::thread thread([body] {
    // This scope marks the thread as guarded; the last test leaves it out and gets no report.
    GuardedThreadScope scope("HTTP Worker");
    runGuarded("HTTP Worker", body);
  });
  thread.join();
}

// INT_MAX keeps the recursion going until the stack overflows.
std::atomic<int> recursionLimit{INT_MAX};

int recurse(int depth) {
  volatile char block[2048];
  block[depth % sizeof block] = static_cast<char>(depth);
  if (depth >= recursionLimit.load()) return 0;
  // block is read after the call returns, so every frame keeps its 2048 bytes until then.
  return recurse(depth + 1) + block[(depth * 7) % sizeof block];
}

TEST_F(ExceptionGuardDeathTest, AWriteToAddress0x10IsReportedAndEndsTheProcess) {
  // The module named in the report is the running executable's path.
  const std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
  EXPECT_EXIT(runOnWebThread(writeToFaultAddress), ::testing::KilledBySignal(SIGSEGV),
              AllOf(HasSubstr("HTTP Worker\n(Exception 0xc0000005 at address 0x"),
                    HasSubstr(" of " + program + ", read/write=1, r/w location=0x10)\nOffset-info: 0x"),
                    HasSubstr(", version 4.1.2.\n\n")));
}

TEST_F(ExceptionGuardDeathTest, AStackOverflowIsReported) {
  EXPECT_EXIT(runOnWebThread([] { recurse(0); }), ::testing::KilledBySignal(SIGSEGV),
              HasSubstr("HTTP Worker\n(Exception 0xc0000005 at address 0x"));
}

TEST_F(ExceptionGuardDeathTest, AnIntegerDivisionByZeroIsReported) {
  // Static atomics let the capture-less lambda convert to the function pointer runOnWebThread
  // takes, and loading them keeps the division for run time.
  static std::atomic<int> dividend{7};
  static std::atomic<int> divisor{0};
  static std::atomic<int> quotient{0};
  EXPECT_EXIT(runOnWebThread([] { quotient = dividend.load() / divisor.load(); }),
              ::testing::KilledBySignal(SIGFPE), HasSubstr("HTTP Worker\n(Exception 0xc0000094 at address 0x"));
}

TEST_F(ExceptionGuardDeathTest, AFaultOnAnotherThreadIsPassedOnUnreported) {
  // The handlers are installed but the thread runs without GuardedThreadScope or runGuarded, so
  // SIGSEGV ends the process with no report.
  EXPECT_EXIT(
      {
        installWebFaultHandlers();
        std::thread([] { writeToFaultAddress(); }).join();
      },
      ::testing::KilledBySignal(SIGSEGV), Not(HasSubstr("Exception")));
}

}  // namespace
