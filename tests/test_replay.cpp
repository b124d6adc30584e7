// Recorded games: a scripted game recorded and checked, a changed input
// byte found at its frame, a second game of the run in a file of its own,
// a watched replay, and broken files refused.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>

#include "app/game_flow.h"
#include "app/options.h"
#include "app/replay.h"
#include "core/replay_file.h"
#include "editor/controls.h"
#include "game/brick.h"
#include "game_bot.h"
#include "harness.h"
#include "run_fixture.h"
#include "level/editor_state.h"
#include "ui/hud.h"
#include "ui/widgets.h"

namespace {

std::string readAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::string shippedLevel() { return readAll(std::string(SF_SOURCE_DIR) + "/assets/default.lvl"); }

struct Check {
  int status;
  std::string out, err;
};

Check check(const std::string& path) {
  std::ostringstream out, err;
  const int status = replayCheckMain({path}, out, err);
  return {status, out.str(), err.str()};
}

// What the scripted game did, frame by frame (frame 1 is the first after
// the game's start).
struct Played {
  std::vector<std::string> state;          // after each frame
  std::vector<int> moved;                  // frames whose pointer motion was in play, mid-screen
  int capsules = 0;                        // power-ups caught
  float slowest = 1;                       // lowest timeScale seen
  int score = 0, lives = 0;
  float time = 0;
  int recorded = 0;                        // frames in the recording: the scripted ones and a pause's
};

// Plays `frames` frames of Time Attack on the shipped level with the bot:
// slow motion now and then, balls let go, extra balls, the window away for
// two seconds (which pauses the game until P), and a visit to the editor
// that saves and reloads the level.
Played playScriptedGame(harness::Harness& h, int frames) {
  Played p;
  Game& g = h.g();
  GameBot bot(g, h.backend());
  startGame(g);
  int editorStep = 0;
  for (int f = 1; f <= frames; ++f) {
    bot.slowMotion(f % 900 > 700 && f % 900 < 780);
    bot.letGo = f % 1200 > 1000;
    if (f % 500 == 0) bot.key(media::KEY_1);
    if (f == 1300) {
      bot.send(media::InputEvent::Suspend);
      h.backend().queueAt(h.backend().millisecs() + 2000, media::InputEvent{media::InputEvent::Resume});
    }
    if (f == 1302 && h.state() == "paused") bot.key(media::KEY_P);   // leaving the window paused the game
    if (f >= 2500 && editorStep == 0 && h.state() == "started") editorStep = 1;
    if (editorStep >= 1 && editorStep <= 4) {
      const int keys[] = {media::KEY_E, media::KEY_S, media::KEY_L, media::KEY_E};
      bot.key(keys[editorStep - 1]);
      ++editorStep;
    }
    const float xBefore = g.pointer->x;
    const bool inPlay = h.state() == "started";
    bot.step();
    p.state.push_back(h.state());
    if (inPlay && g.pointer->x != xBefore && xBefore > 100 && xBefore < 700) p.moved.push_back(f);
    p.slowest = std::min(p.slowest, g.timeScale);
  }
  for (const auto& s : h.m().soundRecord())
    if (s.kind == media::Media::SoundEvent::Play && s.path.find("powerup.wav") != std::string::npos) ++p.capsules;
  p.score = g.playerRecord->score;
  p.lives = g.playerRecord->lives;
  p.time = g.playerRecord->time;
  bot.key(media::KEY_ESCAPE);
  bot.step();
  p.recorded = frames;
  if (h.state() == "paused") {   // Escape in play pauses (a frame of the game); the second one quits
    ++p.recorded;
    bot.key(media::KEY_ESCAPE);
    bot.step();
  }
  return p;
}

std::string recordScriptedGame(harness::Harness& h, int frames, Played& p) {
  h.writeFile("default.lvl", shippedLevel());
  const std::string path = (h.dir() / "game.sfr").string();
  auto stream = h.m().writeFile(path);
  EXPECT_TRUE(stream);
  startRecording(h.g(), path, stream);
  p = playScriptedGame(h, frames);
  stopRecording(h.g());
  return path;
}

void writeAll(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << bytes;
}

// The byte range of frame `n`'s record in a replay file.
std::pair<size_t, size_t> frameBytes(const std::string& bytes, int n, replay::FrameRecord& frame) {
  replay::ReplayReader r;
  replay::ReplayHeader h;
  replay::ReplayError e;
  EXPECT_TRUE(r.open(bytes, h, e));
  replay::ReplayEnd end;
  for (;;) {
    const size_t at = r.offset();
    if (r.next(frame, end, e) != replay::ReplayReader::Next::Frame) break;
    if (static_cast<int>(r.frames()) == n) return {at, r.offset()};
  }
  ADD_FAILURE() << "no frame " << n;
  return {0, 0};
}

TEST(Replay, ScriptedGameIsRecordedAndChecksClean) {
  harness::Harness h;
  Played p;
  const std::string path = recordScriptedGame(h, 3600, p);
  // What the game had in it.
  EXPECT_GE(p.capsules, 3);
  EXPECT_LE(p.slowest, 0.2f);
  EXPECT_LT(p.lives, 10);
  EXPECT_NE(std::find(p.state.begin(), p.state.end(), "edit"), p.state.end());
  EXPECT_TRUE(h.hasLog("recording the game to " + path));
  auto [minutes, seconds] = formatPlayTime(p.time);
  const std::string final = "score " + std::to_string(p.score) + ", time " + minutes + ":" + seconds + ", lives " +
                            std::to_string(p.lives);
  const std::string frames = std::to_string(p.recorded) + " frames";
  EXPECT_TRUE(h.hasLog("recorded " + frames + " to " + path + ": " + final));
  // The two seconds away are in the recording as the window's events: the
  // frame that paused, then the one that waited for the window. The frame
  // times recorded are the ones the game used, which leave the wait out.
  {
    const std::string bytes = readAll(path);
    replay::FrameRecord frame;
    frameBytes(bytes, 1300, frame);
    EXPECT_LT(frame.clockDelta, 100);
    ASSERT_FALSE(frame.pumps.empty());
    EXPECT_EQ(frame.pumps[0].events.front().type, media::InputEvent::Suspend);
    frameBytes(bytes, 1301, frame);
    EXPECT_LT(frame.clockDelta, 100);
    ASSERT_FALSE(frame.pumps.empty());
    EXPECT_EQ(frame.pumps[0].events.back().type, media::InputEvent::Resume);
  }
  EXPECT_EQ(p.state[1299], "paused");

  // The replay reads the recorded level and the editor's reload from the
  // file, and writes nothing: the level on disk is no longer needed.
  std::filesystem::remove(h.dir() / "default.lvl");
  const Check c = check(path);
  EXPECT_EQ(c.status, 0) << c.err;
  EXPECT_FALSE(h.exists("default.lvl")) << "the replay's save reached the disk";
  EXPECT_FALSE(h.exists("default.lvl.tmp"));
  EXPECT_NE(c.out.find(frames), std::string::npos) << c.out;
  EXPECT_NE(c.out.find("the game ended: quit"), std::string::npos) << c.out;
  EXPECT_NE(c.out.find("final " + final), std::string::npos) << c.out;
}

// A designer's hands in a recorded game: everything through the window's
// events (the backend), so the recording sees it, and the editor's frames
// run without the bot's steering.
class Designer {
 public:
  Designer(Game& g, GameBot& bot) : g_(g), bot_(bot) {}
  // The pointer to (x, y) by mouse motion, a frame at a time.
  void goTo(float x, float y) {
    for (int i = 0; i < 20; ++i) {
      const int dx = std::clamp(static_cast<int>(std::lround(x - g_.pointer->x)), -300, 299);
      const int dy = std::clamp(static_cast<int>(std::lround(y - g_.pointer->y)), -250, 250);
      if (dx == 0 && dy == 0) return;
      bot_.send(media::InputEvent::MouseMove, 0, 400 + dx, 300 + dy);
      g_.frame();
    }
    ADD_FAILURE() << "the pointer did not reach (" << x << ", " << y << ")";
  }
  void press(int button = 1) { event(media::InputEvent::MouseDown, button); }
  void release(int button = 1) { event(media::InputEvent::MouseUp, button); }
  void clickAt(float x, float y, int button = 1) {
    goTo(x, y);
    press(button);
    release(button);
  }
  void rectangle(float x1, float y1, float x2, float y2) {
    goTo(x1, y1);
    press();
    goTo(x2, y2);
    release();
  }
  void key(int code) {
    bot_.key(code);
    g_.frame();
  }
  // Left Ctrl held, the key pressed and let go, Left Ctrl let go.
  void ctrl(int code) {
    bot_.send(media::InputEvent::KeyDown, media::KEY_LCONTROL);
    bot_.send(media::InputEvent::KeyDown, code);
    g_.frame();
    bot_.send(media::InputEvent::KeyUp, code);
    bot_.send(media::InputEvent::KeyUp, media::KEY_LCONTROL);
    g_.frame();
  }
  // Plays with the bot until the state is `state`, then `more` frames.
  void playUntil(const std::string& state, int more) {
    for (int i = 0; i < 2000 && g_.stateManager->state != state; ++i) bot_.step();
    ASSERT_EQ(g_.stateManager->state, state);
    for (int i = 0; i < more; ++i) bot_.step();
  }

