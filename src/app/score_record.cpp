/*
 * Turns changes in the running result into changes in the game: a highscore entry built from the
 * current values, or a lost life that ends the game or restarts the countdown.
 */
#include "core/score_record.h"

#include "app/game_flow.h"
#include "core/config.h"
#include "core/game.h"
#include "game/brick.h"
#include "online/highscores.h"
#include "ui/hud.h"

void TScoreRecord::createEntry() {
  // Entries exist only for the online highscores.
  if (!g_.highscoresEnabled) return;
  auto e = std::make_shared<THighscoreEntry>(g_);
  e->time = time;
  e->score = score;
  e->name = name;
  e->levelName = g_.levelName;
  g_.highscoreTable.append(e);
  entry = e;
}

void TScoreRecord::loseLife() {
  lives -= 1;
  // From 3 lives, the third loss reaches 0 and ends the game; the <= also ends it for a count
  // already below zero.
  if (lives <= 0) {
    g_.stateManager->state = states::gameover;
    g_.logLine("game over: score " + std::to_string(score) + ", time " + formatClock(time) + ", bricks left " +
               std::to_string(bricksLeft(g_)));
  } else
    startCountdown(g_);
}
