// The game's command line. Everything a player can choose at start-up is
// read here, before the window opens, so that a mistake stops the program
// with a clear message instead of a half-started game.
#pragma once

#include <string>
#include <vector>

struct Options {
  bool help = false;
  // Recorded games: --record FILE writes every game of the run (the first
  // to FILE, later ones to FILE-2, FILE-3, ... before the extension);
  // --replay FILE plays a recording in the window.
  std::string record;
  std::string replay;
};

// Reads the arguments after the program name. On a mistake returns false and
// puts a one-line message for the player into `error`.
bool parseOptions(const std::vector<std::string>& args, Options& out, std::string& error);

// The usage text printed by --help and after a mistake.
std::string usageText();
