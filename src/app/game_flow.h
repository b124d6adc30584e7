// The flow of one game: start, the 3-2-1 serve countdown, the play screen,
// the level-complete and game-over screens, and right-button slow motion.
#pragma once

#include <string>

#include "core/config.h"
#include "core/states.h"
#include "media/media.h"

class Game;

class TCountdown {
 public:
  explicit TCountdown(Game& g) : g_(g) {}
  std::string text;
  int marks = 0;
  float elapsed = 0;
  float x = 350, y = 200;
  float alpha = 1.0f;
  // Handler of "countdown".
  void update();

 private:
  Game& g_;
};

class TSlowMotion {
 public:
  explicit TSlowMotion(Game& g);
  std::string mode = "none";     // "none", "down" (slowing) or "up" (recovering)
  float step = 0.015f;
  float maxScale = 1.0f;
  float minScale = 0.1f;
  media::ImagePtr icon;
  void update();

 private:
  Game& g_;
};

// The pause: play or its countdown stops, the field stands frozen under
// "Paused", and P or Space takes the game back where it was. Nothing moves
// and no time passes while paused.
enum class PauseCause { Key, Escape, Focus };
// True in the states that pause: the countdown and play.
bool mayPause(const Game& g);
void pausePlay(Game& g, PauseCause why);
// Handler of "paused" and its keys in the input step.
void updatePaused(Game& g);
InputStep pausedKeys(Game& g);

// A game of the level at `levelPath` (Time Attack plays default.lvl):
// ten lives, score and clock at 0, the countdown.
void startGame(Game& g, const std::string& levelPath = levelFileName, int lives = 10);
void startCountdown(Game& g);
// Handlers of "started", "completed" and "gameover", and the keys of the
// first two in the input step.
void updatePlaying(Game& g);
InputStep playKeys(Game& g);
void updateCompleted(Game& g);
InputStep completedKeys(Game& g);
void updateGameOver(Game& g);
// Story Mode: the chooser's handler ("storyselect"); a set played from a
// level on, level after level with the lives carried over; leaving it.
// The profile's progress is read when the chooser opens and written when a
// level is cleared.
void openStoryMode(Game& g);
void updateStoryScreen(Game& g);
void startStorySet(Game& g, int set, int level);
void startStoryLevel(Game& g);
void storyLevelCleared(Game& g);
// A Time Attack game on default.lvl was won: its best is kept in the
// profile's progress beside the sets' (the Highscores screen shows it).
void timeAttackCleared(Game& g);
void leaveStory(Game& g);
// Handler of "options": the Options screen until its Back.
void updateOptionsScreen(Game& g);
// Handler of "highscores": the Highscores screen until its Back (or Escape).
void updateHighscoresScreen(Game& g);
// Handler of "menu": the input step, the menu's frame, then what its chosen
// entry launches.
void updateMenuScreen(Game& g);
