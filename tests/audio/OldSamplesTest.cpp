/*
 * Exercises the sample history and the InterfaceSampleHook that writes into it from the audio
 * callback: scaling and storing input, wrapping at capacity, freezing, publishing positions and
 * signalling each client's event. Enlargement is covered in two steps: the hook builds larger
 * storage when a request exceeds the capacity, and a client's syncClient commits it once no client
 * pins the retired storage. Requests above kMaximumCapacity are cut to that limit, and a failed
 * allocation leaves the history unchanged. The last two cases run the writer alongside concurrent
 * readers. They check that copies see only whole stored values, that capacity never falls between
 * blocks and that display positions stay in range.
 */
#include "audio/OldSamples.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "audio/Audio.h"
#include "audio/InterfaceSampleHook.h"

namespace {

// Compares the exact bit pattern, so the unwritten fill value is matched exactly rather than by
// float equality.
uint32_t bitsOf(float x) { return std::bit_cast<uint32_t>(x); }

// Each test gets a fresh history with events and a hook writing into it; samples() reads through
// the current storage pointer, so after an enlargement it sees the new array.
struct HookFixture : ::testing::Test {
  std::shared_ptr<OldSamples> history = std::make_shared<OldSamples>(true);
  InterfaceSampleHook hook{history};
  float* samples() { return history->storage.load()->samples; }
};

// Installed as SampleStorage::arrayAllocator to make every array allocation fail.
void* failingAllocator(std::size_t) noexcept { return nullptr; }

}  // namespace

TEST(OldSamples, Construction) {
  OldSamples withEvents(true);
  OldSamples plain(false);
  for (OldSamples* h : {&withEvents, &plain}) {
    // Both variants start with the same capacity and rate; only the events differ.
    EXPECT_EQ(h->capacity.load(), 52672);
    EXPECT_EQ(h->historyRate.load(), 192000.0f);
    EXPECT_FALSE(h->grown.load());
    EXPECT_EQ(h->retiredStorage.load(), nullptr);
    const SampleStorage* s = h->storage.load();
    ASSERT_EQ(s->length, 52672);
    // The sample array must start on a 64-byte boundary.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(s->samples) % 64, 0u);
    bool allUnwritten = true;
    // Every slot starts with the same pattern, which later cases use to tell untouched slots from
    // written ones.
    for (int i = 0; i < s->length; ++i) allUnwritten = allUnwritten && bitsOf(s->samples[i]) == 0x2D2FEBFFu;
    EXPECT_TRUE(allUnwritten);
    EXPECT_EQ(h->newSamples[0].load(), -1);
    EXPECT_EQ(h->previousStart[30], -1);
  }
  ASSERT_NE(withEvents.dataEvent(0), nullptr);
  ASSERT_NE(withEvents.dataEvent(30), nullptr);
  // Clients 0 to 30 have events and index 31 is out of range; a history built without events
  // returns null for every client.
  EXPECT_EQ(withEvents.dataEvent(31), nullptr);
  EXPECT_EQ(plain.dataEvent(0), nullptr);
  // A zero timeout returns at once, and without events waitForGuiData answers false even when
  // given a timeout.
  EXPECT_FALSE(withEvents.waitForGuiData(5, 0));  // none signalled yet
  EXPECT_FALSE(plain.waitForGuiData(5, 10));
}

TEST_F(HookFixture, StoresScaledAndPublishes) {
  const float in[3] = {0.5f, -1.0f, 2.0f};
  // Each value is multiplied by 32768: 0.5 gives 16384, -1 gives -32768, and 2.0 gives 65536, so
  // values beyond full scale are stored without clamping.
  hook.process(in, 3);
  EXPECT_EQ(samples()[0], 16384.0f);
  EXPECT_EQ(samples()[1], -32768.0f);
  EXPECT_EQ(samples()[2], 65536.0f);
  EXPECT_EQ(history->writePosition.load(), 3);
  EXPECT_EQ(history->publishedPosition.load(), 3);
  EXPECT_EQ(history->displayPosition.load(), 3);
  // One block sets every client's event, and each event resets after one successful wait.
  for (int g = 0; g < OldSamples::kClientCount; ++g) EXPECT_TRUE(history->waitForGuiData(g, 0)) << g;
  EXPECT_FALSE(history->waitForGuiData(0, 0));  // auto-reset

  // A zero-length block stores nothing but still signals the clients.
  hook.process(in, 0);  // nothing stored, events still set
  EXPECT_EQ(history->writePosition.load(), 3);
  EXPECT_TRUE(history->waitForGuiData(7, 0));
}

