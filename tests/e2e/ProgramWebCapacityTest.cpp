// The built encoder streaming from the paced card while twenty clients poll
// it over WebSockets as the application does: a remote-control client's
// plain "/json-1/" requests are answered throughout, also while idle
// WebSockets, stalled heads, a flood of silent connections and a client that
// never reads a huge "/update" reply come in turn; the stream never skips.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "e2e/support/E2ePackets.h"
#include "e2e/support/ProgramHarness.h"
#include "net/NetTestSupport.h"
#include "platform/DeadlineScale.h"
#include "support/Eventually.h"
#include "support/MissingTool.h"
#include "support/TcpTable.h"
#include "support/WebTestClient.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using E2e::ProgramHarness;

const std::string kRead = urlEncode("{\"4588\":{},\"4589\":{},\"4590\":{},\"6637\":{}}");

// The program waits 20 s for a client's head (and for a silent connection, a
// stalled send), 60 s for an idle WebSocket's next frame: an answer that had to
// wait until the server gave up on an attack's connections comes 20 s or more
// after the attack's first connection, as each of those waits begins once the
// server has taken the connection. Every answer must come within 15 s of the
// moment it could first be given (a request's sending, an attack's start):
// far above a reply on a starved machine (under 3 s with eight jobs on one
// core), and below the 20 s any answer that waited out an attack takes
// however fast the machine.
constexpr int kAnswerLimitMs = 15000;

// True once the server has taken every connection waiting in its listening
// socket's queue.
bool listenQueueEmpty(int port) {
  bool listed = false;
  for (const TcpRow& row : tcpTable()) {
    if (row.state != 0x0A || row.localPort() != port) continue;
    if (row.unread != 0) return false;
    listed = true;
  }
  return listed;
}

// count connections the server has taken, opened four at a time. The server
// takes one connection per cycle of its listener and its listening socket
// queues only five: an attack opened all at once would overflow it on a busy
// machine, and a connection the kernel put off waits for its client's
// retransmission (1 s, 3 s, 7 s...), which would stretch the attack's start
// towards the server's time-outs.
std::vector<std::unique_ptr<WebTestClient>> acceptedClients(int port, int count) {
  std::vector<std::unique_ptr<WebTestClient>> clients;
  while (static_cast<int>(clients.size()) < count) {
    for (int i = 0; i < 4 && static_cast<int>(clients.size()) < count; ++i) {
      clients.push_back(std::make_unique<WebTestClient>(port));
    }
    EXPECT_TRUE(eventually([&] { return listenQueueEmpty(port); }, 120.0));
  }
  return clients;
}

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// One application tab: a request as soon as the last reply arrived, at most
// one per 16 ms frame.
struct Tab {
  int replies = 0;
  std::string fault;
  std::atomic<bool> settled{false};  // the handshake answered, or the tab gave up
};

void pollAsTab(int port, const std::atomic<bool>& stop, Tab& tab) {
  WebTestClient client(port);
  // Twenty connections at once overflow the listening socket's short queue, and a
  // connection the kernel put off waits for its client's retransmission, seconds on a
  // busy machine: the handshake's limit only ends a hang.
  const int handshakeLimitMs = 60000 * Platform::kDeadlineScale;
  const bool shaken = client.handshake("/", "", WebTestClient::kSampleKey, "GET", handshakeLimitMs).find("101") !=
                      std::string::npos;
  if (!shaken) tab.fault = "no handshake";
  tab.settled = true;
  if (!shaken) return;
  const std::string path = "/json-1/" + kRead;
  while (!stop.load()) {
    const auto start = Clock::now();
    client.sendFrame(0x81, path);
    const auto reply = client.readMessage(kAnswerLimitMs);
    if (!reply || reply->payload.find("\"4590\"") == std::string::npos) {
      tab.fault = "no reply after " + std::to_string(tab.replies);
      return;
    }
    ++tab.replies;
    std::this_thread::sleep_until(start + 16ms);
  }
}

