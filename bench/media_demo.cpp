// Opens the real window and shows the media demo scene.
//
//   media_demo                         runs until Escape (the close button is ignored, as in the game)
//   media_demo --frames N              renders N paced frames, then exits
//   media_demo --frames N --screenshot out.png
//                                      also writes the last frame as a PNG
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "demo_scene.h"
#include "media/png_write.h"
#include "media/sdl/sdl_backend.h"

int main(int argc, char** argv) {
  long frames = -1;
  std::string shot;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--frames") && i + 1 < argc) {
      char* end = nullptr;
      frames = std::strtol(argv[++i], &end, 10);
      if (!end || *end || frames <= 0) {
        std::fprintf(stderr, "--frames needs a positive number\n");
        return 2;
      }
    } else if (!std::strcmp(argv[i], "--screenshot") && i + 1 < argc) {
      shot = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--frames N] [--screenshot out.png]\n", argv[0]);
      return 2;
    }
  }
  if (!shot.empty() && frames < 0) frames = 1;

  media::Media m(media::makeSdlBackend());
  if (!demo::openDemoWindow(m)) {
    std::fprintf(stderr, "could not open the window\n");
    return 1;
  }
  m.hideMouse();
  demo::Scene scene;
  scene.load(m);

  for (long n = 0; frames < 0 || n < frames; ++n) {
    if (m.keyHit(media::KEY_ESCAPE)) break;
    scene.draw(m);
    // The game's pointer stands in for the hidden system cursor.
    m.setColor(255, 255, 255);
    m.drawRect(static_cast<float>(m.mouseX()), static_cast<float>(m.mouseY()), 3, 3);
    m.flipScreen(-1);
  }

  if (!shot.empty()) {
    int w = 0, h = 0;
    std::vector<uint8_t> px = m.backend().readFrame(w, h);
    if (px.empty() || !media::writePng(shot, px, w, h)) {
      std::fprintf(stderr, "could not write %s\n", shot.c_str());
      return 1;
    }
    std::printf("wrote %s (%dx%d)\n", shot.c_str(), w, h);
  }
  return 0;
}
