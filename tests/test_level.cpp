// The level file: saving, loading, the line format and its failures.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "game/brick.h"
#include "game/powerup.h"
#include "harness.h"
#include "level/level.h"
#include "level/level_edits.h"
#include "level/level_file.h"
#include "level/editor_state.h"
#include "ui/widgets.h"

namespace {

class LevelTest : public ::testing::Test {
 protected:
  harness::Harness h;
  Game& g = h.g();
};

TEST_F(LevelTest, SaveRenumbersAndWritesCrLfLines) {
  g.bricks.clear();
  auto a = TBrick::create(g, {.shapeId = 2, .x = 100, .y = 50, .green = 0, .blue = 0, .id = 5});
  auto b = TBrick::create(g, {.shapeId = 3, .x = 400, .y = 260, .red = 0, .green = 0, .alpha = 0.5f, .hits = 2, .powerUpKind = 4, .id = 9});
  auto c = TBrick::create(g, {.shapeId = 6, .x = 10, .y = 30, .red = 1, .green = 2, .blue = 3, .alpha = 0.2f, .hits = 3, .id = 2});
  ASSERT_TRUE(saveLevel(g, "out.lvl"));
  EXPECT_EQ(a->id, 1);
  EXPECT_EQ(b->id, 2);
  EXPECT_EQ(c->id, 3);
  const std::string saved =
      "2,100.000000,50.0000000,255,0,0,1.00000000,1,0,1,0\r\n"
      "3,400.000000,260.000000,0,0,255,0.500000000,2,4,2,0\r\n"
      "6,10.0000000,30.0000000,1,2,3,0.200000003,3,0,3,0\r\n";
  EXPECT_EQ(h.readFile("out.lvl"), saved);
  EXPECT_FALSE(h.exists("out.lvl.tmp"));
  // Loading it back gives the same bricks with the same ids.
  loadLevel(g, "out.lvl");
  ASSERT_EQ(g.bricks.count(), 3u);
  EXPECT_TRUE(g.editor->selectionlist.isEmpty());
  EXPECT_EQ(formatBrickLine(*g.bricks.toVector()[1]), "3,400.000000,260.000000,0,0,255,0.500000000,2,4,2,0");
  EXPECT_EQ(g.poweruplist.count(), 1u);
}

// The editor's selection holds bricks of the level: they are saved too, after
// the others (the order they are drawn in), and stay selected.
TEST_F(LevelTest, SaveKeepsTheSelectedBricks) {
  g.bricks.clear();
  auto a = TBrick::create(g, {.shapeId = 2, .x = 100, .y = 50, .id = 7});
  auto held = TBrick::create(g, {.shapeId = 1, .x = 10, .y = 30, .red = 1, .green = 2, .blue = 3, .powerUpKind = 2});
  g.bricks.remove(held);
  held->selected = 1;
  g.editor->selectionlist.append(held);
  ASSERT_TRUE(saveLevel(g, "out.lvl"));
  EXPECT_EQ(h.readFile("out.lvl"),
            "2,100.000000,50.0000000,255,255,255,1.00000000,1,0,1,0\r\n"
            "1,10.0000000,30.0000000,1,2,3,1.00000000,1,2,2,0\r\n");
  EXPECT_EQ(a->id, 1);
  EXPECT_EQ(held->id, 2);
  EXPECT_EQ(g.editor->selectionlist.first(), held);
  EXPECT_EQ(g.bricks.count(), 1u);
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
  g.editor->selectionlist.append(TBrick::create(g, {.shapeId = 1, .x = 1, .y = 1, .red = 0, .green = 0, .blue = 0}));
  loadLevel(g, "b.lvl");
  loadLevel(g, "b.lvl");
  EXPECT_EQ(g.bricks.count(), 2u);
  EXPECT_EQ(g.poweruplist.count(), 1u);
  EXPECT_TRUE(g.editor->selectionlist.isEmpty());
  h.writeFile("empty.lvl", "");
  loadLevel(g, "empty.lvl");
  EXPECT_TRUE(g.bricks.isEmpty());
  EXPECT_TRUE(g.poweruplist.isEmpty());
}

// A level that cannot be loaded ends nothing: the level stays as it was,
// and the notification window names the file and the line in the level
// tool's words. A blank line, such as many text editors leave at the end,
// is no brick.
TEST_F(LevelTest, ALevelThatCannotBeLoadedChangesNothingAndSaysWhy) {
  h.writeFile("good.lvl", "2,100,50,255,0,0,1,1,3,1,0\r\n4,200,80,0,255,0,1,2,0,2,0\r\n");
  ASSERT_TRUE(loadLevel(g, "good.lvl"));
  std::filesystem::create_directory(h.dir() / "folder.lvl");
  struct Case {
    const char* file;
    const char* contents;
    const char* says;
  } cases[] = {
      {"missing.lvl", nullptr, "missing.lvl\nline 0: could not open file"},
      {"folder.lvl", nullptr, "folder.lvl\nline 0: could not open file"},
      {"zero.lvl", "2,1,1,0,0,0,1,1,0,0,0\r\n\r\n0,1,1,0,0,0,1,1,0,0,0\r\n", "zero.lvl\nline 3: shape id 0 is below 1"},
      {"neg.lvl", "-1,1,1,0,0,0,1,1,0,0,0\r\n", "neg.lvl\nline 1: shape id -1 is below 1"},
  };
  for (const auto& c : cases) {
    if (c.contents) h.writeFile(c.file, c.contents);
    g.notificationWindow->visible = 0;
    EXPECT_FALSE(loadLevel(g, c.file)) << c.file;
    EXPECT_EQ(g.bricks.count(), 2u) << c.file;
    EXPECT_EQ(g.poweruplist.count(), 1u) << c.file;
    EXPECT_TRUE(g.notificationWindow->visible) << c.file;
    EXPECT_EQ(g.notificationWindow->text, c.says);
  }
  // The editor's L likewise: the level and its history stay.
  const uint64_t revision = g.editor->revision;
  reloadLevel(g, "zero.lvl");
  EXPECT_EQ(g.editor->revision, revision);
  EXPECT_EQ(g.bricks.count(), 2u);
  h.writeFile("blank.lvl", "2,1,1,0,0,0,1,1,0,0,0\r\n\r\n \t\r\n3,5,5,0,0,0,1,1,0,0,0\r\n\n");
  g.notificationWindow->visible = 0;
  ASSERT_TRUE(loadLevel(g, "blank.lvl"));
  EXPECT_EQ(g.bricks.count(), 2u);
  EXPECT_EQ(g.bricks.last()->shapeId, 3);
  EXPECT_FALSE(g.notificationWindow->visible);
}

// Nothing after the first line that keeps the level from loading is read
// into records, so a file of a million lines after it costs no table.
TEST_F(LevelTest, RecordsEndAtTheFirstLineThatCannotBeLoaded) {
  h.writeFile("stop.lvl", "2,1,1,0,0,0,1,1,0,0,0\r\n\r\n0\r\n3,1,1,0,0,0,1,1,0,0,0\r\n" +
                              std::string(1000000, '\n'));
  std::vector<LevelRecord> records;
  ASSERT_TRUE(readLevelRecords(h.m(), "stop.lvl", records));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].line, 3);
  EXPECT_EQ(records[1].shapeId, 0);
  EXPECT_EQ(levelProblem(records), "line 3: shape id 0 is below 1");
}

