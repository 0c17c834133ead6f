// The page and file writers of the web server, each writing into a socketpair
// that a thread drains, on the real parameter tree.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "DrainedSocket.h"
#include "app/ApplicationRoot.h"
#include "params/ParamTestSupport.h"
#include "params/ParameterModel.h"
#include "params/names/HelpTextTable.h"
#include "web/ClassicIndexPage.h"
#include "web/ClassicPageState.h"
#include "web/ClassicSettingsOverview.h"
#include "web/LogPages.h"
#include "web/ObjectsJs.h"
#include "web/ReplySink.h"
#include "web/ScriptBuffer.h"
#include "web/WebFiles.h"

namespace {

// Fixed answers let the pages render without a real session table: lookup maps -1 to 29 and every
// other id to 3, and allocate always returns 1.
struct TreeSessions final : ClassicSessions {
  int lookup(int id) override { return id == -1 ? 29 : 3; }
  int allocate() override { return 1; }
};

struct Tree {
  Tree() : model(&parameters, &root) {
    root.model = &model;
    root.ready = true;
    // The help table is filled once, in the constructor of the shared tree.
    help->fill();
  }
  ApplicationRoot root;
  TestParameters parameters;
  ParameterModel model;
  std::unique_ptr<HelpTextTable> help = std::make_unique<HelpTextTable>();
};

// A function-local static builds the tree on first use and shares it with every benchmark.
// BM_ObjectsJs calls tree() inside its timed loop, so if it runs first its first iteration pays
// for the construction.
Tree& tree() {
  static Tree instance;
  return instance;
}

void BM_ObjectsJs(benchmark::State& state) {
  DrainedSocket socket;
  SocketSink out(socket.fds[0]);
  // One heap-allocated script buffer is reused by every iteration.
  auto script = std::make_unique<ScriptBuffer>();
  for (auto _ : state) writeObjectsJsScript(out, tree().model, *tree().help, -1, 29, *script);
}
BENCHMARK(BM_ObjectsJs)->Unit(benchmark::kMicrosecond);

void BM_SecuritySettingsPage(benchmark::State& state) {
  DrainedSocket socket;
  SocketSink out(socket.fds[0]);
  ClassicPageState page;
  TreeSessions sessions;
  ClassicContext c{out, tree().model, page, sessions};
  for (auto _ : state) {
    // The page state is reused across iterations, so the page id is set again before each write.
    page.selectedPageId = 11792;
    writeClassicSettingsOverview(c, 1000, 7, 3);
  }
}
BENCHMARK(BM_SecuritySettingsPage)->Unit(benchmark::kMicrosecond);

void BM_TsynIndexPage(benchmark::State& state) {
  DrainedSocket socket;
  SocketSink out(socket.fds[0]);
  ClassicPageState page;
  page.selectedPageId = 11030;
  TreeSessions sessions;
  ClassicContext c{out, tree().model, page, sessions};
  for (auto _ : state) writeClassicIndexPage(c, 7);
}
BENCHMARK(BM_TsynIndexPage)->Unit(benchmark::kMicrosecond);

void BM_EmbeddedSvgFont(benchmark::State& state) {
  DrainedSocket socket;
  SocketSink out(socket.fds[0]);
  for (auto _ : state) serveWebFile(out, "/fonts/fa-solid-900.svg", false);
}
BENCHMARK(BM_EmbeddedSvgFont)->Unit(benchmark::kMicrosecond);

void BM_LogViewerOneMegabyte(benchmark::State& state) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "tessaryn-bench-logs";
  std::filesystem::create_directories(folder);
  {
    std::ofstream log(folder / "tessaryn_bench.log");
    // Each line is 34 + 90 + 1 = 125 bytes, so the loop writes 8389 lines, or 1048625 bytes, just
    // over one megabyte.
    const std::string line = "2099-01-01 00:00:00.000     info: " + std::string(90, 'x') + "\n";
    for (std::size_t n = 0; n < (1u << 20); n += line.size()) log << line;
  }
  DrainedSocket socket;
  SocketSink out(socket.fds[0]);
  for (auto _ : state) writeLogFilePage(out, folder.c_str(), "tessaryn_bench.log");
  // Removes the folder after all iterations have run.
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_LogViewerOneMegabyte)->Unit(benchmark::kMillisecond);

}  // namespace
