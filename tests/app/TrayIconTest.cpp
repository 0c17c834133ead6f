/*
 * Tests the tray icon's drawing and its use by the tray thread. paint fills a 16x16 32-bit image,
 * and the 16-bit and 1-bit images the test reads. makeIcon picks one of these by screen depth and
 * points at it rather than copying it. The thread tests use the program-wide trayIcon and its
 * trayStopFlag, so each one sets the flag before starting the thread.
 */
#include "app/TrayIcon.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "app/ShellMessages.h"
#include "support/Eventually.h"

namespace {

// Packs the channels as 0x00RRGGBB; for example, rgb(32, 64, 128) is 0x204080.
constexpr uint32_t rgb(uint32_t r, uint32_t g, uint32_t b) { return (r << 16) | (g << 8) | b; }

// Colours expected for one look, and whether its edge pixels are set in the 1-bit image.
struct LookCase {
  TrayIcon::Look look;
  uint32_t main;
  uint32_t edge;
  bool edgeIn1Bit;
};

const LookCase kLooks[] = {
    {TrayIcon::Look::kStarting, rgb(144, 144, 255), rgb(88, 104, 191), false},
    {TrayIcon::Look::kRunning, rgb(255, 255, 255), rgb(143, 159, 191), true},
};

// The 1-bit image holds two bytes per 16-pixel row, with the leftmost pixel in the top bit; column
// 9 of row r is byte r*2+1, mask 0x40.
bool bitOf(const TrayIcon& icon, int r, int c) { return (icon.image1[r * 2 + c / 8] & (0x80 >> (c % 8))) != 0; }

}  // namespace

TEST(TrayIcon, BothLooksDrawTheGradientAndTheGlyph) {
  for (const LookCase& look : kLooks) {
    // Only the running look sets edgeIn1Bit, so the flag also serves as the case's name.
    SCOPED_TRACE(look.edgeIn1Bit ? "running" : "starting");
    TrayIcon icon;
    icon.paint(look.look);
    int mainCount = 0, edgeCount = 0;
    for (int r = 0; r < 16; ++r) {
      // The background gradient runs from rgb(32,64,128) in row 0 to rgb(47,79,248) in row 15.
      const uint32_t background = rgb(32 + r, 64 + r, 128 + 8 * r);
      for (int c = 0; c < 16; ++c) {
        const uint32_t p = icon.image32[r * 16 + c];
        const bool inGlyphBox = r >= 2 && r <= 13 && c >= 2 && c <= 13;
        if (p == look.main || p == look.edge) {
          EXPECT_TRUE(inGlyphBox) << r << "," << c;
          (p == look.main ? mainCount : edgeCount)++;
        } else {
          EXPECT_EQ(p, background) << r << "," << c;
        }
      }
    }
    // Both looks draw the same shape: 56 main and 10 edge pixels, all inside rows and columns 2 to
    // 13.
    EXPECT_EQ(mainCount, 56);
    EXPECT_EQ(edgeCount, 10);

    const TrayIconImage one = icon.makeIcon(0);
    EXPECT_EQ(one.bitsPerPixel, 1);
    EXPECT_EQ(one.pixels, icon.image1.data());
    for (int r = 0; r < 16; ++r) {
      for (int c = 0; c < 16; ++c) {
        const uint32_t p = icon.image32[r * 16 + c];
        // Main pixels are always set in the 1-bit image; edge pixels are set only for the running
        // look.
        const bool expected = p == look.main || (look.edgeIn1Bit && p == look.edge);
        EXPECT_EQ(bitOf(icon, r, c), expected) << r << "," << c;
      }
    }
  }
}

