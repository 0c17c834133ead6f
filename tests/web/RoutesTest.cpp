#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "settings/ConfigPaths.h"
#include "support/Eventually.h"
#include "web/RequestMutex.h"
#include "web/ResponseHeads.h"
#include "web/ServerSocketQueues.h"
#include "web/TempFolder.h"
#include "web/WebServerFixture.h"

namespace {

const std::string kNotFound = kPlainNotFound;
const std::string kForbidden = ResponseHeads::kNoAccess;
const std::string kSession = ResponseHeads::kSessionInactive;

std::string cached(const std::string& type) {
  return "HTTP/1.0 200 OK\r\nContent-Type: " + type + "\r\nCache-Control: max-age=3600\r\n\r\n";
}
std::string noCache(const std::string& type) {
  return "HTTP/1.0 200 OK\r\nContent-Type: " + type +
         "\r\nCache-Control: no-cache, no-store, must-revalidate\r\nPragma: no-cache\r\nExpires: 0\r\n\r\n";
}
const std::string kImagePage =
    noCache("text/html; charset=UTF-8") +
    "<html><body bgcolor=#000000><table cellpadding=0 cellspacing=0 border=0 width=100% height=100%><tr "
    "valign=middle><td align=center><img src=\"/image/brovanta.png\" width=\"75%\"></td></tr></table></body></html>";

// The server over the real tree, with a log folder of its own.
class RoutesTest : public WebServerFixture {
 protected:
  void SetUp() override {
    std::snprintf(paths.logPath, sizeof paths.logPath, "%s", logs.path.c_str());
    parameters.paths = &paths;
    startServer();
  }
  std::string get(const std::string& path, const std::string& headers = "") { return webGet(port, path, headers); }
  // The session id that a "/bv" frameset names.
  int framesetSession() {
    const std::string page = get("/bv");
    const std::size_t at = page.find("src=\"left/?");
    return at == std::string::npos ? -99 : std::atoi(page.c_str() + at + 11);
  }
  ConfigPaths paths;
  TempFolder logs;
};

TEST_F(RoutesTest, FixedReplies) {
  const struct {
    const char* path;
    std::string reply;
  } kCases[] = {
      {"/websocket", ResponseHeads::kNoWebSockets},
      {"/log", ResponseHeads::kLogRedirect},
      {"/instance3/log", ResponseHeads::kLogRedirect},
      {"/favicon.ico", kNotFound},
      {"/image/", kNotFound},
      {"/files/", kNotFound},
      {"/korvelimages/", kNotFound},
      {"x", kNotFound},
      {"/empty/anything", kImagePage},
      {"/korvelimages/x.png", cached("image/png")},
      {"/image/none.png", cached("image/png")},
      {"/objects.js?99999", kSession},
      {"/right/10184,800?-1", kSession},
      {"/right/10184,800?99999", kSession},
      {"/html/x.txt", kForbidden},
      {"/nothing.png", ResponseHeads::kFileNotFoundInBinary},
  };
  for (const auto& c : kCases) EXPECT_EQ(get(c.path), c.reply) << c.path;
  // An address without extension is the application's start page, without content type.
  EXPECT_EQ(get("/stream").rfind("HTTP/1.0 200 OK\r\nContent-Type: \r\n", 0), 0u);
}

TEST_F(RoutesTest, MessagesOnAWebSocket) {
  WebTestClient client(port);
  ASSERT_NE(client.handshake().find("101"), std::string::npos);
  client.sendFrame(0x81, "/favicon.ico");
  auto frame = client.readFrame();
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(hexBytes(std::string(1, static_cast<char>(frame->first)) + frame->payload),
            hexBytes(kFramedNotFound.substr(0, 1) + kFramedNotFound.substr(2)));
  // Pages inside a message are plain bytes, unframed.
  client.sendFrame(0x81, "/empty/");
  EXPECT_EQ(client.readExactly(kImagePage.size()), kImagePage);
}

TEST_F(RoutesTest, CrossSiteGateOnTheWidgetScript) {
  EXPECT_EQ(get("/objects.js?-1", "Sec-Fetch-Site: cross-site\r\n"), kForbidden);
  for (const char* header : {"Sec-Fetch-Site: same-origin\r\n", "Sec-Fetch-Site: none\r\n", ""}) {
    EXPECT_EQ(get("/objects.js?-1", header).rfind(noCache("application/javascript; charset=ISO-8859-1"), 0), 0u)
        << header;
  }
}

// "/left/<page>" and "/right/<page>" choose the page every viewer is shown: a
// foreign page's request is refused and changes nothing; the page's own
// requests (same-origin, none, no fetch metadata) choose it.
TEST_F(RoutesTest, ClassicPageChoiceIsGatedAgainstForeignPages) {
  const int session = framesetSession();
  ASSERT_GE(session, 0);
  const std::string sessionText = std::to_string(session);
  const auto selected = [this] {
    RequestMutexGuard lock(server->requestMutex, std::chrono::seconds(5));
    return server->classicPages.selectedPageId;
  };
  const struct {
    std::string path;  // chooses page 10188
    const char* head;  // how a served reply begins
  } kPaths[] = {
      {"/left/10188?" + sessionText, "text/html; charset=UTF-8"},
      {"/right/10188,800?" + sessionText, "text/html; charset=ISO-8859-1"},
      {"/instance1/left/10188?" + sessionText, "text/html; charset=UTF-8"},
      {"/instance2/right/10188,800?" + sessionText, "text/html; charset=ISO-8859-1"},
  };
  const struct {
    const char* header;
    bool served;
  } kSites[] = {
      {"Sec-Fetch-Site: cross-site\r\n", false}, {"Sec-Fetch-Site: same-site\r\n", false},
      {"Origin: http://evil.example\r\n", false}, {"Sec-Fetch-Site: same-origin\r\n", true},
      {"Sec-Fetch-Site: none\r\n", true},        {"", true},
  };
  for (const auto& p : kPaths) {
    for (const auto& site : kSites) {
      SCOPED_TRACE(p.path + " | " + site.header);
      get("/left/10184?" + sessionText);  // back to another page
      ASSERT_EQ(selected(), 10184);
      const std::string reply = get(p.path, site.header);
      if (site.served) {
        EXPECT_EQ(reply.rfind(noCache(p.head), 0), 0u) << reply.substr(0, 200);
        EXPECT_EQ(selected(), 10188);
      } else {
        EXPECT_EQ(reply, kForbidden);
        EXPECT_EQ(selected(), 10184);
      }
    }
  }
}

TEST_F(RoutesTest, FramesetSessionsAndTheirTakeOver) {
  const int first = framesetSession();
  const int second = framesetSession();
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  EXPECT_NE(first, second);
  int last = second;
  for (int i = 0; i < 13; ++i) {
    last = framesetSession();
    ASSERT_GE(last, 0) << "frameset " << i + 3 << " opened no session";
  }
  // The first session's slot was taken over.
  EXPECT_EQ(get("/objects.js?" + std::to_string(first)), kSession);
  const std::string js = get("/objects.js?" + std::to_string(last));
  EXPECT_NE(js.find("var GUI_INDEX = \"" + std::to_string(last) + "\";"), std::string::npos);
  EXPECT_NE(get("/left/?" + std::to_string(last)).find(">Main&nbsp;"), std::string::npos);
  // Without a number the script opens a session of its own.
  const std::string fresh = get("/objects.js");
  EXPECT_EQ(fresh.find("var GUI_INDEX = \"0\""), std::string::npos);
}

TEST_F(RoutesTest, LogPagesServeTheLogFolder) {
  std::ofstream(logs.path + "/tessaryn_2099-01-01_00-00-00.log") << "2099-01-01 00:00:00.000    error: e\n";
  EXPECT_EQ(get("/log/"), noCache("text/html; charset=UTF-8") +
                              "Tessaryn log files:<BR/>\n<BR/>\n<a href=\"tessaryn_2099-01-01_00-00-00.log\">"
                              "tessaryn_2099-01-01_00-00-00.log</a><BR/>\n<BR/>\nEnd of list.<BR/>");
  EXPECT_NE(get("/log/tessaryn_2099-01-01_00-00-00.log")
                .find("<font color=\"#0000FF\">2099-01-01 00:00:00.000    error: e</font><BR/>\n"),
            std::string::npos);
}

// A client that reads nothing of a large log page holds no other request up.
TEST_F(RoutesTest, LargeLogPageDoesNotHoldTheRequestMutex) {
  {
    std::ofstream log(logs.path + "/tessaryn_big.log");
    const std::string line = "2099-01-01 00:00:00.000     info: " + std::string(90, 'x') + "\n";
    for (int i = 0; i < 20 * 1024 * 1024 / static_cast<int>(line.size()); ++i) log << line;
  }
  WebTestClient stalled(port);
  ASSERT_TRUE(stalled.send("GET /log/tessaryn_big.log HTTP/1.0\r\n\r\n"));
  // The page has begun to arrive, so its worker is past the point where it
  // gives up the mutex, and the server's end holds bytes the client has not
  // taken: the worker's sends wait on a client that reads nothing.
  const auto waitsOnTheClient = [&] {
    int arrived = 0;
    const auto queues = serverSocketQueues(stalled.descriptor());
    return ioctl(stalled.descriptor(), FIONREAD, &arrived) == 0 && arrived > 0 && queues.has_value() &&
           queues->unacknowledged > 0;
  };
  ASSERT_TRUE(eventually(waitsOnTheClient));
  const std::string page = get("/left/?-1");
  EXPECT_EQ(page.rfind(noCache("text/html; charset=UTF-8") + "<html>", 0), 0u) << page.substr(0, 200);
  stalled.reset();
}

}  // namespace
