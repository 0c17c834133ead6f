/*
 * Default block behaviour: reset zeroes the counters and flag; process copies whole pairs of
 * interleaved input into the ring, wrapping its index.
 */
#include "audio/Audio.h"

void Audio::reset() {
  blockCounters[0] = blockCounters[1] = blockCounters[2] = 0;
  blockFlag = 0;
}

void Audio::process() {
  if (blockValues <= 0 || input == nullptr || ring == nullptr || ringValues <= 0) return;
  const int32_t pairs = (blockValues + 1) / 2;
  for (int32_t k = 0; k < 2 * pairs; ++k) {
    ring[ringIndex] = input[k];
    if (++ringIndex >= ringValues) ringIndex = 0;
  }
}
