/*
 * Benchmarks the binary update protocol on a parameter model whose history holds a synthetic
 * live-like signal. The in-process cases serve a load-set of records into a drained socket, render
 * the MPX spectrum and a wave display record, and parse about 30 KB of records. The round-trip
 * cases run an HttpServer on a free local port and time WebSocket requests from a test client.
 * LiveTree wires the root, parameters, history and model; InProcess adds the display tables and
 * the UpdateEnvironment that serveInProcess hands to a new reply and protocol on every call.
 */
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "DrainedSocket.h"
#include "app/ApplicationRoot.h"
#include "audio/BlackmanHarris.h"
#include "audio/OldSamples.h"
#include "params/PMpx.h"
#include "params/PWave.h"
#include "params/ParamTestSupport.h"
#include "params/ParameterModel.h"
#include "platform/RealFft.h"
#include "support/AudioTestSupport.h"
#include "support/WebTestClient.h"
#include "web/BinaryUpdateProtocol.h"
#include "web/DisplayTestSupport.h"
#include "web/HttpServer.h"
#include "web/RenderMpxSpectrum.h"
#include "web/RenderWaveDisplay.h"
#include "web/UpdateReply.h"
#include "web/UpdateRequestParser.h"
#include "web/WebBinding.h"

namespace {

// Both are passed to fillHistory; kEnd also becomes the history's display position.
constexpr int32_t kRing = 400000;
constexpr int32_t kEnd = 300000;

// A live-like composite: pilot, two audio tones and noise, full scale 32768.
float liveSample(int32_t i) {
  const double t = i / 192000.0;
  // The index is multiplied in wrapping 32-bit arithmetic, its top 16 bits are scaled into [0, 1),
  // and the result is shifted to [-0.5, 0.5).
  const double noise = static_cast<double>((static_cast<uint32_t>(i) * 2654435761u) >> 16) / 65536.0 - 0.5;
  // The peak is at most 3000 + 9000 + 6000 + 400 = 18400, so the sum stays inside full scale.
  return static_cast<float>(3000.0 * std::sin(2 * M_PI * 19000 * t) + 9000.0 * std::sin(2 * M_PI * 1000 * t) +
                            6000.0 * std::sin(2 * M_PI * 38000 * t) + 800.0 * noise);
}

// The records of the destinations page and both displays.
std::string loadSetRecords(bool forced) {
  const char* force = forced ? "1" : "0";
  std::string r;
  // Each record reads "id,0,size,force/"; with forced set, add(10252, "640,200") appends
  // "10252,0,640,200,1/".
  auto add = [&](int id, const char* size = "0,0") {
    r.append(std::to_string(id)).append(",0,").append(size).append(",").append(force).append("/");
  };
  for (int id : {6998, 4217, 4218, 4219, 4317, 4318, 4319, 4417, 4418, 4419, 4653, 4654, 4655, 4588, 4589, 4590,
                 6637, 11086}) {
    add(id);
  }
  add(10252, "640,200");
  add(10251, "1024,100");
  return r;
}

// The tree over a history holding the live-like signal.
struct LiveTree {
  LiveTree() {
    // Runs before the history is filled and the model is built.
    RealFft::build();
    fillHistory(history, kRing, liveSample, kEnd);
    history.displayPosition = kEnd;
    ParameterModelBindings bindings;
    bindings.scaledHistory = &history;
    bindings.inputHistory = &history;
    // Both bindings point at the one history, so scaled and input views see the same samples.
    model = std::make_unique<ParameterModel>(&parameters, &root, std::move(bindings));
    root.parameters = &parameters;
    root.model = model.get();
    root.ready = true;
    // Uses the same index 29 that the protocol and the renderer are given below.
    root.refreshGuiState(29);
  }
  TestConfig logConfig;
  ApplicationRoot root;
  TestParameters parameters;
  OldSamples history{true};
  std::unique_ptr<ParameterModel> model;
};

struct SocketSender final : UpdateBlockSender {
  explicit SocketSender(int fd) : fd(fd) {}
  // Keeps sending until every byte is written. A zero or negative return stops the loop and drops
  // the rest, and MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE. The bool argument is
  // ignored.
  void sendBlock(const uint8_t* bytes, std::size_t length, bool) override {
    while (length > 0) {
      const ssize_t n = ::send(fd, bytes, length, MSG_NOSIGNAL);
      if (n <= 0) return;
      bytes += n;
      length -= static_cast<std::size_t>(n);
    }
  }
  int fd;
};

struct InProcess {
  InProcess() {
    // The spectrum is set in the store before env.tables is taken from it.
    tables.tables().spectrum = &spectrum;
    // All 31 entries start at -1.
    press.fill(-1);
    env.model = tree.model.get();
    env.tables = tables.tables();
    env.sessionPress = press.data();
  }
  LiveTree tree;
  BlackmanHarris spectrum{FftWorkspace{}};
  DisplayTableStore tables{OldSamples::kMaximumCapacity};
  std::array<int32_t, 31> press{};
  UpdateEnvironment env;
  std::vector<uint8_t> buffer = std::vector<uint8_t>(UpdateReply::kMinimumBufferBytes);
  std::vector<int32_t> words = std::vector<int32_t>(RequestRecord::kMaxWords);
  DrainedSocket socket;
};

void serveInProcess(InProcess& p, const std::string& records) {
  // Writes go to fds[0] of the DrainedSocket, whose other end is drained by a thread.
  SocketSender sender(p.socket.fds[0]);
  UpdateReply reply(p.buffer.data(), p.buffer.size(), sender);
  // The reply and the protocol are built inside each call, so their construction is part of the
  // timed work.
  BinaryUpdateProtocol protocol(p.env, reply, 29);
  protocol.serve(records, p.words.data());
}

void BM_UpdateForcedPollInProcess(benchmark::State& state) {
  InProcess p;
  const std::string records = loadSetRecords(true);
  // The record string is built once, outside the timed loop.
  for (auto _ : state) serveInProcess(p, records);
}
BENCHMARK(BM_UpdateForcedPollInProcess)->Unit(benchmark::kMicrosecond);

void BM_RenderMpxSpectrum1024x100(benchmark::State& state) {
  InProcess p;
  auto* mpx = dynamic_cast<PMpx*>(p.tree.model->getParam(PMpx::kId));
  for (auto _ : state) benchmark::DoNotOptimize(renderMpxSpectrum(p.env.tables, 29, 0.0f, 1024, 100, *mpx));
}
BENCHMARK(BM_RenderMpxSpectrum1024x100)->Unit(benchmark::kMicrosecond);

// 10389 holds a 0.2 s window: rendered and sent at 2048 columns.
void BM_WaveDisplayRecord2048(benchmark::State& state) {
  InProcess p;
  for (auto _ : state) serveInProcess(p, "10389,0,2048,300,1/");
}
BENCHMARK(BM_WaveDisplayRecord2048)->Unit(benchmark::kMicrosecond);

void BM_ParseRecords30K(benchmark::State& state) {
  std::string text;
  while (text.size() < 30 * 1024) text += "4590,0,0,0,0,1,1056964608,0/10252,0,640,200,1,32769/";
  std::vector<int32_t> words(RequestRecord::kMaxWords);
  struct Counting final : UpdateRecordSink {
    // Summing the first word of each record keeps the parse results in use.
    void onRecord(const RequestRecord& r) override { sum += r.word(0); }
    void onBadCharacter(const char*) override {}
    int64_t sum = 0;
  } sink;
  // The parser fills the one words buffer for every record.
  UpdateRequestParser parser(words.data());
  for (auto _ : state) {
    parser.parse(text, sink);
    benchmark::DoNotOptimize(sink.sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseRecords30K)->Unit(benchmark::kMicrosecond);

// The round trip of one request over a WebSocket.
void roundTrip(WebTestClient& client, const std::string& request) {
  // 0x81 is a final text frame.
  client.sendFrame(0x81, request);
  for (;;) {
    auto frame = client.readFrame(10000);
    // Reads frames until one has the FIN bit set, or until readFrame returns nothing within its
    // timeout.
    if (!frame.has_value() || (frame->first & 0x80) != 0) break;
  }
}

// Round trips over a WebSocket to a server on 127.0.0.1 (no pacing wait: the
// parameters object names no paced history). Reports p50 and p99 in ms.
// Forced: the remote-control session, which is answered in full every time;
// else a session of its own that has seen every view once and whose history
// holds no new samples, so nothing is due.
void roundTrips(benchmark::State& state, bool forced) {
  LiveTree tree;
  WebBinding binding;
  auto* server = new (std::nothrow) HttpServer;
  // The config is wired into the parameters before the server starts.
  tree.parameters.config = tree.logConfig.config.get();
  const int port = freeTcpPort();
  server->start(&tree.root, port, "/0", &binding);
  waitForPort(port, 5000);
  {
    WebTestClient client(port);
    client.handshake("/");
    // Forced requests use session -1; otherwise a freshly allocated session is used.
    const std::string session = forced ? std::string("-1") : std::to_string(server->allocateSession());
    const std::string request = "/update" + session + "/" + loadSetRecords(forced);
    // An untimed first trip lets the new session see every view, so the timed trips find nothing
    // due.
    if (!forced) roundTrip(client, request);
    std::vector<double> ms;
    for (auto _ : state) {
      const auto start = std::chrono::steady_clock::now();
      roundTrip(client, request);
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    if (!ms.empty()) {
      state.counters["p50_ms"] = ms[ms.size() / 2];
      // With the 500 fixed iterations, p50 is element 250 and p99 is element 495 of the sorted
      // times.
      state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    }
  }
  // The client's scope has already closed its connection when the server stops.
  server->stop();
  delete server;
}

void BM_UpdateRoundTripForced(benchmark::State& state) { roundTrips(state, true); }
BENCHMARK(BM_UpdateRoundTripForced)->Unit(benchmark::kMillisecond)->Iterations(500);

void BM_UpdateRoundTripUnchanged(benchmark::State& state) { roundTrips(state, false); }
BENCHMARK(BM_UpdateRoundTripUnchanged)->Unit(benchmark::kMillisecond)->Iterations(500);

}  // namespace
