// The level file: saving, loading, the line format and its failures.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "app/pointer.h"
#include "game/brick.h"
#include "game/powerup.h"
#include "level/level.h"
#include "harness.h"

namespace {

class LevelTest : public ::testing::Test {
 protected:
  harness::Harness h;
  Game& g = h.g();
};

TEST_F(LevelTest, SaveRenumbersAndWritesCrLfLines) {
  g.bricks.clear();
  auto a = TBrick::create(g, 2, 100, 50, 255, 0, 0, 1.0f, 1, 0, 5, 1);
  auto b = TBrick::create(g, 3, 400, 260, 0, 0, 255, 0.5f, 2, 4, 9, 1);
  auto c = TBrick::create(g, 6, 10, 30, 1, 2, 3, 0.2f, 3, 0, 2, 1);
  auto held = TBrick::create(g, 1, 10, 30, 1, 2, 3, 1, 1, 0, 0, 1);
  g.bricks.remove(held);
  g.selectionlist.append(held);   // held only by the editor: not written
  ASSERT_TRUE(saveLevel(g, "out.lvl"));
  EXPECT_EQ(a->id, 1);
  EXPECT_EQ(b->id, 2);
  EXPECT_EQ(c->id, 3);
  EXPECT_EQ(h.readFile("out.lvl"),
            "2,100.000000,50.0000000,255,0,0,1.00000000,1,0,1,0\r\n"
            "3,400.000000,260.000000,0,0,255,0.500000000,2,4,2,0\r\n"
            "6,10.0000000,30.0000000,1,2,3,0.200000003,3,0,3,0\r\n");
  EXPECT_FALSE(h.exists("out.lvl.tmp"));
  // Loading it back gives the same bricks with the same ids.
  loadLevel(g, "out.lvl");
  ASSERT_EQ(g.bricks.count(), 3u);
  EXPECT_TRUE(g.selectionlist.isEmpty());
  EXPECT_EQ(formatBrickLine(*g.bricks.toVector()[1]), "3,400.000000,260.000000,0,0,255,0.500000000,2,4,2,0");
  EXPECT_EQ(g.poweruplist.count(), 1u);
}

TEST_F(LevelTest, ExampleLineAndConversions) {
  h.writeFile("a.lvl",
              "3,10.7,20.2,0,0,255,0.5,2,4,0,0\r\n"
              "  $A,-3.9,1e2,%101,7x,,1,1,0,-2,0\n"        // hex, binary, junk, empty, LF only
              "1,5,5,0,0,0,1,1,0,0,0,a,b,c,9\r\n"           // the 15th field wraps onto the 1st
              "2,1,1,0,0,0,1,1,0,0,0");                      // no line end: ignored
  g.nextBrickId = 70;
  loadLevel(g, "a.lvl");
  auto v = g.bricks.toVector();
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[0]->shapeId, 3);
  EXPECT_EQ(v[0]->width, 30);
  EXPECT_EQ(v[0]->x, 10);
  EXPECT_EQ(v[0]->y, 20);
  EXPECT_EQ(v[0]->blue, 255);
  EXPECT_FLOAT_EQ(v[0]->alpha, 0.5f);
  EXPECT_EQ(v[0]->hits, 2);
  EXPECT_EQ(v[0]->powerUpKind, 4);
  ASSERT_TRUE(v[0]->powerUp);
  EXPECT_EQ(v[0]->powerUp->kind->name, "Multiball +3");
  EXPECT_EQ(v[0]->powerUp->falling, 0);
  EXPECT_EQ(v[0]->id, 70);
  EXPECT_EQ(v[1]->shapeId, 10);
  EXPECT_EQ(v[1]->x, -3);
  EXPECT_EQ(v[1]->y, 100);
  EXPECT_EQ(v[1]->red, 5);
  EXPECT_EQ(v[1]->green, 7);
  EXPECT_EQ(v[1]->blue, 0);
  EXPECT_EQ(v[1]->id, 0);
  EXPECT_EQ(v[2]->shapeId, 19);
  EXPECT_EQ(g.nextBrickId, 73);
}

TEST_F(LevelTest, LoadingTwiceKeepsOneCopy) {
  h.writeFile("b.lvl", "2,100,50,255,0,0,1,1,3,1,0\r\n4,200,80,0,255,0,1,2,0,2,0\r\n");
  g.selectionlist.append(TBrick::create(g, 1, 1, 1, 0, 0, 0, 1, 1, 0, 0, 1));
  loadLevel(g, "b.lvl");
  loadLevel(g, "b.lvl");
  EXPECT_EQ(g.bricks.count(), 2u);
  EXPECT_EQ(g.poweruplist.count(), 1u);
  EXPECT_TRUE(g.selectionlist.isEmpty());
  h.writeFile("empty.lvl", "");
  loadLevel(g, "empty.lvl");
  EXPECT_TRUE(g.bricks.isEmpty());
  EXPECT_TRUE(g.poweruplist.isEmpty());
}

