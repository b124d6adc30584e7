/*
 * Runs the Multiplayer screen's race against a ghost recording. beginPreparing takes the chooser's
 * RaceChoice and reads the ghost from a file or asks the server for it. advancePreparing waits for
 * that download, then advanceCheck replays the recording in CPU-time slices through a
 * TRecordedGame and a RunWatch. It refuses ghosts whose header, level, editor use or tester keys
 * rule them out, and notes on which frame the ghost cleared the level. startRace then arms a
 * second TRecordedGame from the same bytes and starts the player's game on the same level.
 * raceFieldFrame steps the ghost once per player frame, and the HUD, outlines and verdict compare
 * the two games by frame counts.
 */
#include "app/race.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <vector>

#include "app/game_flow.h"
#include "app/replay.h"
#include "core/config.h"
#include "core/game.h"
#include "core/protocol.h"
#include "core/score_record.h"
#include "game/ball.h"
#include "game/brick.h"
#include "game/paddle.h"
#include "level/ghosts.h"
#include "level/level_sets.h"
#include "level/story.h"
#include "menu/main_menu.h"
#include "online/best_runs.h"
#include "ui/hud.h"
#include "ui/pointer.h"
#include "ui/widgets.h"

namespace {

// A slice of the ghost's check per frame of the screen: the window keeps
// drawing while a long recording is checked.
constexpr double kCheckSliceSeconds = 0.008;
// How long a refusal of slow motion or the editor stays on the HUD.
constexpr uint32_t kNoticeFrames = 120;

// Frames divided by screenHertz, printed with two decimals.
std::string seconds(uint32_t frames) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", static_cast<double>(frames) / screenHertz);
  return text;
}

// Every failure goes through here: the checker and any download are dropped and the chooser is no
// longer busy, so the player can choose again.
void refuse(TRace& r, const std::string& why) {
  r.checker.reset();
  r.download.reset();
  r.chooser.busy = false;
  r.chooser.status = "This ghost cannot race: " + why;
}

std::string fileBytes(media::Media& m, const std::string& path, bool& ok) {
  std::vector<uint8_t> bytes;
  ok = m.readAllBytes(path, bytes);
  return std::string(bytes.begin(), bytes.end());
}

// What the HUD calls the level at `path`: its set and place when it is a
// level of one of the sets, else its file's name.
std::string levelTitle(const TRace& r, const std::string& path) {
  // Positions count only levels without a problem, so a broken level does not shift the numbers;
  // the time-attack set is named by its title alone.
  for (const LevelSet& set : r.chooser.sets) {
    int pos = 0;
    for (const SetLevel& l : set.levels) {
      if (!l.problem.empty()) continue;
      ++pos;
      if (l.path != path) continue;
      return set.id == "time-attack" ? set.title : set.title + ", level " + std::to_string(pos);
    }
  }
  // When the path has no separator, find_last_of gives npos, npos + 1 wraps to 0, and the whole
  // path is kept; "maps/cave.lvl" becomes "cave".
  std::string name = path.substr(path.find_last_of("\\/:") + 1);
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".lvl") == 0) name.resize(name.size() - 4);
  return name;
}

// Where the level a recording was made on can be read here with the same
// bytes: where it was read from, else any level of the sets. "" when none.
std::string findRecordedLevel(Game& g, const TRace& r, const replay::ReplayHeader& h) {
  bool ok = false;
  // The path in the header is tried first, then each usable level of each set; the first file
  // whose bytes equal the recorded level's bytes wins.
  if (fileBytes(g.media, h.levelPath, ok) == h.levelBytes && ok) return h.levelPath;
  for (const LevelSet& set : r.chooser.sets)
    for (const SetLevel& l : set.levels)
      if (l.problem.empty() && fileBytes(g.media, l.path, ok) == h.levelBytes && ok) return l.path;
  return "";
}

