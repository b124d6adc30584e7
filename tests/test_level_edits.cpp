// The edits the editor makes to the level: each keeps the level's rules and
// counts one revision (what an undo history will record).
#include <string>
#include <vector>

#include "game/brick.h"
#include "game/powerup.h"
#include "harness.h"
#include "level/editor_state.h"
#include "level/level.h"
#include "level/level_edits.h"

namespace {

class LevelEditTest : public ::testing::Test {
 protected:
  void SetUp() override { harness::emptyPlayField(g); }
  std::vector<int> ids(const TList<TBrick>& list) {
    std::vector<int> v;
    for (const auto& b : list) v.push_back(b->id);
    return v;
  }
  harness::Harness h;
  Game& g = h.g();
  EditorState& e = *g.editor;
};

TEST_F(LevelEditTest, BricksAndCapsulesMoveTogetherAndChangeAsOne) {
  const uint64_t start = e.revision;
  auto b = createBrick(g, {.shapeId = 4, .x = 100, .y = 100, .powerUpKind = 4});
  auto other = createBrick(g, {.shapeId = 2, .x = 300, .y = 200});
  ASSERT_TRUE(b->powerUp);
  std::shared_ptr<TPowerUp> capsule = b->powerUp;
  EXPECT_TRUE(g.poweruplist.contains(capsule.get()));

  moveBrick(g, *b, 150, 120);
  EXPECT_EQ(capsule->x, 150);
  EXPECT_EQ(capsule->y, 120);

  EXPECT_EQ(takeCapsule(g, *b), capsule);
  EXPECT_FALSE(b->powerUp);
  EXPECT_EQ(b->powerUpKind, 0);
  EXPECT_TRUE(g.poweruplist.contains(capsule.get()));   // free, still in the level
  moveCapsule(g, *capsule, 10, 10);
  putCapsule(g, *other, capsule);
  EXPECT_EQ(other->powerUpKind, 4);
  EXPECT_EQ(capsule->x, 300);
  EXPECT_EQ(capsule->y, 200);

  deleteCapsule(g, *capsule);
  EXPECT_FALSE(other->powerUp);
  EXPECT_EQ(other->powerUpKind, 0);
  EXPECT_TRUE(g.poweruplist.isEmpty());

  // A changed brick takes its new shape's size and a capsule of its new kind.
  changeBrick(g, *b, {.shapeId = 2, .x = 50, .y = 60, .red = 1, .green = 2, .blue = 3, .alpha = 0.5f,
                      .hits = 3, .powerUpKind = 10, .id = 7});
  EXPECT_EQ(formatBrickLine(*b), "2,50.0000000,60.0000000,1,2,3,0.500000000,3,10,7,0");
  EXPECT_EQ(b->width, 20);
  ASSERT_TRUE(b->powerUp);
  EXPECT_EQ(b->powerUp->kindId, 10);
  EXPECT_EQ(b->powerUp->x, 50);
  changeBrick(g, *b, {.shapeId = 2, .x = 50, .y = 60, .powerUpKind = 0});
  EXPECT_TRUE(g.poweruplist.isEmpty());
  EXPECT_EQ(e.revision - start, 9u);   // one per call
}

TEST_F(LevelEditTest, SelectionKeepsEveryBrickInExactlyOneList) {
  auto a = createBrick(g, {.id = 1});
  auto b = createBrick(g, {.powerUpKind = 3, .id = 2});
  auto c = createBrick(g, {.id = 3});
  for (const auto& x : {a, b, c}) selectBrick(g, x);
  EXPECT_TRUE(g.bricks.isEmpty());
  EXPECT_EQ(ids(e.selectionlist), (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(b->selected, 1);
  EXPECT_EQ(b->powerUp->highlighted, 1);
  // Deselecting all puts them back at the front in their former order.
  createBrick(g, {.id = 4});
  deselectAll(g);
  EXPECT_TRUE(e.selectionlist.isEmpty());
  EXPECT_EQ(ids(g.bricks), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(b->selected, 0);
  EXPECT_EQ(b->powerUp->highlighted, 0);
  // With a selection, a deletion takes the brick out of it; ids are renumbered.
  selectBrick(g, c);
  deleteBrick(g, *c);
  EXPECT_TRUE(e.selectionlist.isEmpty());
  EXPECT_EQ(ids(g.bricks), (std::vector<int>{1, 2, 3}));
}

TEST_F(LevelEditTest, ReverseAndReloadAreChangesSavingIsNot) {
  createBrick(g, {.id = 1});
  createBrick(g, {.id = 2});
  uint64_t r = e.revision;
  reverseBricks(g);
  EXPECT_EQ(ids(g.bricks), (std::vector<int>{2, 1}));
  EXPECT_EQ(e.revision, r + 1);
  ASSERT_TRUE(saveLevel(g, "edited.lvl"));
  EXPECT_EQ(e.revision, r + 1);
  reloadLevel(g, "default.lvl");
  EXPECT_EQ(g.bricks.count(), 3u);
  EXPECT_EQ(e.revision, r + 2);
}

}  // namespace
