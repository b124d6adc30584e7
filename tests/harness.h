// Headless test runner: a started-up Game over the headless backend, in a
// fresh temporary working directory, with helpers to feed input, run frames
// and look at what the last frame drew and what was logged.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/game.h"
#include "ui/pointer.h"
#include "core/score_record.h"
#include "core/states.h"
#include "game/effects.h"
#include "game/paddle.h"
#include "level/editor_state.h"
#include "media/headless.h"
#include "media/media.h"
#include "temp_dir.h"

namespace harness {

namespace fs = std::filesystem;

// The headless backend plus events that arrive at a given virtual time, for
// things that happen while the game is waiting (a window coming back).
class ScriptedBackend : public media::HeadlessBackend {
 public:
  void pollEvents(std::vector<media::InputEvent>& out) override {
    HeadlessBackend::pollEvents(out);
    while (!timed_.empty() && timed_.front().first <= millisecs()) {
      out.push_back(timed_.front().second);
      timed_.erase(timed_.begin());
    }
    ++polls_;
    while (!atPoll_.empty() && atPoll_.front().first <= polls_) {
      out.push_back(atPoll_.front().second);
      atPoll_.erase(atPoll_.begin());
    }
  }
  void queueAt(uint32_t ms, const media::InputEvent& e) {
    auto it = std::upper_bound(timed_.begin(), timed_.end(), ms,
                               [](uint32_t t, const auto& p) { return t < p.first; });
    timed_.insert(it, {ms, e});
  }
  // Hands the event out with the n-th poll of the window system from now:
  // it arrives at whatever moment of a frame the game asks then.
  void queueAtPoll(int n, const media::InputEvent& e) { atPoll_.push_back({polls_ + n, e}); }

 private:
  std::vector<std::pair<uint32_t, media::InputEvent>> timed_;
  std::vector<std::pair<int, media::InputEvent>> atPoll_;
  int polls_ = 0;
};

// A small level: three bricks well above the resting ball.
inline const char* const kDefaultLevel =
    "2,100.000000,50.0000000,255,0,0,1.00000000,1,0,1,0\r\n"
    "4,400.000000,100.000000,0,255,0,1.00000000,2,0,2,0\r\n"
    "6,600.000000,150.000000,0,0,255,1.00000000,1,0,3,0\r\n";

struct Options {
  bool startUp = true;
  bool writeLevel = true;        // put kDefaultLevel into default.lvl
  bool echo = false;             // copy log lines to standard output
};

class Harness {
 public:
  explicit Harness(Options o = Options()) {
    home_ = fs::current_path();
    // A folder mkdtemp made, whose name no other test process can have:
    // tests run side by side, and a name made of the run's seed and an
    // address can repeat (the sanitizers' allocator gives every process the
    // same addresses).
    dir_ = tmp_.path();
    auto backend = std::make_unique<ScriptedBackend>();
    backend_ = backend.get();
    media_ = std::make_unique<media::Media>(std::move(backend));
    media_->setEcho(o.echo);
    media_->seedRnd(1234);
    EXPECT_TRUE(media_->changeDir(dir_.string()));
    if (o.writeLevel) writeFile("default.lvl", kDefaultLevel);
    game_ = std::make_unique<Game>(*media_);
    if (o.startUp) {
      EXPECT_TRUE(game_->startUp());
    }
  }
  ~Harness() {
    game_.reset();
    media_.reset();
    std::error_code ec;
    fs::current_path(home_, ec);   // the folder itself goes with tmp_
  }
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;

  Game& g() { return *game_; }
  media::Media& m() { return *media_; }
  ScriptedBackend& backend() { return *backend_; }
  const fs::path& dir() const { return dir_; }

  // ------------------------------------------------------------ input
  void inject(media::InputEvent::Type t, int code = 0, int x = 0, int y = 0) {
    media::InputEvent e{t};
    e.code = code;
    e.x = x;
    e.y = y;
    media_->injectEvent(e);
  }
  void press(int key) { inject(media::InputEvent::KeyDown, key); }
  void release(int key) { inject(media::InputEvent::KeyUp, key); }
  void tap(int key) { press(key); release(key); }
  // Queues typed characters. The game takes one per frame and drops the rest
  // at the end of that frame, so typing a word needs typeText.
  void type(const std::string& text) {
    for (unsigned char c : text) inject(media::InputEvent::Char, c);
  }
  // Types one character per frame, as a player does.
  void typeText(const std::string& text) {
    for (unsigned char c : text) {
      inject(media::InputEvent::Char, c);
      game_->frame();
    }
  }
  // Motion of the system cursor away from the window centre, where the
  // pointer puts it back every frame.
  void moveMouse(int dx, int dy) { inject(media::InputEvent::MouseMove, 0, 400 + dx, 300 + dy); }
  void mouseDown(int button = 1) { inject(media::InputEvent::MouseDown, button); }
  void mouseUp(int button = 1) { inject(media::InputEvent::MouseUp, button); }
  void click(int button = 1) { mouseDown(button); mouseUp(button); }
  // Puts the pointer at (x, y) and clicks there; the click is seen by the
  // next frame's pointer update.
  void clickAt(float x, float y) {
    game_->pointer->x = x;
    game_->pointer->y = y;
    click();
  }

