// The game's state as bytes: the hash of a scripted game pinned, so that
// any change that alters play shows up here; one ulp of one ball's speed
// changes the hash; two games fed the same input stay equal for ten minutes
// of play; and a state read into another game plays on as the first.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "app/game_flow.h"
#include "app/game_state.h"
#include "app/replay.h"
#include "core/game.h"
#include "game/brick_def.h"
#include "game/gameplay.h"
#include "game_bot.h"
#include "harness.h"
#include "level/level_file.h"
#include "ui/pointer.h"

namespace {

// Rows of bricks above a last row that cannot be broken, a capsule in every
// fifth: play never runs out of things to hit.
std::string busyLevel() {
  std::vector<BrickDef> bricks;
  int n = 0;
  for (int row = 0; row < 8; ++row) {
    for (int col = 0; col < 14; ++col) {
      BrickDef d;
      d.shapeId = 6;
      d.x = 90.0f + col * 44;
      d.y = 70.0f + row * 18;
      d.red = 40 + row * 20, d.green = 120, d.blue = 255 - row * 20;
      d.hits = row == 7 ? 0 : 1 + (row + col) % 3;
      d.powerUpKind = row < 7 && ++n % 5 == 0 ? 1 + n % 13 : 0;
      bricks.push_back(d);
    }
  }
  return formatLevel(bricks);
}

// The frame timer's readings as a replay gives them: from the game's own
// last reading, 16 or 17 ms a frame (60 frames a second), whatever the
// machine's clock and the window's pacing did.
class SteadyClock : public TGameTape {
 public:
  explicit SteadyClock(media::Media& m) : TGameTape(m) {}
  uint32_t gameStarting(Game&, const std::string&, const std::string&) override { return media_.newSeed(); }
  void gameStarted(Game&) override {}
  void frameBegins(Game& g) override { last_ = static_cast<uint32_t>(g.lastTickMillis); }
  uint32_t frameClock(uint32_t) override { return last_ + 16 + (last_ % 3 == 0 ? 1 : 0); }
  void frameEnded(Game&) override {}
  void pumped(std::vector<media::InputEvent>&) override {}
  Files files() const override { return Files::Pass; }
  void fileOp(media::FileOp&) override {}

