#include "app/game_flow.h"

#include "app/race.h"
#include "app/replay.h"
#include "core/config.h"
#include "core/game.h"
#include "core/score_record.h"
#include "game/gameplay.h"
#include "level/editor_state.h"
#include "level/ghosts.h"
#include "level/community.h"
#include "level/level.h"
#include "level/level_sets.h"
#include "level/story.h"
#include "menu/profiles.h"
#include "menu/highscores_menu.h"
#include "menu/story_menu.h"
#include "menu/main_menu.h"
#include "menu/options_menu.h"
#include "online/highscores.h"
#include "online/session.h"
#include "ui/hud.h"
#include "ui/pointer.h"
#include "ui/widgets.h"

namespace {

// Balls, bricks, capsules, debris, pop-ups, paddle and HUD: the play field as
// both the countdown and play draw it. The paddle moves after the balls, so a
// ball sees the paddle of the previous frame.
void runPlayField(Game& g) {
  raceFieldFrame(g, true);
  updateAllBalls(g);
  drawAllBricks(g);
  drawRaceOutlines(g);
  updateAllPowerUps(g);
  updateAllDebris(g);
  updateAllPopups(g);
  for (const auto& p : g.paddles) p->update();
  for (const auto& p : g.paddles) p->draw();
  drawHud(g);
  drawRaceHud(g);
}

// The same field standing still: everything drawn where it is, nothing
// updated (the pop-ups, which credit their points as they rise, wait unseen).
void drawFrozenField(Game& g) {
  raceFieldFrame(g, false);
  for (const auto& b : g.balls) b->draw(g);
  drawAllBricks(g);
  drawRaceOutlines(g);
  for (const auto& c : g.poweruplist) c->draw(0);
  for (TDebris& d : g.debrisList) d.draw(g);
  for (const auto& p : g.paddles) p->draw();
  drawHud(g);
  drawRaceHud(g);
}

// A line centred on the screen in the current font at the given scale.
void drawCentred(media::Media& m, const std::string& text, float y, float scale) {
  m.setScale(scale, scale);
  m.drawText(text, 400 - static_cast<float>(m.textWidth(text)) * scale / 2, y);
  m.setScale(1, 1);
}

// The big white title of a result screen, centred, its top at y.
void drawResultTitle(Game& g, const std::string& title, float y) {
  g.media.setColor(255, 255, 255);
  g.fontSet->setSize(100);
  drawCentred(g.media, title, y, 0.5f);
  g.fontSet->useDefault();
}

// The profile's own runs kept as ghosts: a clear that beats the kept one is
// marked here, in its clearing frame, and written in the next (keepOwnGhost),
// once the recording holds that frame. A replay, or a run helped by the
// editor or a tester's key, is nobody's best.
std::string profileGhostFolder(const Game& g) {
  return ghostFolder(g.currentProfile ? g.currentProfile->fileName : std::string());
}

void noteOwnBest(Game& g) {
  TStory& s = *g.story;
  s.ghostToKeep = false;
  s.ghostNotKept.clear();
  const TScoreRecord& r = *g.playerRecord;
  const std::string folder = profileGhostFolder(g);
  if (g.replaying || !g.tape || g.tape->files() == media::Tap::Files::Replay || folder.empty() || r.editorUsed ||
      r.shortcutUsed)
    return;
  float best = 0;
  bool kept = false;
  {
    // The profile's files, not the game's: out of the recording.
    media::UntappedFiles untapped(g.media);
    kept = keptGhostTime(g.media, folder, g.levelName, best);
  }
  s.ghostToKeep = !kept || r.time < best;
}

void keepOwnGhost(Game& g) {
  g.story->ghostToKeep = false;
  std::string bytes;
  if (!g.tape || !g.tape->currentGame(bytes)) return;   // a game too long to keep in memory
  const std::string folder = profileGhostFolder(g);
  bool kept = false;
  {
    media::UntappedFiles untapped(g.media);
    kept = keepGhost(g.media, folder, g.levelName, bytes, g.playerRecord->time);
  }
  if (kept) {
    g.logLine("your best run of this level is kept to race: " + ghostRecordingPath(folder, g.levelName));
  } else {
    g.logLine("could not keep the run to race in " + folder);
    g.story->ghostNotKept = "Your best run could not be kept to race: " + folder + " cannot be written.";
  }
}

// A race's result on the result screens: green when the player won, red
// when the ghost did, blue for a tie.
void drawRaceVerdict(Game& g, float y) {
  const std::string verdict = raceVerdict(g);
  if (verdict.empty()) return;
  switch (raceOutcome(g)) {
    case RaceOutcome::Won: g.media.setColor(120, 235, 120); break;
    case RaceOutcome::Lost: g.media.setColor(255, 130, 130); break;
    default: g.media.setColor(150, 220, 255); break;
  }
  drawCentred(g.media, verdict, y, 1);
}

}  // namespace

