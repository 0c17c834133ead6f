/*
 * Implements the history's storage lifecycle and reader access. The constructor builds and commits
 * the first storage. Each client reads through a pin count that it holds on the storage record.
 * syncClient runs the commit only when no entry flag or reader mark shows a reader on the retired
 * storage. commitEnlargement holds resizeMutex and raises frozen, so copyRecent refuses to read
 * while capacity changes.
 */
#include "audio/OldSamples.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <thread>

namespace {

constexpr auto kResizeMutexWait = std::chrono::milliseconds(1000);
constexpr int kWriterWaitSteps = 1000;  // 1 ms each

}  // namespace

OldSamples::OldSamples(bool withEvents) : hasEvents(withEvents) {
  if (hasEvents) dataEvents = std::make_unique<AutoResetEvent[]>(kClientCount);
  capacity.store(kFirstCapacity);
  pendingCapacity.store(kFirstCapacity + kMargin);
  SampleStorage* first = SampleStorage::tryCreate(kFirstCapacity + kMargin);
  if (first == nullptr) throw std::bad_alloc();
  storage.store(first);
  // Setting grown makes the commit below raise capacity from 24000 to the pending 52672, which is
  // the full first storage.
  grown.store(true);
  commitEnlargement();
  for (auto& p : startPosition) p.store(0, std::memory_order_relaxed);
  for (auto& c : newSamples) c.store(-1, std::memory_order_relaxed);
  previousStart.fill(-1);
}

OldSamples::~OldSamples() {
  delete storage.load();
  delete retiredStorage.load();
}

bool OldSamples::commitEnlargement() noexcept {
  std::unique_lock<Platform::TimedMutex> lock(resizeMutex, std::defer_lock);
  if (!lock.try_lock_for(kResizeMutexWait)) return false;
  frozen.store(true);
  if (grown.load()) {
    if (SampleStorage* retired = retiredStorage.load()) {
      // The wait for the writer is bounded at 1000 steps of 1 ms; after that the retired storage
      // is freed either way.
      for (int i = 0; i < kWriterWaitSteps && writerBusy.load(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      retiredStorage.store(nullptr);
      delete retired;
    }
    capacity.store(pendingCapacity.load());
    grown.store(false);
  }
  frozen.store(false);
  return true;
}

void OldSamples::syncClient(int g) noexcept {
  if (SampleStorage* retired = retiredStorage.load()) {
    bool inUse = false;
    // Flags first: a reader that pins after this check already sees the new storage.
    for (const auto& flag : entryFlags) inUse = inUse || flag.load() != 0;
    for (const auto& mark : retired->readerMarks) inUse = inUse || mark.load() != 0;
    if (!inUse) commitEnlargement();
  }
  const int32_t present = displayPosition.load();
  // Covers clients g and g + 1 and skips any index outside 0..30, so g = 30 moves only client 30.
  for (int index = g; index <= g + 1; ++index) {
    if (index >= 0 && index < kClientCount) startPosition[static_cast<size_t>(index)].store(present);
  }
}

void OldSamples::setInputRate(int rate) noexcept {
  historyRate.store(static_cast<float>(interpolation) * static_cast<float>(rate));
}

AutoResetEvent* OldSamples::dataEvent(int g) noexcept {
  if (!hasEvents || g < 0 || g >= kClientCount) return nullptr;
  return &dataEvents[static_cast<size_t>(g)];
}

bool OldSamples::waitForGuiData(int g, int milliseconds) noexcept {
  AutoResetEvent* event = dataEvent(g);
  return event != nullptr && event->waitFor(milliseconds);
}

SampleStorage* OldSamples::pinStorage(int g) noexcept {
  if (g < 0 || g >= kClientCount) return nullptr;
  const auto slot = static_cast<size_t>(g);
  // The flag covers the gap between loading storage and raising its mark, where syncClient's check
  // of the marks alone would miss this reader.
  entryFlags[slot].store(1);
  SampleStorage* pinned = storage.load();
  pinned->readerMarks[slot].fetch_add(1);
  entryFlags[slot].store(0);
  return pinned;
}

void OldSamples::unpinStorage(int g, SampleStorage* pinned) noexcept {
  if (pinned == nullptr || g < 0 || g >= kClientCount) return;
  pinned->readerMarks[static_cast<size_t>(g)].fetch_sub(1);
}

bool OldSamples::copyRecent(SampleStorage* pinned, int32_t end, float* out, int32_t count) const noexcept {
  if (pinned == nullptr || count <= 0 || frozen.load()) return false;
  const int32_t length = ringLength(pinned);
  if (length <= 0 || count > length) return false;
  // The double modulo keeps the start in 0..length-1 when end - count is negative: end 10, count
  // 30 and length 52672 give 52652.
  int32_t position = ((end - count) % length + length) % length;
  for (int32_t i = 0; i < count; ++i) {
    out[i] = pinned->load(position);
    if (++position == length) position = 0;
  }
  return true;
}

int32_t OldSamples::ringLength(const SampleStorage* pinned) const noexcept {
  // The clamp to the record's own length keeps a reader pinned on a smaller storage inside it
  // after capacity has grown.
  return pinned == nullptr ? 0 : std::min(capacity.load(), pinned->length);
}
