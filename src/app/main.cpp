// Shardfall: reads the command line, opens the window and runs the game until
// it is quit.
#include <cstdio>
#include <string>
#include <vector>

#include "app/options.h"
#include "core/game.h"
#include "media/media.h"
#include "media/sdl/sdl_backend.h"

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

  media::Media m(media::makeSdlBackend());
  Game g(m);
  try {
    if (!g.startUp()) {
      m.logLine("could not open the 800 x 600 window");
      return 1;
    }
    applyOptions(g, options);
    return g.run();
  } catch (const FatalError& e) {
    // The message has already been written to standard output.
    return e.status & 0xff;
  }
}
