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
// Replaces the level with the file's bricks (capsules, bricks and the
// editor's selection are cleared first); fatal when the file cannot be
// opened ("could not open file openfile") or a line has no shape ("muh").
void loadLevel(Game& g, const std::string& path);
// Ids 1..N in list order.
void renumberBricks(Game& g);
