#pragma once

#include <chrono>
#include <thread>

#include "platform/DeadlineScale.h"

// Waits until `condition` holds, asking it every 5 ms. The limit only ends a
// hang: a case that passes never meets it. It is longer in the sanitizer
// builds, where everything the condition waits for runs slower.
template <typename Condition>
bool eventually(Condition condition, double seconds = 30.0) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds * Platform::kDeadlineScale);
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= end) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}
