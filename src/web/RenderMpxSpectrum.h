#pragma once

#include <cstdint>

struct DisplayTables;
class PMpx;

// Draws the spectrum of the display's newest samples, as the GUI refresh of
// client g captured their end (the history's startPosition[g]), into the
// column tables: a Blackman-Nuttall window, a real FFT in place on
// waveSamples, the level of each bin (with the two below it) on a log scale of
// 4.5 decades per picture height, each point with its sub-pixel footprint.
// width 1 .. 1024, height 1 .. 1023, g 0 .. 30; delay in seconds (0.0 ends the
// window 256 samples before the captured end). Returns the columns filled:
// bins + 1 when fewer than the width, else the width.
//
// Draws nothing and returns 0 for a sample count that is not a power of two
// from 2 to 8192, a count with n + 256 above the history's capacity, a
// display without a history, and a missing spectrum block or FFT set-up.
// A frozen history copies nothing: the samples of the last copy are used.
int32_t renderMpxSpectrum(DisplayTables& tables, int g, float delay, int32_t width, int32_t height,
                          PMpx& display) noexcept;