TEST_F(HookFixture, Wrapping) {
  const int32_t capacity = history->capacity.load();
  std::vector<float> block(static_cast<size_t>(capacity));
  // Exactly one capacity of samples brings the write position back to 0 and counts one wrap.
  hook.process(block.data(), capacity);
  EXPECT_EQ(history->writePosition.load(), 0);
  EXPECT_EQ(history->wrapCount.load(), 1);

  history->wrapCount = 0;
  std::vector<float> big(static_cast<size_t>(3 * capacity + 5));
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<float>(i % 1000) / 1000.0f;
  // 3 × capacity + 5 samples in one call give three wraps and write position 5.
  hook.process(big.data(), static_cast<int32_t>(big.size()));
  EXPECT_EQ(history->wrapCount.load(), 3);
  EXPECT_EQ(history->writePosition.load(), 5);
  // The last capacity samples remain: position p holds the block's sample 3 × capacity + p (p < 5) ...
  EXPECT_EQ(samples()[4], big[static_cast<size_t>(3 * capacity + 4)] * 32768.0f);
  // ... and 2 × capacity + p beyond.
  EXPECT_EQ(samples()[5], big[static_cast<size_t>(2 * capacity + 5)] * 32768.0f);
}

TEST_F(HookFixture, FrozenStoresNothingButPublishes) {
  const float in[4] = {1, 1, 1, 1};
  hook.process(in, 2);
  // While frozen, the hook stores nothing and leaves every position at 2, yet it still signals the
  // clients.
  history->frozen = true;
  hook.process(in, 4);
  EXPECT_EQ(history->writePosition.load(), 2);
  EXPECT_EQ(bitsOf(samples()[2]), 0x2D2FEBFFu);
  EXPECT_EQ(history->publishedPosition.load(), 2);
  EXPECT_EQ(history->displayPosition.load(), 2);
  EXPECT_TRUE(history->waitForGuiData(3, 0));
  history->frozen = false;
}

TEST_F(HookFixture, EnlargementOnRequestAndCommit) {
  const float in[2] = {0.25f, 0.5f};
  hook.process(in, 2);
  // A request only one sample above capacity is enough; the next process call, even with no
  // samples, builds storage of 81360 slots, more than was asked.
  history->requestedCapacity = 52673;
  hook.process(in, 0);
  EXPECT_TRUE(history->grown.load());
  EXPECT_EQ(history->pendingCapacity.load(), 81360);
  EXPECT_EQ(history->capacity.load(), 52672);  // until a reader commits
  // The old array is kept as retiredStorage, while the current pointer already refers to the new
  // array, which holds the stored samples and reads as unwritten at its last slot.
  EXPECT_NE(history->retiredStorage.load(), nullptr);
  EXPECT_EQ(samples()[1], 16384.0f);
  EXPECT_EQ(bitsOf(samples()[81359]), 0x2D2FEBFFu);

  // A reader pinning the retired storage holds the commit off.
  SampleStorage* pinned = history->retiredStorage.load();
  // Client 4's mark on the retired storage keeps syncClient from committing; once it drops, the
  // next sync raises capacity to the pending value and clears retiredStorage.
  pinned->readerMarks[4].fetch_add(1);
  history->syncClient(4);
  EXPECT_TRUE(history->grown.load());
  pinned->readerMarks[4].fetch_sub(1);
  history->syncClient(4);
  EXPECT_FALSE(history->grown.load());
  EXPECT_EQ(history->capacity.load(), 81360);
  EXPECT_EQ(history->retiredStorage.load(), nullptr);
}

