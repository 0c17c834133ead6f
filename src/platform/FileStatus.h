#pragma once

// True when path names an existing directory (stat + S_ISDIR).
namespace Platform {
bool isDirectory(const char* path) noexcept;
}
