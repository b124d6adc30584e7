// Drawing cost of a busy play frame in the real window: 400 images (bricks
// of mixed shapes, capsules, debris, balls; tinted, varied alpha and blend)
// and 60 words of text, presented without pacing.
//
//   bench_draw [frames]        (default 300; needs a display, e.g. Xvfb)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "demo_scene.h"
#include "media/sdl/sdl_backend.h"

namespace {

// Returns the loaded image, or a plain white w x h square from demo::makeImage when loadImage
// gives null, so the frame still draws the same number of images at the intended size.
media::ImagePtr loadOr(media::Media& m, const std::string& path, int w, int h) {
  media::ImagePtr img = m.loadImage(path);
  if (!img) img = demo::makeImage(w, h, false);  // assets not embedded yet
  return img;
}

// One image with its own draw state: alpha goes to setAlpha, rot is added to the frame number each
// frame so every sprite keeps turning, scale applies to both axes, r, g, b tint it, and blend is a
// media::BLEND_* mode.
struct Sprite {
  media::ImagePtr img;
  float x, y, alpha, rot, scale;
  int r, g, b, blend;
};

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for text that is not a number, and max raises that to 1, so ms is never empty;
  // ms[0] and the steady slice below rely on this.
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
  media::Media m(media::makeSdlBackend());
  if (!demo::openDemoWindow(m)) {
    std::fprintf(stderr, "could not open the window\n");
    return 1;
  }
  m.setEcho(false);

