#pragma once

struct DisplayTables;
class PWave;

// Renders waveform display wave for the view of GuiIndex g (0 .. 30) at width
// (1 .. 2048) × height (1 .. 2047) into the column tables and sets
// displayScroll and displayFirstColumn for the record: the window chosen by
// PWave::alignTrigger, and, unless force or a live (triggered) picture asks
// for all of it, only the samples that came since the client's last picture
// plus three columns' worth before them.
//
// A window the history cannot supply yet (its enlargement is then asked
// for), a view whose slot guiIndexOffset + g lies beyond 30, and a slot lock
// not obtained in 500 ms give a blank picture: columns 0 .. width + 3 empty,
// displayScroll and displayFirstColumn 0. delay: seconds, 0.0 when serving.
void renderWaveDisplay(DisplayTables& tables, int g, float delay, int width, int height, PWave& wave,
                       bool force) noexcept;
