// The running result of the game in progress.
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

  virtual void createEntry();
  virtual void loseLife();

 private:
  Game& g_;
};
