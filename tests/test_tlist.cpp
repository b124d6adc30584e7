// The object list: walks that survive the removal of the element they stand
// on, and elements appended during a walk.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/tlist.h"

namespace {

struct Item {
  int n;
};

std::shared_ptr<Item> item(int n) { return std::make_shared<Item>(Item{n}); }

// A walk that removes what it visits (as a breaking brick or a lost ball
// does) still reaches every other element in order.
TEST(TList, WalkSurvivesRemovalOfTheVisitedElement) {
  TList<Item> list;
  for (int n = 1; n <= 4; ++n) list.append(item(n));
  std::vector<int> seen;
  for (const auto& p : list) {
    std::shared_ptr<Item> keep = p;
    seen.push_back(keep->n);
    if (keep->n % 2 == 1) list.remove(keep);
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(list.count(), 2u);
}

// The tail removes itself and appends new elements in the same visit (a
// capsule caught by the paddle that spawns balls, a ball that falls out as
// another is added): the walk goes on to the new elements, also when the
// new tail does the same again.
TEST(TList, ElementsAppendedAfterTheVisitedTailRemovedItselfAreVisited) {
  TList<Item> list;
  list.append(item(1));
  list.append(item(2));
  std::vector<int> seen;
  for (const auto& p : list) {
    std::shared_ptr<Item> keep = p;
    seen.push_back(keep->n);
    if (keep->n == 2 || keep->n == 3) {
      list.remove(keep);
      list.append(item(keep->n + 1));
    }
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4}));
  std::vector<int> left;
  for (const auto& p : list) left.push_back(p->n);
  EXPECT_EQ(left, (std::vector<int>{1, 4}));
}

}  // namespace
