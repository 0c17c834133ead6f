#pragma once

namespace Platform {

// Shows url in the desktop's browser: when DISPLAY or WAYLAND_DISPLAY is set,
// runs `xdg-open url` (found through PATH, no shell, url its only argument) and
// waits for it to exit; its result is not examined. Returns false without a
// desktop (nothing is run) so the caller can show the address another way.
bool openInBrowser(const char* url) noexcept;

}  // namespace Platform
