/*
 * Draws a 16 × 16 icon into image32, converts it on demand to 16-bit or 1-bit pictures, and fills
 * the shell notification record; the shell call only counts messages by index. notify measures the
 * screen, which reads depth 0, so it returns before making an icon. trayIconThread paints the
 * running look, makes an icon at the stored depth, sends one modify, then polls the stop flag. The
 * record's icon points at a local TrayIconImage only during the shell call and is cleared after
 * it.
 */
#include "app/TrayIcon.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "app/DialogWindow.h"
#include "app/ShellMessages.h"

// The one object shared by the window procedure and the tray thread.
TrayIcon trayIcon;

namespace {

// The product mark over rows and columns 2..13: 'M' main colour (56 pixels),
// 'E' edge colour (10 pixels), '.' background.
constexpr const char* kGlyph[12] = {
    "MMMMMMMMMMMM",  //
    "MMMMMMMMMMMM",  //
    ".EE.MMM.EE..",  //
    "...EMMME....",  //
    "...EMMME....",  //
    "...EMMME....",  //
    "....MMM.....",  //
    "....MMM.....",  //
    "....MMM.....",  //
    "....MMM.....",  //
    "....MMM.....",  //
    "...MMMMM....",  //
};
// The 12 × 12 glyph starts at row and column 2, leaving a 2-pixel border in the 16 × 16 picture.
constexpr int kGlyphOrigin = 2;

constexpr uint32_t rgb(uint32_t r, uint32_t g, uint32_t b) { return (r << 16) | (g << 8) | b; }

}  // namespace

void TrayIcon::paint(Look look) noexcept {
  const uint32_t main = look == Look::kStarting ? rgb(144, 144, 255) : rgb(255, 255, 255);
  const uint32_t edge = look == Look::kStarting ? rgb(88, 104, 191) : rgb(143, 159, 191);
  for (int r = 0; r < kSize; ++r) {
    // Example: row 0 is (32, 64, 128), row 15 is (47, 79, 248).
    const uint32_t background = rgb(32 + r, 64 + r, 128 + 8 * r);
    for (int c = 0; c < kSize; ++c) image32[r * kSize + c] = background;
  }
  for (int r = 0; r < 12; ++r) {
    for (int c = 0; c < 12; ++c) {
      const char k = kGlyph[r][c];
      if (k == '.') continue;
      image32[(r + kGlyphOrigin) * kSize + c + kGlyphOrigin] = k == 'M' ? main : edge;
    }
  }
}

void TrayIcon::measureScreen() noexcept { screenBitsPerPixel = 0; }

uint16_t TrayIcon::to16Bits(uint32_t pixel) noexcept {
  const uint32_t r = (pixel >> 16) & 0xFF;
  const uint32_t g = (pixel >> 8) & 0xFF;
  const uint32_t b = pixel & 0xFF;
  // Keeps the top 5, 6 and 5 bits. Example: (32, 64, 128) → 0x2000 | 0x200 | 0x10 = 0x2210; white
  // → 0xFFFF.
  return static_cast<uint16_t>(((r & 0xF8) << 8) | ((g & 0xFC) << 3) | (b >> 3));
}

// Set when red or green has its top bit; white glyph pixels light, the blue-heavy background stays
// dark.
bool TrayIcon::to1Bit(uint32_t pixel) noexcept { return (pixel & 0x808000) != 0; }

TrayIconImage TrayIcon::makeIcon(int bitsPerPixel) noexcept {
  if (bitsPerPixel == 32) return {32, image32.data(), mask.data()};
  if (bitsPerPixel == 16) {
    for (int i = 0; i < kSize * kSize; ++i) image16[i] = to16Bits(image32[i]);
    return {16, image16.data(), mask.data()};
  }
  // Cleared first because the loop only ORs bits in. Example: row 3, column 9 → byte 7, mask 0x40.
  image1.fill(0);
  for (int r = 0; r < kSize; ++r) {
    for (int c = 0; c < kSize; ++c) {
      if (to1Bit(image32[r * kSize + c])) image1[r * 2 + c / 8] |= static_cast<uint8_t>(0x80 >> (c % 8));
    }
  }
  return {1, image1.data(), mask.data()};
}

void TrayIcon::callShell(int message) noexcept {
  // Out-of-range messages are ignored.
  if (message >= 0 && message < static_cast<int>(shellCalls.size())) shellCalls[message].fetch_add(1);
}

void TrayIcon::notify(int message, DialogWindow* window) noexcept {
  image1.fill(0);
  notifyData = NotifyIconData{};
  notifyData.hWnd = window;
  notifyData.uID = 0;
  notifyData.uFlags = ShellMessages::kNotifyFlags;
  notifyData.uCallbackMessage = ShellMessages::kTrayNotify;
  std::snprintf(notifyData.szTip, sizeof notifyData.szTip, "%s", kTip);
  measureScreen();
  if (screenBitsPerPixel <= 0) return;
  const TrayIconImage icon = makeIcon(screenBitsPerPixel);
  // The icon is a local, so the pointer is cleared once the call returns.
  notifyData.hIcon = &icon;
  callShell(message);
  notifyData.hIcon = nullptr;
}

int trayIconThread(DialogWindow* window) {
  if (trayIcon.trayStopFlag.load()) return 0;
  trayIcon.paint(TrayIcon::Look::kRunning);
  // Depth 0 from the headless measure takes makeIcon's 1-bit branch.
  const TrayIconImage icon = trayIcon.makeIcon(trayIcon.screenBitsPerPixel);
  trayIcon.notifyData.hIcon = &icon;
  trayIcon.notifyData.hWnd = window;
  trayIcon.notifyData.uID = 0;
  trayIcon.callShell(ShellMessages::kNotifyModify);
  trayIcon.notifyData.hIcon = nullptr;
  for (;;) {
    // The flag is noticed up to about 100 ms after it is set.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (trayIcon.trayStopFlag.load()) return 0;
  }
}
