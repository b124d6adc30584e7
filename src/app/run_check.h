// Whether a recorded game shows a level cleared the way a player clears it,
// and with what result: what the server checks before it keeps a result,
// and what shardfall-replay reports. It runs the game's own code on the
// headless backend, with a game and media of its own per call, so several
// threads may check runs at once; a CPU-time budget, counted every frame,
// bounds each check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/replay_file.h"

class Game;
namespace media {
class Media;
}

struct RunLimits {
  std::size_t maxBytes = replay::kMaxFileBytes;
  double cpuSeconds = 30;  // processor time of one check
};

// What a player says the recording shows.
struct RunClaim {
  std::string level;  // the level's name in the online tables
  double time = 0;
  std::int32_t score = 0;
};

struct RunReport {
  // Why the run is refused: one word (below), "" when it stands.
  //   too-large      more bytes than the limit
  //   damaged        no recording this game reads, or cut inside a record
  //   other-version  recorded by another version of the game, or in a
  //                  recording format this game does not play
  //   other-level    (with a claim) the recorded level is not the one named
  //   forged         the replay differs from the recording, or the claimed
  //                  time or score from the replay's
  //   too-long       the replay took more than its processor time
  //   edited         the player went into the editor during the game
  //   shortcut       a tester's key changed the game (clear, balls, speed)
  //   incomplete     the recording ends before the level is cleared
  std::string refusal;
  std::string detail;        // the reason as a sentence, for a log or a person
  std::string level;         // the recorded level's name in the online tables
  std::string gameVersion;   // of the game that recorded it
  bool completed = false;    // the level was cleared ...
  float time = 0;            // ... with this time
  std::int32_t score = 0;    // ... and this score
  bool shortcutUsed = false, editorUsed = false;
  std::uint32_t frames = 0;  // frames replayed
  double cpuSeconds = 0;     // processor time the check took
  bool ok() const { return refusal.empty(); }
};

// What a replay shows of a run as it goes: the moment its level is cleared,
// and whether a tester's key or the editor was used before that.
struct RunWatch {
  bool completed = false;
  float time = 0;
  std::int32_t score = 0;
  bool shortcutUsed = false, editorUsed = false;
  // After each replayed frame; true once the level has been cleared.
  bool sawFrame(const Game& g);
  // "" for a run played through to its level's end, else edited, shortcut
  // or incomplete.
  const char* refusal() const;
  const char* detail() const;
};

// The recorded level's name in the online tables: its identity, or
// "000001" for default.lvl while it is the level the game ships (a changed
// one is another level).
std::string recordedLevelName(media::Media& m, const replay::ReplayHeader& header);

// Checks `bytes` as a recording of one game, up to the moment its level is
// cleared. With a claim, also that the recording backs it (level, time,
// score); without, it only reports what the game shows.
RunReport checkRun(const std::string& bytes, const RunClaim* claim = nullptr, const RunLimits& limits = {});
