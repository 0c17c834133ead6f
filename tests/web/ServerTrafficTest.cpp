// The live white list, every slot in use, the request mutex under load and
// the time-outs of reading and sending.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "web/ReplyOutbox.h"
#include "web/RequestContext.h"
#include "web/RequestHandler.h"
#include "web/ResponseHeads.h"
#include "web/WebServerFixture.h"
#include "support/Eventually.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kRefusalStart =
    "HTTP/1.0 403 FORBIDDEN\r\nContent-Type: text/html; charset=UTF-8\r\nCache-Control: no-cache, no-store, "
    "must-revalidate\r\nPragma: no-cache\r\nExpires: 0\r\n\r\n<HTML><TITLE>Error</TITLE><BODY><H1>Access denied.</H1>";
const std::string kRefusalEnd = "<b>Your IP address is: 127.0.0.9</b><BR/></BODY></HTML>\r\n\r\n";

void setWhiteList(CommonBase& parameters, const char* text) {
  std::lock_guard lock(parameters.webWhiteListMutex);
  std::snprintf(parameters.webWhiteList, sizeof parameters.webWhiteList, "%s", text);
}

bool isRefusal(const std::string& reply) {
  return reply.rfind(kRefusalStart, 0) == 0 && reply.size() > kRefusalEnd.size() &&
         reply.compare(reply.size() - kRefusalEnd.size(), kRefusalEnd.size(), kRefusalEnd) == 0;
}

std::atomic<int> gListenerCycles{0};
void countListenerCycle(HttpServer&) { gListenerCycles.fetch_add(1); }

using ServerTrafficTest = WebServerFixture;

TEST_F(ServerTrafficTest, WhiteListVerdictIsTakenAtAccessFromTheLiveText) {
  setWhiteList(parameters, "/0");
  server->listenerCycleHook = countListenerCycle;
  startServer("/0");
  WebTestClient early(port, "127.0.0.9");
  // Accepted and judged: the listener takes one pending connection a cycle,
  // and at most two are pending now (the start-up probe's and this one), so
  // both are taken once a third cycle has begun.
  const int cycles = gListenerCycles.load();
  ASSERT_TRUE(eventually([&] { return gListenerCycles.load() >= cycles + 3; }));
  setWhiteList(parameters, "");
  early.send("GET /favicon.ico HTTP/1.0\r\n\r\n");
  EXPECT_EQ(early.readAll(), kPlainNotFound);
  EXPECT_TRUE(isRefusal(webGet(port, "/favicon.ico", "", "127.0.0.9")));
  EXPECT_EQ(webGet(port, "/favicon.ico"), kPlainNotFound);  // 127.0.0.1 always
  setWhiteList(parameters, "/0");
  EXPECT_EQ(webGet(port, "/favicon.ico", "", "127.0.0.9"), kPlainNotFound);
}

// The limit of a read that only ends a hang; no wait of the server that a
// case leaves running comes near it.
constexpr int kHangMs = WebTestClient::kHangGuardMs;

TEST_F(ServerTrafficTest, RefusedClientsGetTheWholePageWithoutSending) {
  setWhiteList(parameters, "");
  // No head or silence of a client runs out within the case: a page that
  // waited for either would not come before the read's limit.
  server->timings.readTimeoutMs = 600000;
  server->timings.silentConnectionMs = 600000;
  startServer("");
  for (int i = 0; i < 201; ++i) {
    WebTestClient client(port, "127.0.0.9");
    const std::string reply = client.readAll(kHangMs);
    ASSERT_TRUE(isRefusal(reply)) << i << ": " << reply;
  }
}

