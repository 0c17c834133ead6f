#pragma once

#include <cstdint>

struct DisplayTables;

// Draws samples[firstSample .. windowLength - 1] of a window (full scale
// ±32768, index 0 the oldest) as a trace of width columns (1 .. 2048) and
// height rows (1 .. 2047) into the column tables, each point with its 2 × 2
// sub-pixel footprint and steep steps filled with intermediate points. Resets
// columns 0 .. width + 3 first and sets displayScroll and displayFirstColumn:
// the client shifts its picture left by displayScroll and takes the columns
// from displayFirstColumn on. samples[firstSample - 1] starts the line (sample
// 0 when firstSample is 0) and must be valid unless the window is empty.
void rasterizeWave(DisplayTables& tables, int width, int height, int windowLength, int firstSample,
                   const float* samples) noexcept;

// The row of a sample value on a canvas of height rows: the middle 5/7 of the
// height spans ±32768; NaN, infinite and far-off values land on height / 2.
float waveRow(float sample, int height) noexcept;
