// The embedded files as the game opens them: registration, the path rules
// and that every picture, sound and the font decode.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "media/embedded.h"
#include "media/headless.h"
#include "media/media.h"

namespace {

// Each test gets a new Media on the headless backend with the embedded files registered, so no
// loaded image or changed setting carries over into the next test.
class EmbeddedAssets : public ::testing::Test {
 protected:
  void SetUp() override {
    m = std::make_unique<media::Media>(media::makeHeadlessBackend());
    // Keeps the media log off standard output while the tests run.
    m->setEcho(false);
    media::registerEmbeddedFiles(*m);
  }
  std::unique_ptr<media::Media> m;
};

bool endsWith(const std::string& s, const std::string& tail) {
  // The size check must come first: the offset is unsigned and would wrap for a string shorter
  // than the tail.
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The seventy-six pictures, sounds and the font, the shipped level, and
// beside them the campaign's levels and its title under levels\campaign\.
TEST_F(EmbeddedAssets, AllSeventySevenAndTheCampaignAreRegisteredAndNonEmpty) {
  // rfind from position 0 matches only at the start, so this counts the names that begin with the
  // campaign folder.
  int campaign = 0;
  for (const media::EmbeddedFile& e : m->resources())
    if (e.name.rfind("levels\\campaign\\", 0) == 0) ++campaign;
  // At least thirty levels plus the set's title file.
  EXPECT_GE(campaign, 31);
  // The 77 files outside the campaign are the 67 PNGs and 8 WAVs counted below plus the font,
  // which make 76, and then the shipped level.
  EXPECT_EQ(media::embeddedFileCount(), 77 + campaign);
  ASSERT_EQ(m->resources().size(), 77u + campaign);
  for (const media::EmbeddedFile& e : m->resources()) {
    EXPECT_GT(e.size, 0u) << e.name;
    // Names are stored with backslashes, so lookups must use backslashes too.
    EXPECT_EQ(e.name.find('/'), std::string::npos) << e.name << " must use backslashes";
  }
}

TEST_F(EmbeddedAssets, PrefixIgnoresCaseButTheNameDoesNot) {
  // The incbin:: prefix matches in any case, and both spellings return a pointer to the same
  // registered entry.
  const media::EmbeddedFile* a = m->findResource("Incbin::images\\mouse.png");
  const media::EmbeddedFile* b = m->findResource("incbin::images\\mouse.png");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_NE(m->findResource("INCBIN::images\\mouse.png"), nullptr);
  // Each of these differs from a registered name in one way: the folder's case, a forward slash, a
  // single colon, no prefix, or the extension's case. None of them resolves through any of the
  // three calls.
  for (const char* bad : {"incbin::Images\\mouse.png", "incbin::images/mouse.png", "incbin:images\\mouse.png",
                          "images\\mouse.png", "incbin::images\\mouse.PNG"}) {
    EXPECT_EQ(m->findResource(bad), nullptr) << bad;
    EXPECT_EQ(m->loadImage(bad), nullptr) << bad;
    EXPECT_EQ(m->readFile(bad), nullptr) << bad;
  }
  EXPECT_NE(m->loadImage("Incbin::images\\ball.png"), nullptr);
  // Embedded files are read-only.
  EXPECT_EQ(m->writeFile("incbin::images\\ball.png"), nullptr);
  // Writing to an embedded name yields no handle, and deleting it reports 0.
  EXPECT_EQ(m->deleteFile("incbin::images\\ball.png"), 0);
}

TEST_F(EmbeddedAssets, PicturesDecodeAtTheirSizes) {
  struct Case { const char* path; int w, h; };
  const Case cases[] = {
      {"images\\ball.png", 100, 100},
      {"images\\bricks\\10x10.png", 10, 10}, {"images\\bricks\\20x20.png", 20, 20},
      {"images\\bricks\\30x30.png", 30, 30}, {"images\\bricks\\40x40.png", 40, 40},
      {"images\\bricks\\10x30.png", 10, 30}, {"images\\bricks\\30x10.png", 30, 10},
      {"images\\paddle_left.png", 70, 25},   {"images\\paddle_right.png", 70, 25},
      {"images\\paddle_middle.png", 1, 25},  {"images\\mouse.png", 20, 21},
      {"images\\topbar.png", 800, 20},       {"images\\slider.png", 100, 3},
      {"images\\sliderbutton.png", 6, 10},   {"images\\text_palette.png", 30, 37},
      {"images\\icon_fillselected.png", 35, 35},
      {"widgets\\button60x20.png", 60, 20},  {"widgets\\button55x20.png", 55, 20},
      {"images\\menu\\status_online.png", 10, 10},
  };
  for (const Case& c : cases) {
    media::ImagePtr img = m->loadImage(std::string("incbin::") + c.path);
    ASSERT_NE(img, nullptr) << c.path;
    EXPECT_EQ(img->width, c.w) << c.path;
    EXPECT_EQ(img->height, c.h) << c.path;
    // Pixels are unpacked to four bytes each, so the 100 x 100 ball holds 40000 bytes.
    EXPECT_EQ(img->rgba.size(), static_cast<size_t>(c.w) * c.h * 4) << c.path;
  }
  // Beyond the listed sizes, every registered PNG must decode, and every picture under the
  // power-up folder must be 50 x 50.
  int pngs = 0, powerups = 0;
  for (const media::EmbeddedFile& e : m->resources()) {
    if (!endsWith(e.name, ".png")) continue;
    ++pngs;
    media::ImagePtr img = m->loadImage("incbin::" + e.name);
    ASSERT_NE(img, nullptr) << e.name;
    if (e.name.rfind("images\\powerup\\", 0) == 0) {
      ++powerups;
      EXPECT_EQ(img->width, 50) << e.name;
      EXPECT_EQ(img->height, 50) << e.name;
    }
  }
  EXPECT_EQ(pngs, 67);
  EXPECT_EQ(powerups, 15);
}

TEST_F(EmbeddedAssets, SoundsLoadAsPcm) {
  int wavs = 0;
  for (const media::EmbeddedFile& e : m->resources()) {
    if (!endsWith(e.name, ".wav")) continue;
    ++wavs;
    media::SoundPtr s = m->loadSound("incbin::" + e.name);
    ASSERT_NE(s, nullptr) << e.name;
    EXPECT_GT(s->frames(), 0u) << e.name;
    // A decoded sound is accepted only as mono or stereo PCM.
    EXPECT_TRUE(s->channels == 1 || s->channels == 2) << e.name;
    // The sound keeps the exact path it was loaded by, prefix included.
    EXPECT_EQ(s->path, "incbin::" + e.name);
  }
  EXPECT_EQ(wavs, 8);
}

TEST_F(EmbeddedAssets, InterfaceFontRasterisesAtEverySize) {
  // Covers the interface sizes 10 to 15 and one large size. Each size is rasterised into an atlas
  // of its own.
  for (int size : {10, 11, 12, 13, 14, 15, 100}) {
    media::FontPtr f = m->loadImageFont("incbin::fonts\\gothic.ttf", size, 0);
    ASSERT_NE(f, nullptr) << size;
    EXPECT_EQ(f->pixelSize, size);
    EXPECT_GT(f->glyphs['A'].advance, 0) << size;
    EXPECT_GT(f->glyphs['A'].width, 0) << size;
    EXPECT_GT(f->ascender, 0);
    EXPECT_GE(f->lineHeight, f->ascender);
    // The atlas holds one entry per pixel of its width times its height.
    ASSERT_EQ(f->atlas.size(), static_cast<size_t>(f->atlasW) * f->atlasH);
    // Every glyph lies inside the atlas.
    for (const media::Glyph& g : f->glyphs) {
      // Adding the glyph's size to its position checks the far edge, not only the origin.
      EXPECT_LE(g.atlasX + g.width, f->atlasW);
      EXPECT_LE(g.atlasY + g.height, f->atlasH);
    }
  }
  // With no font selected the built-in fixed font is drawn: 8 pixels a character.
  m->setImageFont(nullptr);
  // Five characters at 8 pixels each give 40.
  EXPECT_EQ(m->textWidth("Hello"), 40);
  m->clearScreen();
  m->drawText("Hi", 5, 6);
  // The last recorded command is the text just drawn. A font size of 0 marks the built-in font.
  const media::DrawCmd& t = m->frameRecord().back();
  ASSERT_EQ(t.op, media::DrawOp::Text);
  ASSERT_NE(t.font, nullptr);
  EXPECT_EQ(t.fontSize, 0);
  EXPECT_EQ(t.font->glyphs['H'].advance, 8);
}

TEST_F(EmbeddedAssets, MidHandleAndUniqueIds) {
  // With auto mid handle on, the handle is put at half the image's size: the ball, 100 wide, gives
  // 50, and the 20 x 21 mouse gives (10, 10.5).
  m->setAutoMidHandle(true);
  media::ImagePtr ball = m->loadImage("incbin::images\\ball.png");
  media::ImagePtr mouse = m->loadImage("Incbin::images\\mouse.png");
  ASSERT_TRUE(ball && mouse);
  EXPECT_FLOAT_EQ(ball->handleX, 50.0f);
  EXPECT_FLOAT_EQ(mouse->handleX, 10.0f);
  EXPECT_FLOAT_EQ(mouse->handleY, 10.5f);
  EXPECT_NE(ball->uid, mouse->uid);
  m->setAutoMidHandle(false);
  // Loading the same file again after switching the option off makes a new image, with its handle
  // at 0 and a uid of its own.
  media::ImagePtr again = m->loadImage("incbin::images\\ball.png");
  EXPECT_FLOAT_EQ(again->handleX, 0.0f);
  EXPECT_NE(again->uid, ball->uid);
}

// The ball at its smallest drawn size against every brick shape: just
// touching counts, a one-pixel gap does not.
TEST_F(EmbeddedAssets, BallAgainstEveryBrick) {
  m->setAutoMidHandle(true);
  media::ImagePtr ball = m->loadImage("incbin::images\\ball.png");
  ASSERT_NE(ball, nullptr);
  const float scale = 0.2f;  // 20 x 20 on screen, handle at its centre
  for (const char* name : {"10x10", "20x20", "30x30", "40x40", "10x30", "30x10"}) {
    media::ImagePtr brick = m->loadImage(std::string("incbin::images\\bricks\\") + name + ".png");
    ASSERT_NE(brick, nullptr) << name;
    const float bx = 400, by = 200;
    // The bricks load with auto mid handle on, so (bx, by) is a brick's centre. The 10 added below
    // is the ball's radius on screen. In the corner case the ball's centre sits 8 pixels out on
    // each axis, about 11.3 pixels from the brick's corner and so beyond that radius.
    const float halfW = brick->width / 2.0f, halfH = brick->height / 2.0f;
    auto hits = [&](float x, float y) {
      // The brick is drawn at scale 1 and the ball at 0.2.
      return m->imagesCollide(brick, bx, by, 0, 0, 1, 1, ball, x, y, 0, 0, scale, scale);
    };
    EXPECT_TRUE(hits(bx, by)) << name << " centre on centre";
    // Overlapping the brick's right and bottom edges by three pixels.
    EXPECT_TRUE(hits(bx + halfW + 10 - 3, by)) << name << " right edge";
    EXPECT_TRUE(hits(bx, by + halfH + 10 - 3)) << name << " bottom edge";
    // A gap of one pixel on either side.
    EXPECT_FALSE(hits(bx + halfW + 10 + 1, by)) << name << " right gap";
    EXPECT_FALSE(hits(bx - halfW - 10 - 1, by)) << name << " left gap";
    EXPECT_FALSE(hits(bx, by - halfH - 10 - 1)) << name << " top gap";
    // Diagonal: the boxes overlap at the corner but the round ball does not
    // reach the brick's corner.
    EXPECT_FALSE(hits(bx + halfW + 8, by + halfH + 8)) << name << " corner";
  }
}

}  // namespace
