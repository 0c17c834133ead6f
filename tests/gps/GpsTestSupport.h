#pragma once

// A steady clock the tests drive, and NMEA burst helpers.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

#include "audio/AudioClock.h"
#include "gps/GpsNmeaTimeReader.h"

namespace GpsTest {

inline std::atomic<int64_t> fakeNowNs{0};
inline int64_t fakeClock() noexcept { return fakeNowNs.load(); }

// Installs the driven clock for the life of the object.
struct DrivenClock {
  explicit DrivenClock(int64_t startNs = 1'000'000'000'000) {
    fakeNowNs = startNs;
    AudioClock::setSourceForTest(&fakeClock);
  }
  ~DrivenClock() { AudioClock::setSourceForTest(nullptr); }
  DrivenClock(const DrivenClock&) = delete;
  DrivenClock& operator=(const DrivenClock&) = delete;
  void advance(double seconds) { fakeNowNs += static_cast<int64_t>(seconds * 1e9); }
  int64_t now() const { return fakeNowNs.load(); }
};

inline std::string hhmmss(int32_t second) {
  char text[48];
  std::snprintf(text, sizeof text, "%02d%02d%02d.00", second / 3600, second / 60 % 60, second % 60);
  return text;
}

inline void feedText(GpsNmeaTimeReader& reader, const std::string& text, int64_t nowNs) {
  reader.feed(reinterpret_cast<const uint8_t*>(text.data()), text.size(), nowNs);
}

// One burst: an RMC sentence with the second, then a GSA sentence 0.1 s later
// (so that the RMC is evaluated within its own burst).
inline void feedBurst(GpsNmeaTimeReader& reader, int32_t second, int64_t nowNs) {
  feedText(reader, "$GPRMC," + hhmmss(second) + ",A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n", nowNs);
  feedText(reader, "$GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1*39\r\n", nowNs + 100'000'000);
}

}  // namespace GpsTest
