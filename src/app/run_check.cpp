/*
 * Decides whether a recording backs a cleared level by replaying it on a fresh headless game of
 * its own. checkRun rejects what it can before any game exists (size, header, version), then runs
 * checkReplay with a callback that feeds each matched frame to a RunWatch. The callback stops the
 * replay when the level is cleared or the processor budget is spent. Refusals are then picked in a
 * fixed order (damaged, forged, too-long, the watch's word, then the claim's time and score), each
 * built by refuse so the fields already filled stay in the report.
 */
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

// Takes the report by value, so whatever was filled in before the refusal (version, level, frames,
// result) is returned along with the refusal.
RunReport refuse(RunReport r, const char* word, std::string detail) {
  r.refusal = word;
  r.detail = std::move(detail);
  return r;
}

std::string formatted(double v) {
  char buf[64];
  // Nine significant digits with the point always kept: 30 prints as "30.0000000", so a claimed
  // and a replayed time can be told apart in the message.
  std::snprintf(buf, sizeof buf, "%#.9g", v);
  return buf;
}

}  // namespace

bool RunWatch::sawFrame(const Game& g) {
  if (completed) return true;  // what comes after the level is nobody's result
  const TScoreRecord& record = *g.playerRecord;
  // Sticky: once any frame's record shows a shortcut or the editor, later frames cannot clear the
  // flag.
  shortcutUsed = shortcutUsed || record.shortcutUsed;
  editorUsed = editorUsed || record.editorUsed;
  // Time and score are taken at the first completed frame; the early return above then freezes
  // them and the flags.
  if (g.inState(states::completed)) {
    completed = true;
    time = record.time;
    score = record.score;
  }
  return completed;
}

const char* RunWatch::refusal() const {
  // Editor outranks shortcut, which outranks incomplete; detail() keeps the same order so the word
  // and the sentence agree.
  if (editorUsed) return "edited";
  if (shortcutUsed) return "shortcut";
  if (!completed) return "incomplete";
  return "";
}

const char* RunWatch::detail() const {
  if (editorUsed) return "the game went into the editor";
  if (shortcutUsed) return "a tester's key changed the game";
  if (!completed) return "the recording ends before the level is cleared";
  return "";
}

std::string recordedLevelName(media::Media& m, const replay::ReplayHeader& header) {
  return onlineLevelName(m, header.levelPath, header.levelBytes);
}

RunReport checkRun(const std::string& bytes, const RunClaim* claim, const RunLimits& limits) {
  RunReport r;
  // Counted from before the header is read, so opening the recording and startUp spend the budget
  // too.
  const double began = media::Media::threadCpuSeconds();
  if (bytes.size() > limits.maxBytes)
    return refuse(r, "too-large", "the recording has " + std::to_string(bytes.size()) + " bytes, more than the " +
                                      std::to_string(limits.maxBytes) + " allowed");
  replay::ReplayHeader header;
  std::string error, warning;
  replay::ErrorKind kind = replay::ErrorKind::None;
  if (!openReplay(bytes, header, error, warning, &kind))
    return refuse(r, kind == replay::ErrorKind::Version ? "other-version" : "damaged", error);
  r.gameVersion = header.gameVersion;
  // Another version may play differently: its recording proves nothing here.
  if (header.gameVersion != gameVersion)
    return refuse(r, "other-version", "recorded by Shardfall " + header.gameVersion + ", this is " + gameVersion);

  media::Media m(media::makeHeadlessBackend());
  m.setEcho(false);
  Game g(m);
  if (!g.startUp()) return refuse(r, "damaged", "the game could not start");
  r.level = recordedLevelName(m, header);
  if (claim && claim->level != r.level)
    return refuse(r, "other-level", "the recording is of level " + r.level + ", not " + claim->level);

  bool outOfTime = false;
  RunWatch watch;
  // Returning false ends the replay. The clearing frame stops it before the budget check, so a
  // level cleared on the frame that overruns is not refused as too-long.
  const ReplayResult played = checkReplay(g, bytes, [&](Game& game) {
    if (watch.sawFrame(game)) return false;
    if (media::Media::threadCpuSeconds() - began > limits.cpuSeconds) {
      outOfTime = true;
      return false;
    }
    return true;
  });
  r.completed = watch.completed;
  r.time = watch.time;
  r.score = watch.score;
  r.shortcutUsed = watch.shortcutUsed;
  r.editorUsed = watch.editorUsed;
  r.frames = played.frames;
  r.cpuSeconds = media::Media::threadCpuSeconds() - began;
  // A damaged file or a divergence is reported ahead of too-long, even when the budget also ran
  // out.
  if (played.status == 2) return refuse(r, "damaged", played.error);
  if (played.status == 1)
    return refuse(r, "forged",
                  "the replay differs from the recording at frame " + std::to_string(played.divergedAt) + ": " +
                      played.divergence);
  if (outOfTime)
    return refuse(r, "too-long", "the replay took more than " + formatted(limits.cpuSeconds) +
                                     " s of processor time by frame " + std::to_string(r.frames));
  if (*watch.refusal()) return refuse(r, watch.refusal(), watch.detail());
  // The claimed double is rounded to float first, since the replayed time is a float; after that
  // the comparison is exact.
  if (claim && (static_cast<float>(claim->time) != r.time || claim->score != r.score))
    return refuse(r, "forged", "claimed time " + formatted(claim->time) + " and score " +
                                   std::to_string(claim->score) + ", the replay ends with time " +
                                   formatted(r.time) + " and score " + std::to_string(r.score));
  return r;
}
