// Shardfall: reads the command line, opens the window and runs the game until
// it is quit.
#include <cstdio>
#include <string>
#include <vector>

#include "app/data_folder.h"
#include "app/options.h"
#include "app/replay.h"
#include "core/config.h"
#include "core/game.h"
#include "media/embedded.h"
#include "media/media.h"
#include "media/sdl/sdl_backend.h"
#include "menu/settings.h"

int main(int argc, char** argv) {
  Options options;
  std::string error;
  if (!parseOptions(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
    std::fprintf(stderr, "shardfall: %s\n%s", error.c_str(), usageText().c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(usageText().c_str(), stdout);
    return 0;
  }

  // A replay to watch, or the file to record into, is checked before the
  // window opens: a mistake there is the command line's.
  std::string replayBytes;
  media::StreamPtr recordFile;
  std::string dataFolder;
  bool putLevel = false;
  {
    media::Media files(media::makeHeadlessBackend());
    files.setEcho(false);
    media::registerEmbeddedFiles(files);
    // The command line's paths are the player's, taken from where the
    // player was; the game itself works inside the data folder, entered
    // below once the command line is known to be good.
    if (!takePathsFromStartFolder(files, options, error)) {
      std::fprintf(stderr, "shardfall: %s\n", error.c_str());
      return 2;
    }
    if (!options.replay.empty()) {
      switch (readReplayFile(files, options.replay, replayBytes, error)) {
        case ReplayFileRead::Ok: break;
        case ReplayFileRead::Cannot:
          std::fprintf(stderr, "shardfall: cannot read the replay %s\n", options.replay.c_str());
          return 2;
        case ReplayFileRead::Refused:
          std::fprintf(stderr, "shardfall: %s: %s\n", options.replay.c_str(), error.c_str());
          return 2;
      }
      replay::ReplayHeader header;
      std::string warning;
      if (!openReplay(replayBytes, header, error, warning)) {
        std::fprintf(stderr, "shardfall: %s: %s\n", options.replay.c_str(), error.c_str());
        return 2;
      }
    }
    if (!options.record.empty()) {
      if (!mayRecordInto(files, options.record)) {
        std::fprintf(stderr, "shardfall: %s holds something else than a replay; it is left as it is\n",
                     options.record.c_str());
        return 2;
      }
      recordFile = files.writeFile(options.record);
      if (!recordFile) {
        std::fprintf(stderr, "shardfall: cannot write the replay file %s\n", options.record.c_str());
        return 2;
      }
    }
    if (!enterDataFolder(files, options, dataFolder, putLevel, error)) {
      std::fprintf(stderr, "shardfall: %s\n", error.c_str());
      return 1;
    }
  }

  media::Media m(media::makeSdlBackend());
  m.logLine("data folder " + dataFolder);
  if (putLevel) m.logLine("put the shipped level into " + dataFolder + "/" + levelFileName);
  Game g(m);
  try {
    if (!g.startUp()) {
      m.logLine("could not open the 800 x 600 window");
      return 1;
    }
    applyOptions(g, options);
    useSettings(g, options, defaultSettingsPath());
    if (!options.replay.empty()) return watchReplay(g, replayBytes);
    startRecording(g, recordFile ? options.record : std::string(), recordFile);
    const int status = g.run();
    stopRecording(g);
    return status;
  } catch (const FatalError& e) {
    // The message has already been written to standard output. A game being
    // recorded keeps every frame written so far.
    return e.status & 0xff;
  }
}
