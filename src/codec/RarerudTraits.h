#pragma once

#include <cstdint>

#include "codec/LpcState.h"

// The constants that tell the two current encoders apart: Rarerud<double, 0> (stream versions
// 1 and 2) and Rarerud<float, 4> (stream version 3).
template <typename T>
struct RarerudTraits;

template <>
struct RarerudTraits<double> {
  static constexpr int kChannelOrder = 15;
  static constexpr int kChannelWindow = 128;
  static constexpr int kQuadOrder = 5;
  static constexpr int kQuadWindow = 64;
  static constexpr uint32_t kHistorySent = 16;   // K: history samples in each reset slot
  static constexpr uint32_t kQuadRestart = 6;    // P: quad ring restart position and count
  static constexpr double kPowerWeightNew = 0.1; // residual-power smoothing
  static constexpr double kPowerWeightOld = 0.9;
  static constexpr double kRecursionFloor = 0x1p-1022;
  static constexpr bool kPredictionGuard = false;
};

template <>
struct RarerudTraits<float> {
  static constexpr int kChannelOrder = 11;
  static constexpr int kChannelWindow = 320;
  static constexpr int kQuadOrder = 3;
  static constexpr int kQuadWindow = 32;
  static constexpr uint32_t kHistorySent = 12;
  static constexpr uint32_t kQuadRestart = 4;
  static constexpr float kPowerWeightNew = 0.03f;
  static constexpr float kPowerWeightOld = 0.97f;
  static constexpr float kRecursionFloor = 0x1p-114f;
  static constexpr bool kPredictionGuard = true;
};

template <typename T>
using ChannelLpc = LpcState<T, RarerudTraits<T>::kChannelWindow, RarerudTraits<T>::kChannelOrder>;
template <typename T>
using QuadLpc = LpcState<T, RarerudTraits<T>::kQuadWindow, RarerudTraits<T>::kQuadOrder>;
