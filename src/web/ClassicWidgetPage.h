#pragma once

class Param;
struct ClassicContext;

// One widget of the classic settings page as an inline script element:
// document.write of BoxIn(...) + the widget call + BoxOut(). entry is the tree
// entry that shows p (p itself, or an alias whose non-negative size
// percentages win). Every text goes through the classic escape; a masked text
// is never written. Nothing for an unknown session or a skipped action.
void writeClassicWidgetPage(ClassicContext& c, Param& p, Param& entry, int sessionId);