// The recording's header, level and version: what can be told before any
// frame of it is replayed. "" when it may go on to the replay.
std::string checkHeader(Game& g, TRace& r) {
  replay::ReplayHeader h;
  std::string error, warning;
  if (!openReplay(r.ghostBytes, h, error, warning)) return error;
  // Any difference in the version string refuses the ghost.
  if (h.gameVersion != gameVersion)
    return "it was recorded by Shardfall " + h.gameVersion + ", which may play differently from this " + gameVersion;
  // A ghost from a file brings its own level, found by content; the other ghosts must match the
  // level the player picked.
  if (r.choice.ghost == RaceChoice::File) {
    r.levelPath = findRecordedLevel(g, r, h);
    if (r.levelPath.empty()) return "the level it was recorded on (" + h.levelPath + ") is not here as it was";
    r.choice.levelTitle = levelTitle(r, r.levelPath);
  } else {
    r.levelPath = r.choice.levelPath;
    bool ok = false;
    const std::string bytes = fileBytes(g.media, r.levelPath, ok);
    if (!ok) return "the level " + r.levelPath + " cannot be read";
    if (bytes != h.levelBytes) return "it was recorded on another level";
  }
  return "";
}

// One slice of the check; true once it is over (r.checked, or refused).
bool advanceCheck(Game& g, TRace& r, double budget) {
  // The first slice checks the header and starts the replay; later slices pick up the same checker
  // where it stopped.
  if (!r.checker) {
    const std::string why = checkHeader(g, r);
    if (!why.empty()) {
      refuse(r, why);
      return true;
    }
    r.checker = std::make_unique<TRecordedGame>(r.ghostBytes);
    std::string error;
    if (!r.checker->start(error)) {
      refuse(r, error);
      return true;
    }
    r.watch = RunWatch();
    r.checkBegun = false;
    r.checkFrames = 0;
  }
  // The budget is counted in this thread's CPU time, checked after each replayed frame.
  const double until = media::Media::threadCpuSeconds() + budget;
  TRecordedGame& c = *r.checker;
  for (;;) {
    if (!c.step()) {
      if (!c.problem().empty()) {
        refuse(r, "it does not play back as it was recorded (" + c.problem() + ")");
        return true;
      }
      break;   // the recording ends before the level is cleared: a ghost that never finishes
    }
    // checkFrames counts the frames after the one that first reaches the started state, so it
    // starts from the same point as raceFieldFrame's r.frames.
    if (r.checkBegun) ++r.checkFrames;
    else r.checkBegun = c.game().inState(states::started);
    // The watch decides when the run has been seen far enough; a true here ends the replay early.
    if (r.watch.sawFrame(c.game())) break;
    if (media::Media::threadCpuSeconds() >= until) return false;
  }
  // Checked even when the recording ended before the watch stopped it.
  if (r.watch.editorUsed) {
    refuse(r, "the editor was used in it");
    return true;
  }
  if (r.watch.shortcutUsed) {
    refuse(r, "a tester's key was used in it");
    return true;
  }
  // Zero means the ghost never cleared the level; raceOutcome reads zero that way.
  r.ghostClearFrame = r.watch.completed ? r.checkFrames : 0;
  r.ghostTime = r.watch.time;
  r.checked = true;
  r.checker.reset();
  return true;
}

void beginPreparing(Game& g, TRace& r, const RaceChoice& c) {
  r.choice = c;
  r.checked = false;
  r.checker.reset();
  r.ghostBytes.clear();
  r.chooser.busy = true;
  if (c.ghost == RaceChoice::World) {
    r.ghostName = "the world's best run";
    r.chooser.status = "Asking the server for the world's best run...";
    const auto name = r.chooser.levelNames.find(c.levelPath);
    // The server is asked by the chooser's name for the level; a path with no known name sends an
    // empty name.
    r.download = g.serverClient->request(protocol::bestRunCommand(name == r.chooser.levelNames.end() ? "" : name->second));
    return;
  }
  r.ghostName = c.ghost == RaceChoice::Own ? "your best run" : c.ghostPath;
  std::string error;
  ReplayFileRead read;
  {
    media::UntappedFiles untapped(g.media);
    read = readReplayFile(g.media, c.ghostPath, r.ghostBytes, error);
  }
  if (read == ReplayFileRead::Cannot) refuse(r, c.ghostPath + " cannot be read");
  else if (read == ReplayFileRead::Refused) refuse(r, error);
  else r.chooser.status = "Checking the ghost...";
}

