#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "e2e/support/WebProgram.h"
#include "support/Eventually.h"
#include "support/WebTestClient.h"

namespace {

const std::string kNoCacheUtf8 =
    "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=UTF-8\r\nCache-Control: no-cache, no-store, "
    "must-revalidate\r\nPragma: no-cache\r\nExpires: 0\r\n\r\n";

// The program's own log pages after a start without a sound card.
TEST(WebProgram, LogPagesShowTheRunningLog) {
  E2e::WebProgram program;
  std::string why;
  ASSERT_TRUE(program.start({}, why)) << why;
  // The logger thread creates the file with its first line, which may come
  // after the web server's first answer.
  std::string list;
  eventually([&] {
    list = webGet(program.port(), "/log/");
    return list.find("<a href=\"tessaryn_") != std::string::npos;
  });
  ASSERT_EQ(list.rfind(kNoCacheUtf8 + "Tessaryn log files:<BR/>\n<BR/>\n<a href=\"tessaryn_", 0), 0u) << list;
  EXPECT_TRUE(list.ends_with("<BR/>\nEnd of list.<BR/>"));
  const std::smatch first = [&] {
    std::smatch m;
    std::regex_search(list, m, std::regex("<a href=\"(tessaryn_[0-9_-]+\\.log)\">"));
    return m;
  }();
  ASSERT_FALSE(first.empty());
  const std::string name = first[1];
  // The sound-card error follows the start, written by the logger thread.
  std::string page;
  eventually([&] {
    page = webGet(program.port(), "/log/" + name);
    return page.find("Cannot retrieve default soundcard") != std::string::npos;
  });
  EXPECT_EQ(page.rfind(kNoCacheUtf8 + "Log file <b>" + name + "</b><BR/>\n<BR/><tt>\n", 0), 0u) << page;
  EXPECT_TRUE(std::regex_search(page, std::regex("<font color=\"#009F00\">[^<]*info: Starting Tessaryn 4\\.1\\.2 / "
                                                 "build [0-9a-f]+[^<]*</font><BR/>\n")))
      << page;
  EXPECT_TRUE(std::regex_search(
      page, std::regex("<font color=\"#0000FF\">[^<]*error: Cannot retrieve default soundcard[^<]*</font><BR/>\n")))
      << page;
  EXPECT_EQ(webGet(program.port(), "/html/Korvel/white.html")
                .rfind("HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=UTF-8\r\nCache-Control: max-age=3600\r\n", 0),
            0u);
  EXPECT_TRUE(program.stop(why)) << why;
}

}  // namespace
