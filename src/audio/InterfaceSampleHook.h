#pragma once

#include <cstdint>
#include <memory>

#include "audio/OldSamples.h"
#include "audio/SampleHook.h"

// The tap that stores sound-card samples (× 32768, unclipped) into one history,
// publishes the new position, wakes the history's waiting clients and, when a
// display asked for a longer history, builds the larger storage. Runs on the
// audio callback thread: no lock, no wait, no logging; it allocates only in the
// enlargement step, without throwing.
class InterfaceSampleHook final : public SampleHook {
 public:
  explicit InterfaceSampleHook(std::shared_ptr<OldSamples> history);

  void process(const float* samples, int32_t count) noexcept override;

  const std::shared_ptr<OldSamples>& history() const noexcept { return target; }

 private:
  void enlargeIfRequested(OldSamples& h) noexcept;

  std::shared_ptr<OldSamples> target;
};