TEST(ProgramWebCapacity, TwentyTabsAndEachAttackLeaveTheRemoteControlAnswered) {
  ProgramHarness stage;
  std::string why;
  if (!stage.prepare(why)) TESSARYN_SKIP_UNLESS_CI(why);
  stage.writeInput(120.0);
  LoopbackReceiver stream;
  const int port = freeTcpPort();
  stage.writeSettingsLines({"[Input sound card]", "Device ID=mpxtest (ALSA)", "[Korvel Tessaryn Rarerud]",
                            "Korvel Tessaryn Enabled 0=1", "Korvel Tessaryn IP 0=127.0.0.1",
                            "Korvel Tessaryn Port 0=" + stream.portText(), "[Web interface]",
                            "Port=" + std::to_string(port)});
  ASSERT_TRUE(stage.startJack()) << ProgramHarness::readText(stage.home() / "jackd.out");
  ASSERT_TRUE(stage.startEncoder(TESSARYN_ENCODER_PATH));
  ASSERT_TRUE(waitForPort(port, WebTestClient::kHangGuardMs)) << ProgramHarness::readText(stage.encoderOutput());
  ASSERT_TRUE(eventually([&] { return stream.count() > 0; })) << ProgramHarness::readText(stage.encoderOutput());
  const size_t streamFrom = stream.count();

  // A remote-control request, its reply read for at most the limit.
  const std::string control = "/json-1/" + kRead;
  auto controlAnswered = [&] {
    WebTestClient client(port);
    client.send("GET " + control + " HTTP/1.0\r\n\r\n");
    return client.readAll(kAnswerLimitMs).find("\"4590\"") != std::string::npos;
  };

  std::atomic<bool> stop{false};
  std::vector<Tab> tabs(20);
  std::vector<std::thread> threads;
  for (Tab& tab : tabs) threads.emplace_back(pollAsTab, port, std::cref(stop), std::ref(tab));
  // The twenty tabs poll before the remote-control client is measured beside them.
  EXPECT_TRUE(eventually([&] {
    return std::all_of(tabs.begin(), tabs.end(), [](const Tab& tab) { return tab.settled.load(); });
  }, 120.0));

  // The remote-control client beside the twenty tabs.
  std::vector<double> latencies;
  int unanswered = 0;
  for (const auto start = Clock::now(); Clock::now() - start < 10s;) {
    const auto sent = Clock::now();
    if (!controlAnswered()) ++unanswered;
    latencies.push_back(millisecondsSince(sent));
    std::this_thread::sleep_for(50ms);
  }
  std::sort(latencies.begin(), latencies.end());
  const double p50 = latencies[latencies.size() / 2];
  const double p99 = latencies[latencies.size() * 99 / 100];
  std::printf("[ control  ] %zu requests beside 20 tabs: p50 %.0f ms, p99 %.0f ms, max %.0f ms\n", latencies.size(),
              p50, p99, latencies.back());
  // Each within the limit: how soon they come is a benchmark's business.
  EXPECT_EQ(unanswered, 0);
  EXPECT_LT(latencies.back(), kAnswerLimitMs);

  // Each attack in turn, the tabs polling on: the control request after its
  // connections, answered within the limit of the attack's start, the moment
  // from which the server's waits on those connections count at the earliest.
  auto attackAnswered = [&](const char* name, Clock::time_point attackStart) {
    const auto start = Clock::now();
    const bool answered = controlAnswered();
    std::printf("[ attack   ] %s: control answered in %.0f ms, %.0f ms after the attack began\n", name,
                millisecondsSince(start), millisecondsSince(attackStart));
    EXPECT_TRUE(answered) << name;
    EXPECT_LT(millisecondsSince(attackStart), kAnswerLimitMs) << name;
  };
  {
    const auto attackStart = Clock::now();
    std::vector<std::unique_ptr<WebTestClient>> idle;
    for (int i = 0; i < 10; ++i) {  // one at a time: each handshake answered
      idle.push_back(std::make_unique<WebTestClient>(port));
      ASSERT_NE(idle.back()->handshake("/").find("101"), std::string::npos) << i;
    }
    attackAnswered("ten idle WebSockets", attackStart);
  }
  {
    const auto attackStart = Clock::now();
    const auto partial = acceptedClients(port, 10);
    for (const auto& client : partial) client->send("GET /json-1/ HTTP/1.0\r\nHost: 127.0.0.1\r\n");
    std::this_thread::sleep_for(200ms);
    attackAnswered("ten partial heads", attackStart);
  }
  {
    const auto attackStart = Clock::now();
    const auto silent = acceptedClients(port, 70);
    std::this_thread::sleep_for(200ms);
    attackAnswered("70 idle connections", attackStart);
  }
  {
    // Wide displays, as many as a full head holds: a reply of tens of megabytes.
    std::string records;
    while (records.size() < 32000) records += "10252,0,2048,2000,1/10251,0,1024,1000,1/";
    const auto attackStart = Clock::now();
    WebTestClient sleeper(port);
    sleeper.send("GET /update-1/" + records + " HTTP/1.0\r\n\r\n");
    std::this_thread::sleep_for(200ms);
    attackAnswered("a never-reading \"/update\" client", attackStart);
    const auto start = Clock::now();
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(controlAnswered()) << i;
    std::printf("[ attack   ] ten control requests after it: %.0f ms\n", millisecondsSince(start));
  }

  stop.store(true);
  for (std::thread& t : threads) t.join();
  for (std::size_t i = 0; i < tabs.size(); ++i) {
    EXPECT_EQ(tabs[i].fault, "") << "tab " << i;
    EXPECT_GT(tabs[i].replies, 0) << "tab " << i;
  }
  EXPECT_GE(E2e::streamPacketsWithoutGap(stream, streamFrom, 0, why), 0) << why;
  const std::string output = ProgramHarness::readText(stage.encoderOutput());
  for (const char* line : {"Buffer too full", "Not enough audio data"}) {
    EXPECT_EQ(output.find(line), std::string::npos) << line;
  }
  EXPECT_TRUE(stage.interruptEncoder(20s, why)) << why;
}

}  // namespace
