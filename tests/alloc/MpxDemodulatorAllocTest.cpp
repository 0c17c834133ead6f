#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "alloc/CountingNew.h"
#include "audio/DemodulatingAudioSource.h"
#include "audio/MpxDemodulator.h"
#include "codec/StreamEncoderState.h"
#include "platform/RealFft.h"
#include "settings/TessarynInstanceConfig.h"
#include "support/Eventually.h"

namespace {

std::vector<float> stereoMpx(size_t count) {
  std::vector<float> out(count);
  for (size_t n = 0; n < count; ++n) {
    const double t = static_cast<double>(n) / 192000.0;
    const double phi = 6.283185307179586 * 19000.0 * t + 0.3;
    const double l = 0.4 * std::sin(6.283185307179586 * 1000 * t);
    out[n] = static_cast<float>(l / 2 + (l / 2) * std::sin(2 * phi) + 0.09 * std::sin(phi));
  }
  return out;
}

// Hops of the demodulator (input write, block read) allocate nothing.
TEST(MpxDemodulatorAlloc, HopsAllocateNothing) {
  ASSERT_TRUE(RealFft::build());
  auto demod = std::make_unique<MpxDemodulator>(nullptr);
  auto frames = std::make_unique<DemodulatedFrame[]>(3072);
  const std::vector<float> input = stereoMpx(1024 + 3072 * 100);
  demod->setupBandMasks(192000);
  demod->reset();
  demod->inputBuffer.write(input.data(), 1024 + 3072);
  ASSERT_EQ(demod->readBlock(frames.get(), 3072), 3072u);

  const uint64_t before = allocationCount();
  for (size_t hop = 1; hop < 100; ++hop) {
    demod->inputBuffer.write(input.data() + 1024 + hop * 3072, 3072);
    demod->readBlock(frames.get(), 3072);
  }
  EXPECT_EQ(allocationCount() - before, 0u);
}

class IdleSource final : public DemodulatingAudioSource {
 public:
  using DemodulatingAudioSource::DemodulatingAudioSource;
  void start() override {}
  void stop() override {}
};

// The input push and the worker's passes (demodulation, hand-off, publication)
// allocate nothing anywhere in the process.
TEST(MpxDemodulatorAlloc, InputPushAndWorkerPassesAllocateNothing) {
  ASSERT_TRUE(RealFft::build());
  auto config = std::make_unique<TessarynInstanceConfig>();
  auto source = std::make_unique<IdleSource>(nullptr, config.get());
  std::vector<float> input = stereoMpx(192000);
  // Rate set-up and first use of every path, up to the first encoded block (which
  // creates the encoder of the stream version). The encoder state belongs to the
  // worker: its second block taken means the first one was encoded.
  std::atomic<int> blocksTaken{0};
  source->setBlockHandler([&blocksTaken](const DemodulatedFrame*, uint32_t) { blocksTaken.fetch_add(1); });
  // A worker held up between its check and its wait misses the broadcasts of
  // the chunks pushed meanwhile; the card's next chunk would wake it, but none
  // comes while the test waits, so each wait broadcasts in the card's place.
  const auto workerDrained = [&] {
    source->workerCondition.notify_all();
    return source->demodulator.inputBuffer.available() < 4096;
  };
  // Four windows: six blocks, of which the second is taken only once the first is encoded.
  size_t start = 0;
  for (; start < 4096 + 3 * 3072; start += 1024) source->pushInput(input.data() + start, 1024);
  ASSERT_TRUE(eventually([&] { return workerDrained() && blocksTaken.load() >= 2; }));
  ASSERT_TRUE(source->encoderState->floatEncoder);
  const uint64_t before = allocationCount();
  for (size_t offset = start; offset + 1024 <= input.size(); offset += 1024) {
    source->pushInput(input.data() + offset, 1024);
    while (source->demodulator.inputBuffer.available() > 8192) {
      source->workerCondition.notify_all();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  ASSERT_TRUE(eventually(workerDrained));
  EXPECT_EQ(allocationCount() - before, 0u);
  source.reset();
}

}  // namespace
