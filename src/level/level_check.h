// Whether a level file may be shared with other players: the server refuses
// what fails here, and the editor can tell the designer before sending it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "level/level_file.h"

// The field bricks must lie on: their centre inside it.
inline constexpr float kSharedFieldWidth = 800, kSharedFieldHeight = 600;

// Why the level cannot be shared, in the level tool's words ("line 3: x is
// not a number"); empty when it can. `records` receives what was read (also
// when refused, as far as it was read), so a caller needs no second parse.
std::string publishProblem(std::string_view bytes, std::vector<LevelRecord>* records = nullptr);

// The warnings `shardfall-level show` prints for a record the game loads
// ("line 2: warning: x is not a number (read as 0)"), one per line.
std::vector<std::string> recordWarnings(const LevelRecord& r);
