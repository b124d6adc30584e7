#include "core/score_record.h"

#include "app/game_flow.h"
#include "core/config.h"
#include "core/game.h"

void TScoreRecord::createEntry() {
  // The highscore service is not part of this build; with it switched off
  // there is nothing to record.
  if (!highscoresEnabled) return;
}

void TScoreRecord::loseLife() {
  lives -= 1;
  if (lives <= 0)
    g_.stateManager->state = states::gameover;
  else
    startCountdown(g_);
}
