#pragma once

// An independent decoder of stream version 0's sample values, written from the
// format description and not from the encoder: it rebuilds the reconstructed
// samples from the level indices, the reset section's slots and the section's
// rate. After every block its rings, powers and scales must equal the encoder's
// bit for bit.

#include <cmath>
#include <cstdint>
#include <vector>

namespace CodecTest {

class LegacyDecoderMirror {
 public:
  // A reset section: the two 18-byte slots and the section's bit rate.
  void reset(const uint8_t* slots, uint32_t rate) {
    for (int c = 0; c < 2; ++c) {
      const uint8_t* slot = slots + 18 * c;
      for (int k = 0; k < 16; ++k) ring[c][k] = (slot[k] - 128.0) * 0.0078125;
      pos[c] = 0;
      power[c] = slot[16] * (1.0 / 255.0) * 0.05;
      const double u = slot[17] * 8.0 * (1.0 / 255.0);
      scale[c] = u * u;
    }
    for (double& v : ring[2]) v = 0.0;
    pos[2] = 0;
    rateKbps = rate;
    const float m = static_cast<float>(rate - 64);
    divisor = double(1u << static_cast<uint32_t>(double(m) * 0.015625 + 0.5));
    levels.assign(1, 0.0);
    for (double l = 0.0;;) {
      l = l < divisor ? l + 1.0 : l / divisor + l;
      if (l > 65536.0) break;
      levels.push_back(l);
    }
    fill = 0;
  }

  // One block of n indices per channel (left, right, quad, each at stride 4096).
  void decode(const int32_t* indices, uint32_t n) {
    std::vector<double> steps[2];
    float energy = 0.0f;
    for (int c = 0; c < 2; ++c) {
      for (uint32_t i = 0; i < n; ++i) {
        const double p = predict(ring[c], pos[c], 16);
        double step = (scale[c] * std::sqrt(power[c])) / divisor;
        if (step < 1.0 / 32768.0) step = 1.0 / 32768.0;
        const int32_t v = indices[c * 4096 + i];
        const double u = (v < 0 ? -levels[-v] : levels[v]) * step;
        const double y = p + u;
        steps[c].push_back(step);
        power[c] = (0.1 * u) * u + 0.9 * power[c];
        ring[c][pos[c]] = y;
        pos[c] = (pos[c] + 1) % 16;
        energy = float(double(energy) + y * y);
      }
    }
    for (uint32_t i = 0; i < n; ++i) {
      const double p = predict(ring[2], pos[2], 6);
      double step = (steps[0][i] > steps[1][i] ? steps[0][i] : steps[1][i]) / double(1.4142f);
      if (step < 0.02) step = 0.02;
      const int32_t v = indices[2 * 4096 + i];
      ring[2][pos[2]] = p + (v < 0 ? -levels[-v] : levels[v]) * step;
      pos[2] = (pos[2] + 1) % 6;
    }
    lastEnergy = energy;
  }

  // The budget after a packet of `bytes` (without the reset section).
  void budget(uint32_t bytes, uint32_t sampleCount) {
    const uint32_t g = static_cast<uint32_t>((uint64_t{10625} * rateKbps) / 1000);
    const uint32_t used = 8 * bytes;
    int32_t f = fill + int32_t(used) - int32_t(g);
    if (f < -10 * int32_t(rateKbps)) f = -10 * int32_t(rateKbps);
    fill = f;
    int64_t m = fill + int64_t(used);
    if (m < 0) m = 0;
    if (m < 3 * (used / 4)) m = 3 * (used / 4);
    const float t = std::sqrt(lastEnergy / float(sampleCount));
    const double ratio = double(uint32_t(m)) / double(g);
    for (int c = 0; c < 2; ++c) {
      if (uint32_t(m) >= g) {
        scale[c] = 0.5 * scale[c] + 0.5 * (scale[c] + 2.0 * (ratio - 1.0));
      } else if (double(t) >= 0.0001) {
        const double s = 0.5 * scale[c] + 0.5 * (scale[c] - (1.0 - ratio));
        scale[c] = s > 0.0 ? s : 0.0;
      }
    }
  }

  // Entries of the level table the last reset section set up.
  uint32_t levelCount() const { return static_cast<uint32_t>(levels.size()); }

  double ring[3][16] = {};
  uint32_t pos[3] = {};
  double power[2] = {};
  double scale[2] = {};
  int32_t fill = 0;
  float lastEnergy = 0.0f;

 private:
  static double predict(const double* h, uint32_t w, int len) {
    static const double kWindow16[16] = {
        0.08695652173913043, 0.12642491252525995, 0.2380056122074956,  0.40240529503511346,
        0.5911977976236654,  0.7717391576455986,  0.9128121370854585,  0.9900239161823106,
        0.9900238889714945,  0.9128120826638263,  0.7717390896185584,  0.5911977193925692,
        0.40240522700807324, 0.23800553057504736, 0.12642485810362775, 0.08695652173913043};
    double x[16], r[16], e[16], a[16][16] = {};
    for (int j = 0; j < len; ++j) x[j] = h[(w + j) % len] * kWindow16[len == 16 ? j : 3 * j];
    const double norm = len == 16 ? 0.0625 : 1.0 / 6.0;
    for (int k = 0; k < len; ++k) {
      double s = 0.0;
      for (int i = 0; i + k < len; ++i) s += x[i] * x[i + k];
      r[k] = s * norm;
    }
    e[0] = r[0];
    for (int m = 0; m + 1 < len; ++m) {
      double s = 0.0;
      for (int j = 1; j <= m; ++j) s += a[m][j] * r[m + 1 - j];
      const double k = (r[m + 1] - s) / (e[m] + 2.2250738585072014e-308);
      for (int j = 1; j <= m; ++j) a[m + 1][j] = a[m][j] - a[m][m + 1 - j] * k;
      a[m + 1][m + 1] = k;
      e[m + 1] = (1.0 - k * k) * e[m];
    }
    int p = 0;
    for (int i = 1; i < len; ++i) {
      if (e[i] < e[p]) p = i;
    }
    double y = 0.0;
    for (int c = 1; c <= p; ++c) y += a[p][c] * h[(w + len - c) % len];
    return y > 1.5 ? 1.5 : (y < -1.5 ? -1.5 : y);
  }

  uint32_t rateKbps = 0;
  double divisor = 16.0;
  std::vector<double> levels;
};

}  // namespace CodecTest
