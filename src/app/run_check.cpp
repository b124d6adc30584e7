#include "app/run_check.h"

#include <cstdio>
#include <vector>

#include "app/replay.h"
#include "core/config.h"
#include "core/fatal.h"
#include "core/game.h"
#include "core/score_record.h"
#include "core/states.h"
#include "level/level_sets.h"
#include "media/media.h"

namespace {

RunReport refuse(RunReport r, const char* word, std::string detail) {
  r.refusal = word;
  r.detail = std::move(detail);
  return r;
}

std::string formatted(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%#.9g", v);
  return buf;
}

}  // namespace

RunReport checkRun(const std::string& bytes, const RunClaim* claim, const RunLimits& limits) {
  RunReport r;
  const double began = media::Media::threadCpuSeconds();
  if (bytes.size() > limits.maxBytes)
    return refuse(r, "too-large", "the recording has " + std::to_string(bytes.size()) + " bytes, more than the " +
                                      std::to_string(limits.maxBytes) + " allowed");
  replay::ReplayHeader header;
  std::string error, warning;
  if (!openReplay(bytes, header, error, warning)) return refuse(r, "damaged", error);
  r.gameVersion = header.gameVersion;
  // Another version may play differently: its recording proves nothing here.
  if (header.gameVersion != gameVersion)
    return refuse(r, "other-version", "recorded by Shardfall " + header.gameVersion + ", this is " + gameVersion);

  media::Media m(media::makeHeadlessBackend());
  m.setEcho(false);
  Game g(m);
  if (!g.startUp()) return refuse(r, "damaged", "the game could not start");
  // Named as the game names it, except that default.lvl is "000001" only
  // while it is the level the game ships: a changed one is another level.
  r.level = levelIdentity(header.levelBytes);
  if (header.levelPath == levelFileName) {
    std::vector<uint8_t> shipped;
    if (m.readAllBytes(std::string("incbin::") + levelFileName, shipped) &&
        std::string(shipped.begin(), shipped.end()) == header.levelBytes)
      r.level = highscoreLevelName;
  }
  if (claim && claim->level != r.level)
    return refuse(r, "other-level", "the recording is of level " + r.level + ", not " + claim->level);

  bool outOfTime = false;
  const ReplayResult played = checkReplay(g, bytes, [&](Game& game) {
    TScoreRecord& record = *game.playerRecord;
    r.shortcutUsed = r.shortcutUsed || record.shortcutUsed;
    r.editorUsed = r.editorUsed || record.editorUsed;
    if (game.inState(states::completed)) {
      r.completed = true;
      r.time = record.time;
      r.score = record.score;
      return false;  // what comes after the level is nobody's result
    }
    if (media::Media::threadCpuSeconds() - began > limits.cpuSeconds) {
      outOfTime = true;
      return false;
    }
    return true;
  });
  r.frames = played.frames;
  r.cpuSeconds = media::Media::threadCpuSeconds() - began;
  if (played.status == 2) return refuse(r, "damaged", played.error);
  if (played.status == 1)
    return refuse(r, "forged",
                  "the replay differs from the recording at frame " + std::to_string(played.divergedAt) + ": " +
                      played.divergence);
  if (outOfTime)
    return refuse(r, "too-long", "the replay took more than " + formatted(limits.cpuSeconds) +
                                     " s of processor time by frame " + std::to_string(r.frames));
  if (r.editorUsed) return refuse(r, "edited", "the game went into the editor");
  if (r.shortcutUsed) return refuse(r, "shortcut", "a tester's key changed the game");
  if (!r.completed) return refuse(r, "incomplete", "the recording ends before the level is cleared");
  if (claim && (static_cast<float>(claim->time) != r.time || claim->score != r.score))
    return refuse(r, "forged", "claimed time " + formatted(claim->time) + " and score " +
                                   std::to_string(claim->score) + ", the replay ends with time " +
                                   formatted(r.time) + " and score " + std::to_string(r.score));
  return r;
}
