// Recorded runs for the tests of their check, on the game's side and the
// server's: a game on the harness's small level played by the bot, and the
// changes a cheat would make to its recording.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/game_flow.h"
#include "app/replay.h"
#include "core/replay_file.h"
#include "game_bot.h"
#include "harness.h"

namespace runfixture {

struct RecordedRun {
  std::string bytes;
  std::string state;  // the game's when the recording stopped
  float time = 0;
  int score = 0;
};

// Records a game on the harness's small level under its own name, played by
// the bot; `keys` are hit once play has begun. Stops once the level is
// cleared, or after `frames` frames of play. `during`, when given, sees the
// bot before each frame of play, with the number of that frame (from 1).
inline RecordedRun record(harness::Harness& h, std::vector<int> keys = {}, int frames = 30000,
                          const std::function<void(GameBot&, int)>& during = {}) {
  Game& g = h.g();
  h.writeFile("small.lvl", harness::kDefaultLevel);
  const std::string path = (h.dir() / "run.sfr").string();
  startRecording(g, path, h.m().writeFile(path));
  GameBot bot(g, h.backend());
  bot.aim = true;
  startGame(g, "small.lvl");
  bool began = false;
  for (int f = 0, played = 0; f < 60000 && played < frames && h.state() != "completed"; ++f) {
    began = began || h.state() == "started";
    if (began) {
      ++played;
      if (during) during(bot, played);
      if (!keys.empty() && h.state() == "started") {
        bot.key(keys.front());
        keys.erase(keys.begin());
      }
    }
    bot.step();
  }
  RecordedRun run{{}, h.state(), g.playerRecord->time, g.playerRecord->score};
  bot.key(media::KEY_ESCAPE);
  bot.step();
  if (h.state() == "paused") {
    bot.key(media::KEY_ESCAPE);
    bot.step();
  }
  stopRecording(g);
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  run.bytes = ss.str();
  return run;
}

// The recording with its header's game version replaced.
inline std::string withVersion(const std::string& bytes, const std::string& version) {
  replay::ReplayReader r;
  replay::ReplayHeader header;
  replay::ReplayError e;
  EXPECT_TRUE(r.open(bytes, header, e));
  header.gameVersion = version;
  std::string out;
  replay::writeHeader(out, header);
  return out + bytes.substr(r.offset());
}

// The recording marked as of another format version.
inline std::string withFormatVersion(const std::string& bytes, uint16_t version) {
  std::string out = bytes;
  out[sizeof replay::kMagic] = static_cast<char>(version & 0xff);
  out[sizeof replay::kMagic + 1] = static_cast<char>(version >> 8);
  return out;
}

// The recording with one pointer motion of a frame in the middle of play
// moved two pixels: an input the game did not have.
inline std::string withEditedInput(const std::string& bytes) {
  replay::ReplayReader r;
  replay::ReplayHeader header;
  replay::ReplayError e;
  EXPECT_TRUE(r.open(bytes, header, e));
  replay::FrameRecord frame;
  replay::ReplayEnd end;
  for (;;) {
    const size_t at = r.offset();
    if (r.next(frame, end, e) != replay::ReplayReader::Next::Frame) break;
    if (r.frames() < 300) continue;
    for (auto& group : frame.pumps)
      for (auto& ev : group.events)
        if (ev.type == media::InputEvent::MouseMove) {
          ev.x += 2;
          std::string record;
          replay::writeFrame(record, frame);
          std::string out = bytes;
          out.replace(at, r.offset() - at, record);
          return out;
        }
  }
  ADD_FAILURE() << "no pointer motion to change";
  return bytes;
}

}  // namespace runfixture