bool mayPause(const Game& g) { return g.inState(states::countdown) || g.inState(states::started); }

void pausePlay(Game& g, PauseCause why) {
  g.pausedFrom = g.stateManager->state;
  g.pausedByEscape = why == PauseCause::Escape;
  // The pointer holds still, or the paddle would jump (and strike) on the
  // way back to wherever the mouse went meanwhile.
  g.pointerFrozenBefore = g.pointer->frozen;
  g.pointer->frozen = 1;
  g.stateManager->state = states::paused;
  g.logLine(std::string(why == PauseCause::Escape ? "paused (Escape)"
                        : why == PauseCause::Key  ? "paused (P)"
                                                  : "paused (window left)") +
            " at " + formatClock(g.playerRecord->time));
}

void updatePaused(Game& g) {
  media::Media& m = g.media;
  g.screenFade->fill(0, 0);
  drawFrozenField(g);
  m.setColor(0, 0, 0);
  m.setAlpha(0.5f);
  m.drawRect(0, 20, 800, 580);
  m.setAlpha(1);
  m.setColor(255, 255, 255);
  g.fontSet->setSize(100);
  drawCentred(m, "Paused", 220, 0.6f);
  g.fontSet->useDefault();
  drawCentred(m, g.pausedByEscape ? "Press Escape again to quit, Space to go on"
                                  : "Press P or Space to go on, Escape to quit",
              310, 1);
  processFrameInput(g);
}

InputStep pausedKeys(Game& g) {
  media::Media& m = g.media;
  const bool p = m.keyHit(media::KEY_P) != 0, space = m.keyHit(media::KEY_SPACE) != 0;
  if (p || space) {
    g.stateManager->state = g.pausedFrom;
    g.pointer->frozen = g.pointerFrozenBefore;
    g.logLine("resumed");
  }
  return InputStep::Flush;
}

void TCountdown::update() {
  Game& g = g_;
  media::Media& m = g.media;
  g.screenFade->fill(0, 0);
  runPlayField(g);

  g.fontSet->setSize(100);
  m.setAlpha(alpha);
  m.drawText(text, x, y);
  m.setAlpha(1);
  m.setScale(1, 1);
  g.fontSet->useDefault();

  // Real seconds: the countdown is not slowed by slow motion.
  elapsed += static_cast<float>(g.frameTime);
  alpha -= static_cast<float>(g.frameTime);
  if (elapsed > 1.0f) {
    g.logLine("MARK");
    marks += 1;
    if (marks == 1) g.sounds->play("3", 1.0f);
    if (marks == 2) g.sounds->play("2", 1.0f);
    if (marks == 3) g.sounds->play("1", 1.0f);
    elapsed = 0;
    alpha = 1;
  }
  switch (marks) {
    case 1: text = "3"; break;
    case 2: text = "2"; break;
    case 3: x = 370; text = "1"; break;
    case 4:
      marks = 0;
      text.clear();
      x = 350;
      elapsed = 0;
      g.pointer->frozen = 0;
      g.stateManager->state = states::started;
      g.fontSet->useDefault();
      break;
    default: break;
  }
}

TSlowMotion::TSlowMotion(Game& g) : g_(g) {
  icon = g.media.loadImage("Incbin::images\\matrix.png");
}

void TSlowMotion::update() {
  // A ramp under way waits for the pause to end, as everything else does.
  if (mode == "none" || g_.inState(states::paused)) return;
  g_.media.drawImage(icon, 770, 590);
  if (mode == "up") {
    g_.timeScale += step;
    g_.sounds->setPitch("up");
    if (g_.timeScale >= maxScale) {
      g_.timeScale = 1.0f;
      mode = "none";
    }
  }
  if (mode == "down") {
    g_.timeScale -= step;
    g_.sounds->setPitch("down");
    if (g_.timeScale <= minScale) {
      g_.timeScale = minScale;
      mode = "none";
    }
  }
}

