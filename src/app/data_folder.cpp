#include "app/data_folder.h"

#include <vector>

#include "app/options.h"
#include "core/config.h"

namespace {

bool absolute(const std::string& p) { return !p.empty() && (p[0] == '/' || p[0] == '\\'); }

std::string joined(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// mkdir -p: every missing folder on the way is made.
bool createFolders(media::Media& files, const std::string& path) {
  for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
    if (files.fileType(path.substr(0, at)) != 2 && !files.createDir(path.substr(0, at))) return false;
  return files.fileType(path) == 2 || files.createDir(path);
}

// Written beside the target under another name first, so that a game killed
// half-way never leaves a cut-off level for the next start to load.
bool putShippedLevel(media::Media& files, const std::string& target) {
  std::vector<uint8_t> bytes;
  if (!files.readAllBytes(std::string("incbin::") + levelFileName, bytes)) return false;
  const std::string part = target + ".part";
  media::StreamPtr out = files.writeFile(part);
  if (!out) return false;
  out->writeBytes(std::string(bytes.begin(), bytes.end()));
  out->close();
  if (!out->ok() || !files.renameFile(part, target)) {
    files.deleteFile(part);
    return false;
  }
  return true;
}

}  // namespace

std::string defaultDataFolder() {
  const std::string home = media::Media::userDataHome();
  return home.empty() ? std::string() : home + "/shardfall";
}

bool takePathsFromStartFolder(media::Media& files, Options& options, std::string& error) {
  const std::string start = files.currentDir();
  for (std::string* path : {&options.record, &options.replay, &options.ghost, &options.data}) {
    if (path->empty() || absolute(*path)) continue;
    if (start.empty()) {
      error = "cannot tell the current folder, so " + *path + " cannot be found; give its full path";
      return false;
    }
    *path = joined(start, *path);
  }
  return true;
}

bool enterDataFolder(media::Media& files, const Options& options, std::string& folder, bool& putLevel,
                     std::string& error) {
  putLevel = false;
  folder = options.data.empty() ? defaultDataFolder() : options.data;
  if (folder.empty()) {
    error = "neither XDG_DATA_HOME nor HOME is set: name the data folder with --data DIR";
    return false;
  }
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  // The shipped level goes into a folder made now, on the first start; a
  // folder that is there already is the player's as it is, and a level
  // removed from it stays removed (the game says there is none).
  const bool firstStart = files.fileType(folder) == 0;
  if (files.fileType(folder) == 1 || !createFolders(files, folder)) {
    error = "cannot make the data folder " + folder;
    return false;
  }
  const std::string level = joined(folder, levelFileName);
  if (firstStart) {
    if (!putShippedLevel(files, level)) {
      error = "cannot put the shipped level into " + level;
      return false;
    }
    putLevel = true;
  }
  if (!files.changeDir(folder)) {
    error = "cannot enter the data folder " + folder;
    return false;
  }
  return true;
}
