/*
 * Keeps thirteen session slots in parallel arrays indexed by slot, plus a ring of retired ids.
 * lookup ages the idle counters, and allocate uses them to choose which slot to take over.
 * allocate draws an id, steps past ids that are in use or retired, and moves the displaced id into
 * the ring.
 */
#include "web/SessionTable.h"

#include "platform/ThreadRandom.h"

void SessionTable::clear() noexcept {
  for (int s = 0; s < kSessionCount; ++s) {
    sessionId[s] = -1;
    sessionGui[s] = -1;
    sessionIdle[s] = -1;
  }
  for (int g = 0; g < kGuiIndexCount; ++g) sessionPress[g] = -1;
  for (int r = 0; r < kRetiredIdCount; ++r) retiredId[r] = -1;
  retiredNext = 0;
}

bool SessionTable::idInUseOrRetired(int32_t id) const noexcept {
  for (int s = 0; s < kSessionCount; ++s) {
    if (sessionId[s] == id) return true;
  }
  for (int r = 0; r < kRetiredIdCount; ++r) {
    if (retiredId[r] == id) return true;
  }
  return false;
}

int SessionTable::lookup(int32_t id) noexcept {
  for (int s = 0; s < kSessionCount; ++s) {
    // Counters stop at kIdleLimit, so they never overflow. Free slots (-1) are not aged.
    if (sessionIdle[s] != -1 && sessionIdle[s] < kIdleLimit) ++sessionIdle[s];
  }
  for (int s = 0; s < kSessionCount; ++s) {
    if (sessionId[s] == id) {
      sessionIdle[s] = 0;
      return sessionGui[s];
    }
  }
  return -1;
}

int32_t SessionTable::allocate() noexcept {
  int chosen = 0;
  for (int s = 0; s < kSessionCount; ++s) {
    if (sessionIdle[s] < 0) {
      chosen = s;
      break;
    }
    // The strict > keeps the lowest slot on ties. A free slot met later in the scan still wins
    // through the break above.
    if (sessionIdle[s] > sessionIdle[chosen]) chosen = s;
  }
  int32_t id = Platform::threadRandom();
  while (idInUseOrRetired(id)) ++id;
  if (sessionId[chosen] != -1) {
    retiredId[retiredNext] = sessionId[chosen];
    retiredNext = (retiredNext + 1) % kRetiredIdCount;
  }
  sessionId[chosen] = id;
  sessionIdle[chosen] = 0;
  // Slot s owns GuiIndex 2s + 3, and its press counters sit at 2s + 3 and 2s + 4. Slot 12 uses 27
  // and 28, which stay inside the 31 entries.
  sessionGui[chosen] = 2 * chosen + 3;
  sessionPress[2 * chosen + 3] = 0;
  sessionPress[2 * chosen + 4] = 0;
  return id;
}
