#include "app/EntryRoutine.h"
#include "platform/SignalThread.h"

int main() {
  // Before any thread exists, so that every thread inherits the blocked set and
  // only the signal thread takes the shutdown signals.
  Platform::blockShutdownSignals();
  return entryRoutine();
}
