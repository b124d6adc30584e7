// Constants of the program: display mode, switches and version. There is no
// configuration file and no command-line option.
#pragma once

constexpr int screenWidth = 800;
constexpr int screenHeight = 600;
constexpr int screenDepth = 0;      // non-zero opens 800 x 600 full screen at 32-bit colour
constexpr int screenHertz = 60;
constexpr int debugOverlay = 0;     // 1 draws the internal values under the HUD

#ifndef SHARDFALL_HIGHSCORES
#define SHARDFALL_HIGHSCORES 0
#endif
constexpr int highscoresEnabled = SHARDFALL_HIGHSCORES;

constexpr const char* gameVersion = "v0.66 alpha";
constexpr const char* levelFileName = "default.lvl";
