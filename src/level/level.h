// src/level: the level and its file. The file's text without a game
// (level_file.h), the game's loader and saver (here), what the editor holds
// beside the level (editor_state.h) and the changes the editor makes to it
// (level_edits.h). Code in src/level includes only src/core, src/media and
// the other folders of its layer (src/game, src/ui, src/online).
#pragma once

#include <string>
#include <vector>

#include "level/level_file.h"

class Game;
class TBrick;

// The line saveLevel writes for a brick (without the line end).
std::string formatBrickLine(const TBrick& b);

// Writes the whole level: g.bricks, then the bricks of the editor's
// selection (the order they are drawn in), renumbered 1..N first; the
// selection stays as it is. The old file is replaced only by a completely
// written new one; false (and a log line) when it cannot be saved, and the
// old file is then left as it was.
bool saveLevel(Game& g, const std::string& path);
// What saveLevel writes, without writing it: the bricks renumbered (in
// memory too) and in the file's order.
std::vector<BrickDef> levelForSaving(Game& g);
// Reads a level file for the game: its records (and bytes, when asked).
// A file that cannot be loaded (it does not open, a line has no shape) is
// no reason to end the game: false, the reason logged and shown in the
// notification window with the file and the line, and nothing changed.
bool readLevelForGame(Game& g, const std::string& path, std::vector<LevelRecord>& records,
                      std::string* bytes = nullptr);
// Replaces the level with the records' bricks (capsules, bricks and the
// editor's selection are cleared first).
void replaceLevel(Game& g, const std::vector<LevelRecord>& records);
// Both: false, with the level as it was, when the file cannot be loaded.
bool loadLevel(Game& g, const std::string& path);
// Ids 1..N in list order.
void renumberBricks(Game& g);
