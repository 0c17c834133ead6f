/*
 * Writes the classic right frame: the entries of the selected page, laid out in column blocks and
 * collapsible separators. Two passes run over the parameter list, from just after the page header
 * up to the next header at the same or an outer level. The pre-pass sums column counts and pixel
 * figures to size the columns, and the second pass writes the HTML. The shared ClassicPageState
 * flags track open blocks, which the close helpers test and clear. The stop flag is checked
 * throughout, and a stop leaves the page unfinished.
 */
#include "web/ClassicSettingsOverview.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "params/PBr.h"
#include "params/PHr.h"
#include "params/PSubLevel.h"
#include "params/ParameterModel.h"
#include "web/ClassicPageState.h"
#include "web/ClassicStyleSheet.h"
#include "web/ClassicWidgetPage.h"
#include "web/ClassicWidgetScript.h"
#include "web/ReplySink.h"
#include "web/ScriptText.h"

namespace {

constexpr int kMaxColumnWidth = 400;
constexpr int kDefaultColumnWidth = 224;

bool isWidgetCode(int code) {
  return (code >= 1 && code <= 13) || (code >= 16 && code <= 19) || (code >= 21 && code <= 28) ||
         (code >= 30 && code <= 32) || code == 45 || code == 48 || code == 49 || code == 51 || code == 53 ||
         code == 54;
}

int positionOf(const ParameterModel& model, const Param* p) {
  const auto& list = model.parameters();
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i] == p) return static_cast<int>(i);
  }
  return -1;
}

// b defaults to 0 so one-value formats can use this helper; snprintf ignores the surplus argument
// and truncates output past 255 characters.
void sendFormat(ReplySink& out, const char* format, int a, int b = 0) {
  char line[256];
  std::snprintf(line, sizeof line, format, a, b);
  out.sendText(line);
}

// The entry an alias stands for (itself otherwise); null for an alias whose id
// names no parameter.
Param* resolveEntry(const ParameterModel& model, Param* entry) {
  return entry->typeCode == ParamType::kAlias ? model.getParam(entry->id) : entry;
}

void writeSeparator(ClassicContext& c, PHr& hr, int guiIndex, int sessionId, bool& noColumn) {
  ReplySink& out = c.out;
  // A separator that comes before any BR first opens a one-column block, so it still sits inside a
  // column.
  if (noColumn) {
    sendFormat(out, "<div class=\"column-%d-cols\">", 1);
    c.state.columnOpen = true;
    noColumn = false;
  }
  const char* title = hr.labelText(guiIndex, 0);
  char heading[128] = {};
  if (title != nullptr) {
    std::strncpy(heading, title, sizeof heading - 1);
    const std::size_t n = std::strlen(heading);
    // Up to 127 title bytes are kept and a single trailing '|' is dropped. The escape buffer
    // allows five output bytes per input byte.
    if (n > 0 && heading[n - 1] == '|') heading[n - 1] = '\0';
  }
  char escaped[128 * 5 + 1];
  escapeClassicText(heading, escaped, 128 * 5);
  // The previous separator is closed before this one opens. The open container written below is
  // left open for closeSeparatorContainer to end.
  closeSeparatorContainer(c);
  c.state.separatorOpen = true;
  // The closed copy holds the separator's own widget box. The open copy shows a heading whose
  // click calls clck_openclose with the separator id.
  sendFormat(out, "<div id=\"hr-closed-%d\" class=\"hr-container-closed\">", hr.id);
  out.sendText("<div class=\"hr-top\"></div>");
  writeClassicWidgetPage(c, hr, hr, sessionId);
  out.sendText("</div>\n");
  sendFormat(out, "<div id=\"hr-open-%d\" class=\"hr-container-open-%d-cols\">", hr.id, hr.columns);
  out.sendText("<div class=\"hr-top\">");
  sendFormat(out, "<div class=\"hr-heading\" onclick=\"clck_openclose(%d);\">&nbsp;", hr.id);
  out.sendText("<B>");
  out.sendText(escaped);
  out.sendText("</B>");
  out.sendText("</div></div>\n");
  out.sendText("<div class=\"filter-subcontainer\"></div>\n");
}

}  // namespace

bool resolveClassicSession(ClassicContext& c, int& sessionId, int& guiIndex) {
  // -1 is refused before any allocation and 0 takes a new slot. A negative allocation result or a
  // failed lookup refuses the request.
  if (sessionId == -1) return false;
  if (sessionId == 0) sessionId = c.sessions.allocate();
  if (sessionId < 0) return false;
  guiIndex = c.sessions.lookup(sessionId);
  return guiIndex >= 0;
}

void closeSeparatorContainer(ClassicContext& c) {
  // Testing and clearing the flag means the closing tags are sent once per open container.
  if (!c.state.separatorOpen) return;
  c.state.separatorOpen = false;
  c.out.sendText("</div>\n");
  c.out.sendText("<div class=\"hr-empty-space-below\"></div>\n");
}

void closeColumn(ClassicContext& c) {
  if (!c.state.columnOpen) return;
  c.state.columnOpen = false;
  c.out.sendText("</div>\n");
  c.out.sendText("<div class=\"column-horizontal-separator\">&nbsp;</div>\n");
}

