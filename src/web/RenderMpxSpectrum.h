#pragma once

#include <cstdint>

struct DisplayTables;
class PMpx;

// Draws the level spectrum of the MPX display's latest samples into the column
// tables of web client g's picture.
//
// Window: n samples, n from the display's span (a power of two, 2 to 8192),
// ending `delay` seconds before where client g's last refresh left off in the
// history; with no delay it stays 256 samples clear of the writer, so the copy
// trails the audio thread's writes. While the history is frozen the copy is
// skipped and the previous window is drawn again.
//
// Drawing: both ends are tapered with the spectrum helper's ramp, the window is
// transformed in place in waveSamples, and each bin is plotted at the summed
// magnitude of itself and its two lower neighbours, 4.5 decades over the
// picture height. Expects width <= 1024, height < 1024 and g < 31.
//
// Returns the number of columns filled (the bins up to the display's top
// frequency plus one, at most width), or 0, drawing nothing, when the window
// does not fit the history or the display has no history, spectrum helper or
// FFT.
int32_t renderMpxSpectrum(DisplayTables& tables, int g, float delay, int32_t width, int32_t height,
                          PMpx& display) noexcept;
