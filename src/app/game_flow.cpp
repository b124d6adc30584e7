#include "app/game_flow.h"

#include "app/replay.h"
#include "core/config.h"
#include "core/game.h"
#include "core/score_record.h"
#include "game/gameplay.h"
#include "level/level.h"
#include "menu/main_menu.h"
#include "online/highscores.h"
#include "ui/hud.h"
#include "ui/pointer.h"
#include "ui/widgets.h"

namespace {

// Balls, bricks, capsules, debris, pop-ups, paddle and HUD: the play field as
// both the countdown and play draw it. The paddle moves after the balls, so a
// ball sees the paddle of the previous frame.
void runPlayField(Game& g) {
  updateAllBalls(g);
  drawAllBricks(g);
  updateAllPowerUps(g);
  updateAllDebris(g);
  updateAllPopups(g);
  for (const auto& p : g.paddles) p->update();
  for (const auto& p : g.paddles) p->draw();
  drawHud(g);
}

}  // namespace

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
  if (mode == "none") return;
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

void startGame(Game& g) {
  processFrameInput(g);  // drops the key press that started the game
  // The level first: one that cannot be loaded is reported, and the game
  // stays where it was (the menu, the completed screen).
  std::vector<LevelRecord> records;
  std::string levelBytes;
  if (!readLevelForGame(g, levelFileName, records, &levelBytes)) return;
  // A recorded game plays from a seed of its own, which its recording keeps
  // (and a replay gives back), so its random numbers come again.
  if (g.tape) g.media.seedRnd(g.tape->gameStarting(g, levelFileName, levelBytes));
  g.paddle = std::make_shared<TPaddle>(g);
  g.paddles.clear();
  g.paddles.append(g.paddle);
  g.playerRecord->lives = 10;
  g.playerRecord->score = 0;
  g.playerRecord->time = 0;
  if (g.playerRecord->entry) g.playerRecord->entry->removeFromTable();
  g.balls.clear();
  g.playerRecord->name = "Halvor Bremt";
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
  if (g.balls.isEmpty()) g.playerRecord->loseLife();
  // A game that ends in this frame may be followed by the next one before
  // the frame is over: Space on the completed screen that appeared in it
  // starts the next game in an input step below. What is left of the frame
  // then belongs to the game that ended, never to the new one (its start
  // would hold more than a recording of it restores).
  if (levelCleared(g)) {
    updateCompleted(g);
    if (!g.inState(states::completed)) return;
  }
  // The rest of the frame runs even when the state changed just now; the new
  // state's handler takes over from the next frame. The play clock counts
  // the frame before the input step, which may start the next game.
  g.screenFade->fill(0, 0);
  runPlayField(g);
  TScoreRecord& r = *g.playerRecord;
  r.time = static_cast<float>(r.time + 1.0 * g.timeScale * g.frameTime);
  processFrameInput(g);
}

void updateCompleted(Game& g) {
  media::Media& m = g.media;
  std::string& state = g.stateManager->state;
  if (state == states::started) {
    if (!g.highscoresEnabled) {
      state = states::completed;
      return;
    }
    g.logLine("creating highscore and switching to completed");
    g.playerRecord->createEntry();
    std::shared_ptr<THighscoreEntry> entry = g.playerRecord->entry;
    entry->upload();
    entry->removeFromTable();
    downloadHighscores(g, highscoreLevelName);
  }
  state = states::completed;
  g.screenFade->fill(0, 0);
  updateAllDebris(g);
  drawHighscores(g, 200, 100, 10);
  m.setColor(255, 255, 255);  // the table leaves black behind; the HUD wants its own colours
  drawHud(g);
  // The screen is black, so the two lines are drawn in white and light grey;
  // over the white sheet of the highscore table they would vanish, so with
  // the table they are red, which reads on black and on white alike.
  const bool sheet = g.highscoresEnabled != 0;
  if (sheet) m.setColor(210, 30, 30);
  else m.setColor(255, 255, 255);
  m.drawText("Level complete!", 150, 200);
  g.fontSet->useDefault();
  if (!sheet) m.setColor(200, 200, 200);
  m.drawText("Press SPACE to play again, or ESC to quit", 200, 300);
  m.setColor(255, 255, 255);
  processFrameInput(g);
}

void updateGameOver(Game& g) {
  media::Media& m = g.media;
  if (m.keyHit(media::KEY_SPACE)) {
    g.stateManager->state = states::menu;
    // The menu is worked with the pointer, so it has to be seen again.
    g.pointer->hidden = 0;
    return;
  }
  m.setBlend(media::BLEND_ALPHA);
  g.screenFade->fill(1, 255);
  m.setColor(0, 0, 0);
  m.setAlpha(1);
  m.setRotation(0);
  m.setScale(1, 1);
  m.drawText("Press SPACE for menu", 200, 550);
  m.setColor(255, 255, 255);
}

InputStep playKeys(Game& g) {
  media::Media& m = g.media;
  // Mouse buttons survive the flush, so this is read every frame.
  g.slowMotion->mode = m.mouseDown(2) ? "down" : "up";
  if (m.keyDown(media::KEY_TAB)) drawHighscores(g, 0, 0, 10);
  if (m.keyHit(media::KEY_X)) g.bricks.clear();
  if (m.keyHit(media::KEY_1)) spawnBalls(g, 2);
  if (m.keyHit(media::KEY_E)) {
    g.pointer->hidden = 0;
    g.stateManager->state = states::edit;
    return InputStep::KeepKeys;  // the editor's first frame still sees this frame's keys
  }
  if (m.keyHit(media::KEY_DOWN))
    for (const auto& b : g.balls) b->ballspeed -= 1.0f;
  if (m.keyHit(media::KEY_UP))
    for (const auto& b : g.balls) b->ballspeed += 1.0f;
  if (m.keyHit(media::KEY_SPACE)) downloadHighscores(g, highscoreLevelName);
  return InputStep::Flush;
}

InputStep completedKeys(Game& g) {
  if (g.media.keyHit(media::KEY_SPACE)) startGame(g);
  return InputStep::Flush;
}

void updateMenuScreen(Game& g) {
  processFrameInput(g);
  TMainMenu& menu = *g.mainMenu;
  menu.update();
  if (!menu.launch) return;
  menu.launch = 0;
  if (menu.launchCommand == "Time Attack")
    startGame(g);
  else if (menu.launchCommand == "Exit Game")
    g.stateManager->running = 0;
  else
    g.logLine("Unknown launch command.");
}