TEST_F(ServerTrafficTest, ConnectionBeyondTheSlotsWaitsOrIsToldBusy) {
  const std::string kBusy =
      "HTTP/1.0 503 SERVICE UNAVAILABLE\r\nContent-Type: text/html\r\nAccess-Control-Allow-Origin: *\r\n\r\n"
      "Server busy";
  for (bool sessions : {false, true}) {
    SCOPED_TRACE(sessions);
    stopServer();
    delete server;
    server = new HttpServer;
    // Only the case's own steps free a slot: no head or silence runs out
    // within it (nor, with sessions, the minute a message connection may be
    // idle).
    server->timings.readTimeoutMs = 600000;
    server->timings.silentConnectionMs = 600000;
    startServer();
    std::vector<std::unique_ptr<WebTestClient>> held;
    for (int i = 0; i < HttpServer::kSlotCount; ++i) {
      held.push_back(std::make_unique<WebTestClient>(port));
      if (sessions) {
        ASSERT_EQ(held.back()->handshake().substr(0, 12), "HTTP/1.1 101");
      } else {
        held.back()->send("GET /favicon.ico HTTP/1.0\r\n");
      }
    }
    // Every slot holds one of them (with sessions, as a message connection)
    // before the newcomer connects.
    const auto everySlotTaken = [&] {
      for (const WorkerSlot& slot : server->slots) {
        if (slot.busy.load() == 0 || (sessions && slot.messageConnection.load() == 0)) return false;
      }
      return true;
    };
    ASSERT_TRUE(eventually(everySlotTaken));
    WebTestClient extra(port);
    extra.send("GET /favicon.ico HTTP/1.0\r\n\r\n");
    if (sessions) {
      // WebSockets free no slot before their clients leave: busy at once. A
      // newcomer left to wait for a slot would get no answer at all.
      EXPECT_EQ(extra.readAll(kHangMs), kBusy);
      continue;
    }
    // Heads being read end when their clients finish them: the connection
    // waits for the first free slot, and gets the one the client freed.
    EXPECT_EQ(extra.readFor(2000), "");
    held[3]->shutdownWrite();
    EXPECT_EQ(extra.readAll(kHangMs), kPlainNotFound);
  }
}

// Holds the pass of "/hold" until released or for holdMs; records the order
// of "/order/N".
class PassHandler final : public RequestHandler {
 public:
  void route(RequestContext& request) override {
    const std::string path = request.path;
    if (path == "/hold") {
      holding = true;
      const auto end = Clock::now() + std::chrono::milliseconds(holdMs);
      while (!released.load() && Clock::now() < end) std::this_thread::sleep_for(5ms);
    }
    if (path.rfind("/order/", 0) == 0) {
      std::lock_guard lock(orderLock);
      order.push_back(std::stoi(path.substr(7)));
    }
    request.server->sendStatusReply(request.isWebSocket, request.slot, request.socket, 404, "NOT FOUND",
                                    "Page not found");
  }
  std::atomic<bool> holding{false};
  std::atomic<bool> released{false};
  int holdMs = 3000;
  std::mutex orderLock;
  std::vector<int> order;
};

class RequestMutexServerTest : public WebServerFixture {
 protected:
  void SetUp() override {
    server->setRequestHandler(&handler);
    startServer();
  }
  std::unique_ptr<WebTestClient> hold() {
    auto holder = std::make_unique<WebTestClient>(port);
    holder->send("GET /hold HTTP/1.0\r\n\r\n");
    EXPECT_TRUE(eventually([this] { return handler.holding.load(); }));
    return holder;
  }
  void TearDown() override { handler.released = true; }
  PassHandler handler;
};

