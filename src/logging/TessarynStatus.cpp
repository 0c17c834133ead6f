/*
 * Records the input-level flag and forwards time-stamp statistics to the configuration; the
 * standalone status also posts a level message that replaces the previous one with key 6.
 */
#include "logging/TessarynStatus.h"

#include "settings/TessarynInstanceConfig.h"

void TessarynStatus::inputLevel(bool isOutOfRange, float) noexcept { outOfRange = isOutOfRange; }

void TessarynStatus::setTimeStampStats(const TimeStampStats& stats) noexcept { config->setTimeStampStats(stats); }

void StandaloneTessarynStatus::inputLevel(bool isOutOfRange, float level) noexcept {
  TessarynStatus::inputLevel(isOutOfRange, level);
  const float percent = level * 100.0f;
  // At or above full scale means too high; e.g. level 1.25 posts 125.00% measured and a decrease
  // of 25.00%.
  if (isOutOfRange && level >= 1.0f) {
    config->messages.postReplacing(1, 6, 6, "Input level too high! Measured {:.2f}%, decrease input gain with {:.2f}%.",
                                   percent, (level - 1.0f) * 100.0f);
  } else if (isOutOfRange) {
    config->messages.postReplacing(1, 6, 6, "Input level too low! Measured {:.2f}%, increase input gain with {:.2f}%.",
                                   percent, (1.0f - level) * 100.0f);
  } else {
    config->messages.postReplacing(0, 6, 6, "Input level is now OK. Measured {:.2f}%", percent);
  }
}
