// The NMEA sentence recognition and clock model of the GPS reader. Input:
// records of a 2-byte arrival step (milliseconds, up to about 65 s) and a
// 1-byte length, then that many bytes of one read. Checks: a published
// second is a second of the day and the clock period is a finite number.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzCheck.h"
#include "gps/GpsNmeaTimeReader.h"
#include "settings/TessarynInstanceConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TessarynInstanceConfig config;
  static GpsNmeaTimeReader reader(&config);
  reader.resetParser();
  reader.resetRateEstimate();
  int64_t now = 1'000'000'000'000;
  size_t at = 0;
  while (at + 3 <= size) {
    now += (static_cast<int64_t>(data[at]) << 8 | data[at + 1]) * 1'000'000;
    const size_t length = data[at + 2];
    at += 3;
    const size_t n = length < size - at ? length : size - at;
    reader.feed(data + at, n, now);
    at += n;
    const int32_t second = reader.latestSecond();
    fuzzCheck(second >= 0 && second < 86400);
    fuzzCheck(std::isfinite(reader.period()));
  }
  return 0;
}