TEST_F(RequestMutexServerTest, BusyServerAnswersPlainRequestsAndDropsMessages) {
  handler.holdMs = 600000;  // held until released below; the limit only ends a hang
  WebTestClient session(port);
  ASSERT_EQ(session.handshake().substr(0, 12), "HTTP/1.1 101");
  auto holder = hold();
  const auto before = Clock::now();
  session.sendFrame(0x81, "/json-1/secret");
  // The pass stays held until both have given up: an answer at all shows that
  // their wait for the mutex ended by itself, not when the holder let go.
  const std::string busy = webGet(port, "/favicon.ico");
  const double waited = std::chrono::duration<double>(Clock::now() - before).count();
  int busySlots = 0;
  for (const WorkerSlot& slot : server->slots) busySlots += slot.busy.load();
  EXPECT_EQ(busy,
            "HTTP/1.0 503 SERVICE UNAVAILABLE\r\nContent-Type: text/html\r\nAccess-Control-Allow-Origin: *\r\n\r\n"
            "Server busy")
      << "after " << waited << " s; waiting for the request mutex: " << server->requestMutex.waiting()
      << "; slots in use: " << busySlots;
  EXPECT_GE(waited, 1.8);
  const std::string dropped = "Web request dropped: request mutex not obtained within 2000 ms";
  if (!logConfig.log->waitFor(dropped, 2))
    ADD_FAILURE() << "the two drops were not logged; the log:\n" << logConfig.log->joined();
  handler.released = true;
  EXPECT_EQ(session.readFor(200), "");  // the message was dropped
  EXPECT_EQ(holder->readAll(), kPlainNotFound);
  session.sendFrame(0x81, "/favicon.ico");
  auto frame = session.readFrame();
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->first, 0x82);
  logConfig.drainLog();
  EXPECT_EQ(logConfig.log->count(dropped), 2);
  for (const std::string& line : logConfig.log->texts()) EXPECT_EQ(line.find("secret"), std::string::npos) << line;
}

TEST_F(RequestMutexServerTest, QueuedRequestsAreServedInArrivalOrder) {
  // Held until all five wait, however long queueing them takes; the limits
  // only end a hang.
  handler.holdMs = 600000;
  stopServer();
  delete server;
  server = new HttpServer;
  server->setRequestHandler(&handler);
  server->timings.requestMutexMs = 600000;
  startServer();
  auto holder = hold();
  std::vector<std::unique_ptr<WebTestClient>> queued;
  for (int i = 0; i < 5; ++i) {
    queued.push_back(std::make_unique<WebTestClient>(port));
    queued.back()->send("GET /order/" + std::to_string(i) + " HTTP/1.0\r\n\r\n");
    // Handed over and queued before the next one arrives.
    eventually([&] { return server->requestMutex.waiting() > i; });
    ASSERT_EQ(server->requestMutex.waiting(), i + 1);
  }
  handler.released = true;
  for (auto& client : queued) EXPECT_EQ(client->readAll(), kPlainNotFound);
  EXPECT_EQ(handler.order, (std::vector<int>{0, 1, 2, 3, 4}));
}

// Writes 10 MB to the client: a client that does not read stalls the send.
class FloodHandler final : public RequestHandler {
 public:
  void route(RequestContext& request) override {
    if (std::string(request.path) == "/flood") {
      const std::string chunk(100000, 'f');
      for (int i = 0; i < 100; ++i) {
        if (sendBytes(request.socket, chunk.data(), chunk.size()) <= 0) {
          failed = true;
          return;
        }
      }
      return;
    }
    request.server->sendStatusReply(request.isWebSocket, request.slot, request.socket, 404, "NOT FOUND",
                                    "Page not found");
  }
  std::atomic<bool> failed{false};
};

class TimeoutTest : public WebServerFixture {
 protected:
  void SetUp() override {
    server->setRequestHandler(&handler);
    server->timings.readTimeoutMs = 1000;
    server->timings.silentConnectionMs = 1000;
    server->timings.frameTimeoutMs = 1000;
    server->timings.sendTimeoutMs = 1000;
    startServer();
  }
  FloodHandler handler;
};

TEST_F(TimeoutTest, ReadingIsLimitedButIdleSessionsAreNot) {
  WebTestClient silent(port);
  WebTestClient halfHead(port);
  halfHead.send("GET /favicon.ico HTTP/1.0\r\n");
  WebTestClient idle(port);
  ASSERT_EQ(idle.handshake().substr(0, 12), "HTTP/1.1 101");
  WebTestClient stalledFrame(port);
  ASSERT_EQ(stalledFrame.handshake().substr(0, 12), "HTTP/1.1 101");
  stalledFrame.send(std::string("\x81\x85", 2));

  std::string seen;
  EXPECT_TRUE(silent.waitClosed(kHangMs, &seen));
  EXPECT_EQ(seen, "");
  EXPECT_EQ(halfHead.readAll(), kPlainNotFound);
  EXPECT_EQ(hexBytes(stalledFrame.readAll()), "88 00");
  std::this_thread::sleep_for(3000ms);
  EXPECT_FALSE(idle.closedByPeer());
  idle.sendFrame(0x81, "/favicon.ico");
  auto frame = idle.readFrame();
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->first, 0x82);
}

