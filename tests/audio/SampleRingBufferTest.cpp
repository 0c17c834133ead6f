/*
 * Exercises SampleRingBuffer, a fixed-capacity ring addressed by 64-bit read and write positions,
 * through plain writes and reads, sliding reads and overlap-add writes. A sliding read returns up
 * to count elements but moves the read position by at most the slide, so the remaining elements
 * are read again next time. An overlap-add write publishes the first slide elements of a window
 * and holds the rest to be summed with the next window's head. setPositionsForTest places the
 * positions directly, so near-full, wrap-around, read-ahead and past-2^32 cases need no long fill.
 * The last test runs a producer thread against a consumer on the same ring.
 */
#include "audio/SampleRingBuffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "support/AudioTestSupport.h"
#include "audio/DemodulatedFrame.h"

namespace {

using FloatRing = SampleRingBuffer<float, 192000>;
using FrameRing = SampleRingBuffer<DemodulatedFrame, 192000>;

// The build stops on a platform where a 64-bit atomic would need a lock, which the threaded test
// below would otherwise run on.
static_assert(std::atomic<uint64_t>::is_always_lock_free);

class SampleRingBufferTest : public ::testing::Test {
 protected:
  // Produces start, start+1, … so every element is distinct and any reordering or duplication
  // shows; ramp(3, 1.0f) gives {1, 2, 3}.
  std::vector<float> ramp(uint32_t n, float start = 0.0f) {
    std::vector<float> v(n);
    for (uint32_t i = 0; i < n; ++i) v[i] = start + static_cast<float>(i);
    return v;
  }
  TestConfig tc;
};

TEST_F(SampleRingBufferTest, MessagesCarryTheirArgumentsInOrder) {
  auto ring = std::make_unique<FloatRing>("MPXD.inputBuffer", tc.config.get());
  auto small = std::make_unique<SampleRingBuffer<float, 4096>>("MPXD.pilotReconstructionBuffer", tc.config.get());
  // Filled with 7 so that the zeroing done by a read of an empty ring is visible.
  std::vector<float> out(4096, 7.0f);
  // Read from an empty ring: nothing moves, destination zeroed.
  EXPECT_EQ(ring->read(out.data(), 4096, 3072), 0u);
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_EQ(ring->getReadPosition(), 0u);
  // Partial write 1000 of 1024.
  ring->setPositionsForTest(0, 191000);
  auto in = ramp(1024);
  EXPECT_EQ(ring->write(in.data(), 1024), 1000u);
  EXPECT_EQ(ring->getWritePosition(), 192000u);
  // Full ring: nothing written.
  EXPECT_EQ(ring->write(in.data(), 1024), 0u);
  // Window refused.
  small->setPositionsForTest(0, 1);
  small->writeOverlapAdd(out.data(), 4096, 3072);
  tc.drainLog();
  const auto texts = tc.log->texts();
  const std::vector<std::string> expected = {
      "Buffer empty, but 4096 samples requested @ MPXD.inputBuffer (reading 0 instead, sliding size 3072)",
      "Buffer too full: cannot write 1024 samples @ MPXD.inputBuffer (writing 1000)",
      "Buffer too full: cannot write 1024 samples @ MPXD.inputBuffer (writing 0)",
      "Buffer too full: cannot write 4096 samples in sliding window @ MPXD.pilotReconstructionBuffer",
  };
  EXPECT_EQ(texts, expected);
  // Every captured line must be at error level, not just the four texts above.
  for (const auto& e : tc.log->snapshot()) EXPECT_EQ(e.first, TessaLogger::kError);
}

TEST_F(SampleRingBufferTest, OverlapAddAcceptsAWindowOnlyWhenAllItsSlotsAreFree) {
  std::vector<float> window(4096, 1.0f);
  struct Case {
    uint64_t unread;
    bool accepted;
  };
  // 192000 - 187904 = 4096 free slots fit the whole window, and it advances the write position by
  // the slide of 3072; one more unread element leaves 4095 free, and the window is refused with
  // the position unchanged.
  for (const Case c : {Case{187904, true}, Case{187905, false}}) {
    auto ring = std::make_unique<FloatRing>("r", tc.config.get());
    ring->setPositionsForTest(1000, 1000 + c.unread);
    ring->writeOverlapAdd(window.data(), 4096, 3072);
    EXPECT_EQ(ring->getWritePosition(), 1000 + c.unread + (c.accepted ? 3072 : 0)) << c.unread;
  }
  // In a 4096-element ring the first window takes every slot, and the second is refused while its
  // 3072 published elements stay unread; once they are read, the next window is accepted.
  auto small = std::make_unique<SampleRingBuffer<float, 4096>>("p", tc.config.get());
  small->writeOverlapAdd(window.data(), 4096, 3072);
  EXPECT_EQ(small->available(), 3072u);
  small->writeOverlapAdd(window.data(), 4096, 3072);  // one unread element is enough to refuse
  EXPECT_EQ(small->available(), 3072u);
  std::vector<float> out(3072);
  small->read(out.data(), 3072, 3072);
  small->writeOverlapAdd(window.data(), 4096, 3072);
  EXPECT_EQ(small->available(), 3072u);
  small->read(out.data(), 3072, 3072);
  EXPECT_EQ(out[0], 2.0f);  // head added onto the stored tail
  EXPECT_EQ(out[1024], 1.0f);
}

TEST_F(SampleRingBufferTest, ThreeWindowsOfOnesOverlapAndLeaveTheTailPending) {
  auto ring = std::make_unique<FloatRing>("r", nullptr);
  std::vector<float> window(4096, 1.0f);
  for (int i = 0; i < 3; ++i) ring->writeOverlapAdd(window.data(), 4096, 3072);
  // Each accepted window advances by its slide, so 3 × 3072 = 9216; the 1024-element tail of the
  // third window stays pending.
  EXPECT_EQ(ring->getWritePosition(), 9216u);
  std::vector<float> out(9216);
  ASSERT_EQ(ring->read(out.data(), 9216, 9216), 9216u);
  for (uint32_t i = 0; i < 9216; ++i) {
    // Each head after the first lands on the previous window's tail, so [3072, 4096) and [6144,
    // 7168) hold 1 + 1.
    const bool doubled = (i >= 3072 && i < 4096) || (i >= 6144 && i < 7168);
    ASSERT_EQ(out[i], doubled ? 2.0f : 1.0f) << i;
  }
  // The pending tail of 1024 ones is published by the next window's head.
  std::vector<float> zeros(4096, 0.0f);
  ring->writeOverlapAdd(zeros.data(), 4096, 3072);
  ring->read(out.data(), 1024, 1024);
  EXPECT_EQ(out[0], 1.0f);
  EXPECT_EQ(out[1023], 1.0f);
}

TEST_F(SampleRingBufferTest, WrapSplitsCopiesAtTheEndOfTheArray) {
  struct Case {
    uint32_t beforeEnd;
  };
  // Each start lies 100, 2000 or 10 slots before the end of the array, so a 3000-element copy and
  // the 4096-element windows are split across the end.
  for (const Case c : {Case{100}, Case{2000}, Case{10}}) {
    SCOPED_TRACE(c.beforeEnd);
    // Plain write and read across the end.
    auto ring = std::make_unique<FloatRing>("r", nullptr);
    const uint64_t start = 192000 - c.beforeEnd;
    ring->setPositionsForTest(start, start);
    auto in = ramp(3000, 1.0f);
    EXPECT_EQ(ring->write(in.data(), 3000), 3000u);
    std::vector<float> out(3000);
    EXPECT_EQ(ring->read(out.data(), 3000, 3000), 3000u);
    EXPECT_EQ(out, in);
    // Overlap-add window across the end: same stream as without the wrap.
    auto wrapped = std::make_unique<FloatRing>("w", nullptr);
    // Starts at position 0, so both rings receive the same windows and must publish the same 6144
    // elements whether or not a window straddles the end.
    auto straight = std::make_unique<FloatRing>("s", nullptr);
    wrapped->setPositionsForTest(start, start);
    auto window = ramp(4096, 1.0f);
    for (int i = 0; i < 2; ++i) {
      wrapped->writeOverlapAdd(window.data(), 4096, 3072);
      straight->writeOverlapAdd(window.data(), 4096, 3072);
    }
    std::vector<float> a(6144), b(6144);
    wrapped->read(a.data(), 6144, 6144);
    straight->read(b.data(), 6144, 6144);
    EXPECT_EQ(a, b);
  }
}

TEST_F(SampleRingBufferTest, SlidingReadsLeaveTheOverlapReadable) {
  struct Case {
    uint32_t readable;
    uint32_t got;
    uint64_t left;
  };
  // With 5000 readable, a read of 4096 sliding 3072 returns 4096 and leaves 5000 - 3072 = 1928.
  // With 2000 readable it returns 2000 and the slide is capped at what was read, leaving 0. An
  // empty ring returns 0.
  for (const Case c : {Case{5000, 4096, 1928}, Case{2000, 2000, 0}, Case{0, 0, 0}}) {
    SCOPED_TRACE(c.readable);
    auto ring = std::make_unique<FloatRing>("r", nullptr);
    auto in = ramp(c.readable, 1.0f);
    ring->write(in.data(), c.readable);
    std::vector<float> out(4096, -1.0f);
    EXPECT_EQ(ring->read(out.data(), 4096, 3072), c.got);
    EXPECT_EQ(ring->available(), c.left);
    // Every slot past the number returned is zeroed, overwriting the -1 fill.
    for (uint32_t i = 0; i < 4096; ++i) ASSERT_EQ(out[i], i < c.got ? in[i] : 0.0f) << i;
    if (c.readable == 5000) {
      std::vector<float> next(1928);
      ring->read(next.data(), 1928, 1928);
      EXPECT_EQ(next[0], out[3072]);  // the next read begins with the last 1024 of this one
    }
  }
  // A read of 0 moves nothing and says nothing.
  auto ring = std::make_unique<FloatRing>("r", tc.config.get());
  float x = 5.0f;
  EXPECT_EQ(ring->read(&x, 0, 0), 0u);
  tc.drainLog();
  EXPECT_TRUE(tc.log->texts().empty());
}

TEST_F(SampleRingBufferTest, ShortFrameReadZeroesWholeFrames) {
  auto ring = std::make_unique<FrameRing>("AudioSource.inputBuffer", tc.config.get());
  std::vector<DemodulatedFrame> in(1500, DemodulatedFrame{1, 2, 3, 0.5f, 4, 0.25f});
  ring->write(in.data(), 1500);
  std::vector<DemodulatedFrame> out(2040);
  // Only 1500 of the 2040 frames exist; the read position moves by the 1500 read, not by the
  // requested slide of 2040.
  EXPECT_EQ(ring->read(out.data(), 2040, 2040), 1500u);
  EXPECT_EQ(ring->getReadPosition(), 1500u);
  EXPECT_EQ(out[1499].composite, 0.25f);
  for (uint32_t i = 1500; i < 2040; ++i) {
    const DemodulatedFrame& f = out[i];
    ASSERT_TRUE(f.left == 0 && f.right == 0 && f.quad == 0 && f.pilot == 0 && f.rds == 0 && f.composite == 0) << i;
  }
  tc.drainLog();
  EXPECT_EQ(tc.log->count("Buffer empty, but 2040 samples requested @ AudioSource.inputBuffer (reading 1500 instead, "
                          "sliding size 2040)"),
            1);
  // A default frame, and a new frame ring is full of them.
  DemodulatedFrame d;
  // A default frame has composite 1.0, so the all-zero tail above is written by the short read
  // rather than left as default frames.
  EXPECT_TRUE(d.left == 0 && d.right == 0 && d.quad == 0 && d.pilot == 0 && d.rds == 0 && d.composite == 1.0f);
}

TEST_F(SampleRingBufferTest, ClearAndAReadPositionAheadCountAsEmpty) {
  auto ring = std::make_unique<FloatRing>("r", nullptr);
  std::vector<float> window(4096, 1.0f);
  ring->writeOverlapAdd(window.data(), 4096, 3072);
  ring->clear();
  EXPECT_EQ(ring->available(), 0u);
  // The next head is added onto the old contents of slots 0..1023.
  ring->writeOverlapAdd(window.data(), 4096, 3072);
  float first = 0;
  ring->read(&first, 1, 1);
  // 2.0 means the overlap stored by the first window was still added in after clear emptied the
  // ring.
  EXPECT_EQ(first, 2.0f);

  // A read position ahead of the write position counts as 0 available, not as a wrapped unsigned
  // difference, and a read then returns nothing.
  ring->setPositionsForTest(5000, 3000);
  EXPECT_EQ(ring->available(), 0u);
  float out[4];
  EXPECT_EQ(ring->read(out, 4, 4), 0u);
  // Room counts from the guarded fill: the whole ring.
  std::vector<float> big(192000, 1.0f);
  EXPECT_EQ(ring->write(big.data(), 192000), 192000u);
}

TEST_F(SampleRingBufferTest, PositionsAcrossTwoToTheThirtyTwoKeepElementOrder) {
  auto ring = std::make_unique<FloatRing>("r", nullptr);
  // Starts 5000 below 2^32, so the 20 rounds of 1024 cross it in the fifth round while every
  // element must still come back in order.
  const uint64_t start = (uint64_t{1} << 32) - 5000;
  ring->setPositionsForTest(start, start);
  float next = 0.0f;
  float expect = 0.0f;
  std::vector<float> chunk(1024), out(1024);
  for (int round = 0; round < 20; ++round) {
    for (float& v : chunk) v = next++;
    ASSERT_EQ(ring->write(chunk.data(), 1024), 1024u);
    ASSERT_EQ(ring->read(out.data(), 1024, 1024), 1024u);
    for (float v : out) ASSERT_EQ(v, expect++);
  }
  EXPECT_GT(ring->getWritePosition(), uint64_t{1} << 32);
}

TEST(SampleRingBufferConcurrency, ProducerAndConsumerKeepTheSequence) {
  auto ring = std::make_unique<FloatRing>("stress", nullptr);
  constexpr uint32_t kTotal = 3000000;
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed=" + std::to_string(seed));
  std::thread producer([&] {
    std::mt19937 rng(seed);
    std::vector<float> buf(4096);
    uint32_t sent = 0;
    while (sent < kTotal) {
      const uint32_t n = std::min<uint32_t>(kTotal - sent, 1 + rng() % 4096);
      // Values stay below 2^24, where every integer is exact in a float, so the equality check
      // below cannot be fooled by rounding.
      for (uint32_t i = 0; i < n; ++i) buf[i] = static_cast<float>((sent + i) % 16777216);
      // The write is capped at the free room seen by the producer, and a zero result makes it
      // yield and retry with the same values.
      const uint32_t w = ring->write(buf.data(), std::min<uint32_t>(n, 192000 - static_cast<uint32_t>(ring->available())));
      sent += w;
      if (w == 0) std::this_thread::yield();
    }
  });
  // The consumer uses a different seed from the producer so that read and write sizes vary
  // independently; the traced seed replays both.
  std::mt19937 rng(seed + 1);
  std::vector<float> buf(4096);
  uint32_t received = 0;
  bool ok = true;
  while (received < kTotal && ok) {
    const uint32_t avail = static_cast<uint32_t>(ring->available());
    if (avail == 0) {
      std::this_thread::yield();
      continue;
    }
    const uint32_t n = std::min<uint32_t>(avail, 1 + rng() % 4096);
    // The slide is either n or n - n/4; for n = 100 it is 100 or 75, and in the latter case 25
    // elements are read again next round.
    const uint32_t slide = n - (rng() % 2 ? 0 : n / 4);
    const uint32_t got = ring->read(buf.data(), n, slide);
    for (uint32_t i = 0; i < got; ++i)
      if (buf[i] != static_cast<float>((received + i) % 16777216)) ok = false;
    // received follows the read position: it advances by the slide when the whole count came back
    // and by got otherwise, matching the capping shown in the sliding-read test.
    received += std::min(slide, got);
  }
  producer.join();
  EXPECT_TRUE(ok);
}

}  // namespace
