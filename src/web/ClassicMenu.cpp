/*
 * Emits the tree menu lines of the classic index page. writeClassicMenu writes one chain entry and
 * hands over to writeClassicMenuBelow. That function recurses back into writeClassicMenu for the
 * child lying on the path, so each path header's subtree appears directly under its own line, in
 * model order. Each writer looks up the session again and writes nothing for an unknown one.
 */
#include "web/ClassicMenu.h"

#include <cstdio>

#include "params/PSubLevel.h"
#include "params/ParameterModel.h"
#include "web/ClassicPageState.h"
#include "web/ReplySink.h"
#include "web/ScriptText.h"

namespace {

// Size of the escaped label; the buffer below holds it plus the terminator.
constexpr int kLabelLimit = 127;

int headerLevelOf(const Param& p) { return static_cast<const PSubLevel&>(p).level; }

}  // namespace

void writeClassicMenuEntry(ClassicContext& c, Param& h, int sessionId) {
  const int g = c.sessions.lookup(sessionId);
  if (g < 0) return;
  const bool selected = h.id == c.state.selectedPageId;
  ReplySink& out = c.out;
  out.sendText(selected ? "<div style=\"background-image: url(/image/web__subselection_headerselected.png); "
                          "width:100%; height:21px; left:4px; top:3px;\">"
                        : "<div style=\"background-image: url(/image/web__subselection_headernotselected.png); "
                          "width:100%; height:21px; left:4px; top:3px;\">");
  char number[32];
  out.sendText("<a href=\"../left/");
  std::snprintf(number, sizeof number, "%d", h.id);
  out.sendText(number);
  std::snprintf(number, sizeof number, "?%d", sessionId);
  out.sendText(number);
  // The right-frame link carries the header id, a comma and the frame's current inner width, then
  // the session id, so the frame width travels with the request.
  out.sendText("\" onClick=\"parent.right.location='../right/");
  std::snprintf(number, sizeof number, "%d", h.id);
  out.sendText(number);
  out.sendText(",'+parent.right.innerWidth+");
  std::snprintf(number, sizeof number, "'?%d'", sessionId);
  out.sendText(number);
  out.sendText("\"><font color=#");
  out.sendText(selected ? "000000>" : "FFFFFF>");
  // Three non-breaking spaces per header level; a level-0 header gets none.
  for (int l = 0; l < headerLevelOf(h); ++l) out.sendText("&nbsp;&nbsp;&nbsp;");
  char label[kLabelLimit + 1];
  const char* text = h.labelText(g, 0);
  escapeClassicText(text != nullptr ? text : "", label, kLabelLimit);
  out.sendText(label);
  out.sendText(
      "&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;"
      "&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;"
      "&nbsp;&nbsp;");
  out.sendText("</font></a>");
  out.sendText("</div>\n");
}

void writeClassicMenuBelow(ClassicContext& c, const ClassicMenuPath& path, int index, int g, int sessionId) {
  const Param* h = path.chain[index];
  if (path.expanded[index]) {
    int cursor = -1;
    int previous = h->id;
    while (Param* child = c.model.nextInGroup(h->id, previous, cursor)) {
      previous = child->id;
      if (!child->isActiveFor(g)) continue;
      // The child that continues the path is written together with its own subtree through
      // writeClassicMenu. The index > lowest test stops the descent at the innermost listed level.
      if (index > path.lowest && child == path.chain[index - 1]) {
        writeClassicMenu(c, path, index - 1, sessionId);
      } else {
        writeClassicMenuEntry(c, *child, sessionId);
      }
    }
  } else if (index > path.lowest) {
    // A collapsed level shows only its path child, so outer levels beyond the line budget still
    // lead down to the selection.
    writeClassicMenu(c, path, index - 1, sessionId);
  }
}

void writeClassicMenu(ClassicContext& c, const ClassicMenuPath& path, int index, int sessionId) {
  const int g = c.sessions.lookup(sessionId);
  if (g < 0) return;
  Param* h = path.chain[index];
  if (h == nullptr || !h->isActiveFor(g)) return;
  writeClassicMenuEntry(c, *h, sessionId);
  writeClassicMenuBelow(c, path, index, g, sessionId);
}
