// The update request parser against a second, independent reading of the
// records grammar (words kept modulo 2^32, at most 2048 per record), with the
// bounds of its bad-character report; then the same text served to the whole
// parameter tree, every display included, which must answer with well-formed
// records. Input: the records text.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "audio/BlackmanHarris.h"
#include "audio/OldSamples.h"
#include "fuzz/FuzzCheck.h"
#include "params/ParamTestSupport.h"
#include "platform/RealFft.h"
#include "web/BinaryUpdateProtocol.h"
#include "web/UpdateRequestParser.h"
#include "web/UpdateTestSupport.h"

namespace {

std::vector<std::vector<int32_t>> referenceRecords(std::string_view text, int& badCharacters) {
  std::vector<std::vector<int32_t>> records;
  std::vector<uint32_t> words{0};
  bool subtract = false;
  badCharacters = 0;
  for (char c : text) {
    if (c == '\0') break;
    if (c >= '0' && c <= '9') {
      const uint32_t d = static_cast<uint32_t>(c - '0');
      words.back() = subtract ? words.back() * 10u - d : words.back() * 10u + d;
    } else if (c == '-') {
      subtract = true;
    } else if (c == ',' && words.size() < 2048) {
      words.push_back(0);
      subtract = false;
    } else if (c == '/') {
      std::vector<int32_t> record;
      for (uint32_t w : words) record.push_back(static_cast<int32_t>(w));
      records.push_back(record);
      words.assign(1, 0);
      subtract = false;
    } else {
      ++badCharacters;
    }
  }
  return records;
}

struct CheckingSink final : UpdateRecordSink {
  std::vector<std::vector<int32_t>> records;
  int lines = 0;
  void onRecord(const RequestRecord& r) override {
    fuzzCheck(r.last >= 0 && r.last < RequestRecord::kMaxWords);
    for (int i = r.last + 1; i < RequestRecord::kMaxWords + 2; ++i) {
      fuzzCheck(r.word(i) == 0);
    }
    records.emplace_back(r.words, r.words + r.last + 1);
  }
  void onBadCharacter(const char* line) override {
    static constexpr char kStart[] = "Bad character in string - ";
    const std::size_t length = std::strlen(line);
    fuzzCheck(std::strncmp(line, kStart, sizeof kStart - 1) == 0);
    fuzzCheck(length >= sizeof kStart && line[length - 1] == '\n');
    fuzzCheck(length - sizeof kStart <= static_cast<std::size_t>(UpdateRequestParser::kShownRest));
    ++lines;
  }
};

// The tree as the program binds it, with the display tables of a server.
struct ServedTree {
  ServedTree() {
    fuzzCheck(RealFft::build());
    ParameterModelBindings bindings;
    bindings.scaledHistory = &history;
    bindings.inputHistory = &history;
    model = std::make_unique<ParameterModel>(&parameters, &root, std::move(bindings));
    root.parameters = &parameters;
    root.model = model.get();
    root.ready = true;
    sessionPress.fill(-1);
    env.model = model.get();
    env.tables = tables.tables();
    env.tables.spectrum = &spectrum;
    env.sessionPress = sessionPress.data();
    env.noteSettingChange = [](void*) noexcept {};
  }

  ApplicationRoot root;
  TestParameters parameters;
  OldSamples history{true};
  std::unique_ptr<ParameterModel> model;
  BlackmanHarris spectrum{FftWorkspace{}};
  DisplayTableStore tables{OldSamples::kMaximumCapacity};
  std::array<int32_t, 31> sessionPress{};
  UpdateEnvironment env;
};

void serveToTheTree(std::string_view text, std::vector<int32_t>& words) {
  static ServedTree tree;
  static std::vector<uint8_t> buffer(UpdateReply::kMinimumBufferBytes);
  // A browser session, or the remote-control session that forces every record.
  const int gs = !text.empty() && (text.back() & 1) != 0 ? 3 : 29;
  tree.root.refreshGuiState(gs);
  CollectingSender sender;
  UpdateReply reply(buffer.data(), buffer.size(), sender);
  BinaryUpdateProtocol protocol(tree.env, reply, gs);
  protocol.serve(text, words.data());
  fuzzCheck(sender.finals == 1);
  bool wellFormed = false;
  splitRecords(sender.words, &wellFormed);
  fuzzCheck(wellFormed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  static std::vector<int32_t> words(RequestRecord::kMaxWords);
  // Words left by an earlier input must not show through.
  for (auto& w : words) w = 0x5A5A5A5A;
  CheckingSink sink;
  UpdateRequestParser parser(words.data());
  parser.parse(text, sink);
  int bad = 0;
  fuzzCheck(sink.records == referenceRecords(text, bad));
  fuzzCheck(sink.lines == std::min(bad, UpdateRequestParser::kMaxBadCharacterLines));
  serveToTheTree(text, words);
  return 0;
}