void startGame(Game& g, const std::string& levelPath, int lives) {
  processFrameInput(g);  // drops the key press that started the game
  // The level first: one that cannot be loaded is reported, and the game
  // stays where it was (the menu, the completed screen). A replay plays the
  // level it recorded, even one compiled into another version of the game.
  std::vector<LevelRecord> records;
  std::string levelBytes;
  if (g.tape && g.tape->recordedLevel(levelPath, levelBytes)) {
    records = parseLevel(levelBytes);
  } else if (!readLevelForGame(g, levelPath, records, &levelBytes)) {
    return;
  }
  g.startLives = lives;   // a replay's start below gives the recorded game's
  // The editor works on the level being played: S must not write this
  // level into the file the editor had open before the game began. A level
  // compiled into the game has no file of its own: S asks for a name.
  g.editor->file = levelPath.rfind("incbin::", 0) == 0 ? std::string() : levelPath;
  // Every game plays from a seed of its own, drawn from the run's generator
  // (a recording keeps it and a replay gives it back), so its random numbers
  // depend on nothing that happened before it.
  g.media.seedRnd(g.tape ? g.tape->gameStarting(g, levelPath, levelBytes) : g.media.newSeed());
  g.levelPath = levelPath;
  // default.lvl goes by the name the online table has always known it by
  // while it is the shipped level; changed, it is a level of its own.
  g.levelName = onlineLevelName(g.media, levelPath, levelBytes);
  g.paddle = std::make_shared<TPaddle>(g);
  g.paddles.clear();
  g.paddles.append(g.paddle);
  g.playerRecord->lives = g.startLives;
  g.playerRecord->score = 0;
  g.playerRecord->time = 0;
  g.playerRecord->shortcutUsed = false;
  g.playerRecord->editorUsed = false;
  if (g.playerRecord->entry) g.playerRecord->entry->removeFromTable();
  g.balls.clear();
  // Results go online under the name the player chose for the profile.
  g.playerRecord->name = g.currentProfile ? g.currentProfile->name : std::string();
  g.bricks.clear();
  g.poweruplist.clear();
  g.debrisList.clear();
  replaceLevel(g, records);
  g.pointer->hidden = 1;
  startCountdown(g);
  if (g.tape) g.tape->gameStarted(g);
}

void startCountdown(Game& g) {
  g.pointer->frozen = 1;
  TBall::create(g, 10, screenWidth / 2, 558);
  g.pointer->x = 400;
  g.pointer->y = 585;
  g.stateManager->state = states::countdown;
}

void updatePlaying(Game& g) {
  // The clock first: the time since the last frame was played, so a game
  // that ends in this frame ends with it, and the time the result screens
  // show, log and upload is the one the player saw run out. Counted before
  // the input step below, which may start the next game.
  TScoreRecord& r = *g.playerRecord;
  r.time = static_cast<float>(r.time + 1.0 * g.timeScale * g.frameTime);
  if (g.balls.isEmpty()) r.loseLife();
  // A game that ends in this frame may be followed by the next one before
  // the frame is over (the completed screen waits for the server, and Space
  // there starts the next game). What is left of the frame then belongs to
  // the game that ended, never to the new one (its start would hold more
  // than a recording of it restores).
  if (levelCleared(g)) {
    updateCompleted(g);
    if (!g.inState(states::completed)) return;
  }
  // The rest of the frame runs even when the state changed just now; the new
  // state's handler takes over from the next frame.
  g.screenFade->fill(0, 0);
  runPlayField(g);
  processFrameInput(g);
}

