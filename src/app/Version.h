#pragma once

// The program's version and build identity; log texts, the tray tip and a
// parameter show them.
inline constexpr const char* kTessarynVersion = "4.1.2";
inline constexpr const char* kTessarynBuild = "0e66c97f";