  // ------------------------------------------------------------ frames
  // Runs n frames; false once the game has stopped running.
  bool step(int n = 1) {
    bool running = true;
    for (int i = 0; i < n; ++i) running = game_->frame();
    return running;
  }
  // Runs frames until the state is `s` (at most `limit`); true if reached.
  bool stepUntil(const std::string& s, int limit = 1000) {
    for (int i = 0; i < limit; ++i) {
      if (state() == s) return true;
      step();
    }
    return state() == s;
  }
  // Runs n frames, catching a fatal error.
  std::optional<FatalError> stepCatchingFatal(int n = 1) {
    try {
      step(n);
    } catch (const FatalError& e) {
      return e;
    }
    return std::nullopt;
  }
  std::string state() const { return game_->stateManager->state; }

  // ------------------------------------------------------------ drawing
  const std::vector<media::DrawCmd>& lastFrame() const { return media_->lastFrame(); }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& c : lastFrame())
      if (c.op == media::DrawOp::Text) out.push_back(c.text);
    return out;
  }
  const media::DrawCmd* findText(const std::string& t) const {
    for (const auto& c : lastFrame())
      if (c.op == media::DrawOp::Text && c.text == t) return &c;
    return nullptr;
  }
  bool hasText(const std::string& t) const { return findText(t) != nullptr; }
  // Image commands whose source path ends with `suffix` (e.g. "ball.png").
  int imagesDrawn(const std::string& suffix) const {
    int n = 0;
    for (const auto& c : lastFrame()) {
      const std::string p = c.path();
      if (c.op == media::DrawOp::Image && p.size() >= suffix.size() &&
          p.compare(p.size() - suffix.size(), suffix.size(), suffix) == 0)
        ++n;
    }
    return n;
  }
  int count(media::DrawOp op) const {
    return static_cast<int>(std::count_if(lastFrame().begin(), lastFrame().end(),
                                          [op](const media::DrawCmd& c) { return c.op == op; }));
  }

  // ------------------------------------------------------------ log
  const std::vector<std::string>& log() const { return media_->logRecord(); }
  int countLog(const std::string& line) const {
    return static_cast<int>(std::count(log().begin(), log().end(), line));
  }
  bool hasLog(const std::string& line) const { return countLog(line) > 0; }

  // ------------------------------------------------------------ files
  // default.lvl as the game ships it (the harness's own small level is
  // another level, with a table of its own).
  void shipTheGamesLevel() {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(media_->readAllBytes(std::string("incbin::") + levelFileName, bytes));
    writeFile(levelFileName, std::string(bytes.begin(), bytes.end()));
  }
  void writeFile(const std::string& rel, const std::string& bytes) {
    fs::path p = dir_ / rel;
    fs::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary);
    f << bytes;
  }
  std::string readFile(const std::string& rel) const {
    std::ifstream f(dir_ / rel, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  bool exists(const std::string& rel) const { return fs::exists(dir_ / rel); }

 private:
  TempDir tmp_;
  fs::path home_, dir_;
  ScriptedBackend* backend_ = nullptr;
  std::unique_ptr<media::Media> media_;
  std::unique_ptr<Game> game_;
};

// The play state over an empty field: no bricks, capsules, balls, shards or
// pop-ups, score 0, and a fresh paddle as the only one.
inline void emptyPlayField(Game& g) {
  g.stateManager->state = "started";
  g.bricks.clear();
  g.poweruplist.clear();
  g.balls.clear();
  g.debrisList.clear();
  g.scorePopups.clear();
  g.playerRecord->score = 0;
  g.paddle = std::make_shared<TPaddle>(g);
  g.paddles.clear();
  g.paddles.append(g.paddle);
}

// Image commands drawn so far in the current frame.
inline int imagesInFrame(const media::Media& m) {
  int n = 0;
  for (const auto& c : m.frameRecord())
    if (c.op == media::DrawOp::Image) ++n;
  return n;
}

}  // namespace harness
