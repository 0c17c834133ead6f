/*
 * Checks formatExceptionReport byte for byte against snprintf of the same patterns. The pattern
 * depends on the exception code: 0xC0000005 adds the read/write flag and location, two codes print
 * fixed DLL messages, and other codes, including 0, use the short form. Every form ends with the
 * offset info, which is the function's own address, and the version. A second test pins the cut at
 * the report's text limit.
 */
#include "web/CrashReport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::string report(const char* threadName, const Platform::FaultRecord& record, const char* module) {
  char out[kReportBytes];
  // The returned length builds the string, so the buffer needs no terminator.
  const size_t length = formatExceptionReport(threadName, record, module, out);
  return std::string(out, length);
}

// The report's texts as printf patterns: the formatting of its own must give
// the same bytes, and the write adds one line feed.
std::string printed(const char* pattern, auto... values) {
  char text[2048];
  std::snprintf(text, sizeof text, pattern, values...);
  // The added line feed is the one the report puts after its text.
  return std::string(text) + "\n";
}

TEST(CrashReport, FormatsEachPatternByCode) {
  const auto offset = static_cast<unsigned long long>(exceptionReportOffsetInfo());
  ASSERT_NE(offset, 0u);
  // Offset-info is the address of formatExceptionReport itself, which is why it cannot be 0.
  EXPECT_EQ(offset, reinterpret_cast<uint64_t>(&formatExceptionReport));
  const char* module = "/opt/tessaryn/tessaryn-encoder";

  EXPECT_EQ(report("HTTP Worker", {0xC0000005u, 0x55d0c0ffee12ull, 1, 0x10}, module),
            printed("%s\n(Exception 0x%x at address 0x%llx of %s, read/write=%lld, r/w location=0x%llx)\n"
                    "Offset-info: 0x%llx, version %s.\n",
                    "HTTP Worker", 0xC0000005u, 0x55d0c0ffee12ull, module, 1ll, 0x10ull, offset, "4.1.2"));
  // The module text goes in unchanged, so the line feed in "-\n" lands inside the parentheses.
  // UINT64_MAX prints as 16 f digits.
  EXPECT_EQ(report("HTTP Worker", {0xC0000005u, UINT64_MAX, 8, UINT64_MAX}, "-\n"),
            printed("%s\n(Exception 0x%x at address 0x%llx of %s, read/write=%lld, r/w location=0x%llx)\n"
                    "Offset-info: 0x%llx, version %s.\n",
                    "HTTP Worker", 0xC0000005u, ~0ull, "-\n", 8ll, ~0ull, offset, "4.1.2"));
  EXPECT_EQ(report("HTTP Server", {0xC06D007Eu, 0x401000, 0, 0}, module),
            printed("%s:\nRequired DLL file not found. Some functions will not work properly.\n"
                    "Address 0x%llx of %s).\nOffset-info: 0x%llx, version %s.\n",
                    "HTTP Server", 0x401000ull, module, offset, "4.1.2"));
  EXPECT_EQ(report("HTTP Server", {0xC06D007Fu, 0x401000, 0, 0}, module),
            printed("%s:\nDLL version mismatch (an unexpected DLL version was found).\n"
                    "Address 0x%llx of %s).\nOffset-info: 0x%llx, version %s.\n",
                    "HTTP Server", 0x401000ull, module, offset, "4.1.2"));
  EXPECT_EQ(report("HTTP Server", {0xC0000094u, 0x7f0000001234ull, 0, 0}, module),
            printed("%s\n(Exception 0x%x at address 0x%llx of %s)\nOffset-info: 0x%llx, version %s.\n",
                    "HTTP Server", 0xC0000094u, 0x7f0000001234ull, module, offset, "4.1.2"));
  // An all-zero record still gets a full report in the short form.
  EXPECT_EQ(report("HTTP AutoSave", {0, 0, 0, 0}, "-\n"),
            printed("%s\n(Exception 0x%x at address 0x%llx of %s)\nOffset-info: 0x%llx, version %s.\n",
                    "HTTP AutoSave", 0u, 0ull, "-\n", offset, "4.1.2"));
}

TEST(CrashReport, CutsTheTextAt1023Characters) {
  const std::string name(2000, 'n');
  // With a 2000-character name, only the first 1023 characters remain, followed by the write's
  // line feed: 1024 bytes.
  EXPECT_EQ(report(name.c_str(), {0xC0000005u, 1, 1, 1}, "-\n"), std::string(1023, 'n') + "\n");

  // At the limit: a text of exactly 1023 characters is whole; one more cuts its last line feed.
  const size_t bare = report("", {}, "-\n").size() - 1;
  const std::string fitting(kReportTextCharacters - bare, 'n');
  const std::string whole = report(fitting.c_str(), {}, "-\n");
  EXPECT_EQ(whole.size(), 1024u);
  // The text ends with "2.\n", and the write's line feed follows it.
  EXPECT_EQ(whole.substr(whole.size() - 4), "2.\n\n");
  const std::string cut = report((fitting + "n").c_str(), {}, "-\n");
  EXPECT_EQ(cut.size(), 1024u);
  // One more character drops the text's last line feed, leaving only the write's.
  EXPECT_EQ(cut.substr(cut.size() - 3), "2.\n");
}

}  // namespace
