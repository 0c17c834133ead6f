#pragma once

#include <array>

#include "params/Param.h"

// A two-channel level meter: per GuiIndex the latest reading of five value
// pairs {channel 0, channel 1}, with hold and override colours per channel.
// Filled by whoever feeds the meter; read under the web server's request
// mutex.
class PDisplayTwo : public Param {
 public:
  using Pair = std::array<float, 2>;

  PDisplayTwo(ApplicationRoot* owner, char* guiTextBuffers, int id, float dbSpan, float scale, int colour);

  // Reading of view g (0 .. 30; not checked), converted with scale K unless
  // dbSpan is 0: main, extra and median as 1 + 20 K ln(v); overlay from its
  // distance to full scale; gate linear. A pair with a channel that fails the
  // guard reads {0, 0}.
  void readMeterTable(GuiIndex g, float& main0, float& main1, float& extra0, float& extra1, float& overlay0,
                      float& overlay1, float& gate0, float& gate1, float& median0, float& median1) const noexcept;
  // The colour of channel 0 or 1: the hold colour while its countdown was above
  // 0 (the countdown falls by one step per call), else the override colour
  // when overrideOn, else the meter's colour.
  int channelColour(int channel) noexcept;

  int meterColour() const override { return colour; }

  float dbSpan;
  float scale;  // K
  int colour;
  std::array<Pair, kGuiIndexCount> median{};
  std::array<Pair, kGuiIndexCount> main{};
  std::array<Pair, kGuiIndexCount> extra{};
  std::array<Pair, kGuiIndexCount> overlay{};
  std::array<Pair, kGuiIndexCount> gate{};
  int holdColour = 0;
  bool overrideOn = false;
  int overrideColour = 0;
  std::array<float, 2> holdCountdown{};
  bool linearSecondOverlay = false;
};
