#include "app/EntryRoutine.h"
#include "platform/SignalThread.h"

namespace {
// The process's first code: the preinit functions of the program run before
// the shared libraries' initialisers and every static constructor, any of
// which may start a thread that would otherwise keep the signals unblocked.
void blockShutdownSignalsAtLoad(int, char**, char**) { Platform::blockShutdownSignals(); }
}  // namespace

__attribute__((section(".preinit_array"), used)) static void (*const kBlockAtLoad)(int, char**, char**) =
    blockShutdownSignalsAtLoad;

int main() {
  // Once more, should the program be started without its preinit functions.
  Platform::blockShutdownSignals();
  return entryRoutine();
}