  // brickNames and brickSizes are parallel; a size is used only when the image does not load.
  const char* brickNames[] = {"10x10", "20x20", "30x30", "40x40", "10x30", "30x10"};
  const int brickSizes[][2] = {{10, 10}, {20, 20}, {30, 30}, {40, 40}, {10, 30}, {30, 10}};
  std::vector<media::ImagePtr> bricks, debris;
  for (int i = 0; i < 6; ++i)
    bricks.push_back(loadOr(m, std::string("incbin::images\\bricks\\") + brickNames[i] + ".png",
                            brickSizes[i][0], brickSizes[i][1]));
  for (int i = 1; i <= 17; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "incbin::images\\debris\\debris%03d.png", i);
    // Fallback debris sizes grow with the number: debris017 becomes 57 x 13.
    debris.push_back(loadOr(m, name, 6 + 3 * i, 5 + i / 2));
  }
  media::ImagePtr ball = loadOr(m, "incbin::images\\ball.png", 100, 100);
  media::ImagePtr tile = loadOr(m, "incbin::images\\powerup\\_tile.png", 50, 50);
  media::ImagePtr glass = loadOr(m, "incbin::images\\powerup\\_glass.png", 50, 50);
  media::ImagePtr icon = loadOr(m, "incbin::images\\powerup\\magnet.png", 50, 50);
  // One pixel wide, so the setScale(120, 1) before it is drawn stretches it into a 120-pixel bar.
  media::ImagePtr paddle = loadOr(m, "incbin::images\\paddle_middle.png", 1, 25);
  media::FontPtr font = m.loadImageFont("incbin::fonts\\gothic.ttf", 14);
  // If neither face loads, font stays null and setImageFont receives null.
  if (!font) font = m.loadImageFont("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 14);

  // A fixed, seeded layout: 300 bricks in level order (shapes interleave, as
  // in a real level), 20 capsules of three layers, 30 debris, 10 balls.
  m.seedRnd(12345);
  std::vector<Sprite> sprites;
  // Bricks lie in 20 columns 38 pixels apart and 15 rows 16 pixels apart: brick 299 sits in column
  // 19, row 14, at (742, 264).
  for (int i = 0; i < 300; ++i) {
    int s = m.randInt(0, 5);
    sprites.push_back({bricks[s], 20.0f + (i % 20) * 38.0f, 40.0f + (i / 20) * 16.0f, 1.0f, 0, 1,
                       m.randInt(60, 255), m.randInt(60, 255), m.randInt(60, 255), media::BLEND_ALPHA});
  }
  // Each capsule is three sprites at one spot (orange tile, icon, glass at alpha 0.7 with
  // BLEND_LIGHT), so 20 capsules add 60 sprites and the list reaches 400.
  for (int i = 0; i < 20; ++i) {
    float x = m.randFloat(30, 770), y = m.randFloat(300, 560);
    sprites.push_back({tile, x, y, 1, 0, 0.6f, 255, 160, 40, media::BLEND_ALPHA});
    sprites.push_back({icon, x, y, 1, 0, 0.6f, 255, 255, 255, media::BLEND_ALPHA});
    sprites.push_back({glass, x, y, 0.7f, 0, 0.6f, 255, 255, 255, media::BLEND_LIGHT});
  }
  for (int i = 0; i < 30; ++i)
    sprites.push_back({debris[i % 17], m.randFloat(0, 800), m.randFloat(100, 600), m.randFloat(0.3f, 1),
                       m.randFloat(0, 360), 1, m.randInt(60, 255), m.randInt(60, 255), m.randInt(60, 255),
                       media::BLEND_ALPHA});
  for (int i = 0; i < 10; ++i)
    sprites.push_back({ball, m.randFloat(50, 750), m.randFloat(100, 500), 1, 0, 0.2f, 255, 255, 255,
                       media::BLEND_ALPHA});
  const char* words[] = {"Score", "Lives", "Time", "Level", "Bonus", "Magnet", "Faster", "Slower",
                         "Shardfall", "Multiball", "Paddle", "Combo"};

  std::vector<double> ms;
  ms.reserve(frames);
  for (int f = 0; f < frames; ++f) {
    auto t0 = std::chrono::steady_clock::now();
    m.clearScreen();
    // Every sprite sets all five states before drawing, so the cost of changing state is part of
    // the measured frame.
    for (const Sprite& s : sprites) {
      m.setColor(s.r, s.g, s.b);
      m.setAlpha(s.alpha);
      m.setBlend(s.blend);
      m.setRotation(s.rot + f);
      m.setScale(s.scale, s.scale);
      m.drawImage(s.img, s.x, s.y);
    }
    // Resets the state the last sprite left, so the paddle and text draw untinted, opaque and
    // upright.
    m.setRotation(0);
    m.setScale(1, 1);
    m.setBlend(media::BLEND_ALPHA);
    m.setAlpha(1);
    m.setColor(255, 255, 255);
    m.setScale(120, 1);
    m.drawImage(paddle, 400, 560);
    m.setScale(1, 1);
    m.setImageFont(font);
    // Sixty words in 10 columns 78 pixels apart and 6 rows from y = 340; green drops by 3 per
    // word, to 78 for the last.
    for (int w = 0; w < 60; ++w) {
      m.setColor(255, 255 - w * 3, 255);
      m.drawText(words[w % 12], 10.0f + (w % 10) * 78.0f, 340.0f + (w / 10) * 20.0f);
    }
    m.flipScreen(0);
    m.pumpEvents();
    auto t1 = std::chrono::steady_clock::now();
    ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
  }

  // The first frames upload the textures; report the steady state.
  std::vector<double> steady(ms.begin() + std::min<size_t>(10, ms.size() - 1), ms.end());
  std::sort(steady.begin(), steady.end());
  // The index is p times the count, capped at the last entry: with 300 frames, steady holds 290
  // values, the median is index 145 and p95 is index 275.
  auto pct = [&steady](double p) { return steady[std::min(steady.size() - 1, static_cast<size_t>(p * steady.size()))]; };
  // The +1 counts the stretched paddle; "first" is ms[0], the frame that uploads textures.
  std::printf("bench_draw: %zu images + 60 words, %d frames: first %.2f ms, median %.2f ms, p95 %.2f ms, max %.2f ms\n",
              sprites.size() + 1, frames, ms[0], pct(0.5), pct(0.95), steady.back());
  return 0;
}
