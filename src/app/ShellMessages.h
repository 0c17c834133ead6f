#pragma once

#include <cstdint>

// Message, notification, command and control numbers of the hidden dialog that
// is the tray icon's window. Our own constants; they keep the numbers the tray
// protocol has always used.
namespace ShellMessages {

inline constexpr uint32_t kNull = 0x0000;          // wakes the message loop; never dispatched
inline constexpr uint32_t kClose = 0x0010;         // the dialog's close box
inline constexpr uint32_t kCommand = 0x0111;       // first parameter: command or control id
inline constexpr uint32_t kTrayNotify = 0x0400;    // second parameter: the mouse message
inline constexpr uint32_t kLeftButtonDown = 0x0201;
inline constexpr uint32_t kRightButtonDown = 0x0204;

// Tray menu commands.
inline constexpr int kOpenWebInterface = 30977;
inline constexpr int kExit = 30978;
inline constexpr int kConfigureWebInterface = 30979;
inline constexpr int kAbout = 30980;
inline constexpr int kViewLogFiles = 30981;

// Dialog buttons and fields.
inline constexpr int kOk = 1;
inline constexpr int kCancel = 2;
inline constexpr int kPortField = 1001;
inline constexpr int kWhiteListField = 1002;

// Shell notification messages and the record's flags (message, icon, tip).
inline constexpr int kNotifyAdd = 0;
inline constexpr int kNotifyModify = 1;
inline constexpr int kNotifyDelete = 2;
inline constexpr uint32_t kNotifyFlags = 7;

}  // namespace ShellMessages
