#pragma once

class ReplySink;
struct ClassicPageState;

// The two script blocks of the classic settings page head: the widget builders
// (sized from the state's column width, gap and box height, as the style sheet
// left them) and the behaviour script, then the four includes, the last one
// "../objects.js?<sessionId>".
void writeClassicWidgetScript(ReplySink& out, const ClassicPageState& state, int widthProcent, int widthPixels,
                              int sessionId);
