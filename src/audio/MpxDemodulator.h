#pragma once

#include <cstdint>

#include "audio/DemodulatedFrame.h"
#include "audio/SampleRingBuffer.h"
#include "settings/TessarynInstanceConfig.h"

// Splits the composite input into demodulated frames, one 4096-sample window
// with a hop of 3072 per block. This stage passes the composite through: each
// frame carries its input sample as `composite` and zeros elsewhere; frame
// counts and composite values are those of the full demodulator.
class MpxDemodulator {
 public:
  static constexpr uint32_t kWindow = 4096;
  static constexpr uint32_t kHop = 3072;

  explicit MpxDemodulator(TessarynInstanceConfig* config);
  MpxDemodulator(const MpxDemodulator&) = delete;
  MpxDemodulator& operator=(const MpxDemodulator&) = delete;

  // Called with the worker mutex held when the input rate changes.
  void setupBandMasks(uint32_t rate) noexcept;
  // Empties the processing rings (never the input ring).
  void reset() noexcept;
  // Demodulator thread: processes one window when kWindow samples are buffered
  // and fills min(maxFrames, kHop) frames; otherwise returns 0.
  uint32_t readBlock(DemodulatedFrame* frames, uint32_t maxFrames) noexcept;

  SampleRingBuffer<float, 192000> inputBuffer;  // sound-card callback -> demodulator thread
  float pilotPower = 0.00405f;  // smoothed mean square of the reconstructed pilot
  bool rdsQuadrature = false;

  uint32_t preparedRate() const noexcept { return rate; }

 private:
  TessarynInstanceConfig* config;
  uint32_t rate = 0;
  alignas(64) float window[kWindow] = {};
};
