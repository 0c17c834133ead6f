/*
 * Writes the left frame of the classic pages: an HTML shell around a tree menu. buildChain walks
 * from the selected page header up through parent headers to a level-0 header.
 * writeClassicIndexPage then decides, against a line budget, which chain levels are listed in
 * full, and the ClassicMenu writers emit the entries from the outermost header down. Parents and
 * children are found by scanning the model's parameter list, so the list order defines the tree.
 */
#include "web/ClassicIndexPage.h"

#include "params/PSubLevel.h"
#include "params/ParameterModel.h"
#include "web/ClassicMenu.h"
#include "web/ClassicPageState.h"
#include "web/ReplySink.h"

namespace {

// Menu lines allowed before outer levels stop being listed in full.
constexpr int kLineBudget = 32;

int levelOf(const Param& p) { return static_cast<const PSubLevel&>(p).level; }

int positionOf(const ParameterModel& model, const Param* p) {
  const auto& list = model.parameters();
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i] == p) return static_cast<int>(i);
  }
  return -1;
}

// The selected page and its parent headers, up to a level-0 header.
void buildChain(const ParameterModel& model, int selectedPageId, ClassicMenuPath& path) {
  Param* entry = model.getParam(selectedPageId);
  if (entry == nullptr || entry->typeCode != ParamType::kSubLevel) return;
  path.chain[path.length++] = entry;
  const auto& list = model.parameters();
  while (path.length < ClassicMenuPath::kMaxDepth && levelOf(*entry) != 0) {
    const int wanted = levelOf(*entry) - 1;
    Param* parent = nullptr;
    // The parent is the nearest preceding header exactly one level up. For example, a selected
    // page at level 2 gives the chain [selected, level-1 header, level-0 header]. When no such
    // header exists, the chain ends early.
    for (int i = positionOf(model, entry) - 1; i >= 0; --i) {
      Param* candidate = list[static_cast<std::size_t>(i)];
      if (candidate->typeCode == ParamType::kSubLevel && levelOf(*candidate) == wanted) {
        parent = candidate;
        break;
      }
    }
    if (parent == nullptr) return;
    path.chain[path.length++] = parent;
    entry = parent;
  }
}

int countSubPages(const ParameterModel& model, const Param* h) {
  if (h == nullptr) return 0;
  int n = 0;
  int cursor = -1;
  int previous = h->id;
  while (Param* child = model.nextInGroup(h->id, previous, cursor)) {
    previous = child->id;
    if (child->isActiveFor(-1)) ++n;
  }
  return n;
}

}  // namespace

void writeClassicIndexPage(ClassicContext& c, int sessionId) {
  ReplySink& out = c.out;
  out.sendText("<html>\n");
  out.sendText("<head>\n");
  out.sendText("<title>Korvel Tessaryn Rarerud web interface - index</title>\n");
  out.sendText("<style type=\"text/css\">\n");
  out.sendText("a { text-decoration:none; }\n");
  out.sendText("</style>\n");
  out.sendText("</head>\n");
  out.sendText("<body style=\"font-size:10pt; white-space:nowrap; color:#FFFFFF; background-color:#102030; \">\n");

  ClassicMenuPath path;
  buildChain(c.model, c.state.selectedPageId, path);
  const int n = path.length;
  if (n > 0) {
    int cursor = -1;
    // lowest becomes 1 when the selected page has no sub-pages, so the listing starts at its
    // parent's children instead.
    path.lowest = c.model.nextInGroup(path.chain[0]->id, path.chain[0]->id, cursor) == nullptr ? 1 : 0;
    const int p = path.lowest;
    // Example: with a chain of 3 and a selected page with 5 sub-pages, lines = 3 + 1 + 5 = 9. A
    // parent with 10 sub-pages adds 9, because the one on the path is already counted, giving 18;
    // a grandparent with 20 adds 19, giving 37.
    int lines = (n - p) + 1 + countSubPages(c.model, p < n ? path.chain[p] : nullptr);
    if (p < n) path.expanded[p] = true;
    for (int i = p + 1; i < n; ++i) {
      const int more = countSubPages(c.model, path.chain[i]) - 1;
      lines += more > 0 ? more : 0;
      // lines only grows, so once it passes 32 no outer level is expanded. In the example above,
      // the parent (18) is expanded and the grandparent (37) stays collapsed.
      if (lines <= kLineBudget) path.expanded[i] = true;
    }
  }

  const Param* top = n > 0 ? path.chain[n - 1] : nullptr;
  // The tree is drawn only when the chain reaches the root page. With no selection, or a page
  // outside the root's tree, only the root line is written.
  if (c.state.selectedPageId == 0 || top == nullptr || top->id != ClassicPageState::kRootPageId) {
    if (Param* root = c.model.getParam(ClassicPageState::kRootPageId)) writeClassicMenuEntry(c, *root, sessionId);
  } else if (const int g = c.sessions.lookup(sessionId); g >= 0 && top->isActiveFor(g)) {
    writeClassicMenuEntry(c, *path.chain[n - 1], sessionId);
    writeClassicMenuBelow(c, path, n - 1, g, sessionId);
  }
  out.sendText("<font size=1><br/></font>\n");
  out.sendText("</body>\n");
  out.sendText("</html>\n");
}
