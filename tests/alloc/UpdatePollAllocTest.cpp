// A poll of the binary update protocol allocates nothing: the page refresh
// that precedes it, an unchanged poll, and a forced one that renders both
// displays from a filled history.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "alloc/CountingNew.h"
#include "app/ApplicationRoot.h"
#include "audio/BlackmanHarris.h"
#include "audio/OldSamples.h"
#include "params/ParamTestSupport.h"
#include "params/ParameterModel.h"
#include "platform/RealFft.h"
#include "web/BinaryUpdateProtocol.h"
#include "web/DisplayTables.h"
#include "web/DisplayTestSupport.h"
#include "web/UpdateReply.h"

namespace {

// Adds up the length of every block the reply sends without keeping the data, so a poll can be
// judged by its output size.
struct CountingSender final : UpdateBlockSender {
  void sendBlock(const uint8_t*, std::size_t length, bool) override { bytes += length; }
  std::size_t bytes = 0;
};

TEST(UpdatePollAlloc, RefreshAndPollsAllocateNothing) {
  ASSERT_TRUE(RealFft::build());
  ApplicationRoot root;
  TestParameters parameters;
  OldSamples history{true};
  // The history is filled before the window, so drawing reads existing samples.
  fillHistory(history, 400000, [](int32_t i) { return 20000.0f * std::sin(0.3f * static_cast<float>(i)); }, 300000);
  ParameterModelBindings bindings;
  bindings.scaledHistory = &history;
  bindings.inputHistory = &history;
  auto model = std::make_unique<ParameterModel>(&parameters, &root, std::move(bindings));
  root.parameters = &parameters;
  root.model = model.get();
  root.ready = true;
  BlackmanHarris spectrum{FftWorkspace{}};
  DisplayTableStore tables{OldSamples::kMaximumCapacity};
  std::array<int32_t, 31> press{};
  press.fill(-1);
  UpdateEnvironment env;
  env.model = model.get();
  env.tables = tables.tables();
  env.tables.spectrum = &spectrum;
  env.sessionPress = press.data();
  std::vector<uint8_t> buffer(UpdateReply::kMinimumBufferBytes);
  std::vector<int32_t> words(RequestRecord::kMaxWords);
  // Each poll refreshes the GUI state for gs, then serves the records through a new reply and
  // protocol built over the same buffer and word array. It returns the bytes sent.
  auto poll = [&](const std::string& records, int gs) {
    root.refreshGuiState(gs);
    CountingSender sender;
    UpdateReply reply(buffer.data(), buffer.size(), sender);
    BinaryUpdateProtocol protocol(env, reply, gs);
    protocol.serve(records, words.data());
    return sender.bytes;
  };
  const std::string page =
      "6998,0,0,0,0/4217,0,0,0,0/4317,0,0,0,0/4417,0,0,0,0/4653,0,0,0,0/4588,0,0,0,0/4590,0,0,0,0/6637,0,0,0,0/"
      "11086,0,0,0,0/10252,0,640,200,0/10251,0,1024,100,0/";
  // These two polls are the first at each gs value, so first-use work is done before counting
  // starts.
  poll(page, 3);  // the first look: every view is new
  poll(page, 29);
  // The polls run on this thread, so the per-thread count sees them all.
  const uint64_t before = threadAllocationCount();
  const std::size_t unchanged = poll(page, 3);
  const std::size_t forced = poll(page, 29);
  EXPECT_EQ(threadAllocationCount(), before);
  // Repeating the page at gs 3 with nothing changed sends nothing.
  EXPECT_EQ(unchanged, 0u);
  // The forced poll must send more than 2 × (640·8 + 1024·6) = 2 × 11264 = 22528 bytes.
  EXPECT_GT(forced, 2u * (640 * 8 + 1024 * 6));  // both pictures were drawn
}

}  // namespace
