// The program's web server end to end: the built encoder without a sound card,
// its settings file giving a free port and a white list.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "e2e/support/ProgramHarness.h"
#include "support/Eventually.h"
#include "support/WebTestClient.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kNotFound =
    "HTTP/1.0 404 NOT FOUND\r\nContent-Type: text/html\r\nAccess-Control-Allow-Origin: *\r\n\r\nPage not found";
const std::string kFramedNotFound = std::string("\x82\x10\x01\x94", 4) + "Page not found";

std::string refusalPage(const std::string& address) {
  return "HTTP/1.0 403 FORBIDDEN\r\nContent-Type: text/html; charset=UTF-8\r\nCache-Control: no-cache, no-store, "
         "must-revalidate\r\nPragma: no-cache\r\nExpires: 0\r\n\r\n<HTML><TITLE>Error</TITLE><BODY><H1>Access "
         "denied.</H1>Your IP address is not whitelisted. Please add your IP address using the following "
         "format(comma or space separated for multiple entries):<BR/><BR/><TT>127.0.0.1</TT> Only from "
         "localhost<BR/><TT>192.168.100.127</TT> A specific address<BR/><TT>172.22.16.0/24</TT> "
         "Subnet(anything that starts with 172.22.16.)<BR/> <TT>172.22.16/24</TT> Alternative notation<BR/> "
         "<TT>172.22.16.*</TT> Alternative notation<BR/><TT>127.0.0.1 192.168/16 8.8.4.4</TT> Example of a "
         "complete whitelist.<BR/><BR/>127.0.0.1 is always whitelisted, regardless of the settings "
         "here.<BR/><BR/><b>Your IP address is: " +
         address + "</b><BR/></BODY></HTML>\r\n\r\n";
}

int entriesIn(const fs::path& folder) {
  int n = 0;
  std::error_code ignored;
  for (auto it = fs::directory_iterator(folder, ignored); it != fs::directory_iterator(); ++it) ++n;
  return n;
}

class ProgramWebTest : public ::testing::Test {
 protected:
  // Starts the encoder with the web section's lines; waits for its port.
  void startProgram(const std::vector<std::string>& webLines) {
    std::string why;
    ASSERT_TRUE(harness.prepare(why, false)) << why;
    port = freeTcpPort();
    std::vector<std::string> lines{"[Web interface]", "Port=" + std::to_string(port)};
    lines.insert(lines.end(), webLines.begin(), webLines.end());
    harness.writeSettingsLines(lines);
    harness.useHome();
    ASSERT_TRUE(harness.startEncoder(TESSARYN_ENCODER_PATH));
    ASSERT_TRUE(waitForPort(port, WebTestClient::kHangGuardMs)) << ProgramHarness::readText(harness.encoderOutput().string() + ".err");
  }
  // The program must end on its own; the limit only ends a hang.
  void endProgram() {
    std::string why;
    EXPECT_TRUE(harness.signalEncoder(SIGTERM, 20s, why)) << why;
  }
  std::string standardError() const {
    return E2e::ProgramHarness::readText(harness.encoderOutput().string() + ".err");
  }
  bool logHolds(const std::string& text) const {
    for (const auto& entry : fs::recursive_directory_iterator(harness.home())) {
      if (entry.is_regular_file() && E2e::ProgramHarness::readText(entry.path()).find(text) != std::string::npos) {
        return true;
      }
    }
    return false;
  }
  fs::path procFolder(const char* name) const {
    return fs::path("/proc") / std::to_string(harness.encoderProcessId()) / name;
  }

  using ProgramHarness = E2e::ProgramHarness;
  E2e::ProgramHarness harness;
  int port = 0;
};

