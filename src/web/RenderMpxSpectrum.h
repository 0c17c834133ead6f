#pragma once

#include <cstdint>

struct DisplayTables;
class PMpx;

// Draws the spectrum of the MPX display's newest samples into the column
// tables. The window ends where client g's last refresh left the history
// (startPosition[g]), less the delay in seconds; a delay of 0.0 keeps a further
// 256 samples away from the writer. The samples are tapered at both ends with
// the spectrum block's ramp and transformed in place in waveSamples; each bin
// is drawn at the summed level of itself and the two bins below, on a log scale
// of 4.5 decades per picture height. width 1 .. 1024, height 1 .. 1023,
// g 0 .. 30. Returns the columns filled: bins + 1 when fewer than the width,
// else the width.
//
// Draws nothing and returns 0 when the sample count is not a power of two
// from 2 to 8192, when that count plus the 256-sample gap exceeds the
// history's capacity, and when the display has no history or the spectrum
// block or FFT set-up is missing. While the history is frozen nothing is
// copied, and the samples of the last copy are drawn again.
int32_t renderMpxSpectrum(DisplayTables& tables, int g, float delay, int32_t width, int32_t height,
                          PMpx& display) noexcept;