 private:
  uint32_t last_ = 0;
};

// A headless game of its own in the harness's folder, drawing nothing, as
// the replay checker runs it.
struct Headless {
  Headless() : m(makeBackend()) {
    m.setEcho(false);
    m.seedRnd(1234);
    g = std::make_unique<Game>(m);
    EXPECT_TRUE(g->startUp());
    m.setDrawing(false);
    auto tape = std::make_unique<SteadyClock>(m);
    m.setTap(tape.get());
    g->tape = std::move(tape);
  }
  std::unique_ptr<media::Backend> makeBackend() {
    auto b = std::make_unique<harness::ScriptedBackend>();
    backend = b.get();
    return b;
  }
  harness::ScriptedBackend* backend = nullptr;
  media::Media m;
  std::unique_ptr<Game> g;
};

// The player's input for frame `f`, worked out from `g`: the pointer under
// the lowest ball coming down and up into it when it is low, extra balls
// every ten seconds and slow motion now and then.
std::vector<media::InputEvent> script(const Game& g, int f) {
  using E = media::InputEvent;
  std::vector<E> out;
  auto event = [&](E::Type t, int code, int x = 0, int y = 0) {
    E e{t};
    e.code = code, e.x = x, e.y = y;
    out.push_back(e);
  };
  if (f % 600 == 0) event(E::KeyDown, media::KEY_1), event(E::KeyUp, media::KEY_1);
  if (f % 900 == 700) event(E::MouseDown, 2);
  if (f % 900 == 780) event(E::MouseUp, 2);
  if (g.paddle && !g.pointer->frozen) {
    const TBall* low = nullptr;
    for (const auto& b : g.balls)
      if (b->yvel >= 0 && (!low || b->y > low->y)) low = b.get();
    const float tx = low ? low->x + (low->x < 400 ? -10.0f : 10.0f) : 400;
    const float ty = low && low->y > 470 ? low->y - 8 : 578;
    const int dx = static_cast<int>(std::clamp(tx - g.pointer->x, -50.0f, 50.0f));
    const int dy = static_cast<int>(std::clamp(ty - g.pointer->y, -50.0f, 50.0f));
    if (dx != 0 || dy != 0) event(E::MouseMove, 0, 400 + dx, 300 + dy);
  }
  return out;
}

// Runs frame `f` of each game with the input the script gives the first.
void step(const std::vector<Headless*>& games, int f) {
  const std::vector<media::InputEvent> input = script(*games.front()->g, f);
  for (Headless* h : games) {
    for (const media::InputEvent& e : input) h->backend->queueEvent(e);
    h->g->frame();
  }
}

// Where two states first differ, or "" when they are equal.
std::string firstDifference(const std::string& a, const std::string& b) {
  if (a == b) return "";
  const auto at = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  return "the states differ from byte " + std::to_string(at.first - a.begin()) + " of " + std::to_string(a.size());
}

void begin(harness::Harness& h, const std::vector<Headless*>& games) {
  h.writeFile("busy.lvl", busyLevel());
  for (Headless* game : games) startGame(*game->g, "busy.lvl");
}

// The state of the bot's game after 3600 frames (a minute of play). A change
// of this constant changes what every game does: review it on purpose, and
// know that recordings of the game before it no longer replay.
constexpr uint64_t kExpectedHash = 0x91c7a3121f351888;

// A minute of the bot's play, with extra balls every ten seconds and slow
// motion now and then.
void playMinute(Headless& game, int frames) {
  GameBot bot(*game.g, *game.backend);
  bot.aim = true;
  for (int f = 1; f <= frames; ++f) {
    if (f % 600 == 0) bot.key(media::KEY_1);
    bot.slowMotion(f % 900 > 700 && f % 900 < 780);
    bot.step();
  }
}

int bricksStanding(const Game& g) {
  int n = 0;
  for (const auto& b : g.bricks) n += b->hits > 0;
  return n;
}

TEST(GameState, AScriptedMinuteEndsInThePinnedState) {
  harness::Harness h;
  Headless game;
  begin(h, {&game});
  const int before = bricksStanding(*game.g);
  playMinute(game, 3600);
  // The minute played: bricks broken, capsules caught.
  EXPECT_LT(bricksStanding(*game.g), before - 10);
  EXPECT_GT(game.g->playerRecord->score, 0);
  const uint64_t hash = gameStateHash(*game.g);
  EXPECT_EQ(hash, kExpectedHash) << std::hex << "0x" << hash;
}

TEST(GameState, OneUlpOfOneBallsSpeedChangesTheHash) {
  harness::Harness h;
  Headless plain, nudged;
  begin(h, {&plain, &nudged});
  playMinute(plain, 1200);
  playMinute(nudged, 1200);
  ASSERT_EQ(firstDifference(saveGameState(*plain.g), saveGameState(*nudged.g)), "");
  ASSERT_GT(nudged.g->balls.count(), 0u);
  TBall& b = **nudged.g->balls.begin();
  b.xvel = std::nextafter(b.xvel, INFINITY);
  EXPECT_NE(gameStateHash(*nudged.g), gameStateHash(*plain.g));
}

// Ten minutes at 60 frames a second, the two states compared byte for byte
// after every frame.
TEST(GameState, TwoGamesFedTheSameInputStayEqualForTenMinutes) {
  harness::Harness h;
  Headless a, b;
  begin(h, {&a, &b});
  ASSERT_EQ(firstDifference(saveGameState(*a.g), saveGameState(*b.g)), "");
  for (int f = 1; f <= 36000; ++f) {
    step({&a, &b}, f);
    ASSERT_EQ(firstDifference(saveGameState(*a.g), saveGameState(*b.g)), "") << "frame " << f;
    ASSERT_EQ(gameStateHash(*a.g), gameStateHash(*b.g)) << "frame " << f;
  }
  EXPECT_GT(a.g->playerRecord->score, 0);
}

// A game in the middle of play (balls, capsules falling and in bricks,
// debris, slow motion) read into another game that never played: the same
// bytes come back, and the two play on alike.
TEST(GameState, AStateReadIntoAnotherGamePlaysOnAsTheFirst) {
  harness::Harness h;
  Headless a, b;
  begin(h, {&a, &b});
  for (int f = 1; f <= 1750; ++f) step({&a}, f);
  ASSERT_GT(a.g->poweruplist.count(), 0u);
  const std::string mid = saveGameState(*a.g);
  std::string error;
  ASSERT_TRUE(loadGameState(*b.g, mid, error)) << error;
  ASSERT_EQ(firstDifference(saveGameState(*b.g), mid), "");
  for (int f = 1751; f <= 3000; ++f) {
    step({&a, &b}, f);
    ASSERT_EQ(firstDifference(saveGameState(*a.g), saveGameState(*b.g)), "") << "frame " << f;
  }
}

}  // namespace