 private:
  void event(media::InputEvent::Type t, int button) {
    bot_.send(t, button);
    g_.frame();
  }
  Game& g_;
  GameBot& bot_;
};

const TBrick* brickAt(const Game& g, float x, float y) {
  for (const auto& b : g.bricks)
    if (b->x == x && b->y == y) return b.get();
  return nullptr;
}

// Two games of one run, recorded: the first uses the editor (a knob moved
// and the brush stored in a swatch, a stamp from the palette in another
// swatch's colour, a selection dragged, Ctrl+D, Ctrl+C, S) and test play
// after it; the second starts with Left Shift held and works with what the
// first left behind (the clipboard, the stored swatch, the knobs) before
// its own test play. Each recording checks clean.
TEST(Replay, GamesThatUseTheEditorReplayExactlyWithWhatTheEditorKeptFromBefore) {
  harness::Harness h;
  Game& g = h.g();
  h.writeFile("default.lvl",
              "2,100.000000,100.000000,255,0,0,1.00000000,3,4,1,0\r\n"
              "2,140.000000,100.000000,0,255,0,1.00000000,3,0,2,0\r\n"
              "3,300.000000,150.000000,0,0,255,1.00000000,2,0,3,0\r\n"
              "4,450.000000,120.000000,200,200,0,1.00000000,2,0,4,0\r\n"
              "6,600.000000,60.0000000,0,200,200,1.00000000,2,0,5,0\r\n");
  const std::string path = (h.dir() / "design.sfr").string();
  startRecording(g, path, h.m().writeFile(path));
  GameBot bot(g, h.backend());
  Designer d(g, bot);
  const EditorState& e = *g.editor;

  // The first game: play, then E.
  startGame(g);
  d.playUntil("started", 120);
  d.key(media::KEY_E);
  ASSERT_EQ(h.state(), "edit");
  // The red knob 40 pixels left (red 25.5), then a right click stores the
  // brush in the last swatch of the second row.
  d.goTo(708, 140);
  d.press();
  d.goTo(668, 140);
  d.release();
  d.clickAt(790, 123, 2);
  const TColorSwatch stored = editorControls(g).colorSwatches.back();
  EXPECT_EQ(stored.red, 25);
  // The red swatch, the 20 x 20 shape, a brick laid at (520, 250), the
  // stamp put away.
  d.clickAt(694, 107);
  d.clickAt(688, 300);
  ASSERT_TRUE(e.placing);
  d.clickAt(520, 250);
  d.clickAt(540, 250, 2);
  EXPECT_FALSE(e.placing);
  const TBrick* laid = brickAt(g, 520, 250);
  ASSERT_TRUE(laid);
  EXPECT_EQ(laid->red, 255);
  EXPECT_EQ(laid->green, 0);
  // A rectangle around the first two bricks, dragged 60 to the right,
  // duplicated and copied; S saves.
  d.rectangle(80, 80, 160, 120);
  ASSERT_EQ(e.selectionlist.count(), 2u);
  d.goTo(100, 100);
  d.press();
  d.goTo(160, 100);
  d.release();
  d.ctrl(media::KEY_D);
  d.ctrl(media::KEY_C);
  EXPECT_EQ(e.clipboardlist.count(), 2u);
  d.key(media::KEY_S);
  EXPECT_TRUE(h.hasLog("saved level to default.lvl: 8 bricks"));
  // Test play, then the level cleared with Left Shift held; Space on the
  // completed screen starts the second game, a wheel notch in its frame.
  d.key(media::KEY_E);
  d.playUntil("started", 300);
  bot.send(media::InputEvent::KeyDown, media::KEY_LSHIFT);
  d.key(media::KEY_X);
  d.playUntil("completed", 2);
  bot.send(media::InputEvent::Wheel, 1);
  d.key(media::KEY_SPACE);
  ASSERT_EQ(h.state(), "countdown");

  // The second game: the clipboard pasted, a Shift rectangle adding the
  // 30 x 30 brick to the pasted selection, the stored swatch's colour for a
  // 30 x 30 stamp, S, test play.
  d.playUntil("started", 60);
  d.key(media::KEY_E);
  d.ctrl(media::KEY_V);
  d.rectangle(270, 125, 330, 175);
  EXPECT_EQ(e.selectionlist.count(), 3u);
  bot.send(media::InputEvent::Wheel, -2);
  d.clickAt(790, 123);
  d.clickAt(718, 300);
  d.clickAt(560, 200);
  d.clickAt(580, 200, 2);
  const TBrick* stamped = brickAt(g, 560, 200);
  ASSERT_TRUE(stamped);
  EXPECT_EQ(stamped->red, stored.red);
  EXPECT_EQ(stamped->green, stored.green);
  d.key(media::KEY_S);
  d.key(media::KEY_E);
  d.playUntil("started", 300);
  bot.key(media::KEY_ESCAPE);
  bot.step();
  stopRecording(g);

  for (const std::string& file : {path, (h.dir() / "design-2.sfr").string()}) {
    const Check c = check(file);
    EXPECT_EQ(c.status, 0) << file << ": " << c.err;
    EXPECT_NE(c.out.find("every state check matched"), std::string::npos) << c.out;
  }
}

// The editor's files in recorded games: the chooser's listing, the folders
// Save as makes and the file the editor works on when a game starts are
// part of the recording, so the replay writes and reads where the game did
// (and touches nothing). A recording of the first format, which kept none
// of this, is refused by its version.
TEST(Replay, GamesThatSaveAsAndOpenLevelsReplayExactly) {
  harness::Harness h;
  Game& g = h.g();
  h.writeFile("default.lvl", shippedLevel());
  h.writeFile("levels/old/kept.lvl", "3,300.000000,150.000000,0,0,255,1.00000000,2,0,1,0\r\n");
  const std::string path = (h.dir() / "files.sfr").string();
  startRecording(g, path, h.m().writeFile(path));
  GameBot bot(g, h.backend());
  Designer d(g, bot);
  const EditorState& e = *g.editor;
  auto typeText = [&](const std::string& text) {
    for (char c : text) {
      bot.send(media::InputEvent::Char, static_cast<unsigned char>(c));
      g.frame();
    }
  };

  // The first game: Save as "easy/one" (the field offers "custom/"), test
  // play, the level cleared, Space: the second game starts.
  startGame(g);
  d.playUntil("started", 60);
  d.key(media::KEY_E);
  d.clickAt(212, 580);
  typeText(std::string(7, '\b') + "easy/one");
  d.key(media::KEY_RETURN);
  ASSERT_EQ(e.file, "levels/easy/one.lvl");
  d.key(media::KEY_E);
  d.playUntil("started", 30);
  d.key(media::KEY_X);
  d.playUntil("completed", 2);
  d.key(media::KEY_SPACE);

  // The second game plays default.lvl, and the editor works on it. Open
  // lists the sets and opens one, S saves it; another Open, and undo goes
  // back across it.
  d.playUntil("started", 60);
  d.key(media::KEY_E);
  EXPECT_EQ(e.file, "default.lvl");
  auto open = [&](const std::string& name) {
    d.clickAt(146, 580);
    const media::DrawCmd* row = h.findText(name);
    ASSERT_TRUE(row) << name;
    d.clickAt(row->x + 4, row->y + 6);
  };
  open("one");
  ASSERT_EQ(e.file, "levels/easy/one.lvl");
  d.key(media::KEY_S);
  // Saved twice: by Save as in the first game, by S in the second.
  EXPECT_EQ(std::count_if(h.log().begin(), h.log().end(),
                          [](const std::string& l) { return l.starts_with("saved level to levels/easy/one.lvl: "); }),
            2);
  open("kept");
  ASSERT_EQ(e.file, "levels/old/kept.lvl");
  d.ctrl(media::KEY_Z);
  EXPECT_EQ(e.file, "levels/easy/one.lvl");
  bot.key(media::KEY_ESCAPE);
  bot.step();
  stopRecording(g);

  const std::string second = (h.dir() / "files-2.sfr").string();
  std::filesystem::remove_all(h.dir() / "levels");
  for (const std::string& file : {path, second}) {
    const Check c = check(file);
    EXPECT_EQ(c.status, 0) << file << ": " << c.err;
    EXPECT_NE(c.out.find("every state check matched"), std::string::npos) << c.out;
  }
  EXPECT_FALSE(h.exists("levels"));

  // A recording marked as of the first format (whose start had no editor's
  // file): its start cannot be rebuilt, and the version says why.
  replay::ReplayReader r;
  replay::ReplayHeader header;
  replay::ReplayError error;
  Played p;
  harness::Harness old;
  const std::string plain = recordScriptedGame(old, 300, p);
  const std::string plainBytes = readAll(plain);
  ASSERT_TRUE(r.open(plainBytes, header, error));
  header.formatVersion = 1;
  std::string v1;
  replay::writeHeader(v1, header);
  v1 += plainBytes.substr(r.offset());
  const std::string v1Path = (old.dir() / "v1.sfr").string();
  writeAll(v1Path, v1);
  const Check c = check(v1Path);
  EXPECT_EQ(c.status, 2) << c.out;
  EXPECT_NE(c.err.find("made by an older version of the game (format 1); this game plays format 4"),
            std::string::npos)
      << c.err;
}

// Whether the level file was read-only when the designer pressed S is part
// of the recording, like every other answer of the disk: the replay gives
// the same answer wherever it runs, and touches nothing.
TEST(Replay, WhetherASaveFoundTheLevelReadOnlyIsRecorded) {
  namespace fs = std::filesystem;
  for (const bool readOnlyWhenRecorded : {true, false}) {
    harness::Harness h;
    Game& g = h.g();
    const fs::path level = h.dir() / "default.lvl";
    const auto writable = fs::status(level).permissions();
    const auto readOnly = writable & ~(fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write);
    fs::permissions(level, readOnlyWhenRecorded ? readOnly : writable);
    const std::string path = (h.dir() / "save.sfr").string();
    startRecording(g, path, h.m().writeFile(path));
    GameBot bot(g, h.backend());
    Designer d(g, bot);
    startGame(g);
    d.playUntil("started", 10);
    d.key(media::KEY_E);
    d.key(media::KEY_S);
    EXPECT_EQ(g.notificationWindow->visible != 0, readOnlyWhenRecorded);
    d.key(media::KEY_ESCAPE);
    stopRecording(g);

    fs::permissions(level, readOnlyWhenRecorded ? writable : readOnly);
    const std::string before = h.readFile("default.lvl");
    const Check c = check(path);
    EXPECT_EQ(c.status, 0) << "read-only when recorded: " << readOnlyWhenRecorded << ": " << c.err;
    EXPECT_EQ(h.readFile("default.lvl"), before);
    fs::permissions(level, writable);
  }
}

TEST(Replay, OneChangedInputByteIsFoundAtItsFrame) {
  harness::Harness h;
  Played p;
  const std::string path = recordScriptedGame(h, 3000, p);
  const std::string bytes = readAll(path);
  // A frame of play in the middle of the game whose pointer moved: its
  // motion, two pixels further right.
  const auto it = std::lower_bound(p.moved.begin(), p.moved.end(), 1711);
  ASSERT_NE(it, p.moved.end());
  const int n = *it;
  replay::FrameRecord frame;
  const auto [from, to] = frameBytes(bytes, n, frame);
  bool changed = false;
  for (auto& group : frame.pumps)
    for (auto& e : group.events)
      if (e.type == media::InputEvent::MouseMove && !changed) e.x += 2, changed = true;
  ASSERT_TRUE(changed);
  std::string record;
  replay::writeFrame(record, frame);
  ASSERT_EQ(record.size(), to - from);
  std::string copy = bytes;
  copy.replace(from, to - from, record);
  size_t differing = 0;
  for (size_t i = 0; i < bytes.size(); ++i) differing += bytes[i] != copy[i];
  ASSERT_EQ(differing, 1u);
  const std::string changedPath = (h.dir() / "changed.sfr").string();
  writeAll(changedPath, copy);

  const Check c = check(changedPath);
  EXPECT_EQ(c.status, 1);
  EXPECT_NE(c.err.find("frame " + std::to_string(n) + " differs"), std::string::npos) << c.err;
  EXPECT_EQ(check(path).status, 0);
}

TEST(Replay, EachGameOfARunHasItsOwnFileAndTheMenuEndsOne) {
  harness::Harness h;
  h.writeFile("default.lvl", harness::kDefaultLevel);
  const std::string path = (h.dir() / "run.sfr").string();
  startRecording(h.g(), path, h.m().writeFile(path));
  GameBot bot(h.g(), h.backend());
  startGame(h.g());
  for (int i = 0; i < 300; ++i) bot.step();
  // X clears the level; Space on the completed screen starts the next game
  // inside that frame.
  bot.key(media::KEY_X);
  for (int i = 0; i < 3; ++i) bot.step();
  ASSERT_EQ(h.state(), "completed");
  const int firstScore = h.g().playerRecord->score;
  bot.key(media::KEY_SPACE);
  bot.step();
  ASSERT_EQ(h.state(), "countdown");
  for (int i = 0; i < 400; ++i) bot.step();
  // The second game ends on the game-over screen and Space leads to the menu.
  bot.letGo = true;
  for (int i = 0; i < 20000 && h.state() != "gameover"; ++i) bot.step();
  ASSERT_EQ(h.state(), "gameover");
  bot.key(media::KEY_SPACE);
  bot.step();
  ASSERT_EQ(h.state(), "menu");
  stopRecording(h.g());

  const Check first = check(path);
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_NE(first.out.find("a new game started"), std::string::npos) << first.out;
  EXPECT_NE(first.out.find("final score " + std::to_string(firstScore)), std::string::npos) << first.out;
  const std::string second = (h.dir() / "run-2.sfr").string();
  EXPECT_TRUE(h.hasLog("recording the game to " + second));
  const Check c2 = check(second);
  EXPECT_EQ(c2.status, 0) << c2.err;
  EXPECT_NE(c2.out.find("back to the menu"), std::string::npos) << c2.out;
  EXPECT_NE(c2.out.find("lives 0"), std::string::npos) << c2.out;
  EXPECT_FALSE(h.exists("run-3.sfr"));
}

TEST(Replay, RecordingPathsNumberTheGamesBeforeTheExtension) {
  EXPECT_EQ(recordingPath("run.sfr", 1), "run.sfr");
  EXPECT_EQ(recordingPath("run.sfr", 2), "run-2.sfr");
  EXPECT_EQ(recordingPath("a.b/run", 3), "a.b/run-3");
  EXPECT_EQ(recordingPath("dir/.hidden", 2), "dir/.hidden-2");
}

TEST(Replay, AWatchedReplayShowsItIsOneIgnoresThePlayerAndHoldsTheEnd) {
  harness::Harness rec;
  Played p;
  const std::string path = recordScriptedGame(rec, 600, p);
  const std::string bytes = readAll(path);

  harness::Harness h;
  // The viewer's keys and mouse would change the game (X clears the level);
  // only Escape counts, and it ends the held last picture.
  h.backend().queueAt(3000, media::InputEvent{media::InputEvent::KeyDown, media::KEY_X});
  h.backend().queueAt(3000, media::InputEvent{media::InputEvent::MouseMove, 0, 700, 300});
  h.backend().queueAt(60000, media::InputEvent{media::InputEvent::KeyDown, media::KEY_ESCAPE});
  EXPECT_EQ(watchReplay(h.g(), bytes), 0);
  EXPECT_TRUE(h.hasLog("end of replay after " + std::to_string(p.recorded) + " frames"));
  for (const std::string& line : h.log()) EXPECT_EQ(line.find("differs"), std::string::npos) << line;
  EXPECT_TRUE(h.hasText("REPLAY"));
  EXPECT_TRUE(h.hasText("End of replay"));
  EXPECT_TRUE(h.hasText("Score: " + std::to_string(p.score)));
}

TEST(Replay, BrokenFilesAreRefusedWithTheirReason) {
  harness::Harness h;
  Played p;
  const std::string path = recordScriptedGame(h, 200, p);
  const std::string good = readAll(path);
  replay::FrameRecord frame;
  const auto [from, to] = frameBytes(good, 100, frame);
  const std::string older = runfixture::withFormatVersion(good, replay::kFormatVersion - 1);
  const std::string newer = runfixture::withFormatVersion(good, replay::kFormatVersion + 1);
  std::string badRecord = good;
  badRecord[from] = 'Z';
  struct Case {
    const char* name;
    std::string bytes;
    int status;
    const char* says;
  };
  const Case cases[] = {
      {"empty", "", 2, "empty"},
      {"foreign", "Name:Anna Lee,\r\n", 2, "not a Shardfall replay"},
      {"cut in the signature", good.substr(0, 5), 2, "ends inside the replay's header"},
      {"cut in the header", good.substr(0, 40), 2, "ends inside the replay's header"},
      {"an older format", older, 2, "made by an older version of the game (format 3); this game plays format 4"},
      {"a newer format", newer, 2, "made by a newer version of the game (format 5); this game plays format 4"},
      {"cut inside a frame", good.substr(0, from + 2), 2, "truncated"},
      {"an unknown record", badRecord, 2, "damaged"},
      {"trailing bytes", good + "x", 2, "bytes follow the end record"},
  };
  for (const Case& c : cases) {
    const std::string file = (h.dir() / "case.sfr").string();
    writeAll(file, c.bytes);
    const Check r = check(file);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.out << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.name << ": " << r.err;
  }
  // A recording the game never closed (it crashed after frame 99) still
  // checks, up to its last whole frame.
  const std::string cut = (h.dir() / "cut.sfr").string();
  writeAll(cut, good.substr(0, from));
  const Check r = check(cut);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("not closed: the game stopped after frame 99"), std::string::npos) << r.out;
  EXPECT_EQ(check((h.dir() / "missing.sfr").string()).status, 2);
}

