// Where the designer's levels live and what they may be called. Each folder
// under levels/ (beside profiles/ and default.lvl, in the game's working
// folder) is a set, and each .lvl file in it a level of that set. The
// editor's Save as takes a name typed as "set/name" and Open lists them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace media {
class Media;
}

inline constexpr const char* kLevelsFolder = "levels";
// The set a name typed without one goes into, when the level being edited
// belongs to none (a new level, default.lvl).
inline constexpr const char* kDefaultSet = "custom";
// Longer names are hard to read in the chooser, and some file systems
// would cut the path.
inline constexpr size_t kMaxLevelNameLength = 40;

// Why a set's or a level's name cannot be a file name here, in the
// designer's words ("holds the character '/'"); empty when it can. Only
// letters, digits, spaces and - _ . ( ) ' = , + are allowed, so the same
// file can be copied to any system; no leading or trailing space or dot (a
// dot first hides the file, "." and ".." are folders already), none of the
// names some systems keep for devices.
std::string levelNamePartProblem(std::string_view part);

struct LevelName {
  std::string set, name;
  std::string path() const { return std::string(kLevelsFolder) + "/" + set + "/" + name + ".lvl"; }
};

// Reads what the designer typed: "set/name", or "name" for a level of
// `currentSet` (kDefaultSet when empty). Spaces around the whole text and a
// ".lvl" at the end of the name are dropped. Returns why it cannot be a
// level's file name ("the name: is empty") or empty, with `out` filled.
std::string parseLevelName(std::string_view typed, std::string_view currentSet, LevelName& out);

// The set and name of a path under levels/ ("levels/easy/one.lvl"); false
// for any other path (default.lvl).
bool levelNameOfPath(std::string_view path, LevelName& out);

// A level the editor can open: default.lvl (set empty), then each set's
// levels, sets and levels in name order.
struct LevelFileEntry {
  std::string set, name, path;
};
std::vector<LevelFileEntry> listLevelFiles(media::Media& m);
