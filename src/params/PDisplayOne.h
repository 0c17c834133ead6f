#pragma once

#include <array>

#include "params/Param.h"

// A one-channel level meter. Per GuiIndex it keeps the latest reading of five
// values, linear levels (1.0 full scale) or negative codes for "no level";
// whoever feeds the meter fills the tables. The reader guards the values
// against invalid floats and turns levels into positions on a scale of
// |dbSpan| decibels below full scale (0: linear). Readers run under the web
// server's request mutex.
class PDisplayOne : public Param {
 public:
  PDisplayOne(ApplicationRoot* owner, char* guiTextBuffers, int id, float dbSpan, int colour);

  // Reading of view g (0 .. 30; not checked): main, extra, overlay, gate,
  // median. No NaN and nothing at or beyond ±4e11 reaches the outputs.
  void readMeterValues(GuiIndex g, float& main, float& extra, float& overlay, float& gate,
                       float& median) const noexcept;

  int meterColour() const override { return colour; }

  float dbSpan;
  int colour;  // -1: the record derives it from extra
  std::array<float, kGuiIndexCount> median{};
  std::array<float, kGuiIndexCount> main{};
  std::array<float, kGuiIndexCount> extra{};
  std::array<float, kGuiIndexCount> overlay{};
  std::array<float, kGuiIndexCount> gate{};
};

namespace meter {
inline constexpr float kLn10 = 2.3025851f;
inline constexpr float kSmallestLevel = 1e-11f;  // -220 dB
// A value passes when it lies strictly between -4e11 and 4e11.
bool passes(float v) noexcept;
// ln(max(v, 1e-11)).
float logLevel(float v) noexcept;
}  // namespace meter