TEST(Replay, CommandLineOptions) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
    std::string record, replay, error;
  };
  const Case cases[] = {
      {{"--record", "run.sfr"}, true, "run.sfr", "", ""},
      {{"--replay", "run.sfr"}, true, "", "run.sfr", ""},
      {{"--record"}, false, "", "", "--record needs a file name"},
      {{"--replay", ""}, false, "", "", "--replay needs a file name"},
      {{"--record", "a.sfr", "--replay", "b.sfr"}, false, "", "", "--record and --replay cannot be used together"},
      {{"--record", "a.sfr", "--highscores"}, false, "", "",
       "--record cannot be used with --highscores: recorded games are played offline"},
      {{"--highscores", "--replay", "b.sfr"}, false, "", "",
       "--replay cannot be used with --highscores: recorded games are played offline"},
  };
  for (const Case& c : cases) {
    Options o;
    std::string error;
    EXPECT_EQ(parseOptions(c.args, o, error), c.ok) << c.args[0];
    EXPECT_EQ(error, c.error);
    if (!c.ok) continue;
    EXPECT_EQ(o.record, c.record);
    EXPECT_EQ(o.replay, c.replay);
  }
}

// Whatever the command line let through: with the online highscores on, a
// game is not recorded (its upload would wait on the server inside a frame),
// and a run that recorded nothing leaves no file.
TEST(Replay, NoGameIsRecordedWhileTheOnlineHighscoresAreOn) {
  harness::Harness h;
  const std::string path = (h.dir() / "online.sfr").string();
  startRecording(h.g(), path, h.m().writeFile(path));
  h.g().highscoresEnabled = 1;
  startGame(h.g());
  h.step(3);
  stopRecording(h.g());
  EXPECT_TRUE(h.hasLog("could not record this game: recorded games are played offline, and the online highscores are on"));
  EXPECT_FALSE(h.exists("online.sfr"));
}

