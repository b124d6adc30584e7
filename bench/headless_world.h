// A game over the headless media for the benchmarks: the embedded files
// registered, images loaded as the game loads them, the bricks' images in
// place; no window, no start-up. Each benchmark adds what its scene needs.
#pragma once

#include <memory>
#include <string>

#include "core/game.h"
#include "media/embedded.h"
#include "media/media.h"

namespace bench {

struct World {
  std::unique_ptr<media::Media> media;
  std::unique_ptr<Game> game;
};

inline World makeHeadlessWorld() {
  World w;
  w.media = std::make_unique<media::Media>(media::makeHeadlessBackend());
  w.media->setEcho(false);
  media::Media& m = *w.media;
  media::registerEmbeddedFiles(m);
  m.setMaskColor(255, 255, 255);
  m.setAutoMidHandle(true);
  m.setAutoImageFlags(media::IMG_FILTERED);
  w.game = std::make_unique<Game>(m);
  Game& g = *w.game;
  static const char* const names[6] = {"10x10", "20x20", "30x30", "40x40", "10x30", "30x10"};
  for (int i = 0; i < 6; ++i) g.brickImages[i] = m.loadImage(std::string("incbin::images\\bricks\\") + names[i] + ".png");
  return w;
}

}  // namespace bench