TEST_F(LevelTest, FatalErrors) {
  struct Case { const char* file; const char* contents; const char* message; } cases[] = {
      {"missing.lvl", nullptr, "could not open file openfile"},
      {"blank.lvl", "2,1,1,0,0,0,1,1,0,0,0\r\n\r\n", "muh"},
      {"neg.lvl", "-1,1,1,0,0,0,1,1,0,0,0\r\n", "muh"},
  };
  for (const auto& c : cases) {
    if (c.contents) h.writeFile(c.file, c.contents);
    try {
      loadLevel(g, c.file);
      ADD_FAILURE() << c.file << ": no fatal error";
    } catch (const FatalError& e) {
      EXPECT_EQ(e.message, c.message);
      EXPECT_EQ(e.status, 255);
      EXPECT_TRUE(h.hasLog(c.message));
    }
  }
}

// Nothing after the first line that stops the game is read into records, so
// a file of a million empty lines ends at its first line with "muh" instead
// of building a table for all of them.
TEST_F(LevelTest, RecordsEndAtTheFirstLineThatStopsTheGame) {
  h.writeFile("stop.lvl", "2,1,1,0,0,0,1,1,0,0,0\r\n\r\n3,1,1,0,0,0,1,1,0,0,0\r\n" + std::string(1000000, '\n'));
  std::vector<LevelRecord> records;
  ASSERT_TRUE(readLevelRecords(h.m(), "stop.lvl", records));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].line, 2);
  EXPECT_EQ(records[1].shapeId, 0);
  try {
    loadLevel(g, "stop.lvl");
    ADD_FAILURE() << "no fatal error";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.message, "muh");
  }
  EXPECT_EQ(g.bricks.count(), 1u);   // the lines before it were created
}

TEST_F(LevelTest, NumbersBeyondTheRangesAreHeldAtTheEnds) {
  h.writeFile("huge.lvl", "2,1e300,-1e12,99999999999,-99999999999,0,1e300,1,0,0,0\r\n"
                          "2,nan,0.9999999999,0,0,0,-1e300,1,0,0,0\r\n");
  loadLevel(g, "huge.lvl");
  auto v = g.bricks.toVector();
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0]->x, 2147483520.0f);
  EXPECT_EQ(v[0]->y, -2147483520.0f);
  EXPECT_EQ(v[0]->red, 2147483647);
  EXPECT_EQ(v[0]->green, -2147483647 - 1);
  EXPECT_TRUE(std::isinf(v[0]->alpha) && v[0]->alpha > 0);
  EXPECT_EQ(v[1]->x, 0);
  EXPECT_EQ(v[1]->y, 1);   // read as a 32-bit float first: 0.9999999999 is 1.0
  EXPECT_TRUE(std::isinf(v[1]->alpha) && v[1]->alpha < 0);
}

TEST_F(LevelTest, FailedSaveKeepsTheOldFileAndSaysSo) {
  g.bricks.clear();
  TBrick::create(g, 2, 100, 50, 255, 0, 0, 1.0f, 1, 0, 0, 1);
  const std::string old = "4,200.000000,80.0000000,0,255,0,1.00000000,2,0,1,0\r\n";
  h.writeFile("keep.lvl", old);
  // The temporary file cannot be created.
  std::filesystem::create_directories(h.dir() / "keep.lvl.tmp" / "x");
  EXPECT_FALSE(saveLevel(g, "keep.lvl"));
  EXPECT_EQ(h.readFile("keep.lvl"), old);
  EXPECT_TRUE(h.hasLog("could not save level to keep.lvl"));
  // The written file cannot replace the target.
  std::filesystem::create_directories(h.dir() / "dir.lvl" / "x");
  EXPECT_FALSE(saveLevel(g, "dir.lvl"));
  EXPECT_FALSE(h.exists("dir.lvl.tmp"));
  EXPECT_TRUE(h.hasLog("could not save level to dir.lvl"));
  // A good save replaces the old file.
  EXPECT_TRUE(saveLevel(g, "fresh.lvl"));
  h.writeFile("swap.lvl", old);
  EXPECT_TRUE(saveLevel(g, "swap.lvl"));
  EXPECT_EQ(h.readFile("swap.lvl"), h.readFile("fresh.lvl"));
}

TEST_F(LevelTest, ShippedLevelLoads) {
  h.writeFile("shipped.lvl", [] {
    std::ifstream f(std::string(SF_SOURCE_DIR) + "/assets/default.lvl", std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }());
  loadLevel(g, "shipped.lvl");
  const size_t n = g.bricks.count();
  EXPECT_GE(n, 80u);
  EXPECT_LE(n, 200u);
  int expectedId = 1;
  bool shapes[7] = {};
  for (const auto& b : g.bricks) {
    EXPECT_EQ(b->id, expectedId++);
    EXPECT_LE(b->y + b->halfHeight, 278);
    EXPECT_GE(b->x - b->halfWidth, 20);
    EXPECT_LE(b->x + b->halfWidth, 780);
    ASSERT_GE(b->shapeId, 1);
    ASSERT_LE(b->shapeId, 6);
    shapes[b->shapeId] = true;
  }
  for (int s = 1; s <= 6; ++s) EXPECT_TRUE(shapes[s]) << s;
  EXPECT_GE(g.poweruplist.count(), 8u);
  // Saving it again gives the same bytes.
  ASSERT_TRUE(saveLevel(g, "again.lvl"));
  EXPECT_EQ(h.readFile("again.lvl"), h.readFile("shipped.lvl"));
}

}  // namespace