TEST_F(TimeoutTest, ClientThatStopsReadingCannotStallTheServer) {
  WebTestClient sleeper(port);
  sleeper.send("GET /flood HTTP/1.0\r\n\r\n");
  EXPECT_TRUE(eventually([&] { return handler.failed.load(); }));
  EXPECT_EQ(webGet(port, "/favicon.ico"), kPlainNotFound);
  // A client that resets in the middle of such a reply: the send fails without SIGPIPE.
  handler.failed = false;
  WebTestClient resetter(port);
  resetter.send("GET /flood HTTP/1.0\r\n\r\n");
  resetter.readExactly(1024);
  resetter.reset();
  EXPECT_TRUE(eventually([&] { return handler.failed.load(); }));
  EXPECT_EQ(webGet(port, "/favicon.ico"), kPlainNotFound);
}

// A message connection that starts no frame within the idle time is closed;
// one that keeps sending stays.
class IdleTimeoutTest : public WebServerFixture {
 protected:
  void SetUp() override {
    server->timings.messageIdleMs = 1500;
    startServer();
  }
};

TEST_F(IdleTimeoutTest, IdleMessageConnectionsAreClosed) {
  // No idle time of the three connections began before this.
  const auto start = Clock::now();
  const auto since = [](Clock::time_point then) { return std::chrono::duration<double>(Clock::now() - then).count(); };
  WebTestClient idleSocket(port);
  ASSERT_EQ(idleSocket.handshake().substr(0, 12), "HTTP/1.1 101");
  WebTestClient idleFake(port);
  idleFake.send("GET FAKEWEBSOCKET HTTP/1.0\r\n\r\n");
  WebTestClient busy(port);
  auto lastSend = Clock::now();
  ASSERT_EQ(busy.handshake().substr(0, 12), "HTTP/1.1 101");
  // The busy client sends a message every few tens of milliseconds until both
  // idle connections are closed. The server starts its idle time anew when it
  // begins to wait for the next frame, after the one before arrived; a gap is
  // measured from before one send to after the next, so it is never shorter
  // than the server saw it. Only a machine that held this thread up for the
  // whole idle time can have closed the busy one, and only then is its staying
  // open not asked.
  std::string idleSocketSeen;
  std::string idleFakeSeen;
  double idleSocketClosedAt = -1.0;
  double idleFakeClosedAt = -1.0;
  double longestGap = 0.0;
  int served = 0;
  int sent = 0;
  while (idleSocketClosedAt < 0.0 || idleFakeClosedAt < 0.0) {
    ASSERT_LT(since(start), kHangMs / 1000.0) << "the idle connections are never closed";
    const auto before = Clock::now();
    busy.sendFrame(0x81, "/favicon.ico");
    ++sent;
    longestGap = std::max(longestGap, since(lastSend));
    lastSend = before;
    const auto reply = busy.readFrame();
    if (reply.has_value() && reply->first == 0x82) ++served;
    if (idleSocketClosedAt < 0.0 && idleSocket.waitClosed(25, &idleSocketSeen)) idleSocketClosedAt = since(start);
    if (idleFakeClosedAt < 0.0 && idleFake.waitClosed(25, &idleFakeSeen)) idleFakeClosedAt = since(start);
  }
  EXPECT_EQ(hexBytes(idleSocketSeen), "88 00");
  EXPECT_EQ(hexBytes(idleFakeSeen), "88 00");
  // Not before their idle time (1.5 s; the server counts whole milliseconds).
  EXPECT_GE(idleSocketClosedAt, 1.4);
  EXPECT_GE(idleFakeClosedAt, 1.4);
  if (longestGap < 1.5) {
    EXPECT_EQ(served, sent);
    EXPECT_FALSE(busy.closedByPeer());
  }
}

