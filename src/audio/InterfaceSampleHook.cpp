/*
 * Stores each callback chunk, scaled by 32768, into a shared circular history, advancing its write
 * position and wrap count. It then republishes the position, sets every client's data event and,
 * if a longer history was requested, swaps in larger storage holding a copy of the old samples.
 * writerBusy and frozen form the handshake with a committer.
 */
#include "audio/InterfaceSampleHook.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

constexpr float kSampleScale = 32768.0f;

}  // namespace

InterfaceSampleHook::InterfaceSampleHook(std::shared_ptr<OldSamples> history) : target(std::move(history)) {}

void InterfaceSampleHook::process(const float* samples, int32_t count) noexcept {
  OldSamples& h = *target;
  // writerBusy before frozen is read: a committer sets frozen, then waits for writerBusy.
  h.writerBusy.store(true);
  // While frozen nothing is stored, yet positions are still republished and events still set.
  if (!h.frozen.load() && count > 0 && samples != nullptr) {
    SampleStorage& ring = *h.storage.load();
    const int32_t capacity = h.capacity.load();
    int32_t position = h.writePosition.load(std::memory_order_relaxed);
    int32_t left = count;
    const float* in = samples;
    while (left > 0) {
      // A chunk crossing the end goes in two runs: capacity 1000, position 900, count 250 stores
      // 100 at 900 to 999, wraps to 0 with wrapCount + 1, then 150 at 0 to 149.
      const int32_t n = std::min(left, capacity - position);
      for (int32_t i = 0; i < n; ++i) ring.store(position + i, in[i] * kSampleScale);
      in += n;
      left -= n;
      position += n;
      if (position == capacity) position = 0;
      h.writePosition.store(position);
      if (position == 0) h.wrapCount.fetch_add(1);
    }
  }
  h.writerBusy.store(false);
  h.publishedPosition.store(h.writePosition.load());
  if (h.hasEvents) {
    for (int g = 0; g < OldSamples::kClientCount; ++g) h.dataEvent(g)->set();
  }
  enlargeIfRequested(h);
  h.displayPosition.store(h.publishedPosition.load());
}

void InterfaceSampleHook::enlargeIfRequested(OldSamples& h) noexcept {
  const int32_t capacity = h.capacity.load();
  const int32_t requested = h.requestedCapacity.load();
  // While a retired storage or the grown flag is still set, no second enlargement starts.
  if (requested <= capacity || h.retiredStorage.load() != nullptr || h.grown.load()) return;
  // The smallest multiple of 16 above the request plus the margin, at most the
  // longest history there is.
  const int64_t wanted = ((static_cast<int64_t>(requested) + 16) & ~int64_t{15}) + OldSamples::kMargin;
  const auto length = static_cast<int32_t>(std::min<int64_t>(wanted, OldSamples::kMaximumCapacity));
  if (length <= capacity) return;
  SampleStorage* fresh = SampleStorage::tryCreate(length);
  if (fresh == nullptr) return;  // memory ran out: keep writing the present storage
  SampleStorage* old = h.storage.load();
  std::memcpy(fresh->samples, old->samples, static_cast<size_t>(capacity) * sizeof(float));
  // The new length goes to pendingCapacity; capacity keeps its old value here.
  h.pendingCapacity.store(length);
  h.retiredStorage.store(old);
  h.storage.store(fresh);
  h.grown.store(true);
}
