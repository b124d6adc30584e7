// Level sets and level identity: the campaign compiled into the game, the
// player's folders under levels/, and the name a level's results go by.
#include <gtest/gtest.h>

#include <set>

#include "app/game_flow.h"
#include "harness.h"
#include "level/level_sets.h"

using harness::Harness;

namespace {

const char* const kTwoBricks =
    "4,300.000000,100.000000,255,0,0,1.00000000,1,0,1,0\r\n"
    "4,500.000000,100.000000,0,255,0,1.00000000,1,0,2,0\r\n";

TEST(LevelIdentity, IsTheStartOfTheSha256OfTheBytes) {
  struct Case {
    std::string bytes, id;
  } cases[] = {
      {"", "e3b0c44298fc"},
      {"abc", "ba7816bf8f01"},
      // One byte more is another level.
      {kTwoBricks, levelIdentity(kTwoBricks)},
  };
  for (const Case& c : cases) EXPECT_EQ(levelIdentity(c.bytes), c.id) << c.bytes;
  EXPECT_NE(levelIdentity(std::string(kTwoBricks) + "\r\n"), levelIdentity(kTwoBricks));
  EXPECT_EQ(levelIdentity(kTwoBricks).size(), 12u);
}

// Time Attack on default.lvl keeps the name the online table knows; any
// other level goes by its identity.
TEST(LevelIdentity, NamesTheGamesLevelForItsHighscores) {
  Harness h;
  Game& g = h.g();
  h.shipTheGamesLevel();
  startGame(g);
  EXPECT_EQ(g.levelName, "000001");
  // Changed (the editor saves into it), default.lvl is another level: its
  // results must not go into the shipped level's table.
  h.writeFile("default.lvl", kTwoBricks);
  startGame(g);
  EXPECT_EQ(g.levelName, levelIdentity(kTwoBricks));
  h.writeFile("levels/mine/a.lvl", kTwoBricks);
  startGame(g, "levels/mine/a.lvl");
  EXPECT_EQ(h.state(), "countdown");
  EXPECT_EQ(g.levelName, levelIdentity(kTwoBricks));
  EXPECT_EQ(g.bricks.count(), 2u);
}

TEST(LevelSets, PlayerFoldersInNameOrderWithTitlesAndUnreadableLevelsListed) {
  Harness h;
  h.writeFile("levels/b_set/02_second.lvl", kTwoBricks);
  h.writeFile("levels/b_set/01_first.lvl", kTwoBricks);
  h.writeFile("levels/b_set/10_broken.lvl", std::string(kTwoBricks) + "0,1,2,3,4,5,6,7,8,9,0\r\n");
  h.writeFile("levels/b_set/notes.txt", "not a level\n");
  h.writeFile("levels/b_set/set.txt", "  My Levels  \r\nmore text\r\n");
  h.writeFile("levels/a_set/only.lvl", kTwoBricks);
  h.writeFile("levels/empty/set.txt", "No levels here\r\n");
  h.writeFile("levels/stray.lvl", kTwoBricks);   // a file, not a set

  const std::vector<LevelSet> sets = playerSets(h.m());
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(sets[0].id, "levels/a_set");
  EXPECT_EQ(sets[0].title, "a_set");
  const LevelSet& b = sets[1];
  EXPECT_EQ(b.title, "My Levels");
  ASSERT_EQ(b.levels.size(), 3u);
  EXPECT_EQ(b.levels[0].name, "01_first");
  EXPECT_EQ(b.levels[0].path, "levels/b_set/01_first.lvl");
  EXPECT_EQ(b.levels[1].name, "02_second");
  EXPECT_EQ(b.levels[2].name, "10_broken");
  EXPECT_EQ(b.levels[2].problem, "line 3: shape id 0 is below 1");
  EXPECT_EQ(b.playable(), (std::vector<int>{0, 1}));

  // No folder at all is no set, and no error.
  std::filesystem::remove_all(h.dir() / "levels");
  EXPECT_TRUE(playerSets(h.m()).empty());
}

// The shipped campaign: compiled in, at least thirty levels, every one
// readable, no two alike; the game's own sets come after it.
TEST(LevelSets, TheCampaignIsCompiledInAndComesFirst) {
  Harness h;
  const LevelSet c = campaignSet(h.m());
  EXPECT_EQ(c.id, "campaign");
  EXPECT_EQ(c.title, "Campaign");
  ASSERT_GE(c.levels.size(), 30u);
  std::set<std::string> ids;
  for (size_t i = 0; i < c.levels.size(); ++i) {
    const SetLevel& l = c.levels[i];
    EXPECT_EQ(l.problem, "") << l.name;
    if (i > 0) {
      EXPECT_LT(c.levels[i - 1].name, l.name);
    }
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(h.m().readAllBytes(l.path, bytes)) << l.path;
    EXPECT_TRUE(ids.insert(levelIdentity(std::string(bytes.begin(), bytes.end()))).second) << l.name;
  }
  // A player's folder named like the campaign is a set of its own, with
  // progress of its own.
  h.writeFile("levels/campaign/a.lvl", kTwoBricks);
  const std::vector<LevelSet> all = allLevelSets(h.m());
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].id, "campaign");
  EXPECT_EQ(all[1].id, "levels/campaign");
}

}  // namespace
