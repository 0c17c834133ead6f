// The JSON round trip of a remote-control client (plain "/json-1/" requests)
// while 1, 10 or 20 tabs' worth of WebSocket clients poll the server as the
// application does (a request as soon as the reply arrived, at most one per
// 16 ms frame). "card": a thread signals every client's data event each 5 ms,
// as the sound card's input blocks do; without it every protocol request
// waits its full 150 ms for data. Tabs 1 to 13 hold a session each; further
// tabs share the remote-control index, as the session table holds 13.
// Counters: p50/p99 of the plain client in ms, its unanswered requests (5 s
// each), and the tabs' replies per second.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/ApplicationRoot.h"
#include "audio/OldSamples.h"
#include "params/ParamTestSupport.h"
#include "params/ParameterModel.h"
#include "support/WebTestClient.h"
#include "web/HttpServer.h"
#include "web/SessionTable.h"
#include "web/WebBinding.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kRead[] = "{\"524\":{},\"525\":{},\"4121\":{},\"6637\":{},\"4016\":{},\"6682\":{},\"4169\":{},"
                         "\"4588\":{},\"4589\":{},\"4590\":{}}";

void JsonRoundTripUnderTabs(benchmark::State& state) {
  const int tabs = static_cast<int>(state.range(0));
  const bool card = state.range(1) != 0;
  ApplicationRoot root;
  TestParameters parameters;
  OldSamples history(true);
  parameters.pacingHistory = &history;
  ParameterModel model(&parameters, &root);
  root.parameters = &parameters;
  root.model = &model;
  root.ready = true;
  WebBinding binding;
  auto* server = new HttpServer;
  const int port = freeTcpPort();
  server->start(&root, port, "/0", &binding);
  if (!waitForPort(port, 5000)) {
    state.SkipWithError("server did not listen");
    server->stop();
    delete server;
    return;
  }
  std::vector<int> sessionIds;
  for (int t = 0; t < tabs; ++t) {
    // No request runs yet: the table is touched by this thread alone.
    sessionIds.push_back(t < SessionTable::kSessionCount ? server->allocateSession() : -1);
  }

  std::atomic<bool> done{false};
  std::thread cardThread([&] {
    while (card && !done.load()) {
      for (int g = 0; g < OldSamples::kClientCount; ++g) history.dataEvent(g)->set();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  std::atomic<long> tabReplies{0};
  std::vector<std::thread> tabThreads;
  for (int t = 0; t < tabs; ++t) {
    tabThreads.emplace_back([&, t] {
      WebTestClient client(port);
      client.handshake("/");
      const std::string path = "/json" + std::to_string(sessionIds[static_cast<size_t>(t)]) + "/" + urlEncode(kRead);
      while (!done.load()) {
        const auto sent = Clock::now();
        client.sendFrame(0x81, path);
        if (!client.readMessage(3000)) break;
        ++tabReplies;
        std::this_thread::sleep_until(sent + std::chrono::milliseconds(16));
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  const std::string path = "/json-1/" + urlEncode(kRead);
  std::vector<double> latencies;
  int unanswered = 0;
  const auto start = Clock::now();
  const long repliesBefore = tabReplies.load();
  for (auto _ : state) {
    while (Clock::now() - start < std::chrono::seconds(4) || latencies.size() < 5) {
      const auto sent = Clock::now();
      const std::string reply = webGet(port, path);
      latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
      if (reply.find("\"4590\"") == std::string::npos) ++unanswered;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const long replies = tabReplies.load() - repliesBefore;
  done = true;
  server->stop();  // ends the tabs' connections
  for (auto& t : tabThreads) t.join();
  cardThread.join();
  delete server;

  std::sort(latencies.begin(), latencies.end());
  state.counters["p50_ms"] = latencies[latencies.size() / 2];
  state.counters["p99_ms"] = latencies[latencies.size() * 99 / 100];
  state.counters["unanswered"] = unanswered;
  state.counters["tab_replies_per_s"] = static_cast<double>(replies) / seconds;
}
BENCHMARK(JsonRoundTripUnderTabs)
    ->ArgNames({"tabs", "card"})
    ->ArgsProduct({{1, 10, 20}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
