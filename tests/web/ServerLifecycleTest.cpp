// Start state, listener attempts, stop with clients in every state, and the
// crash guards of the server's threads.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <thread>

#include "audio/BlackmanHarris.h"
#include "platform/FaultHandler.h"
#include "support/StderrCapture.h"
#include "web/RequestContext.h"
#include "web/RequestHandler.h"
#include "web/WebServerFixture.h"
#include "support/Eventually.h"
#include "support/TcpTable.h"
#include "support/ThreadCount.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

long elapsedMs(Clock::time_point since) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// Holds the pass of "/hold" for holdMs; every other path is not found.
class HoldingHandler final : public RequestHandler {
 public:
  void route(RequestContext& request) override {
    if (std::string(request.path) == "/hold") {
      ++holds;
      std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
    }
    request.server->sendStatusReply(request.isWebSocket, request.slot, request.socket, 404, "NOT FOUND",
                                    "Page not found");
  }
  int holdMs = 150;
  std::atomic<int> holds{0};  // passes of "/hold" begun
};

using ServerLifecycleTest = WebServerFixture;

constexpr int kTenMinutesMs = 600000;

// Every wait of the server on a client lasts ten minutes: a stop or an answer that
// waited out any of them could not come within a tenth of that, however busy the
// machine, while one that waits for none comes far sooner.
void makeClientWaitsTenMinutes(HttpServer& server) {
  for (int* ms : {&server.timings.readTimeoutMs, &server.timings.frameTimeoutMs, &server.timings.messageIdleMs,
                  &server.timings.silentConnectionMs, &server.timings.sendTimeoutMs,
                  &server.timings.requestMutexMs}) {
    *ms = kTenMinutesMs;
  }
}

TEST_F(ServerLifecycleTest, StartState) {
  startServer();
  const uint8_t kLevels[][6] = {{0, 0, 3, 0, 0, 0}, {0, 4, 2, 2, 0, 0}, {4, 4, 2, 2, 2, 2},
                                {2, 3, 2, 1, 0, 0}, {7, 7, 0, 0, 0, 3}};
  for (const auto& l : kLevels) {
    SCOPED_TRACE(testing::Message() << int{l[0]} << "," << int{l[1]});
    for (int k = 0; k < 4; ++k) EXPECT_EQ(server->dotLevels[l[0]][l[1]][k], l[2 + k]);
  }
  for (int c = 0; c < HttpServer::kColumnCount; c += 511) {
    for (int level = 0; level < 4; ++level) {
      EXPECT_EQ(server->columnMin[level][c], 9999);
      EXPECT_EQ(server->columnMax[level][c], 0);
    }
    EXPECT_EQ(server->columnLow[c], 9999);
    EXPECT_EQ(server->columnHigh[c], 0);
  }
  for (int s = 0; s < SessionTable::kSessionCount; ++s) {
    EXPECT_EQ(server->sessions.sessionId[s], -1);
    EXPECT_EQ(server->sessions.sessionIdle[s], -1);
  }
  EXPECT_EQ(server->sessionPress(29), -1);
  EXPECT_EQ(server->fullRefresh, 1);
  EXPECT_EQ(server->settingsDirty.load(), 0);
  ASSERT_NE(server->spectrum, nullptr);
  EXPECT_EQ(server->spectrum->fftOrder, 11);
  EXPECT_EQ(binding.model, model.get());
  EXPECT_EQ(binding.parameters, &parameters);
  EXPECT_TRUE(server->isRunning());
  stopServer();
  EXPECT_EQ(server->spectrum, nullptr);
  EXPECT_EQ(server->fftScratch, nullptr);
  EXPECT_FALSE(server->isRunning());
}

