#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "audio/DemodulatedFrame.h"
#include "audio/MpxDemodulator.h"

class TessarynInstanceConfig;

// Drives one MpxDemodulator from a plain sample stream, the way the sound-card
// input does: the first chunk is preceded by setupBandMasks and reset, the
// input goes in chunks of at most 1024 samples, and whenever 4096 or more
// samples wait, readBlock(frames, 3072) runs. No gain, no level supervision.
// Shared by the probe tool and the tests, so both see the same frames.
class DemodulatorProbe {
 public:
  struct Hop {
    uint32_t index;  // 0 for the first hop
    bool rdsQuadrature;
    float pilotPower;
    float level;  // the published pilot level
    float pllFrequency;
  };
  using FrameSink = std::function<void(const DemodulatedFrame* frames, uint32_t count)>;
  using HopSink = std::function<void(const Hop& hop)>;

  static constexpr uint32_t kChunk = 1024;

  // The program's FFT set-ups must have been built before (RealFft::build).
  explicit DemodulatorProbe(TessarynInstanceConfig* config, uint32_t rate = 192000);

  // Feeds any number of samples; frames and hops are reported as they appear.
  void feed(const float* samples, size_t count, const FrameSink& onFrames, const HopSink& onHop = {});

  MpxDemodulator& demodulator() noexcept { return *demod; }

  // The constant tables of a demodulator set up for a rate, one "name value"
  // line each (integers plain, floats with 9 significant digits): per band the
  // edge bins, skirt factor, three indices and selected gains; the loop's
  // constants; the tapers and carrier tables at characteristic indices.
  static std::string dumpTables(uint32_t rate);

 private:
  void pushChunk(const float* samples, uint32_t count, const FrameSink& onFrames, const HopSink& onHop);

  std::unique_ptr<MpxDemodulator> demod;
  uint32_t rate;
  bool started = false;
  uint32_t hops = 0;
  std::unique_ptr<DemodulatedFrame[]> frames;
};