// Text after a field's number is ignored, as it always was, and its column
// is kept for the level tool's warning; blanks and the line's CR are not
// such text, nor is a position that is no number at all (warned about
// on its own).
TEST(LevelFile, TextAfterANumberIsReadAsBeforeAndItsColumnKept) {
  struct Case {
    const char* line;
    int shapeId;
    float x, y;
    std::vector<int> columns;
  } cases[] = {
      {"4,400*000000,480.000\x10,255,0,0,1,1,0,1,0\r", 4, 400, 480, {6, 21}},
      {"2,1e3x,5 ,0,0,0,1,1,0,1,0 \r", 2, 1000, 5, {6}},
      {"$1Fg,1,1,0,0,0,1.5.5,1,0,1,0", 31, 1, 1, {4, 19}},
      {"2,abc,1,0,0,0,1,1,0,1,0\r", 2, 0, 1, {}},
      {"3, 7,8,255,0,0,1,1,0,1,0\r", 3, 7, 8, {}},
  };
  for (const Case& c : cases) {
    const std::vector<LevelRecord> r = parseLevel(std::string(c.line) + "\n");
    ASSERT_EQ(r.size(), 1u) << c.line;
    EXPECT_EQ(r[0].shapeId, c.shapeId) << c.line;
    EXPECT_EQ(r[0].x, c.x) << c.line;
    EXPECT_EQ(r[0].y, c.y) << c.line;
    EXPECT_EQ(r[0].junkColumns, c.columns) << c.line;
  }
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
  EXPECT_EQ(v[0]->alpha, FLT_MAX);   // held finite: it must survive a save
  EXPECT_EQ(v[1]->x, 0);
  EXPECT_EQ(v[1]->y, 1);   // read as a 32-bit float first: 0.9999999999 is 1.0
  EXPECT_EQ(v[1]->alpha, -FLT_MAX);
}