TEST(TrayIcon, ConversionsAndDepthChoice) {
  // 0x2210 is 4<<11 | 16<<5 | 16, which keeps the top 5, 6 and 5 bits of red, green and blue;
  // white gives all ones.
  EXPECT_EQ(TrayIcon::to16Bits(rgb(32, 64, 128)), 0x2210);
  EXPECT_EQ(TrayIcon::to16Bits(rgb(255, 255, 255)), 0xFFFF);
  // Blue alone, even at 255, does not set the bit, but red or green at 128 does.
  EXPECT_FALSE(TrayIcon::to1Bit(rgb(127, 127, 255)));
  EXPECT_TRUE(TrayIcon::to1Bit(rgb(128, 0, 0)));
  EXPECT_TRUE(TrayIcon::to1Bit(rgb(0, 128, 0)));

  TrayIcon icon;
  icon.paint(TrayIcon::Look::kRunning);
  const TrayIconImage i32 = icon.makeIcon(32);
  EXPECT_EQ(i32.bitsPerPixel, 32);
  EXPECT_EQ(i32.pixels, icon.image32.data());
  const TrayIconImage i16 = icon.makeIcon(16);
  EXPECT_EQ(i16.bitsPerPixel, 16);
  EXPECT_EQ(i16.pixels, icon.image16.data());
  EXPECT_EQ(icon.image16[0], 0x2210);
  EXPECT_EQ(icon.image16[2 * 16 + 2], 0xFFFF);
  // A depth that is neither 32 nor 16, such as 24, falls back to the 1-bit image, as depth 0 does.
  EXPECT_EQ(icon.makeIcon(24).bitsPerPixel, 1);
  for (uint8_t m : icon.mask) EXPECT_EQ(m, 0);
}

// With no window given, notify clears the stored screen depth and makes no shell call, but still
// fills notifyData.
TEST(TrayIcon, NotifyWithoutScreenDepthCallsNoShell) {
  TrayIcon icon;
  icon.paint(TrayIcon::Look::kStarting);
  icon.screenBitsPerPixel = 32;
  icon.notify(ShellMessages::kNotifyAdd, nullptr);
  EXPECT_EQ(icon.screenBitsPerPixel, 0);
  EXPECT_EQ(icon.shellCalls[ShellMessages::kNotifyAdd].load(), 0);
  EXPECT_STREQ(icon.notifyData.szTip, "TSYN 4.1.2");
  EXPECT_EQ(icon.notifyData.uID, 0u);
  EXPECT_EQ(icon.notifyData.uFlags, 7u);
  EXPECT_EQ(icon.notifyData.uCallbackMessage, 0x400u);
  EXPECT_EQ(icon.notifyData.hIcon, nullptr);
}

// With the stop flag already set, the thread returns 0 before it makes any modify call.
TEST(TrayIcon, ThreadReturnsAtOnceWhenAlreadyStopped) {
  trayIcon.trayStopFlag.store(true);
  const int before = trayIcon.shellCalls[ShellMessages::kNotifyModify].load();
  EXPECT_EQ(trayIconThread(nullptr), 0);
  EXPECT_EQ(trayIcon.shellCalls[ShellMessages::kNotifyModify].load(), before);
}

// Expects exactly one modify call, showing the running look's white at pixel (2,2), and an end
// soon after the flag is set.
TEST(TrayIcon, ThreadShowsTheRunningLookAndEndsSoonAfterTheFlag) {
  trayIcon.trayStopFlag.store(false);
  const int before = trayIcon.shellCalls[ShellMessages::kNotifyModify].load();
  auto done = std::async(std::launch::async, [] { return trayIconThread(nullptr); });
  EXPECT_TRUE(eventually([&] { return trayIcon.shellCalls[ShellMessages::kNotifyModify].load() != before; }));
  EXPECT_EQ(trayIcon.shellCalls[ShellMessages::kNotifyModify].load(), before + 1);
  EXPECT_EQ(trayIcon.image32[2 * 16 + 2], rgb(255, 255, 255));
  trayIcon.trayStopFlag.store(true);
  ASSERT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready);  // only ends a hang
  EXPECT_EQ(done.get(), 0);
  EXPECT_EQ(trayIcon.notifyData.hIcon, nullptr);  // the icon lived only for the shell call
}