TEST_F(ServerLifecycleTest, WebFolderFollowsTheWorkingDirectory) {
  const auto previous = std::filesystem::current_path();
  const auto folder = std::filesystem::temp_directory_path() / ("tessaryn-webfolder-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  std::filesystem::current_path(folder);
  for (bool asDirectory : {true, false}) {
    std::filesystem::remove_all(".web");
    if (asDirectory) {
      std::filesystem::create_directory(".web");
    } else {
      std::ofstream(".web") << "x";
    }
    HttpServer* other = new HttpServer;
    other->start(&root, 0, "", &binding);
    EXPECT_EQ(other->webFolder, asDirectory ? 1 : 0);
    other->stop();
    delete other;
  }
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(folder);
}

TEST_F(ServerLifecycleTest, PortZeroRunsWithoutListener) {
  makeClientWaitsTenMinutes(*server);
  startServer("/0", 0);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(server->listenSocket.load(), -1);
  const auto before = Clock::now();
  stopServer();
  EXPECT_LT(elapsedMs(before), kTenMinutesMs / 10);
}

TEST_F(ServerLifecycleTest, TakenPortIsRetriedWithOneWarning) {
  const int taken = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  ::setsockopt(taken, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = 0;
  ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(taken, 4), 0);
  socklen_t length = sizeof address;
  ::getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length);
  const int takenPort = ntohs(address.sin_port);

  server->timings.retryStepMs = 50;
  server->timings.retrySteps = 2;
  const int fdsBefore = procEntries("/proc/self/fd");
  server->start(&root, takenPort, "/0", &binding);
  started = true;
  const std::string refused =
      "Web server cannot listen on port " + std::to_string(takenPort) + ": Address already in use; trying again every 0 s";
  EXPECT_TRUE(logConfig.log->waitFor(refused));
  std::this_thread::sleep_for(800ms);  // several attempts
  logConfig.drainLog();
  EXPECT_EQ(logConfig.log->count(refused), 1);
  // No socket kept between attempts (an attempt in progress holds one for a moment).
  EXPECT_TRUE(eventually([&] { return procEntries("/proc/self/fd") == fdsBefore; }));
  ::close(taken);
  ASSERT_TRUE(waitForPort(takenPort, WebTestClient::kHangGuardMs));
  EXPECT_EQ(webGet(takenPort, "/favicon.ico"), kPlainNotFound);
}

TEST_F(ServerLifecycleTest, StopDuringTheRetryPauseIsPrompt) {
  const int taken = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(taken, 4), 0);
  socklen_t length = sizeof address;
  ::getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length);
  // A ten-minute pause as one step: a stop that is not woken waits it out.
  server->timings.retryStepMs = kTenMinutesMs;
  server->timings.retrySteps = 1;
  const int takenPort = ntohs(address.sin_port);
  server->start(&root, takenPort, "/0", &binding);
  started = true;
  ASSERT_TRUE(logConfig.log->waitFor("Web server cannot listen on port " + std::to_string(takenPort) +
                                     ": Address already in use; trying again every 600 s"));
  const auto before = Clock::now();
  stopServer();
  EXPECT_LT(elapsedMs(before), kTenMinutesMs / 10);  // woken, not waiting out the pause
  ::close(taken);
}

TEST_F(ServerLifecycleTest, StopLeavesNoThreadOrDescriptor) {
  HoldingHandler handler;
  server->setRequestHandler(&handler);
  const int fdsBefore = procEntries("/proc/self/fd");
  const int tasksBefore = threadCount();
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE(round);
    delete server;
    server = new HttpServer;
    server->setRequestHandler(&handler);
    server->timings.listenerPollMs = 50;
    server->timings.lingerMs = 200;
    makeClientWaitsTenMinutes(*server);
    startServer();
    WebTestClient idleSession(port);
    idleSession.handshake();
    WebTestClient midFrame(port);
    midFrame.handshake();
    midFrame.send(std::string("\x81\x85", 2));
    WebTestClient halfHead(port);
    halfHead.send("GET /favicon.ico HTTP/1.0\r\n");
    WebTestClient silent(port);
    WebTestClient holder(port);
    const int holdsBefore = handler.holds.load();
    holder.send("GET /hold HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(eventually([&] { return handler.holds.load() > holdsBefore; }));
    WebTestClient waiter(port);  // its pass waits for the mutex
    waiter.send("GET /favicon.ico HTTP/1.0\r\n\r\n");
    WebTestClient lingering(port);  // answered, never closes: the server lingers
    lingering.send("GET /x HTTP/1.0\r\n\r\n");
    std::this_thread::sleep_for(100ms);
    const auto before = Clock::now();
    stopServer();
    EXPECT_LT(elapsedMs(before), kTenMinutesMs / 10);
    EXPECT_TRUE(idleSession.waitClosed(kTenMinutesMs / 10));
  }
  EXPECT_EQ(procEntries("/proc/self/fd"), fdsBefore);
  EXPECT_EQ(settledThreadCount(tasksBefore), tasksBefore);
}

// Holds the pass of "/hold" until the case opens the gate.
class GateHandler final : public RequestHandler {
 public:
  void route(RequestContext& request) override {
    if (std::string(request.path) == "/hold") {
      entered = true;
      while (!open.load()) std::this_thread::sleep_for(1ms);
    }
    request.server->sendStatusReply(request.isWebSocket, request.slot, request.socket, 404, "NOT FOUND",
                                    "Page not found");
  }
  std::atomic<bool> entered{false};
  std::atomic<bool> open{false};
};