// A damaged or hand-edited file's alpha beyond the float range used to be
// held at infinity, saved as "inf" and read back as 0: an invisible brick
// that still had to be broken. Whatever the reader makes of a line, the
// writer writes it so that it reads back as the same brick.
TEST(LevelFile, EveryValueTheWriterWritesReadsBackTheSame) {
  const char* const lines[] = {
      "1,,,,,,4e38",                     // the damaged alpha
      "1,0,0,0,0,0,-4e38",
      "2,1e300,-1e300,99999999999,-99999999999,$FFFFFFFF,1e309,2147483647,-2147483648,2147483647,0",
      "3,2147483647,-2147483647,0,0,0,3.40282347e+38,1,13,1,0",
      "4,16777217,-0.5,1,2,3,1.40129846e-45,0,0,-5,0",
      "5,799.999,0.99999999,255,255,255,-0,1,1,1,0",
      "6,1e-300,42,7,7,7,0.100000001,-1,99,123456789,0",
  };
  for (const char* text : lines) {
    SCOPED_TRACE(text);
    const std::vector<LevelRecord> first = parseLevel(std::string(text) + "\r\n");
    ASSERT_EQ(first.size(), 1u);
    const LevelRecord& r = first[0];
    EXPECT_TRUE(std::isfinite(r.alpha) && std::isfinite(r.x) && std::isfinite(r.y));
    const std::string written = formatLevelLine(r);
    const std::vector<LevelRecord> back = parseLevel(written + "\r\n");
    ASSERT_EQ(back.size(), 1u);
    const LevelRecord& b = back[0];
    EXPECT_EQ(b.shapeId, r.shapeId);
    EXPECT_EQ(b.x, r.x);
    EXPECT_EQ(b.y, r.y);
    EXPECT_EQ(b.red, r.red);
    EXPECT_EQ(b.green, r.green);
    EXPECT_EQ(b.blue, r.blue);
    EXPECT_EQ(std::memcmp(&b.alpha, &r.alpha, sizeof r.alpha), 0) << r.alpha << " read back as " << b.alpha;
    EXPECT_EQ(b.hits, r.hits);
    EXPECT_EQ(b.powerUpKind, r.powerUpKind);
    EXPECT_EQ(b.id, r.id);
    EXPECT_EQ(formatLevelLine(b), written);
  }
  EXPECT_EQ(parseLevel("1,,,,,,4e38\r\n")[0].alpha, FLT_MAX);
  // What the writer is handed directly is written the same way.
  BrickDef odd{.x = INFINITY, .y = NAN, .alpha = -INFINITY};
  const LevelRecord back = parseLevel(formatLevelLine(odd) + "\r\n")[0];
  EXPECT_EQ(back.x, 2147483520.0f);
  EXPECT_EQ(back.y, 0);
  EXPECT_EQ(back.alpha, -FLT_MAX);
}

// The same through the game: a brick with the damaged alpha stays visible
// after the editor's S and L.
TEST_F(LevelTest, DamagedAlphaSurvivesSaveAndLoad) {
  h.writeFile("damaged.lvl", "1,100,100,255,255,255,4e38,1,0,1,0\r\n");
  loadLevel(g, "damaged.lvl");
  ASSERT_TRUE(saveLevel(g, "damaged.lvl"));
  const std::string saved = h.readFile("damaged.lvl");
  loadLevel(g, "damaged.lvl");
  ASSERT_EQ(g.bricks.count(), 1u);
  EXPECT_EQ(g.bricks.first()->alpha, FLT_MAX);
  ASSERT_TRUE(saveLevel(g, "again.lvl"));
  EXPECT_EQ(h.readFile("again.lvl"), saved);
}

TEST_F(LevelTest, FailedSaveKeepsTheOldFileAndSaysSo) {
  g.bricks.clear();
  TBrick::create(g, {.shapeId = 2, .x = 100, .y = 50, .green = 0, .blue = 0});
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
  // A file marked read-only is left alone (even by a process that could
  // replace it).
  h.writeFile("ro.lvl", old);
  std::filesystem::permissions(h.dir() / "ro.lvl", std::filesystem::perms::owner_read |
                                                      std::filesystem::perms::group_read |
                                                      std::filesystem::perms::others_read);
  EXPECT_FALSE(saveLevel(g, "ro.lvl"));
  EXPECT_EQ(h.readFile("ro.lvl"), old);
  EXPECT_FALSE(h.exists("ro.lvl.tmp"));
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