TEST_F(HookFixture, EnlargementIsBoundedAndSurvivesFailedAllocation) {
  // A request far above kMaximumCapacity is cut to that limit.
  history->requestedCapacity = 50000000;
  hook.process(nullptr, 0);
  EXPECT_EQ(history->pendingCapacity.load(), OldSamples::kMaximumCapacity);
  // commitEnlargement can be called directly; no client sync is needed here.
  history->commitEnlargement();
  EXPECT_EQ(history->capacity.load(), OldSamples::kMaximumCapacity);
  hook.process(nullptr, 0);  // the limit is not above capacity: nothing more
  EXPECT_FALSE(history->grown.load());

  auto other = std::make_shared<OldSamples>(false);
  InterfaceSampleHook otherHook(other);
  SampleStorage* before = other->storage.load();
  other->requestedCapacity = 60000;
  // The allocator is shared by every storage, so it is saved and restored to keep other cases on
  // the normal allocator.
  const auto saved = SampleStorage::arrayAllocator.load();
  SampleStorage::arrayAllocator = &failingAllocator;
  otherHook.process(nullptr, 0);
  SampleStorage::arrayAllocator = saved;
  // After the failed allocation, the storage pointer, capacity and grown flag are as they were
  // before.
  EXPECT_EQ(other->storage.load(), before);
  EXPECT_FALSE(other->grown.load());
  EXPECT_EQ(other->capacity.load(), 52672);
}

TEST(OldSamples, SyncClientMovesStartsUpToThirty) {
  OldSamples h(false);
  // syncClient copies displayPosition into the start position of the given client and of client
  // 30, and leaves the other clients alone.
  h.displayPosition = 123;
  h.syncClient(29);
  EXPECT_EQ(h.startPosition[29].load(), 123);
  EXPECT_EQ(h.startPosition[30].load(), 123);
  EXPECT_EQ(h.startPosition[28].load(), 0);
  h.displayPosition = 7;
  h.syncClient(30);
  EXPECT_EQ(h.startPosition[30].load(), 7);
  EXPECT_EQ(h.startPosition[29].load(), 123);
}

TEST(Audio, DefaultProcessCopiesIntoTheRing) {
  OldSamples block(false);
  float input[6] = {10, 11, 12, 13, 14, 15};
  float ring[6] = {};
  block.input = input;
  block.ring = ring;
  block.blockValues = 5;  // odd: one value more is copied
  block.ringValues = 6;
  block.ringIndex = 4;
  // process copies six values for a blockValues of 5 and wraps at ringValues.
  block.process();
  // Values land at 4, 5, 0, 1, 2, 3.
  EXPECT_EQ(ring[4], 10);
  EXPECT_EQ(ring[5], 11);
  EXPECT_EQ(ring[0], 12);
  EXPECT_EQ(ring[3], 15);
  // process does not advance ringIndex.
  EXPECT_EQ(block.ringIndex, 4);
}