TEST(Replay, ARecordingNeverOverwritesWhatIsNoReplay) {
  harness::Harness h;
  h.writeFile("default.lvl", harness::kDefaultLevel);
  h.writeFile("old.sfr", std::string(replay::kMagic, 8) + "rest");
  h.writeFile("empty.sfr", "");
  EXPECT_FALSE(mayRecordInto(h.m(), "default.lvl"));
  EXPECT_TRUE(mayRecordInto(h.m(), "old.sfr"));
  EXPECT_TRUE(mayRecordInto(h.m(), "empty.sfr"));
  EXPECT_TRUE(mayRecordInto(h.m(), "new.sfr"));
  // The second game of a run whose numbered file is something else is not
  // recorded, and the file stays.
  h.writeFile("run-2.sfr", "keep me");
  const std::string path = (h.dir() / "run.sfr").string();
  startRecording(h.g(), path, h.m().writeFile(path));
  startGame(h.g());
  h.step(3);
  startGame(h.g());
  h.step(3);
  stopRecording(h.g());
  EXPECT_EQ(h.readFile("run-2.sfr"), "keep me");
  EXPECT_EQ(check(path).status, 0);
}

// Two games of one run as a player plays them: the editor visited three
// times (S, L, test play), the level cleared, and Space pressed the moment
// the completed screen appears, in the frame that found the level cleared.
// The second game begins there and owes nothing to the rest of the first
// game's frame: both recordings check clean.
TEST(Replay, ASecondGameStartedTheMomentTheLevelIsClearedChecksClean) {
  harness::Harness h;
  Game& g = h.g();
  h.writeFile("default.lvl", shippedLevel());
  const std::string path = (h.dir() / "run.sfr").string();
  startRecording(g, path, h.m().writeFile(path));
  GameBot bot(g, h.backend());
  Designer d(g, bot);
  startGame(g);
  d.playUntil("started", 200);
  for (int trip = 0; trip < 3; ++trip) {
    d.key(media::KEY_E);
    ASSERT_EQ(h.state(), "edit");
    d.key(media::KEY_S);
    d.key(media::KEY_L);
    d.key(media::KEY_E);
    d.playUntil("started", 150);
  }
  d.key(media::KEY_X);
  ASSERT_EQ(h.state(), "started");
  d.key(media::KEY_SPACE);
  ASSERT_EQ(h.state(), "countdown");
  EXPECT_EQ(g.playerRecord->time, 0.0f);
  d.playUntil("started", 100);
  bot.key(media::KEY_ESCAPE);
  bot.step();
  stopRecording(g);
  for (const std::string& file : {path, (h.dir() / "run-2.sfr").string()}) {
    const Check c = check(file);
    EXPECT_EQ(c.status, 0) << file << ": " << c.err;
    EXPECT_NE(c.out.find("every state check matched"), std::string::npos) << c.out;
  }
}

