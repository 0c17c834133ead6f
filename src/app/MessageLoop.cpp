/*
 * Runs the main thread: messages posted to the dialog's queue go to the tray window procedure
 * until quitFlag is set.
 */
#include "app/MessageLoop.h"

#include "app/DialogWindow.h"
#include "app/ShellMessages.h"
#include "app/ShellState.h"
#include "app/TrayWindowProc.h"

void runMessageLoop(DialogWindow& window) {
  while (!quitFlag.load()) {
    const Platform::WindowMessage message = window.queue.take();
    if (message.id == ShellMessages::kNull) continue;
    trayWindowProc(&window, message.id, message.first, message.second);
  }
}