// A display copies the whole ring while the audio callback writes it, with
// nothing else between the two threads: it meets samples being overwritten and
// takes each one whole, the old value or the new. (The thread-sanitizer build
// checks that these meetings are atomic accesses, not races.)
TEST(OldSamples, ReaderMeetsTheWriterInTheRing) {
  auto history = std::make_shared<OldSamples>(false);
  InterfaceSampleHook hook(history);
  // Relaxed: a count the writer reads must not order the reader's copies
  // before the writer's stores, which is the meeting this case is about.
  std::atomic<int> copies{0};
  std::atomic<bool> done{false};
  std::atomic<int> foreign{0};
  std::thread reader([&] {
    // Sized to kInitialCapacity, which the ring length cannot exceed here because nothing requests
    // an enlargement.
    std::vector<float> out(static_cast<size_t>(OldSamples::kInitialCapacity));
    while (!done.load()) {
      // The pin holds off any commit of a new storage while the length is read and the copy runs.
      SampleStorage* pinned = history->pinStorage(3);
      const int32_t length = history->ringLength(pinned);
      // Values are checked only when copyRecent reports that it copied the samples ending at the
      // display position.
      if (history->copyRecent(pinned, history->displayPosition.load(), out.data(), length)) {
        for (int32_t i = 0; i < length; ++i) {
          const float x = out[static_cast<size_t>(i)];
          // Each value must be a whole stored sample, ±0.25 scaled to ±8192, or the unwritten
          // pattern; anything else counts as foreign.
          if (x != 0.25f * 32768.0f && x != -0.25f * 32768.0f && bitsOf(x) != 0x2D2FEBFFu) foreign.fetch_add(1);
        }
      }
      history->unpinStorage(3, pinned);
      copies.fetch_add(1, std::memory_order_relaxed);
    }
  });
  const std::vector<float> up(1024, 0.25f), down(1024, -0.25f);
  // At least two laps of the ring, and on until the reader has copied it a few times.
  for (int block = 0; block < 2 * OldSamples::kInitialCapacity / 1024 || copies.load(std::memory_order_relaxed) < 3;
       ++block) {
    // Blocks alternate between the two values the reader accepts.
    hook.process((block % 2 == 0 ? up : down).data(), 1024);
  }
  done = true;
  reader.join();
  EXPECT_EQ(foreign.load(), 0);
}

TEST(OldSamples, StressWriterReadersAndCommits) {
  auto history = std::make_shared<OldSamples>(true);
  InterfaceSampleHook hook(history);
  std::atomic<bool> done{false};
  std::atomic<int> faults{0};
  // syncClient callers are serialised (the program's request mutex); the
  // readers' pins and copies run without it.
  std::mutex syncMutex;
  std::vector<std::thread> readers;
  // Eight readers, one for each of clients 0 to 7; even ones raise requestedCapacity, odd ones run
  // syncClient, which may commit an enlargement.
  for (int r = 0; r < 8; ++r) {
    readers.emplace_back([&, r] {
      std::vector<float> out(4096);
      std::mt19937 random(static_cast<unsigned>(r));
      while (!done.load()) {
        // The result is ignored; the 5 ms timeout only paces the reader.
        history->waitForGuiData(r, 5);
        SampleStorage* pinned = history->pinStorage(r);
        const int32_t end = history->displayPosition.load();
        // random() % 4096 + 1 gives a count from 1 to 4096, which fits in out.
        history->copyRecent(pinned, end, out.data(), static_cast<int32_t>(random() % 4096) + 1);
        history->unpinStorage(r, pinned);
        if (r % 2 == 0) {
          int32_t wanted = history->capacity.load() + static_cast<int32_t>(random() % 20000);
          int32_t old = history->requestedCapacity.load();
          // Only raises the request: a failed exchange reloads old, and the loop stops once old is
          // at least wanted.
          while (old < wanted && !history->requestedCapacity.compare_exchange_weak(old, wanted)) {
          }
        } else {
          std::lock_guard lock(syncMutex);
          history->syncClient(r);
        }
        // A display position outside 0 to capacity counts as a fault.
        if (end < 0 || end >= history->capacity.load()) faults.fetch_add(1);
      }
    });
  }
  std::vector<float> chunk(1024, 0.25f);
  int32_t lastCapacity = history->capacity.load();
  for (int i = 0; i < 20000; ++i) {
    hook.process(chunk.data(), 1024);
    const int32_t capacity = history->capacity.load();
    // The capacity seen between blocks must never fall.
    if (capacity < lastCapacity) faults.fetch_add(1);
    lastCapacity = capacity;
  }
  done = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(faults.load(), 0);
  // With readers both requesting and syncing, at least one enlargement must have been committed by
  // the end.
  EXPECT_GT(history->capacity.load(), 52672);
}
