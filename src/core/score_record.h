// The running result of the game in progress: lives, score, play time and
// the player's name. Gameplay credits the score, the HUD shows it, the game
// flow resets it; losing a life is the game flow's (src/app).
#pragma once

#include <memory>
#include <string>

class Game;
class THighscoreEntry;

class TScoreRecord {
 public:
  explicit TScoreRecord(Game& g) : g_(g) {}
  virtual ~TScoreRecord() = default;
  int lives = 3;
  int score = 0;
  float time = 0;
  std::string name;
  std::shared_ptr<THighscoreEntry> entry;
  // What makes a game's result no player's own: a tester's key in play
  // (clearing the bricks, adding balls, changing their speed), or a trip
  // into the editor. Set by the game flow, cleared when a game starts; they
  // stay out of the recorded state, so a recording plays as it always did.
  bool shortcutUsed = false;
  bool editorUsed = false;

  virtual void createEntry();
  // One life fewer: the countdown to the next ball, or the game-over screen.
  virtual void loseLife();

 protected:
  Game& g_;
};
