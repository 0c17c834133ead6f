#include "params/ParamSlider.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "params/SaturatingCast.h"

void ParamSlider::steps(int& small, int& medium, int& large) const {
  small = 1;
  medium = 1;
  large = 10;
}

void ParamSlider::refreshRange() {
  const float r = range();
  if (r != rangeCache || std::isnan(r) || std::isnan(rangeCache)) {
    rangeCache = r;
    steps(smallStep, mediumStep, largeStep);
  }
}

// Whole positions: round half up (floor(0.5 + x)), so a step down by one unit
// moves and a drag to 0.0 reaches the end.
void ParamSlider::moveTo(float pos, float distance, int step) {
  if (step < 1) step = 1;
  const float r = rangeCache;
  const auto current = saturatingCast<long long>(static_cast<double>(pos) * r + 0.5);
  const auto moved = saturatingCast<long long>(std::floor(0.5 + static_cast<double>(distance)));
  if (!current || !moved) return;  // NaN moves nothing
  long long target = 0;
  if (__builtin_add_overflow(*current, *moved, &target)) target = *moved > 0 ? LLONG_MAX : LLONG_MIN;
  // Every target beyond the ends leads to the same end position; kept within
  // one step of them, the rounding below cannot overflow.
  const long long top = saturatingCast<long long>(static_cast<double>(r) + step).value_or(0);
  target = std::clamp(target, -static_cast<long long>(step), top);
  const long long rest = target % step;
  if (rest != 0) {
    if (rest < step - rest) {
      target -= rest;
    } else {
      target += step - rest;
    }
  }
  if (target == *current) return;
  float p = static_cast<float>(target) / r;
  if (p < 0.0f) p = 0.0f;
  if (p > 1.0f) p = 1.0f;
  setPosition(p);
}

void ParamSlider::stepBy(float x, int mode) {
  refreshRange();
  if (rangeCache == 0.0f || !std::isfinite(rangeCache) || !std::isfinite(x)) return;
  int step = 1;
  float distance = x;
  if (mode != 1) {
    step = mode == 2 ? largeStep : smallStep;
    distance = x * static_cast<float>(step);
  }
  moveTo(position(), distance, step);
}

void ParamSlider::moveBy(float target, int mode) {
  refreshRange();
  if (rangeCache == 0.0f || !std::isfinite(rangeCache) || !std::isfinite(target)) return;
  const float pos = position();
  float d = target - pos;
  int step = 1;
  switch (mode) {
    case 0:
      step = mediumStep;
      break;
    case 1:
      d *= static_cast<float>(mediumStep) / rangeCache;
      break;
    case 2:
      step = largeStep;
      break;
    default:
      break;
  }
  moveTo(pos, rangeCache * d, step);
}
