// Shardfall: opens the window and runs the game until it is quit.
#include "core/game.h"
#include "media/media.h"
#include "media/sdl/sdl_backend.h"

int main() {
  media::Media m(media::makeSdlBackend());
  Game g(m);
  try {
    if (!g.startUp()) {
      m.logLine("could not open the 800 x 600 window");
      return 1;
    }
    return g.run();
  } catch (const FatalError& e) {
    // The message has already been written to standard output.
    return e.status & 0xff;
  }
}
