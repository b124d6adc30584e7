// Whether a level may be shared: what the server refuses, and why.
#include <gtest/gtest.h>

#include <string>

#include "core/protocol.h"
#include "level/level_check.h"
#include "level/level_file.h"

namespace {

// A single breakable brick that the other cases build on. In the field order formatBrickLine
// writes, it is shape 3 at (400, 100), red 255, alpha 1, one hit, no power-up kind and id 1.
const std::string kGood = "3,400.000000,100.000000,255,0,0,1.00000000,1,0,1,0\r\n";

// `n` breakable bricks in rows across the top of the field, as the editor
// writes them.
std::string bricks(std::size_t n) {
  std::vector<BrickDef> defs;
  for (std::size_t i = 0; i < n; ++i) {
    BrickDef d;
    d.shapeId = 1;
    // There are 78 bricks to a row, 10 pixels apart, so x runs from 10 to 780.
    d.x = static_cast<float>(10 + (i % 78) * 10);
    // Rows start at y 30 and wrap after 25 rows, so brick 1950 lands on brick 0's spot at (10,
    // 30), and larger counts stack bricks on places already used.
    d.y = static_cast<float>(30 + (i / 78) % 25 * 10);
    // Reds cycle through 0 to 255, so the colour field takes one to three digits and the lines
    // differ in length.
    d.red = static_cast<int>(i % 256);
    d.alpha = 0.75f;
    // Ids count from 1, not 0.
    d.id = static_cast<int>(i) + 1;
    defs.push_back(d);
  }
  return formatLevel(defs);
}

TEST(LevelCheck, TakesWhatAGameCanCompleteAndSaysWhyNot) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string problem;  // "" = taken; else the start of the reason
  };
  // Each row gives a label, the file's bytes and the expected start of the reason. The three
  // unbreakable cases differ from kGood only in hits 0, y 500 or shape 7.
  const Case cases[] = {
      {"one breakable brick", kGood, ""},
      {"an unbreakable brick beside a breakable one", kGood + "2,100,100,0,0,0,1,0,0,2,0\r\n", ""},
      {"the editor's biggest level", bricks(protocol::maxLevelBricks), ""},
      {"a blank line and no line end after the last line", "\r\n" + kGood + "garbage without end", ""},
      {"too many bricks", bricks(protocol::maxLevelBricks + 1), "the level has 4001 bricks, more than the 4000"},
      {"too large", kGood + std::string(protocol::maxLevelFileBytes, ' '), "the file has " + std::to_string(kGood.size() + protocol::maxLevelFileBytes) + " bytes, more than"},
      {"no bricks", "", "the level has no bricks"},
      {"only blank lines", "  \r\n\t\r\n", "the level has no bricks"},
      {"a fatal line", kGood + "0,100,100,0,0,0,1,1,0,2,0\r\n",
       "line 2: shape id 0 is below 1 (the game does not load the level)"},
      {"x is nan", "3,nan,100,255,0,0,1,1,0,1,0\r\n", "line 1: x is not a number"},
      {"y is inf", kGood + "3,400,-inf,255,0,0,1,1,0,1,0\r\n", "line 2: y is not a number"},
      {"alpha is nan", "3,400,100,255,0,0,nan,1,0,1,0\r\n", "line 1, column 19: the field goes on after its number"},
      {"garbage after hits", "3,400,100,255,0,0,1,1x,0,1,0\r\n",
       "line 1, column 22: the field goes on after its number"},
      {"left of the field", kGood + "1,-1,100,0,0,0,1,1,0,2,0\r\n",
       "line 2: the brick at (-1, 100) lies off the 800 x 600 field"},
      {"below the field", kGood + "1,400,601,0,0,0,1,1,0,2,0\r\n", "line 2: the brick at (400, 601) lies off"},
      {"far beyond the field", "1,1e999,100,0,0,0,1,1,0,1,0\r\n", "line 1: the brick at (2.14748e+09, 100) lies off"},
      {"nothing breakable: no hits", "3,400,100,255,0,0,1,0,0,1,0\r\n", "no ball can break any brick"},
      {"nothing breakable: too low", "3,400,500,255,0,0,1,1,0,1,0\r\n", "no ball can break any brick"},
      {"nothing breakable: no image", "7,400,100,255,0,0,1,1,0,1,0\r\n", "no ball can break any brick"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<LevelRecord> records;
    const std::string problem = publishProblem(c.bytes, &records);
    // A level that is taken must give an empty reason and must also have filled records with at
    // least one parsed line.
    if (c.problem.empty()) {
      EXPECT_EQ(problem, "");
      EXPECT_FALSE(records.empty());
    } else {
      // Only the start of the reason is compared, so any wording after it is free. The whole
      // reason is printed when they differ.
      EXPECT_EQ(problem.substr(0, c.problem.size()), c.problem) << problem;
    }
  }
}

TEST(LevelCheck, ABigLevelFitsTheFileLimit) {
  // Bricks as the editor writes them, with wide colours and ids.
  std::string level = bricks(2000);
  // 2000 bricks with reds of up to three digits and ids of up to four digits still stay under the
  // byte limit, so only the checks on the content decide.
  EXPECT_LT(level.size(), protocol::maxLevelFileBytes);
  EXPECT_EQ(publishProblem(level), "");
}

}  // namespace