// Sends a reply of the length in the path under the request mutex: "/reply/N"
// in raw sends, "/fragments/N" through the slot's text writer (on a WebSocket
// a message in frames without FIN, left open).
class ReplyHandler final : public RequestHandler {
 public:
  void route(RequestContext& request) override {
    const std::string path = request.path;
    if (path.rfind("/reply/", 0) == 0) {
      const std::string body(std::stoul(path.substr(7)), 'r');
      for (size_t at = 0; at < body.size(); at += 65536) {
        sendBytes(request.socket, body.data() + at, std::min<size_t>(65536, body.size() - at));
      }
      ++repliesRouted;
      return;
    }
    if (path.rfind("/fragments/", 0) == 0) {
      const std::string piece(65536, 'f');
      for (size_t left = std::stoul(path.substr(11)); left > 0; left -= std::min(left, piece.size())) {
        request.server->writeReply(request.isWebSocket, request.slot, request.socket,
                                   piece.substr(0, std::min(left, piece.size())).c_str());
      }
      request.server->flushReply(request.isWebSocket, request.slot, request.socket, false);
      return;
    }
    request.server->sendStatusReply(request.isWebSocket, request.slot, request.socket, 404, "NOT FOUND",
                                    "Page not found");
  }
  std::atomic<int> repliesRouted{0};  // "/reply/N" requests whose reply is written
};

class ReplyTest : public WebServerFixture {
 protected:
  void SetUp() override {
    server->setRequestHandler(&handler);
    startServer();
  }
  ReplyHandler handler;
};

TEST_F(ReplyTest, LongRepliesLeaveAfterTheMutexAndOversizedOnesAreRefused) {
  constexpr size_t kLong = 3u << 20;
  // A client that never reads its long reply holds up nobody.
  WebTestClient sleeper(port);
  sleeper.send("GET /reply/" + std::to_string(kLong) + " HTTP/1.0\r\n\r\n");
  // Once its reply is written, the requests after it get the mutex: a reply
  // sent under the mutex would keep them out past its limit ("Server busy").
  ASSERT_TRUE(eventually([&] { return handler.repliesRouted.load() > 0; })) << "the long reply is never written";
  for (int i = 0; i < 5; ++i) EXPECT_EQ(webGet(port, "/favicon.ico"), kPlainNotFound);
  // It still gets its reply whole when it reads.
  EXPECT_EQ(sleeper.readAll().size(), kLong);

  // Past the bound: nothing of the reply, only the refusal (a status line, or
  // the close frame with status 1009), the connection closed, a warning.
  WebTestClient plain(port);
  plain.send("GET /reply/" + std::to_string(ReplyOutbox::kLimit + 1) + " HTTP/1.0\r\n\r\n");
  EXPECT_EQ(plain.readAll(), kPlainTooLarge);
  EXPECT_TRUE(plain.closedByPeer());
  // Also when the refused reply had opened a fragmented message.
  for (const char* path : {"/reply/", "/fragments/"}) {
    SCOPED_TRACE(path);
    WebTestClient session(port);
    ASSERT_EQ(session.handshake().substr(0, 12), "HTTP/1.1 101");
    session.sendFrame(0x81, path + std::to_string(ReplyOutbox::kLimit + 1));
    EXPECT_EQ(hexBytes(session.readAll()), "88 02 03 F1");
    EXPECT_TRUE(session.closedByPeer());
  }
  const std::string refused = "Web reply refused: longer than 4194304 bytes; connection closed";
  EXPECT_TRUE(logConfig.log->waitFor(refused, 3));
  logConfig.drainLog();
  EXPECT_EQ(logConfig.log->count(refused), 3);
  EXPECT_EQ(webGet(port, "/favicon.ico"), kPlainNotFound);
}

}  // namespace