void updateCompleted(Game& g) {
  media::Media& m = g.media;
  std::string& state = g.stateManager->state;
  // Once, in the frame the last brick went (the last ball may have gone
  // with it, and the state already moved on to a new serve).
  if (state != states::completed) {
    g.logLine("level complete: score " + media::str(g.playerRecord->score) + ", time " +
              formatClock(g.playerRecord->time));
    if (g.story->run.active) storyLevelCleared(g);
    else if (g.levelPath == levelFileName && !g.replaying) timeAttackCleared(g);
    noteOwnBest(g);
  } else if (g.story->ghostToKeep) {
    keepOwnGhost(g);
  }
  if (state == states::started) {
    if (!g.highscoresEnabled) {
      state = states::completed;
      return;
    }
    g.logLine("creating highscore and switching to completed");
    TScoreRecord& r = *g.playerRecord;
    r.createEntry();
    std::shared_ptr<THighscoreEntry> entry = r.entry;
    // A run helped along is nobody's result: it is not sent at all.
    if (r.editorUsed) entry->staysLocal = "The editor was used in this game.";
    else if (r.shortcutUsed) entry->staysLocal = "A tester's key was used in this game.";
    entry->removeFromTable();
    // The upload starts in the next frame, when the recording holds this
    // one, in which the level was cleared. This frame ends as it does
    // offline, with the play field: drawing the completed screen here too
    // moved the debris twice, and a replay (always offline) could not
    // follow.
    state = states::completed;
    return;
  } else if (state == states::completed && g.playerRecord->entry && !g.playerRecord->entry->exchangeBegun &&
             !g.playerRecord->entry->uploadRequest) {
    THighscoreEntry& entry = *g.playerRecord->entry;
    if (g.session->loggedIn() && entry.staysLocal.empty() && !(g.tape && g.tape->currentGame(entry.recording)))
      entry.staysLocal = "The recording is too long to send.";
    // The upload and then the table go on while the screen is drawn.
    startHighscoreExchange(entry);
  }
  state = states::completed;
  g.screenFade->fill(0, 0);
  updateAllDebris(g);
  drawHud(g);
  // Top to bottom without overlap: the title, the result, the table (as
  // many rows as fit, the player's among them) and the prompt.
  const TScoreRecord& r = *g.playerRecord;
  const bool table = g.highscoresEnabled != 0;
  const StoryRun& run = g.story->run;
  // A community level is played as a set of its own: no set's sums to tell.
  const bool wholeSet = run.active && run.set.id != kCommunitySetId;
  drawResultTitle(g, wholeSet && run.lastLevel() ? "Set complete!" : "Level complete!", table ? 30 : 170);
  m.setColor(200, 200, 200);
  drawCentred(m, "Score: " + media::str(r.score) + "     Time: " + formatClock(r.time), table ? 94 : 260, 1);
  if (wholeSet)
    drawCentred(m, run.set.title + " so far: score " + media::str(run.setScore) + "     time " + formatClock(run.setTime),
                table ? 112 : 284, 1);
  drawRaceVerdict(g, table ? 112 : 284);
  if (!g.story->ghostNotKept.empty()) {
    m.setColor(255, 170, 120);
    drawCentred(m, g.story->ghostNotKept, table ? 130 : 306, 1);
  }
  const bool waiting = table && r.entry && highscoreExchangeWaiting(*r.entry);
  if (table && r.entry) {
    advanceHighscoreExchange(g, *r.entry);
    drawHighscoreExchange(g, 150, 130, 420, *r.entry);
  }
  m.setColor(255, 255, 255);
  g.fontSet->useDefault();
  drawCentred(m,
              waiting            ? "Waiting for the server: ESC gives up"
              : g.race          ? "Press SPACE to race again, M for the Multiplayer screen"
              : !run.active      ? "Press SPACE to play again, or ESC to quit"
              : run.lastLevel() ? "Press SPACE for the menu, or ESC to quit"
                                : "Press SPACE for the next level, M for the menu",
              table ? 566 : 340, 1);
  processFrameInput(g);
}

void updateGameOver(Game& g) {
  media::Media& m = g.media;
  if (g.story->run.active && m.keyHit(media::KEY_R)) {
    // The level again, with the lives it was begun with.
    startStoryLevel(g);
    return;
  }
  if (m.keyHit(media::KEY_SPACE)) {
    leaveStory(g);
    leaveRace(g);
    g.stateManager->state = states::menu;
    // The menu is worked with the pointer, so it has to be seen again.
    g.pointer->hidden = 0;
    return;
  }
  m.setBlend(media::BLEND_ALPHA);
  g.screenFade->fill(0, 0);
  m.setAlpha(1);
  m.setRotation(0);
  m.setScale(1, 1);
  const TScoreRecord& r = *g.playerRecord;
  drawResultTitle(g, "Game over", 150);
  m.setColor(200, 200, 200);
  g.fontSet->setSize(15);
  drawCentred(m, "Score: " + media::str(r.score), 250, 1);
  drawCentred(m, "Time: " + formatClock(r.time), 280, 1);
  drawCentred(m, "Bricks left: " + media::str(bricksLeft(g)), 310, 1);
  drawRaceVerdict(g, 345);
  m.setColor(255, 255, 255);
  g.fontSet->useDefault();
  drawCentred(m, g.story->run.active ? "Press R to play the level again, SPACE for the menu" : "Press SPACE for menu",
              400, 1);
}

