#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "app/ApplicationRoot.h"
#include "params/ParamTestSupport.h"
#include "web/JsonTestSupport.h"
#include "params/ParameterModel.h"
#include "web/JsonParameterAnswer.h"
#include "web/JsonRequestScanner.h"

namespace {

// The real tree over fixed lists, as the remote-control client 29 sees it.
struct TreeFixture {
  TreeFixture() {
    model = std::make_unique<ParameterModel>(&parameters, &root);
    root.parameters = &parameters;
    root.model = model.get();
    root.ready = true;
    root.refreshGuiState(29);
  }
  ApplicationRoot root;
  TestParameters parameters;
  std::unique_ptr<ParameterModel> model;
};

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
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ScanRequest16K);

// Every id of the tree read in one request, answered into a counting sink.
void BM_JsonWholeTreeAnswers(benchmark::State& state) {
  TreeFixture tree;
  std::string text = "{";
  for (Param* p : tree.model->parameters()) {
    if (p->id < 0) continue;
    if (text.size() > 1) text += ',';
    text += quotedId(p->id) + ":{}";
  }
  text += "}";
  std::vector<char> buffer(text.size() + 1);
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