TEST_F(ProgramWebTest, ServesEveryFormWithTheDefaultWhiteList) {
  startProgram({});
  EXPECT_EQ(webGet(port, "/favicon.ico", "", "127.0.0.9"), kNotFound);
  {
    WebTestClient client(port);
    ASSERT_EQ(client.handshake().substr(0, 12), "HTTP/1.1 101");
    client.sendFrame(0x81, "/favicon.ico");
    auto frame = client.readFrame();
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->first, 0x82);
    EXPECT_EQ(frame->payload, kFramedNotFound.substr(2));
  }
  {
    WebTestClient client(port);
    client.send("GET FAKEWEBSOCKET HTTP/1.0\r\n\r\n");
    EXPECT_EQ(client.readFor(300), "");  // bytes behind the head in its receive would be dropped
    client.send(WebTestClient::fakeFrame("/image/", true));
    EXPECT_EQ(client.readExactly(kNotFound.size()), kNotFound);
  }
  EXPECT_EQ(webGet(port, "/json-1/", "Origin: http://evil.example\r\n"),
            "HTTP/1.0 403 FORBIDDEN\r\nContent-Type: text/html; charset=UTF-8\r\n\r\nNo access to this URL!");
  // IPv4 only.
  const int v6 = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in6 loopback6{};
  loopback6.sin6_family = AF_INET6;
  loopback6.sin6_port = htons(static_cast<uint16_t>(port));
  loopback6.sin6_addr = in6addr_loopback;
  EXPECT_NE(::connect(v6, reinterpret_cast<sockaddr*>(&loopback6), sizeof loopback6), 0);
  ::close(v6);
  endProgram();
  EXPECT_TRUE(logHolds("Tessaryn stopping."));
}

TEST_F(ProgramWebTest, WhiteListOfTheSettingsFile) {
  startProgram({"Whitelist=127.0.0.9,127.0.0.16/30;10.1.2.3"});
  for (const char* admitted : {"127.0.0.1", "127.0.0.9", "127.0.0.17"}) {
    EXPECT_EQ(webGet(port, "/favicon.ico", "", admitted), kNotFound) << admitted;
  }
  for (const char* refused : {"127.0.0.8", "127.0.0.20"}) {
    WebTestClient client(port, refused);
    client.send("GET /favicon.ico HTTP/1.0\r\n\r\n");
    EXPECT_EQ(client.readAll(), refusalPage(refused));
    EXPECT_TRUE(client.closedByPeer());
  }
  endProgram();
}

TEST_F(ProgramWebTest, LineBreakInTheWhiteListDropsTheEntry) {
  startProgram({"Whitelist=127.0.0.1\\n127.0.0.9"});
  EXPECT_EQ(webGet(port, "/favicon.ico", "", "127.0.0.9"), refusalPage("127.0.0.9"));
  endProgram();
}

TEST_F(ProgramWebTest, RealTimeOuts) {
  startProgram({});
  WebTestClient silent(port);
  WebTestClient halfHead(port);
  halfHead.send("GET /favicon.ico HTTP/1.0\r\n");
  WebTestClient idle(port);
  ASSERT_EQ(idle.handshake().substr(0, 12), "HTTP/1.1 101");
  // The silent connection and the half head end at the program's 20 s; its
  // other wait on a client, an idle WebSocket's, is 60 s. The upper bound lies
  // between the two: it tells the 20 s from the 60 s (or from no end), with
  // room for a program held up on a busy machine.
  const auto start = Clock::now();
  std::string silentSeen;
  std::string halfSeen;
  std::thread halfReader([&] { halfSeen = halfHead.readAll(55000); });
  EXPECT_TRUE(silent.waitClosed(55000, &silentSeen));
  const double silentClosed = std::chrono::duration<double>(Clock::now() - start).count();
  halfReader.join();
  const double halfServed = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_EQ(silentSeen, "");
  EXPECT_GE(silentClosed, 19.0);
  EXPECT_LE(silentClosed, 45.0);
  EXPECT_EQ(halfSeen, kNotFound);
  EXPECT_GE(halfServed, 19.0);
  EXPECT_LE(halfServed, 45.0);
  std::this_thread::sleep_until(start + 25s);
  EXPECT_FALSE(idle.closedByPeer());
  idle.sendFrame(0x81, "/favicon.ico");
  auto frame = idle.readFrame();
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->first, 0x82);
  endProgram();
}

