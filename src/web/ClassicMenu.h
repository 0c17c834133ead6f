#pragma once

class Param;
struct ClassicContext;

// The tree menu of the classic index page.

// The path from the selected page up to its top-level header and the levels
// that list all their sub-pages.
struct ClassicMenuPath {
  static constexpr int kMaxDepth = 64;
  Param* chain[kMaxDepth] = {};  // 0: the selected page, each next its parent header
  bool expanded[kMaxDepth] = {};
  int length = 0;
  int lowest = 0;  // the innermost level whose sub-pages are listed
};

// One menu line for header h: selected look when it is the selected page,
// links to "../left/" and "../right/" with the session id, the escaped label
// indented by its level. Nothing for an unknown session.
void writeClassicMenuEntry(ClassicContext& c, Param& h, int sessionId);

// Below chain entry index, for client g: all its active sub-pages when its
// level is expanded (the one on the path expanded in its place), else only the
// path continues, down to the lowest listed level.
void writeClassicMenuBelow(ClassicContext& c, const ClassicMenuPath& path, int index, int g, int sessionId);

// The chain entry at index and, as the expanded flags say, the entries below.
void writeClassicMenu(ClassicContext& c, const ClassicMenuPath& path, int index, int sessionId);