void advancePreparing(Game& g, TRace& r) {
  if (r.download) {
    // Called once per frame, so a pending answer only defers the check to a later frame.
    if (r.download->waiting()) return;
    BestRunOutcome o = bestRunOutcome(*r.download);
    r.download.reset();
    if (!o.ok) {
      refuse(r, o.message);
      return;
    }
    r.ghostName = o.name + "'s verified run";
    r.ghostBytes = std::move(o.recording);
    r.chooser.status = "Checking the ghost...";
  }
  // Nothing to check until there are bytes, and nothing more once the check has passed.
  if (r.ghostBytes.empty() || r.checked) return;
  // A refused check has already set the status through refuse; only a passed check starts the
  // race.
  if (advanceCheck(g, r, kCheckSliceSeconds) && r.checked) startRace(g);
}

void drawGhostLayer(Game& g, const TRace& r) {
  if (!r.ghost) return;
  media::Media& m = g.media;
  const Game& ghost = r.ghost->game();
  m.setBlend(media::BLEND_ALPHA);
  m.setScale(1, 1);
  m.setRotation(0);
  // A stopped ghost shows only a fainter paddle.
  if (r.ghostStopped) {
    // Done: its paddle stays where it ended, its balls are gone.
    m.setColor(150, 220, 255);
    m.setAlpha(0.25f);
    if (const TPaddle* p = ghost.paddle.get())
      m.drawRect(p->x - p->width / 2, p->y - p->halfHeight, p->width, p->halfHeight * 2);
    m.setAlpha(1);
    m.setColor(255, 255, 255);
    return;
  }
  m.setColor(150, 220, 255);
  m.setAlpha(0.35f);
  if (const TPaddle* p = ghost.paddle.get()) m.drawRect(p->x - p->width / 2, p->y - p->halfHeight, p->width, p->halfHeight * 2);
  for (const auto& b : ghost.balls) {
    // Each ball is drawn with the player's ball image, at the ghost ball's own scale.
    m.setScale(b->drawScale, b->drawScale);
    m.setAlpha(0.5f);
    m.drawImage(g.ballImage, b->x, b->y);
  }
  m.setScale(1, 1);
  m.setAlpha(1);
  m.setColor(255, 255, 255);
}

}  // namespace

void drawRaceOutlines(Game& g) {
  const TRace* r = g.race.get();
  if (!r || !r->ghost || !r->begun) return;
  media::Media& m = g.media;
  const Game& ghost = r->ghost->game();
  // The player's bricks the ghost no longer has, outlined over them. Both
  // games made their bricks from the same level, in the same order.
  std::vector<char> ghostHas;
  for (const auto& b : ghost.bricks) {
    // Bricks with a negative id are left out of the map.
    if (b->id < 0) continue;
    if (static_cast<size_t>(b->id) >= ghostHas.size()) ghostHas.resize(static_cast<size_t>(b->id) + 1, 0);
    ghostHas[static_cast<size_t>(b->id)] = 1;
  }
  m.setBlend(media::BLEND_ALPHA);
  m.setScale(1, 1);
  m.setRotation(0);
  m.setColor(150, 220, 255);
  m.setAlpha(0.9f);
  for (const auto& b : g.bricks) {
    // The offset turns the player's id into the ghost's numbering: if the player's bricks start at
    // 40 and the ghost's at 10, the offset is -30 and brick 45 is looked up as 15. An id past the
    // end of the map counts as gone and is outlined.
    const int gid = b->id + r->brickIdOffset;
    if (gid < 0 || (static_cast<size_t>(gid) < ghostHas.size() && ghostHas[static_cast<size_t>(gid)])) continue;
    const float x0 = b->x - b->halfWidth, y0 = b->y - b->halfHeight, w = b->halfWidth * 2, h = b->halfHeight * 2;
    m.drawRect(x0 - 2, y0 - 2, w + 4, 2);
    m.drawRect(x0 - 2, y0 + h, w + 4, 2);
    m.drawRect(x0 - 2, y0, 2, h);
    m.drawRect(x0 + w, y0, 2, h);
  }
  m.setAlpha(1);
  m.setColor(255, 255, 255);
}

void openMultiplayer(Game& g) {
  leaveStory(g);
  g.racing = false;
  // Each visit starts from a fresh TRace, dropping any earlier race and its ghost.
  g.race = std::make_unique<TRace>();
  openRaceChooser(g, g.race->chooser, g.ghostFile);
  g.stateManager->state = std::string(states::multiplayer);
  g.pointer->hidden = 0;
}

