#pragma once

#include <cstdint>

// The 13 web sessions of a server. A session in slot s owns GuiIndex 2s + 3.
// No lock of its own: every caller holds the server's request mutex. Ids come
// from the calling thread's generator (Platform::threadRandom).
struct SessionTable {
  static constexpr int kSessionCount = 13;
  static constexpr int kGuiIndexCount = 31;  // GuiIndex 0 .. 30
  static constexpr int32_t kIdleLimit = 0x7FFFFFF0;

  int32_t sessionId[kSessionCount];    // -1 while free; ids from 0 to 32767 + 13 + kRetiredIdCount
  int32_t sessionGui[kSessionCount];   // 2s + 3 while in use; -1 before the first use
  int32_t sessionIdle[kSessionCount];  // lookups since last found; -1 while free
  // The last button-press counter seen from each client, by GuiIndex: -1
  // after clear; allocation sets the two GuiIndex values of its slot to 0.
  int32_t sessionPress[kGuiIndexCount];
  // The ids of the last sessions taken over, oldest overwritten first; -1
  // after clear. A page whose session was taken over keeps asking with its id
  // until it is renewed, so a new session never gets one of them: every worker
  // seeds its generator with the same second and draws the same ids.
  static constexpr int kRetiredIdCount = 256;
  int32_t retiredId[kRetiredIdCount];
  int retiredNext;

  // Every session free, every press counter -1.
  void clear() noexcept;
  // The GuiIndex of the session with id, or -1. Ages every session in use
  // (also on a miss) and restarts the found one's idle counter.
  int lookup(int32_t id) noexcept;
  // Takes the first free slot, else the one idle longest (lowest slot on ties),
  // gives it a new id not held by any slot (the taken slot's old id included)
  // nor retired, and returns the id.
  int32_t allocate() noexcept;

 private:
  bool idInUseOrRetired(int32_t id) const noexcept;
};
