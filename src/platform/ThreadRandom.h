#pragma once

#include <cstdint>

// A pseudo-random generator whose state belongs to the calling thread:
// state := state * 214013 + 2531011 (mod 2^32), value := bits 16 to 30 of the
// new state (0 .. 32767). Each thread seeds its own; an unseeded thread starts
// from state 1.
namespace Platform {

void seedThreadRandom(uint32_t seed) noexcept;
int threadRandom() noexcept;
// The low 32 bits of the current calendar time in seconds: a worker's seed.
uint32_t calendarSeconds() noexcept;

}  // namespace Platform
