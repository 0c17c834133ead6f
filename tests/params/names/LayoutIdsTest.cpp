// Every id the browser application's layout file names is an id of this
// system: it has a name, and all but the two the application leaves unshown
// are ids of the parameter tree.
#include <gtest/gtest.h>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <cstring>
#include <set>
#include <string>

#include "params/ParamTestSupport.h"
#include "params/names/IdNames.h"

namespace {

namespace pt = boost::property_tree;

const char* const kIdKeys[] = {"top", "page", "section", "menu", "widget", "onWidget", "listGroup"};

void collectIds(const pt::ptree& node, std::set<int>& ids) {
  for (const auto& [key, child] : node) {
    for (const char* idKey : kIdKeys) {
      if (key == idKey && child.empty()) {
        const int id = child.get_value<int>();
        if (!(key == "section" && id == -1)) ids.insert(id);
      }
    }
    collectIds(child, ids);
  }
}

}  // namespace

TEST(LayoutIds, EveryLayoutIdIsNamedAndAllButTwoAreTreeIds) {
  pt::ptree layout;
  pt::read_json(std::string(TESSARYN_TEST_DATA_DIR) + "/../../src/web/assets/modern/layout.json", layout);
  std::set<int> ids;
  collectIds(layout, ids);
  EXPECT_GT(ids.size(), 400u);
  for (int id : {11030, 11797, 10188, 11792, 11796, 13570, 11160, 6998, 4752, 6679}) EXPECT_EQ(ids.count(id), 1u) << id;

  TreeHarness tree;
  std::set<int> outsideTheTree;
  for (const int id : ids) {
    EXPECT_STRNE(idName(id), "Unknown ID") << id;
    if (tree.model->getParam(id) == nullptr) outsideTheTree.insert(id);
  }
  EXPECT_EQ(outsideTheTree, (std::set<int>{10327, 12262}));
}
