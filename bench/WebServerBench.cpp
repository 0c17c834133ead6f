// The web server on 127.0.0.1 with its own not-found route: WebSocket
// messages from ten sessions, plain one-request connections from ten client
// threads, and a quiet server holding 10 sessions and 63 waiting connections.
// Latencies are client-side round trips; p50/p99 as counters in ms.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "app/ApplicationRoot.h"
#include "params/ParamTestSupport.h"
#include "params/ParameterModel.h"
#include "support/WebTestClient.h"
#include "web/HttpServer.h"
#include "web/WebBinding.h"

namespace {

using Clock = std::chrono::steady_clock;

// A server over a real parameter model, as the program runs it.
struct BenchServer {
  // The model is built in the initialiser list. The server starts only after the root is wired,
  // and waitForPort blocks for up to 5000.
  BenchServer() : model(&parameters, &root) {
    root.parameters = &parameters;
    root.model = &model;
    root.ready = true;
    server = new HttpServer;
    port = freeTcpPort();
    server->start(&root, port, "/0", &binding);
    waitForPort(port, 5000);
  }
  // The server is stopped before it is deleted.
  ~BenchServer() {
    server->stop();
    delete server;
  }
  ApplicationRoot root;
  TestParameters parameters;
  ParameterModel model;
  WebBinding binding;
  HttpServer* server;
  int port;
};

void setLatencyCounters(benchmark::State& state, std::vector<double>& latencies, double seconds) {
  std::sort(latencies.begin(), latencies.end());
  // Picks the element at floor(q * (n - 1)) and returns 0 when empty. With 20000 samples, p99 is
  // element 19799.
  auto at = [&](double q) { return latencies.empty() ? 0.0 : latencies[static_cast<size_t>(q * (latencies.size() - 1))]; };
  // The samples are in seconds: per_second divides their count by the elapsed time, and the
  // quantiles are scaled by 1e3 into ms.
  state.counters["per_second"] = static_cast<double>(latencies.size()) / seconds;
  state.counters["p50_ms"] = at(0.50) * 1e3;
  state.counters["p99_ms"] = at(0.99) * 1e3;
  state.counters["cores"] = std::thread::hardware_concurrency();
}

void WebSocketMessages(benchmark::State& state) {
  BenchServer bench;
  constexpr int kSessions = 10;
  constexpr int kMessages = 2000;
  for (auto _ : state) {
    // Each thread fills its own vector, so no vector is shared while threads run; the vectors are
    // merged after the join.
    std::vector<std::vector<double>> perSession(kSessions);
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int s = 0; s < kSessions; ++s) {
      threads.emplace_back([&, s] {
        WebTestClient client(bench.port);
        client.handshake();
        // The frame is encoded once and the same bytes are sent 2000 times.
        const std::string frame = WebTestClient::frame(0x81, "/favicon.ico");
        for (int i = 0; i < kMessages; ++i) {
          const auto sent = Clock::now();
          client.send(frame);
          // Each latency runs from the send to the first frame that is read back.
          client.readFrame();
          perSession[s].push_back(std::chrono::duration<double>(Clock::now() - sent).count());
        }
      });
    }
    for (auto& t : threads) t.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::vector<double> all;
    for (auto& v : perSession) all.insert(all.end(), v.begin(), v.end());
    setLatencyCounters(state, all, seconds);
  }
}
// The single iteration carries all 10 x 2000 = 20000 messages.
BENCHMARK(WebSocketMessages)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void PlainRequests(benchmark::State& state) {
  BenchServer bench;
  constexpr int kThreads = 10;
  constexpr int kRequests = 300;
  for (auto _ : state) {
    std::vector<std::vector<double>> perThread(kThreads);
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kRequests; ++i) {
          const auto sent = Clock::now();
          // Each call is a request of its own: 10 threads x 300 gives 3000 samples.
          webGet(bench.port, "/favicon.ico");
          perThread[t].push_back(std::chrono::duration<double>(Clock::now() - sent).count());
        }
      });
    }
    for (auto& t : threads) t.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::vector<double> all;
    for (auto& v : perThread) all.insert(all.end(), v.begin(), v.end());
    setLatencyCounters(state, all, seconds);
  }
}
BENCHMARK(PlainRequests)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int entriesIn(const char* folder) {
  int n = 0;
  // Counts the entries of a directory; the callers apply it to the process's thread and descriptor
  // lists under /proc/self.
  for (auto it = std::filesystem::directory_iterator(folder); it != std::filesystem::directory_iterator(); ++it) ++n;
  return n;
}

double processCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // User plus system CPU time of the whole process, with seconds and microseconds combined.
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

void HeldConnections(benchmark::State& state) {
  // Both counts are taken before the server exists, so the deltas cover the server and all its
  // connections.
  const int tasksBefore = entriesIn("/proc/self/task");
  const int fdsBefore = entriesIn("/proc/self/fd");
  BenchServer bench;
  for (auto _ : state) {
    std::vector<std::unique_ptr<WebTestClient>> sessions;
    // Opens the 10 WebSocket sessions, each completing its handshake.
    for (int i = 0; i < 10; ++i) {
      sessions.push_back(std::make_unique<WebTestClient>(bench.port));
      sessions.back()->handshake();
    }
    std::vector<std::unique_ptr<WebTestClient>> waiting;
    // Paced: the listener takes one connection per cycle and the backlog holds 4.
    for (int i = 0; i < 63; ++i) {
      // At 20 ms apart, the 63 connections take about 1.26 s to open.
      waiting.push_back(std::make_unique<WebTestClient>(bench.port));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double cpuBefore = processCpuSeconds();
    const auto quietStart = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const double quietSeconds = std::chrono::duration<double>(Clock::now() - quietStart).count();
    // CPU time over the quiet window as a percentage; 0.05 s of CPU in 10 s gives 0.5.
    state.counters["cpu_percent"] = 100.0 * (processCpuSeconds() - cpuBefore) / quietSeconds;
    state.counters["server_threads"] = entriesIn("/proc/self/task") - tasksBefore;
    // Client and server ends of each connection, in this one process.
    state.counters["fds_per_connection"] = static_cast<double>(entriesIn("/proc/self/fd") - fdsBefore) / 73.0 - 1.0;
    // Every waiting client sends one HTTP/1.0 request, then the benchmark waits 300 ms.
    for (auto& client : waiting) client->send("GET /favicon.ico HTTP/1.0\r\n\r\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto released = Clock::now();
    // Timing of the drain starts just before the sessions are closed.
    sessions.clear();
    // Each client closes once its reply has arrived, as a browser does, so
    // the server's lingering close ends at once.
    std::atomic<int> served{0};
    std::vector<std::thread> readers;
    for (auto& client : waiting) {
      // One reader per waiting client, so the replies are read in parallel. A client counts as
      // served when readAll returns anything within 5000.
      readers.emplace_back([&served, &client] {
        if (!client->readAll(5000).empty()) ++served;
        client->close();
      });
    }
    for (auto& t : readers) t.join();
    state.counters["waiting_served"] = served.load();
    // Drain time runs from the release until every reader has joined.
    state.counters["drain_ms"] = std::chrono::duration<double>(Clock::now() - released).count() * 1e3;
  }
}
BENCHMARK(HeldConnections)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
