// The game state machine: the current state's name and the running flag.
#pragma once

#include <string>

class Game;

class TStateManager {
 public:
  explicit TStateManager(Game& g) : g_(g) {}
  std::string state = "started";
  int running = 1;
  // Escape check, then the handler of the current state.
  void dispatch();

 private:
  Game& g_;
};

// The per-frame input step: one typed character for the text fields, the
// keys of the current state, then every pending key press is discarded.
void processFrameInput(Game& g);
void quitGame(Game& g);
