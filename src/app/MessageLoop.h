#pragma once

class DialogWindow;

// The main thread's message loop: while quitFlag is clear, takes the next
// message of window's queue (waiting while it is empty) and dispatches every
// message but the null message to trayWindowProc. quitFlag is tested before
// each wait, so a dispatch that sets it ends the loop when it returns, and a
// posted null message makes the loop look at the flag.
void runMessageLoop(DialogWindow& window);
