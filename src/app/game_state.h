// What a game in progress is, as bytes: the state name, the player's
// record, the clock and time scale, slow motion, the countdown, the pointer
// and the input not yet read, the paddle, the balls, the bricks, the
// capsules (falling and in bricks), debris and score pop-ups, the
// notification, the editor's level-side state (selection, clipboard, what
// the pointer carries, the rectangle and drag, the brush, the swatches and
// the sliders' knobs, its file), the next brick number, the random
// generator and the frame timer's last reading.
//
// One walk over the game (visitState in game_state.cpp) both writes these
// bytes and reads them back, so what a recording starts from and what the
// state hash compares cannot drift apart: the hash is the XXH3 of the very
// bytes saveGameState returns.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class Game;

std::string saveGameState(const Game& g);

// Puts the game into the state the bytes hold. Every number is checked
// against what a game can have and every list against the bytes left, so
// bytes from anywhere give an error, never a crash or a huge allocation.
// False, with the reason in `error`, when the bytes hold no state a game
// can be in; the game is then partly set and fit only to be thrown away.
bool loadGameState(Game& g, std::string_view bytes, std::string& error);

// The hash of saveGameState's bytes, without keeping them.
uint64_t gameStateHash(const Game& g);