void updateMultiplayerScreen(Game& g) {
  processFrameInput(g);
  if (!g.race) {
    enterMenu(g);
    return;
  }
  TRace& r = *g.race;
  const RaceChoice c = updateRaceChooser(g, r.chooser);
  // Back wins even while a ghost is being prepared; multiplayerEscape then cancels the preparation
  // instead of leaving.
  if (c.what == RaceChoice::Back) {
    multiplayerEscape(g);
    return;
  }
  if (r.chooser.busy) advancePreparing(g, r);
  else if (c.what == RaceChoice::Race) beginPreparing(g, r, c);
}

void multiplayerEscape(Game& g) {
  // A first Escape during preparation only gives the ghost up and stays on the screen; a second
  // one leaves.
  if (g.race && g.race->chooser.busy) {
    TRace& r = *g.race;
    if (r.download) g.serverClient->cancel(r.download);
    refuse(r, "given up");
    r.chooser.status = "The ghost was given up.";
    return;
  }
  leaveRace(g);
  enterMenu(g);
  g.pointer->hidden = 0;
}

std::string checkGhostNow(Game& g, TRace& r) {
  r.checked = false;
  r.checker.reset();
  // One-second slices run the whole check at once; the result is "" when it passed, else the
  // refusal text the chooser shows.
  while (!advanceCheck(g, r, 1.0)) {
  }
  return r.checked ? "" : r.chooser.status;
}

bool armGhost(Game& g, TRace& r) {
  (void)g;
  // A second replay from the same bytes, separate from the checker, which has already been reset.
  r.ghost = std::make_unique<TRecordedGame>(r.ghostBytes);
  r.begun = false;
  r.frames = 0;
  r.playerClearFrame = 0;
  r.ghostStopped = false;
  r.notice.clear();
  std::string error;
  if (!r.ghost->start(error)) {
    r.notice = "The ghost could not start: " + error;
    r.ghost.reset();
    return false;
  }
  // Its countdown, which took as long as it took when it was recorded: the
  // race begins when both countdowns are over.
  while (!r.ghost->game().inState(states::started))
    if (!r.ghost->step()) {
      r.ghostStopped = true;
      break;
    }
  return true;
}

void startRace(Game& g) {
  TRace& r = *g.race;
  r.chooser.busy = false;
  if (!armGhost(g, r)) {
    r.chooser.status = r.notice;
    return;
  }
  leaveStory(g);
  g.racing = true;
  g.hudCaption = "Race: " + r.choice.levelTitle;
  startGame(g, r.levelPath);
  // A game that started has entered its countdown; anything else sends the player back to the
  // chooser with the ghost dropped.
  if (!g.inState(states::countdown)) {
    // The level could not be loaded (the notification says why).
    g.racing = false;
    g.hudCaption.clear();
    r.ghost.reset();
    r.chooser.status = "The level " + r.levelPath + " could not be played.";
    g.stateManager->state = std::string(states::multiplayer);
    return;
  }
  r.chooser.status.clear();
  g.logLine("race: " + r.levelPath + " against " + r.ghostName);
}

void leaveRace(Game& g) {
  g.race.reset();
  // The caption is cleared only while racing, so a caption a race did not set is kept.
  if (g.racing) g.hudCaption.clear();
  g.racing = false;
}

void raceFieldFrame(Game& g, bool step) {
  TRace* r = g.race.get();
  if (!r || !r->ghost) return;
  // Without a step the ghost is only drawn as it stands; the counters and the ghost's replay stay
  // put.
  if (!step) {
    drawGhostLayer(g, *r);
    return;
  }
  // The ghost already reached its started state in armGhost, so both games begin counting on the
  // player's first started frame.
  if (!r->begun && g.inState(states::started)) {
    r->begun = true;
    // The two games number their bricks from where their runs had got to;
    // the levels are the same, so one offset pairs them all.
    auto lowest = [](const Game& game) {
      int id = INT_MAX;
      for (const auto& b : game.bricks) id = std::min(id, b->id);
      return id;
    };
    const int mine = lowest(g), theirs = lowest(r->ghost->game());
    // A game with no bricks leaves the lowest id at INT_MAX, and the offset then falls back to 0.
    r->brickIdOffset = mine == INT_MAX || theirs == INT_MAX ? 0 : theirs - mine;
  }
  if (r->begun) {
    ++r->frames;
    // Only the first frame on which the player is completed is kept.
    if (!r->playerClearFrame && g.inState(states::completed)) r->playerClearFrame = r->frames;
    if (!r->ghostStopped) {
      // One ghost frame per player frame; it stops for good when its recording ends or it
      // completes the level.
      if (!r->ghost->step() || r->ghost->game().inState(states::completed)) r->ghostStopped = true;
    }
  }
  if (r->noticeFrames > 0) --r->noticeFrames;
  drawGhostLayer(g, *r);
}

