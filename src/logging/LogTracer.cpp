/*
 * Holds trace-level entries in a ring and forwards every other entry; a warning-to-critical entry
 * is then followed by the held traces between begin and end markers.
 */
#include "logging/LogTracer.h"

namespace TessaLogger {

LogTracer::LogTracer(int minimumLevel) : LogSink(minimumLevel), traceRing(new LogEntry[kRingSize]) {
  for (int i = 0; i < kRingSize; ++i) traceRing[i] = LogEntry::make();
}

void LogTracer::writeEntry(const LogEntry& entry) {
  if (entry.level == kTrace) {
    traceRing[writeIndex] = entry;
    writeIndex = (writeIndex + 1) % kRingSize;
    if (count < kRingSize) ++count;
    return;
  }
  dispatch(entry);
  if (entry.level >= kWarning && entry.level <= kCritical && count != 0) {
    dispatch(LogEntry::make(kTraceBegin, ""));
    // The oldest held entry lies count slots behind writeIndex; e.g. writeIndex 3 and count 5
    // start at slot (3 - 5) % 512 + 512 = 510.
    for (int i = 0; i < count; ++i) dispatch(traceRing[((writeIndex - count + i) % kRingSize + kRingSize) % kRingSize]);
    count = 0;
    dispatch(LogEntry::make(kTraceEnd, ""));
  }
}

}  // namespace TessaLogger
