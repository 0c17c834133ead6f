/*
 * Looks up an id's name by binary search in a constant table, which a compile-time check proves to
 * be strictly ascending by id.
 */
#include "params/names/IdNames.h"

#include <algorithm>
#include <iterator>

namespace {

struct NamedId {
  int id;
  const char* name;
};

constexpr NamedId kIdNames[] = {
#include "params/names/IdNameTable.inc"
};

constexpr bool sortedById() {
  for (std::size_t i = 1; i < std::size(kIdNames); ++i)
    if (kIdNames[i - 1].id >= kIdNames[i].id) return false;
  return true;
}
static_assert(sortedById(), "the id-name table is searched by halving");

}  // namespace

const char* idName(int id) {
  const auto* end = std::end(kIdNames);
  // lower_bound gives the first entry whose id is not below the wanted one: with ids 5 and 9, a
  // search for 7 lands on 9, fails the equality test and yields "Unknown ID".
  const auto* it = std::lower_bound(std::begin(kIdNames), end, id,
                                    [](const NamedId& entry, int wanted) { return entry.id < wanted; });
  return it != end && it->id == id ? it->name : "Unknown ID";
}
