#pragma once

#include <cstdint>
#include <span>

class DialogWindow;

// One position of the tray menu; a separator has no text and command 0.
struct TrayMenuItem {
  const char* text;
  int command;
  const char* pagePattern;  // the page the command opens ("%d": the web port), or null
};

// The tray menu in menu order: seven positions, separators at 4 and 6, "Exit" last.
std::span<const TrayMenuItem> trayMenu() noexcept;

// The procedure of the hidden dialog, which is also the tray icon's window. Runs
// on the main thread only; returns 0 (not handled) for every message.
intptr_t trayWindowProc(DialogWindow* window, uint32_t message, uintptr_t first, intptr_t second);

// Formats pattern with the parameters object's web port and shows the page in
// the desktop's browser, or logs its address without a desktop.
void openPage(const char* pattern);

// OK of the "Web interface" dialog: port and white list from the fields into
// the parameters, then the settings into the running system, a new web server
// and the settings file. Only hides the dialog once the program is quitting.
void confirmWebDialog(DialogWindow& window);