// Holds the listener at the start of its first cycle once the process has more descriptors
// than heldAbove (a connection accepted in the cycle before), until released.
struct ListenerHold {
  static inline std::atomic<int> heldAbove{1 << 30};
  static inline std::atomic<bool> held{false};
  static inline std::atomic<bool> released{false};
  static void hook(HttpServer&) {
    if (released.load() || procEntries("/proc/self/fd") <= heldAbove.load()) return;
    held = true;
    while (!released.load()) std::this_thread::sleep_for(1ms);
  }
};

// The listener hands a waiting connection to the first free slot; once the stop has begun,
// that slot's worker may have seen the stop and ended already. The stop closes what such a
// slot holds.
TEST_F(ServerLifecycleTest, RegressionConnectionHandedToAnEndedWorkerIsClosedByTheStop) {
  ListenerHold::heldAbove = 1 << 30;
  ListenerHold::held = false;
  ListenerHold::released = false;
  GateHandler handler;
  server->setRequestHandler(&handler);
  server->listenerCycleHook = ListenerHold::hook;
  server->timings.lingerMs = 200;
  const int fdsBefore = procEntries("/proc/self/fd");
  // Not startServer(): its probe connection could still hold slot 0 when the first client
  // comes. The listening socket is stored once it listens.
  port = freeTcpPort();
  server->start(&root, port, "/0", &binding);
  started = true;
  ASSERT_TRUE(eventually([&] { return server->listenSocket.load() >= 0; }));
  std::thread stopper;
  // A failed step lets go of both holds before the stop is joined.
  const auto letGo = [&] {
    handler.open = true;
    ListenerHold::released = true;
    if (stopper.joinable()) stopper.join();
  };
  struct Finally {
    std::function<void()> run;
    ~Finally() { run(); }
  } finally{letGo};
  {
    WebTestClient served(port);  // held in slot 0's pass
    served.send("GET /hold HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(eventually([&] { return handler.entered.load(); }));
    ListenerHold::heldAbove = procEntries("/proc/self/fd") + 1;  // this client's socket, not yet accepted
    WebTestClient waiting(port);
    waiting.send("GET /favicon.ico HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(eventually([] { return ListenerHold::held.load(); }));  // accepted, not handed over

    stopper = std::thread([&] { server->stop(); });
    ASSERT_TRUE(eventually([&] { return server->stopRequested.load(); }));
    const int tasks = threadCount();
    handler.open = true;  // slot 0's worker answers, sees the stop and ends
    ASSERT_EQ(settledThreadCount(tasks - 1), tasks - 1);
    ListenerHold::released = true;  // the listener's cycle hands the waiting connection to slot 0
    stopper.join();
    EXPECT_TRUE(waiting.waitClosed(WebTestClient::kHangGuardMs));
  }
  EXPECT_EQ(procEntries("/proc/self/fd"), fdsBefore);
}

TEST_F(ServerLifecycleTest, FullTableDropsItsOldestSilentConnectionForANewcomer) {
  // Only the drop closes a silent connection, however long the case takes.
  makeClientWaitsTenMinutes(*server);
  startServer();
  std::vector<std::unique_ptr<WebTestClient>> silent;
  for (int i = 0; i < 63; ++i) {
    silent.push_back(std::make_unique<WebTestClient>(port));
    std::this_thread::sleep_for(5ms);  // accepted in this order
  }
  // The table is full once the listener has taken all of them from the
  // listening socket's queue.
  ASSERT_TRUE(eventually([&] {
    for (const TcpRow& row : tcpTable()) {
      if (row.state == 0x0A && row.localPort() == port) return row.unread == 0;
    }
    return false;
  }));
  WebTestClient newcomer(port);
  ASSERT_TRUE(newcomer.connected());
  newcomer.send("GET /favicon.ico HTTP/1.0\r\n\r\n");
  EXPECT_EQ(newcomer.readAll(), kPlainNotFound);
  std::string seen;
  EXPECT_TRUE(silent.front()->waitClosed(WebTestClient::kHangGuardMs, &seen));
  EXPECT_EQ(seen, "");
  EXPECT_FALSE(silent.back()->waitClosed(200));
}

// --- Crash guards

class ThrowingHandler final : public RequestHandler {
 public:
  void route(RequestContext& request) override {
    if (std::string(request.path) == "/throw") throw std::runtime_error("handler failure");
    if (std::string(request.path) == "/fault") *reinterpret_cast<volatile int*>(faultAddress) = 1;
    request.server->sendStatusReply(request.isWebSocket, request.slot, request.socket, 404, "NOT FOUND",
                                    "Page not found");
  }
  static inline volatile uintptr_t faultAddress = 0x10;
};

void throwInHook(HttpServer&) { throw std::runtime_error("hook failure"); }

class CrashGuardTest : public WebServerFixture {
 protected:
  void SetUp() override { resetLastError(); }
  void TearDown() override { resetLastError(); }
  ThrowingHandler handler;
};

TEST_F(CrashGuardTest, WorkerReportsAnExceptionAndServesAgain) {
  server->setRequestHandler(&handler);
  makeClientWaitsTenMinutes(*server);
  startServer();
  const std::string head = "HTTP Worker\n(Exception 0xe06d7363 at address 0x0 of -\n)\nOffset-info: 0x";
  const std::string tail = ", version 4.1.2.\n\n";
  std::string offsets[2];
  for (std::string& offset : offsets) {
    resetLastError();
    StderrCapture capture;
    WebTestClient client(port);
    client.send("GET /throw HTTP/1.0\r\n\r\n");
    std::string seen;
    EXPECT_TRUE(client.waitClosed(WebTestClient::kHangGuardMs, &seen));
    EXPECT_EQ(seen, "");
    // The same slot serves at once: the mutex is free and the count back to 0.
    const auto before = Clock::now();
    EXPECT_EQ(webGet(port, "/favicon.ico"), kPlainNotFound);
    EXPECT_LT(elapsedMs(before), kTenMinutesMs / 10);
    // The report is written once the guard has caught the exception.
    eventually([&] { return lastError.code.load() == 3; });
    const std::string text = capture.text();
    ASSERT_GT(text.size(), head.size() + tail.size()) << text;
    EXPECT_EQ(text.substr(0, head.size()), head);
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    offset = text.substr(head.size(), text.size() - head.size() - tail.size());
    EXPECT_EQ(offset.find_first_not_of("0123456789abcdef"), std::string::npos) << offset;
    EXPECT_NE(offset, "0");
  }
  EXPECT_EQ(offsets[0], offsets[1]);
  EXPECT_EQ(binding.useCount.load(), 0);
  EXPECT_EQ(lastError.code.load(), 3);
}

TEST_F(CrashGuardTest, ListenerAndAutosaveEndAfterTheirReports) {
  server->listenerCycleHook = throwInHook;
  server->autosaveHook = throwInHook;
  server->timings.autosaveQuietMs = 100;
  makeClientWaitsTenMinutes(*server);
  StderrCapture capture;
  server->start(&root, freeTcpPort(), "/0", &binding);
  started = true;
  server->noteSettingChange();
  const std::string listenerReport = "HTTP Server\n(Exception 0xe06d7363 at address 0x0 of -\n)\n";
  const std::string autosaveReport = "HTTP AutoSave\n(Exception 0xe06d7363 at address 0x0 of -\n)\n";
  const auto reported = [&] {
    const std::string text = capture.peek();
    return text.find(listenerReport) != std::string::npos && text.find(autosaveReport) != std::string::npos;
  };
  eventually(reported);
  std::this_thread::sleep_for(1000ms);  // time for a thread started again to report again
  const auto before = Clock::now();
  stopServer();
  EXPECT_LT(elapsedMs(before), kTenMinutesMs / 10);
  const std::string text = capture.text();
  EXPECT_THAT(text, testing::HasSubstr(listenerReport));
  EXPECT_THAT(text, testing::HasSubstr(autosaveReport));
  // Each thread reported once: neither was started again.
  EXPECT_EQ(std::count(text.begin(), text.end(), '('), 2);
  EXPECT_EQ(server->settingsDirty.load(), 1);  // restored for the owner's shutdown save
}

TEST_F(CrashGuardTest, HardwareFaultInAPassEndsTheProcessAfterItsReport) {
  if (!Platform::kFaultHandlersAvailable) GTEST_SKIP() << "sanitizer build: the sanitizer reports faults";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        server->setRequestHandler(&handler);
        startServer();
        WebTestClient client(port);
        client.send("GET /fault HTTP/1.0\r\n\r\n");
        client.readAll();
        std::_Exit(0);
      },
      ::testing::KilledBySignal(SIGSEGV),
      testing::AllOf(testing::HasSubstr("HTTP Worker\n(Exception 0xc0000005 at address 0x"), testing::HasSubstr(" of "),
                     testing::HasSubstr(", read/write=1, r/w location=0x10)\nOffset-info: 0x")));
}

}  // namespace
