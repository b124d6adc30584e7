// Where a player's files live. The game keeps its profiles, levels,
// progress and recordings in one data folder, $XDG_DATA_HOME/shardfall (else
// ~/.local/share/shardfall) unless --data names another, and works inside
// it: every part of the game opens those files by paths relative to it.
#pragma once

#include <string>

#include "media/media.h"

struct Options;

// The player's data folder when --data chooses none; empty when it cannot be
// told (no HOME).
std::string defaultDataFolder();

// Start-up: a relative --record, --replay or --data path is made absolute
// from the folder the player started in. False with a message in `error`
// when that folder cannot be told.
bool takePathsFromStartFolder(media::Media& files, Options& options, std::string& error);

// Start-up, once the command line has been checked: the data folder is
// created where missing, with the shipped level put into it, and the current
// folder changed to it. `files` needs the embedded files
// registered. Sets `folder` to the data folder and `putLevel` when the level
// was put there now. False with a message in `error`.
bool enterDataFolder(media::Media& files, const Options& options, std::string& folder, bool& putLevel,
                     std::string& error);
