#pragma once

// One input sample after demodulation, at the input rate. All six values
// belong to the same composite input sample.
struct DemodulatedFrame {
  float left = 0.0f;
  float right = 0.0f;
  float quad = 0.0f;
  float pilot = 0.0f;  // tracked pilot phase in cycles, [0, 1)
  float rds = 0.0f;
  float composite = 1.0f;  // the unwindowed composite input sample
};

static_assert(sizeof(DemodulatedFrame) == 6 * sizeof(float));
