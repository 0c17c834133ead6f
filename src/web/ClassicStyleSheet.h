#pragma once

class ReplySink;
struct ClassicPageState;

// The style block of the classic settings page: banner, style element and
// four line feeds, every size from the column width (224 when it is 0 or less,
// stored back). Sets the box height 80 and gap 2 for the widget builders.
void writeClassicStyleSheet(ReplySink& out, ClassicPageState& state);
