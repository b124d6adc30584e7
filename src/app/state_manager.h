// src/app: the application on top of every other layer: start-up, the frame
// loop and main() (game.cpp, main.cpp), the state table (here), the flow of
// a game (game_flow.h), the frame timer and losing a life. It may include
// any folder of src/; nothing includes it but main.cpp and the tests.
//
// The state table: every state name with its frame handler and its keys in
// the per-frame input step. TStateManager::dispatch() and
// processFrameInput() (declared in core/states.h) look the current name up
// here, so a new screen is one more row of the table.
#pragma once

#include <span>
#include <string_view>

#include "core/states.h"

class Game;

struct StateHandler {
  std::string_view name;
  void (*frame)(Game& g);         // updates and draws the whole screen of the state
  InputStep (*keys)(Game& g);     // its keys in the input step; null: none of its own
  void (*escape)(Game& g) = nullptr;   // what Escape does there; null: the game quits
};

// The row of a state name, or null for a name no state registered.
const StateHandler* findState(std::string_view name);
std::span<const StateHandler> stateTable();

// Handler of "quit": the frame loop ends after this frame.
void quitGame(Game& g);