TEST_F(ProgramWebTest, StormLeavesNoThreadOrDescriptor) {
  startProgram({"Whitelist=127.0.0.1"});
  // Without a sound card the program re-opens its audio libraries every few
  // seconds, and their threads and descriptors come and go meanwhile, a few
  // milliseconds each time: they only ever add to the counts of the program
  // at rest. Those are the counts the storm must come back to, taken once
  // they have stayed the same for twenty looks in a row.
  int fdsBefore = -1;
  int tasksBefore = -1;
  int unchanged = 0;
  ASSERT_TRUE(eventually([&] {
    const int fds = entriesIn(procFolder("fd"));
    const int tasks = entriesIn(procFolder("task"));
    unchanged = fds == fdsBefore && tasks == tasksBefore ? unchanged + 1 : 0;
    fdsBefore = fds;
    tasksBefore = tasks;
    return unchanged >= 20;
  }));
  // Ten client threads side by side: a client that resets frees its port at
  // once, and a new connection from the same port meets the old one's remains
  // (a SYN retransmitted after 1 s); in parallel those waits overlap.
  auto inParallel = [](int total, const std::function<void(int)>& body) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 10; ++t) {
      threads.emplace_back([&, t] {
        for (int i = t; i < total; i += 10) body(i);
      });
    }
    for (auto& thread : threads) thread.join();
  };
  inParallel(500, [this](int) {
    WebTestClient client(port);
    client.send("GET /favicon.ico HTTP/1.0\r\n\r\n");
    client.reset();
    WebTestClient refused(port, "127.0.0.9");
    refused.send("GET /favicon.ico HTTP/1.0\r\n\r\n");
    refused.reset();
  });
  inParallel(500, [this](int) {
    WebTestClient session(port);
    session.handshake();
    for (int f = 0; f < 50; ++f) session.sendFrame(0x81, "/favicon.ico");
    session.reset();
  });
  std::vector<std::thread> clients;
  for (int t = 0; t < 10; ++t) {
    clients.emplace_back([this] {
      for (int i = 0; i < 100; ++i) webGet(port, "/favicon.ico");
      for (int i = 0; i < 10; ++i) {
        WebTestClient session(port);
        session.handshake();
        session.sendFrame(0x81, "/favicon.ico");
        session.readFrame();
      }
    });
  }
  for (auto& t : clients) t.join();
  {
    std::vector<std::unique_ptr<WebTestClient>> held;
    for (int i = 0; i < 50; ++i) held.push_back(std::make_unique<WebTestClient>(port));
    for (int i = 0; i < 20; ++i) {
      held.push_back(std::make_unique<WebTestClient>(port));
      held.back()->send("GET /favicon.ico HTTP/1.0\r\n");
    }
    std::this_thread::sleep_for(500ms);
  }
  for (int i = 0; i < 20; ++i) {
    WebTestClient oversized(port);
    oversized.handshake();
    oversized.send(std::string("\x81\xFE\x9C\x40", 4));
    oversized.readAll(5000);
  }
  // A moment at which the counts are back where they were at rest; the
  // audio libraries' comings and goings only add to them.
  int fdsAfter = 0;
  int tasksAfter = 0;
  eventually([&] {
    fdsAfter = entriesIn(procFolder("fd"));
    tasksAfter = entriesIn(procFolder("task"));
    return fdsAfter <= fdsBefore && tasksAfter <= tasksBefore;
  });
  EXPECT_LE(fdsAfter, fdsBefore);
  EXPECT_LE(tasksAfter, tasksBefore);
  EXPECT_EQ(webGet(port, "/favicon.ico"), kNotFound);
  EXPECT_EQ(standardError().find("HTTP "), std::string::npos) << standardError();
  endProgram();
  EXPECT_TRUE(logHolds("Tessaryn stopping."));
}

}  // namespace
