// The game's command line. Everything a player can choose at start-up is
// read here, before the window opens, so that a mistake stops the program
// with a clear message instead of a half-started game.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/protocol.h"
#include "online/server_client.h"

class Game;

struct Options {
  bool help = false;
  // The game server: --server HOST[:PORT], else the environment variable
  // SHARDFALL_SERVER, else the server on the player's own machine.
  uint32_t serverIp = parseDottedIp(defaultServerAddress);
  int serverPort = protocol::defaultPort;
  // What chose the server for this run ("--server" or "SHARDFALL_SERVER");
  // empty: the player's settings do.
  std::string serverFrom;
  // --highscores: completed levels go to the online highscore table.
  bool highscores = false;
  // Recorded games: --record FILE writes every game of the run (the first
  // to FILE, later ones to FILE-2, FILE-3, ... before the extension);
  // --replay FILE plays a recording in the window. Neither goes with
  // --highscores: a recorded game is what the player did and nothing else,
  // and an upload's outcome is the server's.
  std::string record;
  std::string replay;
  // --ghost FILE: a recording the Multiplayer screen offers to race.
  std::string ghost;
  // --seed N: the run's random generator starts from N instead of a fresh
  // seed, so its games (each drawing its own seed from the generator) play
  // the same again, for tests and bug reports. A replay keeps its own seed.
  std::optional<uint32_t> seed;
  // --data DIR: the folder of the player's files instead of the usual one
  // (app/data_folder.h).
  std::string data;
};

// Reads the arguments after the program name. On a mistake returns false and
// puts a one-line message for the player into `error`.
bool parseOptions(const std::vector<std::string>& args, Options& out, std::string& error);

// Hands the choices to a started-up game; seeds its random generator (and
// logs the seed, "random seed N", which --seed N plays again).
void applyOptions(Game& g, const Options& options);

// Start-up, after applyOptions: the player's settings file at `path` (none
// when empty) read and put to work, except what this command line fixed
// (the server, --highscores; a recorded game plays with the highscore
// service off and slow motion on, as it was recorded).
void useSettings(Game& g, const Options& options, const std::string& path);

// The usage text printed by --help and after a mistake.
std::string usageText();
