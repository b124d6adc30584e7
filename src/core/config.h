// Constants of the program: display mode, switches and version. There is no
// configuration file; what a player may choose at start-up (the game server,
// the highscore switch) comes from the command line (src/app/options.h).
#pragma once

constexpr int screenWidth = 800;
constexpr int screenHeight = 600;
constexpr int screenDepth = 0;      // non-zero opens 800 x 600 full screen at 32-bit colour
constexpr int screenHertz = 60;
constexpr int debugOverlay = 0;     // 1 draws the internal values under the HUD

// The game server a player's own machine runs, unless the command line
// names another (its port is protocol::defaultPort).
constexpr const char* defaultServerAddress = "127.0.0.1";
// The level every highscore is uploaded for and downloaded from.
constexpr const char* highscoreLevelName = "000001";

constexpr const char* gameVersion = "v0.66 alpha";
constexpr const char* levelFileName = "default.lvl";