InputStep playKeys(Game& g) {
  media::Media& m = g.media;
  // Mouse buttons survive the flush, so this is read every frame.
  const bool slowAsked = g.slowMotionOnRightButton && m.mouseDown(2);
  if (slowAsked && g.racing) raceRefuses(g, "Slow motion");
  g.slowMotion->mode = slowAsked && !g.racing ? "down" : "up";
  if (m.keyDown(media::KEY_TAB)) drawHighscores(g, 0, 0, 10);
  TScoreRecord& r = *g.playerRecord;
  if (m.keyHit(media::KEY_X)) {
    g.bricks.clear();
    r.shortcutUsed = true;
  }
  if (m.keyHit(media::KEY_1)) {
    spawnBalls(g, 2);
    r.shortcutUsed = true;
  }
  const bool editorKey = m.keyHit(media::KEY_E) != 0;   // reading takes the press
  if (editorKey && g.racing) {
    raceRefuses(g, "The editor");
  } else if (editorKey) {
    r.editorUsed = true;
    g.pointer->hidden = 0;
    g.stateManager->state = states::edit;
    return InputStep::KeepKeys;  // the editor's first frame still sees this frame's keys
  }
  if (m.keyHit(media::KEY_DOWN)) {
    for (const auto& b : g.balls) b->changeSpeed(-1.0f);
    r.shortcutUsed = true;
  }
  if (m.keyHit(media::KEY_UP)) {
    for (const auto& b : g.balls) b->changeSpeed(1.0f);
    r.shortcutUsed = true;
  }
  if (m.keyHit(media::KEY_SPACE)) downloadHighscores(g, g.levelName);
  return InputStep::Flush;
}

InputStep completedKeys(Game& g) {
  media::Media& m = g.media;
  StoryRun& run = g.story->run;
  if (g.race) {
    const bool space = m.keyHit(media::KEY_SPACE) != 0, menuKey = m.keyHit(media::KEY_M) != 0;
    if (space) startRace(g);
    else if (menuKey) openMultiplayer(g);
    return InputStep::Flush;
  }
  if (!run.active) {
    if (m.keyHit(media::KEY_SPACE)) startGame(g, g.levelPath);
    return InputStep::Flush;
  }
  // Each key is read once: reading takes its press.
  const bool space = m.keyHit(media::KEY_SPACE) != 0, menuKey = m.keyHit(media::KEY_M) != 0;
  if (space && !run.lastLevel()) {
    run.pos += 1;
    run.livesAtLevelStart = g.playerRecord->lives;
    startStoryLevel(g);
  } else if (menuKey || space) {
    leaveStory(g);
    enterMenu(g);
    g.pointer->hidden = 0;
  }
  return InputStep::Flush;
}

void leaveStory(Game& g) {
  g.story->run.active = false;
  g.hudCaption.clear();
}

void loadStoryProgress(Game& g) {
  TStory& s = *g.story;
  const std::string file = g.currentProfile ? g.currentProfile->fileName : std::string();
  const std::string path = file.empty() ? std::string() : progressPath(file);
  if (path == s.progressFile) return;
  s.progressFile = path;
  s.progress = StoryProgress();
  if (path.empty()) return;
  std::string why;
  if (loadProgress(g.media, path, s.progress, why) == ProgressLoad::Damaged) {
    g.logLine("progress file " + path + " is damaged (" + why + "): kept as " + path +
              ".bad, Story Mode starts from the first levels");
    g.notificationWindow->show("Progress damaged:",
                               "The saved progress could not be read.\nIt is kept aside as .bad;\nplay starts anew.",
                               300, 140);
  }
}

