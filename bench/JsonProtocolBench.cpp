/*
 * Times the JSON parameter protocol at several depths over one parameter tree built from fixed
 * test lists: page layout and GUI-state refresh alone, the request scanner into sinks that only
 * count, the whole-tree answer, HttpServer::serveJson writing into a drained socketpair, round
 * trips to a started server over a WebSocket client, and a one-change answer with its completion
 * step. Each benchmark builds its own TreeFixture, whose model has to exist and be wired into the
 * root before refreshGuiState runs. Request texts are built once, before timing, and copied into a
 * fresh NUL-terminated buffer every iteration, so each pass scans the same bytes even though
 * scanning works on the text in place.
 */
#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "app/ApplicationRoot.h"
#include "params/ParamTestSupport.h"
#include "support/WebTestClient.h"
#include "web/FinishProtocolRequest.h"
#include "web/HttpServer.h"
#include "web/JsonTestSupport.h"
#include "web/RequestContext.h"
#include "web/WebBinding.h"
#include "params/ParameterModel.h"
#include "web/JsonParameterAnswer.h"
#include "web/JsonRequestScanner.h"

namespace {

// The real tree over fixed lists, as the remote-control client 29 sees it.
struct TreeFixture {
  // Members are built before this body, so the model can take the addresses of parameters and
  // root; root is then pointed back at both and marked ready before the first refresh for GUI
  // index 29.
  TreeFixture() {
    model = std::make_unique<ParameterModel>(&parameters, &root);
    root.parameters = &parameters;
    root.model = model.get();
    root.ready = true;
    root.refreshGuiState(29);
  }
  // Destroyed in reverse order: the model goes first, then parameters, then root.
  ApplicationRoot root;
  TestParameters parameters;
  std::unique_ptr<ParameterModel> model;
};

// Counts written bytes plus the pair count of each answered object, so the scanner's output is
// used without paying for any formatting.
class NullSink final : public JsonReplySink {
 public:
  void write(const char*, std::size_t length) override { bytes += length; }
  void answer(const JsonParameterObject& object) override { bytes += static_cast<std::size_t>(object.pairCount); }
  std::size_t bytes = 0;
};

class CountingTextSink final : public JsonTextSink {
 public:
  void write(const char*, std::size_t length) override { bytes += length; }
  std::size_t bytes = 0;
};

void BM_LayoutGuiPages(benchmark::State& state) {
  TreeFixture tree;
  for (auto _ : state) {
    int runningIndex = 0;
    // Index, section and layout code are made fresh per iteration, so each pass starts from the
    // same values.
    NameRecord section("FAKE DUMMY");
    int layoutCode = tree.model->pageLayoutCode;
    tree.model->layoutGuiPages(&tree.parameters, runningIndex, section, layoutCode, tree.model->groupShownMasks,
                               tree.model->groupFlagMasks);
    benchmark::DoNotOptimize(runningIndex);
  }
}
BENCHMARK(BM_LayoutGuiPages);

void BM_RefreshGuiState(benchmark::State& state) {
  TreeFixture tree;
  for (auto _ : state) tree.root.refreshGuiState(29);
}
BENCHMARK(BM_RefreshGuiState);

// A 16 KB request text of parameter objects with values, scanned in place.
void BM_ScanRequest16K(benchmark::State& state) {
  std::string text = "{";
  // Entries are added while the text is shorter than 16 KB minus 64 bytes; the last one may pass
  // that mark.
  for (int id = 0; text.size() < 16 * 1024 - 64; ++id) {
    if (id != 0) text += ',';
    text += quotedId(id) + ":{\"new_value\":\"12345\",\"forced\":\"1\"}";
  }
  text += "}";
  std::vector<char> buffer(text.size() + 1);
  for (auto _ : state) {
    std::copy(text.begin(), text.end(), buffer.begin());
    buffer[text.size()] = '\0';
    NullSink sink;
    JsonRequestScanner::serve(buffer.data(), sink);
    benchmark::DoNotOptimize(sink.bytes);
  }
  // Counts the text without its NUL.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ScanRequest16K);

// Every id of the tree read in one request, answered into a counting sink.
void BM_JsonWholeTreeAnswers(benchmark::State& state) {
  TreeFixture tree;
  std::string text = "{";
  for (Param* p : tree.model->parameters()) {
    // Negative ids are left out of the request.
    if (p->id < 0) continue;
    // A comma goes before every entry but the first; size 1 means only the opening brace is there.
    if (text.size() > 1) text += ',';
    text += quotedId(p->id) + ":{}";
  }
  text += "}";
  std::vector<char> buffer(text.size() + 1);
  // The context lasts across iterations; the reply and its sink are new each time.
  JsonAnswerContext context;
  for (auto _ : state) {
    std::copy(text.begin(), text.end(), buffer.begin());
    buffer[text.size()] = '\0';
    CountingTextSink out;
    JsonModelReply reply(*tree.model, context, out);
    JsonRequestScanner::serve(buffer.data(), reply);
    benchmark::DoNotOptimize(out.bytes);
  }
}
BENCHMARK(BM_JsonWholeTreeAnswers);

}  // namespace

namespace {

// The whole tree through HttpServer::serveJson as one WebSocket message into a
// socketpair that a thread drains (the server is not started; its slot 0
// writer serves the request).
void BM_ServeJsonWholeTree(benchmark::State& state) {
  TreeFixture tree;
  // Allocated with nothrow and checked for null below, together with the socketpair.
  HttpServer* server = new (std::nothrow) HttpServer;
  int sockets[2];
  if (server == nullptr || ::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets) != 0) {
    state.SkipWithError("no server or socketpair");
    delete server;
    return;
  }
  // Reads until read returns zero or fails, which the shutdown after the loop brings about, so the
  // join can return.
  std::thread drain([&] {
    char sink[65536];
    while (::read(sockets[1], sink, sizeof sink) > 0) {
    }
  });
  std::string text = "/json-1/{";
  for (Param* p : tree.model->parameters()) {
    if (p->id < 0) continue;
    // The prefix ends in a brace, so the last character shows whether an entry is already there.
    if (text.back() != '{') text += ',';
    text += quotedId(p->id) + ":{}";
  }
  text += "}";
  std::vector<char> path(text.size() + 1);
  RequestContext request;
  request.server = server;
  // Slot 0 of a server that is never started; the GUI index matches the fixture's refresh.
  request.slot = 0;
  request.socket = sockets[0];
  request.isWebSocket = true;
  request.isMessageConnection = true;
  request.guiIndex = 29;
  request.model = tree.model.get();
  request.parameters = &tree.parameters;
  for (auto _ : state) {
    // The path is copied afresh every iteration before serveJson reads it.
    std::copy(text.begin(), text.end(), path.begin());
    path[text.size()] = '\0';
    request.path = path.data();
    server->serveJson(request);
  }
  ::shutdown(sockets[0], SHUT_RDWR);
  // Joins only after the shutdown above, so the drain loop has ended.
  drain.join();
  ::close(sockets[0]);
  ::close(sockets[1]);
  delete server;
}
BENCHMARK(BM_ServeJsonWholeTree)->Unit(benchmark::kMicrosecond);

// Sequential requests on one WebSocket connection to a started server over
// the fixed-list tree (no data-event pacing): a ten-parameter read, or the same
// with one new_value (completion step with page pass and apply). Reports
// requests per second and the 99th percentile of the round trip.
void jsonRoundTrip(benchmark::State& state, bool withChange) {
  TreeFixture tree;
  WebBinding binding;
  HttpServer* server = new (std::nothrow) HttpServer;
  const int port = freeTcpPort();
  // Started over the fixture's root; the loop below needs it listening on the chosen port.
  server->start(&tree.root, port, "/0", &binding);
  if (!waitForPort(port, 5000)) {
    state.SkipWithError("server did not listen");
    // Stopped before delete on this early exit too.
    server->stop();
    delete server;
    return;
  }
  {
    // Scoped so the client is gone before the server stops.
    WebTestClient client(port);
    client.handshake("/");
    // The last object is left open so a change can go inside it: with flip 0 the tail becomes
    // "4590":{"new_value":"100"}}.
    const std::string read = "{\"524\":{},\"525\":{},\"4121\":{},\"6637\":{},\"4016\":{},\"6682\":{},\"4169\":{},"
                             "\"4588\":{},\"4589\":{},\"4590\":{";
    std::vector<double> latencies;
    int flip = 0;
    for (auto _ : state) {
      // flip alternates 100 and 101, so every change request sets a value other than the one
      // before.
      const std::string change = withChange ? "\"new_value\":\"" + std::to_string(100 + (flip++ & 1)) + "\"" : "";
      const auto start = std::chrono::steady_clock::now();
      // 0x81 is a final text frame in WebSocket framing; the JSON goes URL-encoded in the path.
      client.sendFrame(0x81, "/json-1/" + urlEncode(read + change + "}}"));
      const auto reply = client.readMessage();
      latencies.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      if (!reply) {
        state.SkipWithError("no reply");
        break;
      }
    }
    if (!latencies.empty()) {
      std::sort(latencies.begin(), latencies.end());
      // Sorted latencies, index size * 99 / 100: 1000 requests give element 990.
      state.counters["p99_ms"] = latencies[latencies.size() * 99 / 100];
      // As a rate, the request count is divided by elapsed real time.
      state.counters["requests_per_s"] = benchmark::Counter(static_cast<double>(latencies.size()),
                                                            benchmark::Counter::kIsRate);
    }
  }
  server->stop();
  delete server;
}
void BM_JsonRoundTripRead(benchmark::State& state) { jsonRoundTrip(state, false); }
void BM_JsonRoundTripChange(benchmark::State& state) { jsonRoundTrip(state, true); }
BENCHMARK(BM_JsonRoundTripRead)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_JsonRoundTripChange)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

namespace {

// The server-side work of a one-change request without sockets: the answer
// with its new value, then the completion step (layout, page pass, apply,
// layout) over the fixed-list tree.
void BM_JsonChangeAndCompletion(benchmark::State& state) {
  TreeFixture tree;
  JsonAnswerContext context;
  bool changed = false;
  // The answer sets changed through this callback; finishProtocolRequest reads it, and it is
  // cleared before the next iteration.
  context.signalChange = [&changed] { changed = true; };
  int flip = 0;
  for (auto _ : state) {
    std::string text = "{\"4590\":{\"new_value\":\"" + std::to_string(100 + (flip++ & 1)) + "\"}}";
    CountingTextSink out;
    JsonModelReply reply(*tree.model, context, out);
    // The text is rebuilt each iteration, so the in-place scan always sees a fresh copy.
    JsonRequestScanner::serve(text.data(), reply);
    finishProtocolRequest(*tree.model, &tree.parameters, changed);
    changed = false;
  }
}
BENCHMARK(BM_JsonChangeAndCompletion)->Unit(benchmark::kMicrosecond);

}  // namespace
