#pragma once

#include <cstdint>

// The steady clock of the audio path (rate meter, callback watchdog), in
// nanoseconds. Unit tests may replace its source; production uses the
// platform's performance counter.
namespace AudioClock {

using Source = int64_t (*)() noexcept;

int64_t nowNs() noexcept;

// Tests only: null restores the platform clock.
void setSourceForTest(Source source) noexcept;

}  // namespace AudioClock
