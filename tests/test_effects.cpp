// Debris, score pop-ups and the sound bank.
#include <gtest/gtest.h>

#include "core/score_record.h"
#include "game/brick.h"
#include "game/effects.h"
#include "game/soundbank.h"
#include "harness.h"

namespace {

// Each test gets a harness game with its play field emptied in SetUp; g binds to h's game, so h
// must be declared before g.
class EffectsTest : public ::testing::Test {
 protected:
  void SetUp() override { harness::emptyPlayField(g); }
  // Counts text commands in the current frame record that match t exactly; callers clear the
  // screen before each step so that only one frame is counted.
  int textsDrawn(const std::string& t) {
    int n = 0;
    for (const auto& c : h.m().frameRecord())
      if (c.op == media::DrawOp::Text && c.text == t) ++n;
    return n;
  }
  harness::Harness h;
  Game& g = h.g();
};

TEST_F(EffectsTest, DestroyedBrickBurstsAtItsCentreAndCreditsThePopup) {
  g.bricks.clear();
  auto b = TBrick::create(g, {.shapeId = 4, .x = 123, .y = 77, .red = 9, .green = 8, .blue = 7});
  b->scoreValue = 25;
  b->hit();
  // A single hit destroys this brick and bursts it into 17 shards, numbered from 1, each at the
  // brick's position and colour.
  ASSERT_EQ(g.debrisList.size(), 17u);
  int piece = 1;
  for (const TDebris& d : g.debrisList) {
    EXPECT_EQ(d.x, 123);
    EXPECT_EQ(d.y, 77);
    EXPECT_EQ(d.red, 9);
    EXPECT_EQ(d.piece, piece++);
    EXPECT_TRUE(d.scale == 0 || d.scale == 1);
    EXPECT_GE(d.speed, 4);
    EXPECT_LE(d.speed, 8);
  }
  EXPECT_EQ(g.playerRecord->score, 25);
  ASSERT_EQ(g.scorePopups.size(), 1u);
  // The pop-up sits 20 pixels left of and 5 above the brick's position: 123 - 20 = 103 and 77 - 5
  // = 72.
  EXPECT_EQ(g.scorePopups.front().x, 103);
  EXPECT_EQ(g.scorePopups.front().y, 72);
}

TEST_F(EffectsTest, ShardLivesOneHundredFrames) {
  spawnDebris(g, 400, 100, 255, 0, 0);
  TDebris& d = g.debrisList.front();
  d.direction = 0;
  d.speed = 5;
  updateAllDebris(g);
  // One update at direction 0 and speed 5 moves the shard 5 down and raises its speed by 0.2.
  EXPECT_FLOAT_EQ(d.y, 105);   // direction 0 points down
  EXPECT_FLOAT_EQ(d.speed, 5.2f);
  // After 99 more updates the age reaches 100, and all 17 shards are still listed.
  for (int i = 1; i < 100; ++i) updateAllDebris(g);
  EXPECT_EQ(d.age, 100);
  EXPECT_EQ(g.debrisList.size(), 17u);
  // The frame that finds its age at 100 still draws it, then drops it.
  h.m().clearScreen();
  updateAllDebris(g);
  int drawn = 0;
  for (const auto& c : h.m().frameRecord()) drawn += c.op == media::DrawOp::Image;
  EXPECT_EQ(drawn, 17);
  EXPECT_TRUE(g.debrisList.empty());
  EXPECT_EQ(h.m().getRotation(), 0);
}

TEST_F(EffectsTest, PopupIsDrawnThirtyTwoTimesRising) {
  TScorePopup::create(g, 10, 200, 100);
  EXPECT_EQ(g.playerRecord->score, 10);
  const TScorePopup& p = g.scorePopups.front();
  int drawn = 0;
  float lastY = p.y;
  // Forty frames outlast the pop-up: its text is drawn in exactly 32 of them, and then the pop-up
  // is removed.
  for (int i = 0; i < 40; ++i) {
    h.m().clearScreen();
    updateAllPopups(g);
    drawn += textsDrawn("+10");
    if (i == 5) {
      EXPECT_LT(p.y, lastY);
      EXPECT_GT(p.alpha, 0.8f);
    }
  }
  EXPECT_EQ(drawn, 32);
  EXPECT_TRUE(g.scorePopups.empty());
}

class SoundBankTest : public EffectsTest {
 protected:
  TSoundBank& bank() { return *g.sounds; }
  void wait(uint32_t ms) { h.backend().advance(ms); }
};

TEST_F(SoundBankTest, LoadsEightSoundsOnce) {
  bank().loadSounds();
  // The second call must not load the set again, so the count stays at eight.
  bank().loadSounds();
  ASSERT_EQ(bank().namedSounds.size(), 8u);
  EXPECT_EQ(bank().namedSounds[0].name, "pop");
  EXPECT_EQ(bank().namedSounds[7].name, "klong");
  for (const auto& n : bank().namedSounds) EXPECT_TRUE(n.sound) << n.name;
}

TEST_F(SoundBankTest, PlayPrunesFinishedChannels) {
  bank().channels.clear();
  for (int i = 0; i < 3; ++i) bank().play("pop", 1);
  EXPECT_EQ(bank().channels.size(), 3u);
  // Advancing the clock 10 s lets the three pop channels finish, so the next play prunes them and
  // keeps only its own.
  wait(10000);
  bank().play("pop2", 1);
  ASSERT_EQ(bank().channels.size(), 1u);
  h.m().clearSoundRecord();
  // An unknown name plays nothing and adds no channel.
  bank().play("no such sound", 1);
  EXPECT_TRUE(h.m().soundRecord().empty());
  EXPECT_EQ(bank().channels.size(), 1u);
}

TEST_F(SoundBankTest, StalledKlongsDoNotPileUp) {
  bank().channels.clear();
  const int before = h.m().mixer().activeChannels();
  // Fifty klong plays with a second argument of 0 leave at most kMaxStalled channels, both in the
  // bank and in the mixer.
  for (int i = 0; i < 50; ++i) bank().play("klong", 0);
  EXPECT_LE(bank().channels.size(), TSoundBank::kMaxStalled);
  EXPECT_LE(h.m().mixer().activeChannels(), before + static_cast<int>(TSoundBank::kMaxStalled));
  // Once stale, a pitch change drops them instead of waking them all.
  wait(TSoundBank::kStalledLifetimeMs);
  bank().setPitch("down");
  EXPECT_TRUE(bank().channels.empty());
  EXPECT_EQ(h.m().mixer().activeChannels(), before);
  // A fresh one is bent with everything else.
  bank().play("klong", 0);
  bank().setPitch("down");
  ASSERT_EQ(bank().channels.size(), 1u);
  EXPECT_FLOAT_EQ(h.m().mixer().rate(bank().channels[0].channel), bank().pitch);
}

TEST_F(SoundBankTest, PitchSteps) {
  bank().pitch = 1;
  // Each down step subtracts 0.015: 1 - 21 * 0.015 = 0.685.
  for (int i = 0; i < 21; ++i) bank().setPitch("down");
  EXPECT_NEAR(bank().pitch, 0.685f, 1e-4);
  bank().pitch = 0.39f;
  // Down from 0.39 gives exactly 0.4, the lower bound.
  bank().setPitch("down");
  EXPECT_EQ(bank().pitch, 0.4f);
  bank().pitch = 1;
  bank().setPitch("up");
  EXPECT_FLOAT_EQ(bank().pitch, 1.015f);
  // A second up from 1.015 leaves the pitch at exactly 1, and an unknown direction changes
  // nothing.
  bank().setPitch("up");
  EXPECT_EQ(bank().pitch, 1);
  bank().setPitch("sideways");
  EXPECT_EQ(bank().pitch, 1);
}

}  // namespace
