// Draws every level of the campaign in the real window, as the game draws
// it at the start of play, and puts the pictures side by side in one PNG:
// the contact sheet a designer looks over (docs/campaign.png).
//
//   level_sheet out.png        (needs a display)
#include <cstdio>
#include <string>
#include <vector>

#include "app/game_flow.h"
#include "core/game.h"
#include "level/level_sets.h"
#include "media/media.h"
#include "media/png_write.h"
#include "media/sdl/sdl_backend.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s out.png\n", argv[0]);
    return 2;
  }
  media::Media m(media::makeSdlBackend());
  m.setEcho(false);
  Game g(m);
  if (!g.startUp()) {
    std::fprintf(stderr, "could not open the window\n");
    return 1;
  }
  const LevelSet campaign = campaignSet(m);
  constexpr int kShrink = 4, kColumns = 6, kGap = 6;
  const int tw = 800 / kShrink, th = 600 / kShrink;
  const int n = static_cast<int>(campaign.levels.size());
  const int rows = (n + kColumns - 1) / kColumns;
  const int W = kColumns * (tw + kGap) + kGap, H = rows * (th + kGap) + kGap;
  std::vector<uint8_t> sheet(static_cast<size_t>(W) * H * 4, 40);
  for (size_t i = 3; i < sheet.size(); i += 4) sheet[i] = 255;
  for (int k = 0; k < n; ++k) {
    startGame(g, campaign.levels[k].path);
    // Each picture from the start of its countdown, before any digit shows.
    g.countdown->marks = 0;
    g.countdown->elapsed = 0;
    g.countdown->text.clear();
    for (int f = 0; f < 3; ++f) g.frame();
    int w = 0, h = 0;
    const std::vector<uint8_t> px = m.backend().readFrame(w, h);
    if (w != 800 || h != 600) {
      std::fprintf(stderr, "could not read the window's picture\n");
      return 1;
    }
    const int ox = kGap + (k % kColumns) * (tw + kGap), oy = kGap + (k / kColumns) * (th + kGap);
    for (int y = 0; y < th; ++y)
      for (int x = 0; x < tw; ++x)
        for (int c = 0; c < 4; ++c) {
          int sum = 0;
          for (int dy = 0; dy < kShrink; ++dy)
            for (int dx = 0; dx < kShrink; ++dx)
              sum += px[(static_cast<size_t>(y * kShrink + dy) * w + x * kShrink + dx) * 4 + c];
          sheet[(static_cast<size_t>(oy + y) * W + ox + x) * 4 + c] = static_cast<uint8_t>(sum / (kShrink * kShrink));
        }
  }
  if (!media::writePng(argv[1], sheet, W, H)) {
    std::fprintf(stderr, "could not write %s\n", argv[1]);
    return 1;
  }
  std::printf("wrote %s: %d levels\n", argv[1], n);
  return 0;
}
