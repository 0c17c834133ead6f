#pragma once

// The key-frame cadence of a stream at the default key-frame interval (0.5 s,
// 48 packets of 2040 samples): the first stream packet and every 48th after
// the last reset section carry one. A reset section sooner than that is an
// early start: the encoder started over after the source reset its input.

#include <cstddef>

namespace E2e {

class KeyFrameCadence {
 public:
  static constexpr size_t kInterval = 48;

  // Reads the next stream packet's reset flag; a missing reset section fails
  // the case. Returns whether the packet starts early.
  bool next(bool reset);

  size_t earlyStarts() const { return earlyStarts_; }

 private:
  size_t packets_ = 0;
  size_t lastReset_ = 0;  // the stream packet with the last reset section
  size_t earlyStarts_ = 0;
};

}  // namespace E2e
