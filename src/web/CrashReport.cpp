/*
 * Formats a fatal-fault report into a caller's fixed buffer and writes it to stderr, using only
 * hand-written appends so that it can run inside the fault handler. formatExceptionReport picks
 * the wording from the fault code and ends every report with an offset line and the version.
 * writeFaultReport names the module from the faulting address. reportLanguageException fills a
 * record with only a code and also keeps the text, without its last line feed, in lastError. Both
 * then flag the fatal error.
 */
#include "web/CrashReport.h"

#include <unistd.h>

#include <cstring>
#include <mutex>

#include "app/ApplicationRoot.h"
#include "app/Version.h"

namespace {

// Appends to the report, silently dropping what passes the text's limit. No
// library formatting: the fault handler uses it.
class ReportText {
 public:
  // Holds a reference to the caller's buffer, so nothing is allocated.
  explicit ReportText(char (&buffer)[kReportBytes]) noexcept : out(buffer) {}

  ReportText& text(const char* value) noexcept {
    // Stops at kReportTextCharacters; finish writes one byte at used, so the buffer needs a byte
    // beyond this limit.
    for (; *value != '\0' && used < kReportTextCharacters; ++value) out[used++] = *value;
    return *this;
  }
  ReportText& hex(uint64_t value) noexcept {
    char digits[16];
    int n = 0;
    // Digits come out lowest first and are reversed on append: 0x1a2 is built as "2a1". The do
    // loop writes "0" for zero.
    do {
      digits[n++] = "0123456789abcdef"[value & 15];
      value >>= 4;
    } while (value != 0);
    return reversed(digits, n);
  }
  ReportText& decimal(int64_t value) noexcept {
    char digits[20];
    int n = 0;
    // Negating in unsigned arithmetic also covers the smallest int64_t, whose magnitude has no
    // signed form. -42 gives the digits "24-", appended as "-42".
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    do {
      digits[n++] = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) digits[n++] = '-';
    return reversed(digits, n);
  }
  // Ends the text with the line feed that the report's write adds.
  size_t finish() noexcept {
    out[used] = '\n';
    return used + 1;
  }

 private:
  ReportText& reversed(const char* digits, int n) noexcept {
    while (n > 0 && used < kReportTextCharacters) out[used++] = digits[--n];
    return *this;
  }

  char (&out)[kReportBytes];
  size_t used = 0;
};

void writeWhole(const char* bytes, size_t length) noexcept {
  // One write: reports of threads that fail together never interleave.
  while (length > 0) {
    // Loops on partial writes and retries an interrupted one; any other failure or a zero-byte
    // write ends the report silently.
    const ssize_t written = write(STDERR_FILENO, bytes, length);
    if (written > 0) {
      bytes += written;
      length -= static_cast<size_t>(written);
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else {
      return;
    }
  }
}

}  // namespace

size_t formatExceptionReport(const char* threadName, const Platform::FaultRecord& record,
                             const char* moduleName, char (&out)[kReportBytes]) noexcept {
  ReportText report(out);
  switch (record.code) {
    case Platform::FaultCode::kAccessViolation:
      report.text(threadName).text("\n(Exception 0x").hex(record.code).text(" at address 0x").hex(record.address)
          .text(" of ").text(moduleName).text(", read/write=").decimal(static_cast<int64_t>(record.accessKind))
          .text(", r/w location=0x").hex(record.accessAddress).text(")\n");
      break;
    case kModuleNotFoundCode:
      report.text(threadName)
          .text(":\nRequired DLL file not found. Some functions will not work properly.\nAddress 0x")
          .hex(record.address).text(" of ").text(moduleName).text(").\n");
      break;
    case kProcedureNotFoundCode:
      report.text(threadName).text(":\nDLL version mismatch (an unexpected DLL version was found).\nAddress 0x")
          .hex(record.address).text(" of ").text(moduleName).text(").\n");
      break;
    default:
      report.text(threadName).text("\n(Exception 0x").hex(record.code).text(" at address 0x").hex(record.address)
          .text(" of ").text(moduleName).text(")\n");
      break;
  }
  report.text("Offset-info: 0x").hex(exceptionReportOffsetInfo()).text(", version ").text(kTessarynVersion)
      .text(".\n");
  return report.finish();
}

uint64_t exceptionReportOffsetInfo() noexcept {
  // The address of formatExceptionReport itself, printed in every report's offset line.
  return reinterpret_cast<uint64_t>(&formatExceptionReport);
}

void writeFaultReport(const char* threadName, const Platform::FaultRecord& record) noexcept {
  char report[kReportBytes];
  const size_t length = formatExceptionReport(threadName, record, Platform::moduleFileNameOf(record.address), report);
  writeWhole(report, length);
  flagFatalError();
}

void reportLanguageException(const char* threadName) noexcept {
  char report[kReportBytes];
  Platform::FaultRecord record;
  record.code = kLanguageExceptionCode;
  // No module is looked up; "-\n" takes its place.
  const size_t length = formatExceptionReport(threadName, record, "-\n", report);
  writeWhole(report, length);
  {
    std::lock_guard lock(lastError.textMutex);
    // The buffer's last byte is the line feed that finish added; the copy leaves it out and
    // terminates the text.
    const size_t textLength = length - 1;  // without the write's line feed
    std::memcpy(lastError.text, report, textLength);
    lastError.text[textLength] = '\0';
  }
  flagFatalError();
}
