#pragma once

#include <array>
#include <atomic>
#include <cstdint>

class DialogWindow;

// The made icon: the picture of the chosen depth and the transparency mask.
// Valid while the TrayIcon that made it is unchanged.
struct TrayIconImage {
  int bitsPerPixel = 0;          // 32, 16 or 1
  const void* pixels = nullptr;  // image32, image16 or image1
  const uint8_t* mask = nullptr;
};

// The shell's notification record.
struct NotifyIconData {
  DialogWindow* hWnd = nullptr;
  uint32_t uID = 0;
  uint32_t uFlags = 0;
  uint32_t uCallbackMessage = 0;
  const TrayIconImage* hIcon = nullptr;  // set only for the duration of one shell call
  char szTip[128] = {};
};

// The program's tray icon: a 16 × 16 picture drawn by the program itself in a
// starting and a running look. This build has no desktop shell: the screen's
// depth measures 0, so "add" and "delete" stop before making an icon, and the
// tray thread's "modify" goes to a shell that does nothing.
class TrayIcon {
 public:
  enum class Look { kStarting, kRunning };

  static constexpr int kSize = 16;
  static constexpr const char* kTip = "TSYN 4.1.2";

  // Draws the background gradient and the glyph of look into image32.
  void paint(Look look) noexcept;
  // The screen's colour depth into screenBitsPerPixel (always 0 here: no screen).
  void measureScreen() noexcept;
  // The icon for a screen of bitsPerPixel: 32 → image32, 16 → image16 converted
  // from image32, anything else → image1 converted from image32.
  TrayIconImage makeIcon(int bitsPerPixel) noexcept;
  // One shell message (add, delete): fills notifyData for window, measures the
  // screen and, when it has a depth, makes the icon and calls the shell.
  void notify(int message, DialogWindow* window) noexcept;
  // The shell call; the record's icon is set for its duration.
  void callShell(int message) noexcept;

  static uint16_t to16Bits(uint32_t pixel) noexcept;
  static bool to1Bit(uint32_t pixel) noexcept;

  std::array<uint32_t, kSize * kSize> image32{};  // 0x00RRGGBB, rows top to bottom
  std::array<uint8_t, kSize * 2> mask{};          // all 0: every pixel opaque
  std::array<uint16_t, kSize * kSize> image16{};  // 5-6-5, red in the high bits
  std::array<uint8_t, kSize * 2> image1{};        // 1 bit per pixel, leftmost pixel in the MSB
  NotifyIconData notifyData;
  int screenBitsPerPixel = 0;
  // Set by the worker to end the tray thread; polled every 100 ms.
  std::atomic<bool> trayStopFlag{false};
  // Shell calls made, by message (add, modify, delete); the headless shell only counts.
  std::array<std::atomic<int>, 3> shellCalls{};
};

// The program's one tray icon.
extern TrayIcon trayIcon;

// The tray icon thread (window: the dialog that owns the icon): shows the running look once, then polls trayStopFlag
// every 100 ms. Returns at once when the flag is already set.
int trayIconThread(DialogWindow* window);
