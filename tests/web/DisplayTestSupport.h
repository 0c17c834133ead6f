#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "audio/OldSamples.h"
#include "audio/SampleStorage.h"
#include "web/DisplayTables.h"

// A history whose ring holds capacity samples of a test signal, with its
// clients' captured ends set to end.
inline void fillHistory(OldSamples& history, int32_t capacity, const std::function<float(int32_t)>& sample,
                        int32_t end) {
  SampleStorage* fresh = SampleStorage::tryCreate(capacity);
  delete history.storage.exchange(fresh);
  history.capacity.store(capacity);
  for (int32_t i = 0; i < capacity; ++i) fresh->samples[i] = sample(i);
  for (auto& p : history.startPosition) p.store(end);
  history.writePosition.store(end);
  history.lastPollPosition = end;
}

// Words of column x as a record sends them (top and bottom of layers 1..3).
inline void columnBands(const DisplayTables& t, int x, int32_t (&top)[3], int32_t (&bottom)[3]) {
  for (int layer = 1; layer <= 3; ++layer) {
    top[layer - 1] = t.columnMin[layer][x];
    bottom[layer - 1] = t.columnMax[layer][x];
  }
}