void drawRaceHud(Game& g) {
  const TRace* r = g.race.get();
  if (!r || !r->ghost) return;
  media::Media& m = g.media;
  const Game& ghost = r->ghost->game();
  // Text alone on the field, under the top bar (which has the player's
  // clock): a frame redraws no more than the figures that change.
  const int mine = bricksLeft(g), theirs = bricksLeft(ghost);
  // Whether the ghost has cleared comes from the checked clear frame, not the live ghost, and its
  // checked time is shown then.
  const bool ghostCleared = r->ghostClearFrame && r->frames >= r->ghostClearFrame;
  m.setBlend(media::BLEND_ALPHA);
  m.setAlpha(1);
  m.setColor(150, 220, 255);
  m.drawText("Ghost " + formatClock(ghostCleared ? r->ghostTime : ghost.playerRecord->time) + "  bricks " +
                 std::to_string(theirs),
             10, 22);
  m.setColor(255, 255, 255);
  m.drawText("You: bricks " + std::to_string(mine), 250, 22);
  std::string lead;
  if (!r->notice.empty() && r->noticeFrames > 0) {
    m.setColor(255, 200, 120);
    lead = r->notice;
  } else if (ghostCleared) {
    m.setColor(255, 160, 160);
    lead = "The ghost has cleared the level";
  } else {
    m.setColor(230, 230, 120);
    // Fewer bricks left is the lead.
    lead = mine < theirs ? "You lead" : mine > theirs ? "The ghost leads" : "Level";
  }
  // Right-aligned so that the text ends at x = 790.
  m.drawText(lead, 790 - static_cast<float>(m.textWidth(lead)), 22);
  m.setColor(255, 255, 255);
}

void raceRefuses(Game& g, const std::string& what) {
  if (!g.race) return;
  g.race->notice = what + " is off in a race";
  // Shown for kNoticeFrames frames, counted down in raceFieldFrame.
  g.race->noticeFrames = kNoticeFrames;
}

RaceOutcome raceOutcome(const Game& g) {
  const TRace* r = g.race.get();
  if (!r || !r->checked) return RaceOutcome::None;
  const uint32_t ghostAt = r->ghostClearFrame, mineAt = r->playerClearFrame;
  // Clearing first, or clearing when the ghost never did, wins: the player at frame 300 against
  // the ghost at 360 wins by 60 frames. The same frame is a tie, a ghost that cleared otherwise
  // wins, and no clear on either side gives None.
  if (mineAt && (!ghostAt || mineAt < ghostAt)) return RaceOutcome::Won;
  if (mineAt && mineAt == ghostAt) return RaceOutcome::Tie;
  return ghostAt ? RaceOutcome::Lost : RaceOutcome::None;
}

std::string raceVerdict(const Game& g) {
  const TRace* r = g.race.get();
  if (!r || !r->checked) return "";
  const uint32_t ghostAt = r->ghostClearFrame, mineAt = r->playerClearFrame;
  switch (raceOutcome(g)) {
    case RaceOutcome::Won:
      // ghostAt is larger than mineAt here, so the subtraction cannot wrap.
      return ghostAt ? "You won by " + seconds(ghostAt - mineAt) + "." : "You won: the ghost never cleared the level.";
    case RaceOutcome::Tie: return "A tie: both cleared the level on the same frame.";
    case RaceOutcome::Lost:
      return mineAt ? "The ghost won by " + seconds(mineAt - ghostAt) + "."
                    : "The ghost won: it cleared the level in " + formatClock(r->ghostTime) + ".";
    case RaceOutcome::None: break;
  }
  // Reached only for RaceOutcome::None.
  return "Neither cleared the level.";
}
