// The media demo scene: one frame that uses every drawing feature of the
// media layer (clear colour, the five blend modes, tint and alpha, rotation
// and scale, lines, rectangles, text). Shared by the demo program, the
// drawing benchmark and the real-window test, which probes pixels at the
// places named below.
#pragma once

#include <memory>
#include <string>

#include "media/embedded.h"
#include "media/media.h"

namespace demo {

// Where the test looks.
constexpr int kSquareSize = 64;
constexpr int kAlphaX = 80, kAlphaY = 80;     // red square, alpha 0.5, blend alpha
constexpr int kLightX = 200, kLightY = 80;    // blue square, alpha 0.5, blend light
constexpr int kShadeX = 320, kShadeY = 80;    // grey square, blend shade
constexpr int kMaskX = 440, kMaskY = 80;      // green checker, blend mask
constexpr int kSolidX = 560, kSolidY = 80;    // yellow checker, blend solid
constexpr int kUntouchedX = 780, kUntouchedY = 300;
constexpr int kTextX = 40, kTextY = 440, kTextW = 400, kTextH = 40;

inline media::ImagePtr makeImage(int w, int h, bool checker) {
  auto img = std::make_shared<media::TImage>();
  img->width = w;
  img->height = h;
  img->rgba.assign(static_cast<size_t>(w) * h * 4, 255);
  if (checker) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (((x / 8) + (y / 8)) % 2) img->rgba[(static_cast<size_t>(y) * w + x) * 4 + 3] = 0;
  }
  img->handleX = w / 2.0f;
  img->handleY = h / 2.0f;
  img->path = checker ? "demo:checker" : "demo:square";
  return img;
}

// Opens the real window the way the game does at start-up.
inline bool openDemoWindow(media::Media& m) {
  media::registerEmbeddedFiles(m);
  m.setWindowTitle("Shardfall media demo");
  if (!m.openGraphics(800, 600, 0, 60, 0)) return false;
  m.setClearColor(100, 100, 100);
  m.setMaskColor(255, 255, 255);
  m.setAutoMidHandle(true);
  m.setAutoImageFlags(media::IMG_FILTERED);
  m.setBlend(media::BLEND_ALPHA);
  return true;
}

struct Scene {
  media::ImagePtr square, checker, ball, brick, tile;
  media::FontPtr font;

  void load(media::Media& m) {
    square = makeImage(kSquareSize, kSquareSize, false);
    checker = makeImage(kSquareSize, kSquareSize, true);
    ball = m.loadImage("incbin::images\\ball.png");
    brick = m.loadImage("incbin::images\\bricks\\40x40.png");
    tile = m.loadImage("incbin::images\\powerup\\_tile.png");
    font = m.loadImageFont("incbin::fonts\\gothic.ttf", 24);
    // Before the game's own font is embedded, any TrueType face will do.
    if (!font) font = m.loadImageFont("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 24);
  }

  void draw(media::Media& m) {
    m.clearScreen();
    auto reset = [&m] {
      m.setColor(255, 255, 255);
      m.setAlpha(1);
      m.setBlend(media::BLEND_ALPHA);
      m.setRotation(0);
      m.setScale(1, 1);
    };
    reset();

    // A strip of filled rectangles behind the blend samples, so the modes
    // show against something other than the plain clear colour.
    m.setColor(40, 60, 90);
    m.drawRect(0, 130, 800, 20);

    // The five blend modes, one square each, tinted.
    m.setColor(255, 0, 0);
    m.setAlpha(0.5f);
    m.drawImage(square, kAlphaX, kAlphaY + 40);
    m.drawImage(square, kAlphaX, kAlphaY);
    m.setBlend(media::BLEND_LIGHT);
    m.setColor(0, 0, 200);
    m.drawImage(square, kLightX, kLightY + 40);
    m.drawImage(square, kLightX, kLightY);
    m.setBlend(media::BLEND_SHADE);
    m.setAlpha(1);
    m.setColor(128, 128, 128);
    m.drawImage(square, kShadeX, kShadeY + 40);
    m.drawImage(square, kShadeX, kShadeY);
    m.setBlend(media::BLEND_MASK);
    m.setColor(0, 255, 0);
    m.drawImage(checker, kMaskX, kMaskY);
    m.setBlend(media::BLEND_SOLID);
    m.setColor(255, 255, 0);
    m.drawImage(checker, kSolidX, kSolidY);
    reset();

    // Real game images: a rotated, scaled ball and a row of tinted bricks.
    if (ball) {
      m.setRotation(30);
      m.setScale(1.5f, 0.8f);
      m.drawImage(ball, 680, 300);
      reset();
      for (int i = 0; i < 5; ++i) {
        m.setScale(0.2f + 0.1f * i, 0.2f + 0.1f * i);
        m.setAlpha(0.4f + 0.15f * i);
        m.drawImage(ball, 60.0f + 70.0f * i, 250);
      }
      reset();
    }
    if (brick) {
      for (int i = 0; i < 8; ++i) {
        m.setColor(80 + 20 * i, 255 - 25 * i, 120 + 15 * i);
        m.drawImage(brick, 60.0f + 44.0f * i, 330);
      }
      reset();
    }
    if (tile) {
      m.setColor(255, 140, 0);
      m.setRotation(-15);
      m.drawImage(tile, 520, 330);
      reset();
    }

    // Lines: a fan, and one pixel-exact horizontal and vertical line.
    m.setColor(255, 255, 255);
    for (int i = 0; i <= 8; ++i) m.drawLine(560, 420, 560 + 20.0f * i, 580 - 10.0f * i);
    m.setColor(0, 255, 255);
    m.drawLine(20, 400, 500, 400);
    m.drawLine(500, 390, 500, 580);

    // Rectangles: solid, translucent, rotated.
    m.setColor(200, 40, 160);
    m.drawRect(620, 40, 120, 50);
    m.setColor(255, 255, 255);
    m.setAlpha(0.3f);
    m.drawRect(600, 60, 120, 50);
    reset();
    m.setColor(60, 200, 90);
    m.setRotation(20);
    m.drawRect(450, 470, 80, 30);
    reset();

    // Text.
    m.setImageFont(font);
    m.setColor(255, 230, 40);
    m.drawText("Shardfall media demo", kTextX, kTextY);
    m.setColor(255, 255, 255);
    m.setAlpha(0.6f);
    m.setRotation(-8);
    m.setScale(0.75f, 0.75f);
    m.drawText("tinted, rotated and scaled text", kTextX, kTextY + 80);
    reset();
    m.setImageFont(nullptr);
    m.drawText("Fixed font 0123456789", kTextX, kTextY + 120);
  }
};

}  // namespace demo