void writeClassicSettingsOverview(ClassicContext& c, int frameWidth, int sessionId, int guiIndex) {
  if (c.stopRequested()) return;
  ReplySink& out = c.out;
  ClassicPageState& state = c.state;
  // The flags are server-wide and a stopped request can leave them set, so every page starts with
  // none open.
  state.columnOpen = state.separatorOpen = state.filterOpen = false;

  const auto& list = c.model.parameters();
  Param* header = c.model.getParam(state.selectedPageId);
  // A page is a page header; any other id shows no entries.
  if (header != nullptr && header->typeCode != ParamType::kSubLevel) header = nullptr;
  // With no page header, start and end are both 0 and both passes write no entries; the frame
  // still gets its head and body.
  const int start = header != nullptr ? positionOf(c.model, header) + 1 : 0;
  const int pageLevel = header != nullptr ? static_cast<PSubLevel*>(header)->level : 0;
  const int end = header != nullptr ? static_cast<int>(list.size()) : 0;

  state.filterOpen = true;
  out.sendText("<div class=\"filter-container\">");
  out.sendText("<div class=\"filter-content\">");

  // Pre-pass: the page's column count and pixel figure.
  int doneColumns = 0, donePixels = 0, columns = 0, pixels = 0;
  bool counting = true;
  for (int i = start; i < end; ++i) {
    if (c.stopRequested()) return;
    Param* entry = list[static_cast<std::size_t>(i)];
    if (entry->typeCode == ParamType::kSubLevel) {
      if (static_cast<PSubLevel*>(entry)->level <= pageLevel) break;
      // The first nested header ends counting; the loop continues only to find where the page
      // ends.
      counting = false;
    }
    if (!entry->isActiveFor(guiIndex)) continue;
    Param* p = resolveEntry(c.model, entry);
    if (p == nullptr || !p->isActiveFor(guiIndex)) continue;
    if (!counting) continue;
    if (p->typeCode == ParamType::kBr) {
      doneColumns += columns;
      donePixels += pixels;
      columns = pixels = 0;
    } else if (p->typeCode == ParamType::kHr) {
      auto* hr = static_cast<PHr*>(p);
      columns = std::max(columns, hr->columns);
      // Example: separators of 2 and 3 columns in one block leave columns = 3, and pixels takes
      // the larger of the separator's pixel width and that count. A following BR banks both into
      // the done totals.
      pixels = std::max(hr->pixelWidth, columns);
    }
  }
  const int totalColumns = doneColumns + columns;
  const int totalPixels = donePixels + pixels;
  if (frameWidth > 0) {
    // Example: frameWidth 1000, 3 columns and 10 pixels give (1000 - 27 - 10) / 3 = 321 pixels per
    // column. With no columns the divisor is 1, and anything over 400 is cut to 400. The style
    // sheet replaces a result of zero or less with its default.
    state.columnWidth = (frameWidth - 9 * totalColumns - totalPixels) / std::max(totalColumns, 1);
    if (state.columnWidth > kMaxColumnWidth) state.columnWidth = kMaxColumnWidth;
  } else {
    state.columnWidth = kDefaultColumnWidth;
  }

  out.sendText("<HTML>\n");
  out.sendText("<HEAD>\n");
  out.sendText("<TITLE>Korvel Tessaryn Rarerud settings overview</TITLE>\n");
  // The style sheet settles columnWidth in the shared state before the script is written with that
  // same state.
  writeClassicStyleSheet(out, state);
  writeClassicWidgetScript(out, state, totalColumns, totalPixels, sessionId);
  out.sendText("</HEAD>\n");
  out.sendText(
      "<BODY bgcolor=#102030 ontouchmove=\"if (block_slide) {event.preventDefault(); return false;}\" "
      "onmouseup=\"mouse_up_old();\" onresize=\"slider_place_all();\" oncontextmenu=\"return false;\">\n");
  out.sendText(
      "<img border=1 src=\"/image/web__s.gif\" width=776 height=1><BR> <!-- demand minimum width 7x54*2 + 20 "
      "-->\n");
  out.sendText("\n");
  out.sendText("<!-- -------------------------------------------------------- -->\n");
  out.sendText("<!--                                                          -->\n");
  out.sendText("<!--                    Generated code                        -->\n");
  out.sendText("<!--                                                          -->\n");
  out.sendText("<!-- -------------------------------------------------------- -->\n");
  if (c.stopRequested()) return;

  bool noColumn = true;
  bool hiddenRest = false;
  for (int i = start; i < end; ++i) {
    if (c.stopRequested()) return;
    Param* entry = list[static_cast<std::size_t>(i)];
    if (entry->typeCode == ParamType::kSubLevel) {
      if (static_cast<PSubLevel*>(entry)->level <= pageLevel) break;
      // Entries after a nested header belong to its sub-page and are skipped for the rest of this
      // page.
      hiddenRest = true;
    }
    if (!entry->isActiveFor(guiIndex)) continue;
    Param* p = resolveEntry(c.model, entry);
    if (p == nullptr || hiddenRest) continue;
    if (p->typeCode == ParamType::kBr) {
      if (!noColumn) {
        closeSeparatorContainer(c);
        // A BR ends any open separator and column, then starts a block with its own column count.
        closeColumn(c);
      }
      sendFormat(out, "<div class=\"column-%d-cols\">", static_cast<PBr*>(p)->columns);
      state.columnOpen = true;
      noColumn = false;
    } else if (p->typeCode == ParamType::kHr) {
      writeSeparator(c, *static_cast<PHr*>(p), guiIndex, sessionId, noColumn);
    } else if (isWidgetCode(p->typeCode)) {
      // The widget gets both the resolved parameter and the entry as listed; the two differ for an
      // alias.
      writeClassicWidgetPage(c, *p, *entry, sessionId);
    }
    if (c.stopRequested()) return;
  }
  // Blocks still open at the end are closed innermost first: separator, then column, then the
  // filter container.
  closeSeparatorContainer(c);
  closeColumn(c);
  if (state.filterOpen) {
    state.filterOpen = false;
    out.sendText("</div></div>\n");
  }
  out.sendText("</BODY>\n");
  out.sendText("</HTML>\n");
}
