#pragma once

#include <cstdint>
#include <memory>

#include "gps/GpsNmeaTimeReader.h"
#include "gps/SmoothedMean.h"
#include "gps/TimeStampStats.h"

class TessarynInstanceConfig;

// Places the boundaries of GPS seconds into the sample stream of an audio
// source. Per block it predicts where the next second falls (the measured input
// rate times the reader's GPS period, corrected by measured offsets between the
// block's processing time and the second's smoothed arrival) and, when it falls
// inside the block, gives the position and the second of day. Stamps are
// reported only once more than 32 offsets were measured since the last reset.
//
// Owns the GpsNmeaTimeReader. Every operation runs on the encode-and-send thread.
class StampAligner {
 public:
  struct SentStamp {
    int32_t code = 0;
    double sentTime = 0.0;  // steady-clock seconds
    bool valid = false;
  };

  // Throws std::bad_alloc.
  explicit StampAligner(TessarynInstanceConfig* config);
  ~StampAligner();
  StampAligner(const StampAligner&) = delete;
  StampAligner& operator=(const StampAligner&) = delete;

  // Resets and starts the reader thread; nothing when started.
  void start();
  void stop() noexcept;
  void reset() noexcept;
  bool isStarted() const noexcept { return started; }

  // n frames of a block at `rate` input samples per second. Writes offset
  // (input samples from the block's first sample) and code when a boundary lies
  // in the block; returns whether the block carries a stamp.
  bool step(uint32_t n, double rate, float& offset, int32_t& code) noexcept;
  void addPulseOffset(double offsetSeconds) noexcept;
  void updateOffsetEstimate(double rate, double period, double offsetSeconds) noexcept;

  GpsNmeaTimeReader& nmeaReader() noexcept { return *reader; }
  const TimeStampStats& statistics() const noexcept { return stats; }

  TessarynInstanceConfig* config;
  std::unique_ptr<GpsNmeaTimeReader> reader;
  bool resync = true;
  double nextStampPos = 0.0;
  double samplePos = 0.0;
  int32_t expectedCode = 0;  // 0 also means "not locked" (so a real second 0 re-locks)
  int32_t lastReceived = 0;
  SmoothedMean offsetMeans[8];
  SentStamp sentStamps[4];
  int32_t sentIndex = 0;
  bool started = false;
  int32_t matchCount = 0;
  double estimateWeight = 1.0;
  int32_t lastBadReceived = -1;
  TimeStampStats stats;
  double correctionLimit = 1.0 / 19000.0;  // seconds: one period of 19 kHz per second

 private:
  void publishStatistics() noexcept;
};