// A recording's header holds what the game carries over; every number in it
// is checked against what the game can have, so a crafted one is refused
// before the replay restores it (a brick number at an int's end, a place
// no int holds, a colour that is not a number).
TEST(Replay, StartValuesNoGameHasAreRefused) {
  harness::Harness h;
  Played p;
  const std::string path = recordScriptedGame(h, 30, p);
  const std::string good = readAll(path);
  replay::ReplayHeader header;
  replay::ReplayReader r;
  replay::ReplayError e;
  ASSERT_TRUE(r.open(good, header, e));
  const std::string frames = good.substr(r.offset());
  Game& g = h.g();
  std::string error;
  struct Case {
    const char* name;
    std::function<void(Game&)> change;
    const char* says;   // none: the replay plays
  };
  const Case cases[] = {
      // The game stops counting at the end: the bricks made from it share
      // the number, and the replay plays on as far as it can.
      {"next brick number at an int's end is kept", [](Game& g) { g.nextBrickId = INT32_MAX; }, nullptr},
      {"a negative brick number", [](Game& g) { g.nextBrickId = -5; }, "out of range"},
      {"the notification beyond an int", [](Game& g) { g.notificationWindow->x = 3e9f; }, "out of range"},
      {"the notification not a number", [](Game& g) { g.notificationWindow->y = NAN; }, "out of range"},
      {"the pointer at infinity", [](Game& g) { g.pointer->x = INFINITY; }, "out of range"},
      {"a brush colour beyond 255", [](Game& g) { g.editor->brushRed = 1e20f; }, "out of range"},
      {"a time scale not a number", [](Game& g) { g.timeScale = NAN; }, "out of range"},
      {"countdown marks past the last", [](Game& g) { g.countdown->marks = 99; }, "out of range"},
      {"a flag of 2", [](Game& g) { g.editor->carrying = 2; }, "out of range"},
      {"a swatch colour of 300",
       [](Game& g) {
         editorControls(g);
         buildSwatches(g);
         g.editorControls->colorSwatches.at(0).red = 300;
       },
       "out of range"},
      {"a ball moving at infinity", [](Game& g) { TBall::create(g, 10, 400, 300)->yvel = -INFINITY; }, "out of range"},
      {"a slow-motion mode no game has", [](Game& g) { g.slowMotion->mode = "sideways"; }, "unknown slow-motion mode"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(loadGameState(g, header.start, error)) << error;
    c.change(g);
    replay::ReplayHeader changed = header;
    changed.start = saveGameState(g);
    std::string bytes;
    replay::writeHeader(bytes, changed);
    const std::string file = (h.dir() / "crafted.sfr").string();
    writeAll(file, bytes + frames);
    const Check out = check(file);
    if (!c.says) {
      EXPECT_NE(out.status, 2) << c.name << ": " << out.err;
      continue;
    }
    EXPECT_EQ(out.status, 2) << c.name << ": " << out.out;
    EXPECT_NE(out.err.find(c.says), std::string::npos) << c.name << ": " << out.err;
  }

  // The start's bytes cut anywhere are refused, and any byte of it set to
  // 0xff (a count of billions, a number out of range, a float not a number)
  // is refused or read as some state: never a crash nor a huge allocation.
  for (size_t n = 0; n < header.start.size(); ++n) {
    EXPECT_FALSE(loadGameState(g, std::string_view(header.start).substr(0, n), error)) << "cut at " << n;
    std::string broken = header.start;
    broken[n] = static_cast<char>(0xff);
    loadGameState(g, broken, error);
  }
  EXPECT_FALSE(loadGameState(g, header.start + "x", error));
  EXPECT_NE(error.find("bytes follow"), std::string::npos) << error;
  // The state ends with the random generator's count of numbers drawn: one
  // far beyond any game's is refused before it is drawn again.
  std::string drawn = header.start;
  drawn.replace(drawn.size() - 8, 8, std::string(8, '\x7f'));
  EXPECT_FALSE(loadGameState(g, drawn, error));
  EXPECT_NE(error.find("random numbers drawn out of range"), std::string::npos) << error;
}

// shardfall-replay tells a file that is no recording by its first bytes,
// however large it is, and refuses a recording beyond the size limit.
TEST(Replay, TheCheckerReadsTheSignatureFirstAndRefusesHugeFiles) {
  harness::Harness h;
  const std::string big = (h.dir() / "big.sfr").string();
  {
    std::ofstream f(big, std::ios::binary);
    f << "garbage!";
    f.seekp(static_cast<std::streamoff>(replay::kMaxFileBytes) + 16);
    f << "x";
  }
  Check c = check(big);
  EXPECT_EQ(c.status, 2);
  EXPECT_NE(c.err.find("not a Shardfall replay"), std::string::npos) << c.err;
  {
    std::ofstream f(big, std::ios::binary | std::ios::trunc);
    f.write(replay::kMagic, sizeof replay::kMagic);
    f.seekp(static_cast<std::streamoff>(replay::kMaxFileBytes) + 16);
    f << "x";
  }
  c = check(big);
  EXPECT_EQ(c.status, 2);
  EXPECT_NE(c.err.find("larger than 128 MB"), std::string::npos) << c.err;
}

// A level that cannot be read when Space asks for the next game starts no
// game: the completed screen stays, with the notification, and its frames
// still belong to the recorded game; the next game starts once the file is
// back. Both recordings check clean.
TEST(Replay, AStartThatFindsNoLevelIsPartOfTheRecordedGame) {
  harness::Harness h;
  Game& g = h.g();
  h.writeFile("default.lvl", harness::kDefaultLevel);
  const std::string path = (h.dir() / "run.sfr").string();
  startRecording(g, path, h.m().writeFile(path));
  GameBot bot(g, h.backend());
  Designer d(g, bot);
  startGame(g);
  d.playUntil("started", 60);
  d.key(media::KEY_X);
  d.playUntil("completed", 2);
  std::filesystem::remove(h.dir() / "default.lvl");
  d.key(media::KEY_SPACE);
  EXPECT_EQ(h.state(), "completed");
  EXPECT_TRUE(g.notificationWindow->visible);
  d.clickAt(g.notificationWindow->x + 110, g.notificationWindow->y + 85);
  EXPECT_FALSE(g.notificationWindow->visible);
  h.writeFile("default.lvl", harness::kDefaultLevel);
  d.key(media::KEY_SPACE);
  ASSERT_EQ(h.state(), "countdown");
  d.playUntil("started", 30);
  bot.key(media::KEY_ESCAPE);
  bot.step();
  stopRecording(g);
  EXPECT_FALSE(h.exists("run-3.sfr"));
  for (const std::string& file : {path, (h.dir() / "run-2.sfr").string()}) {
    const Check c = check(file);
    EXPECT_EQ(c.status, 0) << file << ": " << c.err;
  }
}

// A disk that fills while a game is recorded: the recording stops with a
// word on the screen and keeps its frames; a disk full from the start
// leaves no empty file behind.
TEST(Replay, AFullDiskStopsTheRecordingOnScreenAndKeepsWhatWasRecorded) {
  for (const int64_t space : {0, 2000}) {
    harness::Harness h;
    Game& g = h.g();
    const std::string path = (h.dir() / "full.sfr").string();
    h.backend().setDiskSpace(space);
    startRecording(g, path, h.m().writeFile(path));
    GameBot bot(g, h.backend());
    startGame(g);
    for (int i = 0; i < 600 && !g.notificationWindow->visible; ++i) bot.step();
    ASSERT_TRUE(g.notificationWindow->visible) << space;
    EXPECT_EQ(g.notificationWindow->title, "Recording stopped:");
    for (int i = 0; i < 30; ++i) bot.step();
    EXPECT_TRUE(g.stateManager->running);
    stopRecording(g);
    if (space == 0) {
      EXPECT_NE(g.notificationWindow->text.find("Nothing was recorded"), std::string::npos);
      EXPECT_FALSE(h.exists("full.sfr"));
      continue;
    }
    EXPECT_NE(g.notificationWindow->text.find("kept"), std::string::npos);
    ASSERT_TRUE(h.exists("full.sfr"));
    EXPECT_EQ(std::filesystem::file_size(h.dir() / "full.sfr"), 2000u);
    // Every whole frame in it replays.
    const std::string bytes = readAll(path);
    replay::FrameRecord frame;
    frameBytes(bytes, 10, frame);
  }
}

}  // namespace