namespace {
void saveProfileProgress(Game& g) {
  TStory& s = *g.story;
  // The progress is the profile's, not the game's: a replay of the level
  // neither reads nor writes it, so its saving stays out of a recording.
  bool saved = true;
  {
    media::UntappedFiles untapped(g.media);
    saved = s.progressFile.empty() || saveProgress(g.media, s.progressFile, s.progress);
  }
  if (!saved) {
    g.logLine("could not save the progress to " + s.progressFile);
    g.notificationWindow->show("Progress not saved:", "Its file could not be written.", 300, 140);
  }
}
}  // namespace

void openStoryMode(Game& g) {
  loadStoryProgress(g);
  openStoryChooser(g);
}

void startStorySet(Game& g, int set, int level) {
  TStory& s = *g.story;
  StoryRun& run = s.run;
  run = StoryRun();
  run.set = set < 0 ? s.community.playSet : s.sets[static_cast<size_t>(set)];
  run.order = run.set.playable();
  if (run.order.empty()) return;
  run.active = true;
  run.pos = std::clamp(level, 0, static_cast<int>(run.order.size()) - 1);
  run.livesAtLevelStart = 10;
  g.logLine("story: set " + run.set.title + " from level " + media::str(run.pos + 1));
  startStoryLevel(g);
}

void startStoryLevel(Game& g) {
  StoryRun& run = g.story->run;
  g.hudCaption = run.set.title + ", level " + media::str(run.pos + 1) + " of " +
                 media::str(static_cast<int>(run.order.size()));
  g.logLine("story: playing " + run.set.title + " level " + media::str(run.pos + 1) + " with " +
            media::str(run.livesAtLevelStart) + " lives");
  startGame(g, run.level().path, run.livesAtLevelStart);
  if (!g.inState(states::countdown)) {
    // The level could not be loaded (the notification says why): back to
    // the chooser.
    leaveStory(g);
    g.stateManager->state = std::string(states::storyselect);
  }
}

void storyLevelCleared(Game& g) {
  TStory& s = *g.story;
  StoryRun& run = s.run;
  const TScoreRecord& r = *g.playerRecord;
  run.setScore += r.score;
  run.setTime += r.time;
  s.progress.cleared(run.set.id, run.level().name, run.pos, r.score, r.time);
  g.logLine("story: " + run.set.title + " level " + media::str(run.pos + 1) + " cleared");
  saveProfileProgress(g);
}

void timeAttackCleared(Game& g) {
  {
    // In the middle of a game, which may be recorded: see saveProfileProgress.
    media::UntappedFiles untapped(g.media);
    loadStoryProgress(g);
  }
  const TScoreRecord& r = *g.playerRecord;
  g.story->progress.cleared(kTimeAttackSet, kTimeAttackLevel, 0, r.score, r.time);
  saveProfileProgress(g);
}

void updateStoryScreen(Game& g) {
  processFrameInput(g);
  const StoryChoice c = updateStoryChooser(g);
  if (c.what == StoryChoice::Back) {
    enterMenu(g);
  } else if (c.what == StoryChoice::Play) {
    startStorySet(g, c.set, c.level);
  }
}

void updateOptionsScreen(Game& g) {
  processFrameInput(g);
  if (updateOptionsScreenFrame(g)) enterMenu(g);
}

void updateHighscoresScreen(Game& g) {
  processFrameInput(g);
  if (updateHighscoresScreenFrame(g)) enterMenu(g);
}

void updateMenuScreen(Game& g) {
  processFrameInput(g);
  TMainMenu& menu = *g.mainMenu;
  menu.update();
  if (!menu.launch) return;
  menu.launch = 0;
  leaveRace(g);
  if (menu.launchCommand == "Time Attack") {
    leaveStory(g);
    startGame(g);
  } else if (menu.launchCommand == "Multiplayer") {
    openMultiplayer(g);
  } else if (menu.launchCommand == "Story Mode") {
    openStoryMode(g);
  } else if (menu.launchCommand == "Options") {
    openOptions(g);
  } else if (menu.launchCommand == "Highscores") {
    openHighscores(g);
  } else if (menu.launchCommand == "Exit Game") {
    g.stateManager->running = 0;
  } else {
    g.logLine("Unknown launch command.");
  }
}
