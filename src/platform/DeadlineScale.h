#pragma once

namespace Platform {

// How many times longer the program's own deadlines for slow work are in this
// build: the audio library's answer limit and the overdue shutdown. 1 in every
// build but the sanitizer ones, where CMake sets TESSARYN_DEADLINE_SCALE: the
// tools make all code several times slower and some of the audio library's
// work far slower (it rescans the loaded modules at each of the hundreds of
// plugin loads and unloads of a device scan), so a deadline sized for the
// plain build would give up on work that is merely slow there.
#ifdef TESSARYN_DEADLINE_SCALE
inline constexpr int kDeadlineScale = TESSARYN_DEADLINE_SCALE;
#else
inline constexpr int kDeadlineScale = 1;
#endif

}  // namespace Platform
