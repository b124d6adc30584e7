// Picture decoding from synthesised PNGs, image flags and handles, and the
// pixel-exact collision test on hand-made images.
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "media/embedded.h"
#include "media/headless.h"
#include "media/media.h"
#include "media_fixture.h"

namespace {

// Encodes pixels of the given libpng format (grey, grey+alpha, RGB, RGBA or
// colour-mapped) as a PNG in memory.
std::vector<uint8_t> encodePng(int w, int h, uint32_t format, const std::vector<uint8_t>& pixels,
                               const std::vector<uint8_t>& colormap = {}) {
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  img.width = static_cast<png_uint_32>(w);
  img.height = static_cast<png_uint_32>(h);
  img.format = format;
  if (!colormap.empty()) img.colormap_entries = static_cast<png_uint_32>(colormap.size() / 3);
  png_alloc_size_t size = 0;
  const void* cmap = colormap.empty() ? nullptr : colormap.data();
  EXPECT_TRUE(png_image_write_to_memory(&img, nullptr, &size, 0, pixels.data(), 0, cmap));
  std::vector<uint8_t> out(size);
  EXPECT_TRUE(png_image_write_to_memory(&img, out.data(), &size, 0, pixels.data(), 0, cmap));
  out.resize(size);
  return out;
}

class ImageLoading : public ::testing::Test {
 protected:
  void SetUp() override {
    m = std::make_unique<media::Media>(media::makeHeadlessBackend());
    m->setEcho(false);
  }
  // Keeps the bytes alive for as long as the registry points at them.
  void add(const std::string& name, std::vector<uint8_t> bytes) {
    store.push_back(std::make_unique<std::vector<uint8_t>>(std::move(bytes)));
    m->registerResource(name, store.back()->data(), store.back()->size());
  }
  std::unique_ptr<media::Media> m;
  std::vector<std::unique_ptr<std::vector<uint8_t>>> store;
};

TEST_F(ImageLoading, EveryColourTypeBecomesRgba) {
  add("t\\grey.png", encodePng(2, 1, PNG_FORMAT_GRAY, {0, 200}));
  add("t\\greyalpha.png", encodePng(1, 1, PNG_FORMAT_GA, {90, 60}));
  add("t\\rgb.png", encodePng(1, 2, PNG_FORMAT_RGB, {1, 2, 3, 250, 251, 252}));
  add("t\\rgba.png", encodePng(1, 1, PNG_FORMAT_RGBA, {10, 20, 30, 0}));
  add("t\\palette.png", encodePng(2, 1, PNG_FORMAT_RGB_COLORMAP, {1, 0}, {255, 0, 0, 0, 0, 255}));
  struct Case { const char* path; int w, h; std::vector<uint8_t> rgba; };
  const Case cases[] = {
      {"incbin::t\\grey.png", 2, 1, {0, 0, 0, 255, 200, 200, 200, 255}},
      {"incbin::t\\greyalpha.png", 1, 1, {90, 90, 90, 60}},
      {"incbin::t\\rgb.png", 1, 2, {1, 2, 3, 255, 250, 251, 252, 255}},
      {"incbin::t\\rgba.png", 1, 1, {10, 20, 30, 0}},
      {"incbin::t\\palette.png", 2, 1, {0, 0, 255, 255, 255, 0, 0, 255}},
  };
  for (const Case& c : cases) {
    media::ImagePtr img = m->loadImage(c.path);
    ASSERT_NE(img, nullptr) << c.path;
    EXPECT_EQ(img->width, c.w) << c.path;
    EXPECT_EQ(img->height, c.h) << c.path;
    EXPECT_EQ(img->rgba, c.rgba) << c.path;
    EXPECT_EQ(img->path, c.path);
  }
}

TEST_F(ImageLoading, MaskColourAndDefaultFlags) {
  // White is the mask colour; the second pixel is almost white and stays.
  add("t\\m.png", encodePng(3, 1, PNG_FORMAT_RGB, {255, 255, 255, 255, 255, 254, 0, 0, 0}));
  m->setMaskColor(255, 255, 255);
  media::ImagePtr masked = m->loadImage("incbin::t\\m.png", media::IMG_MASKED);
  ASSERT_NE(masked, nullptr);
  EXPECT_EQ(masked->rgba[3], 0);
  EXPECT_EQ(masked->rgba[7], 255);
  EXPECT_EQ(masked->rgba[11], 255);
  EXPECT_FALSE(masked->opaqueAt(0, 0));
  EXPECT_TRUE(masked->opaqueAt(1, 0));
  EXPECT_FALSE(masked->opaqueAt(3, 0));  // outside
  EXPECT_FALSE(masked->opaqueAt(-1, 0));

  // Flags -1 take the default flags, which are "filtered" unless changed.
  media::ImagePtr plain = m->loadImage("incbin::t\\m.png", -1);
  EXPECT_EQ(plain->flags, media::IMG_FILTERED);
  EXPECT_EQ(plain->rgba[3], 255);
  m->setAutoImageFlags(media::IMG_MASKED);
  media::ImagePtr autoMasked = m->loadImage("incbin::t\\m.png");
  EXPECT_EQ(autoMasked->flags, media::IMG_MASKED);
  EXPECT_EQ(autoMasked->rgba[3], 0);
}

TEST_F(ImageLoading, MissingOrBrokenGivesNull) {
  add("t\\empty.png", {});
  add("t\\junk.png", {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g', 0, 0, 0});
  std::vector<uint8_t> cut = encodePng(4, 4, PNG_FORMAT_RGBA, std::vector<uint8_t>(64, 7));
  cut.resize(cut.size() / 2);
  add("t\\cut.png", cut);
  for (const char* p : {"incbin::t\\empty.png", "incbin::t\\junk.png", "incbin::t\\cut.png",
                        "incbin::t\\nothere.png", "no_such_dir\\nothing.png"})
    EXPECT_EQ(m->loadImage(p), nullptr) << p;
  // Drawing a null image draws nothing.
  m->clearScreen();
  m->drawImage(nullptr, 1, 2);
  EXPECT_EQ(m->frameRecord().size(), 1u);
}

TEST_F(ImageLoading, DrawRecordCarriesTheDrawingState) {
  add("t\\px.png", encodePng(4, 2, PNG_FORMAT_RGBA, std::vector<uint8_t>(32, 255)));
  m->setAutoMidHandle(true);
  media::ImagePtr img = m->loadImage("incbin::t\\px.png");
  ASSERT_NE(img, nullptr);
  EXPECT_FLOAT_EQ(img->handleX, 2.0f);
  EXPECT_FLOAT_EQ(img->handleY, 1.0f);
  m->setClearColor(100, 100, 100);
  m->clearScreen();
  m->setColor(10, 20, 30);
  m->setAlpha(0.5f);
  m->setBlend(media::BLEND_LIGHT);
  m->setRotation(45);
  m->setScale(2, 3);
  m->drawImage(img, 7, 8);
  m->drawRect(1, 2, 3, 4);
  m->drawLine(5, 6, 7, 8);
  const auto& f = m->frameRecord();
  ASSERT_EQ(f.size(), 4u);
  EXPECT_EQ(f[0].op, media::DrawOp::Clear);
  EXPECT_EQ(f[0].r, 100);
  EXPECT_EQ(f[1].op, media::DrawOp::Image);
  EXPECT_EQ(f[1].image, img);
  EXPECT_EQ(f[1].path(), "incbin::t\\px.png");
  EXPECT_EQ(f[1].x, 7);
  EXPECT_EQ(f[1].g, 20);
  EXPECT_FLOAT_EQ(f[1].alpha, 0.5f);
  EXPECT_EQ(f[1].blend, media::BLEND_LIGHT);
  EXPECT_FLOAT_EQ(f[1].rotation, 45);
  EXPECT_FLOAT_EQ(f[1].scaleY, 3);
  EXPECT_EQ(f[2].op, media::DrawOp::Rect);
  EXPECT_EQ(f[2].h, 4);
  EXPECT_EQ(f[3].op, media::DrawOp::Line);
  EXPECT_EQ(f[3].w, 7);  // end point
  // The handle travels with the command: moving it afterwards (as the
  // game does between two draws of one image) leaves what was drawn alone.
  m->setImageHandle(img, 0, 0);
  m->drawImage(img, 7, 8);
  ASSERT_EQ(f.size(), 5u);
  EXPECT_FLOAT_EQ(f[1].handleX, 2.0f);
  EXPECT_FLOAT_EQ(f[1].handleY, 1.0f);
  EXPECT_FLOAT_EQ(f[4].handleX, 0.0f);
  m->flipScreen(0);
  EXPECT_EQ(m->lastFrame().size(), 5u);
  EXPECT_TRUE(m->frameRecord().empty());
  EXPECT_EQ(m->framesPresented(), 1u);
}

TEST_F(ImageLoading, TextIsMeasuredWithTheSelectedFont) {
  // Nothing registered and no font selected: the fixed font still measures
  // 8 pixels a character and drawing does not crash.
  EXPECT_EQ(m->textWidth("abc"), 24);
  m->clearScreen();
  m->drawText("abc", 0, 0);
  EXPECT_EQ(m->frameRecord().back().fontSize, 0);
  EXPECT_EQ(m->fixedFont(), nullptr);
  EXPECT_EQ(m->loadImageFont("no\\such.ttf", 14), nullptr);

  media::registerEmbeddedFiles(*m);
  media::FontPtr f = m->loadImageFont("incbin::fonts\\gothic.ttf", 14, 0);
  ASSERT_NE(f, nullptr);
  m->setImageFont(f);
  EXPECT_EQ(m->textWidth("AV"), f->glyphs['A'].advance + f->glyphs['V'].advance);
  EXPECT_EQ(m->textWidth(""), 0);
  EXPECT_EQ(m->textHeight(), f->lineHeight);
  m->drawText("AV", 3, 4);
  const media::DrawCmd& t = m->frameRecord().back();
  EXPECT_EQ(t.op, media::DrawOp::Text);
  EXPECT_EQ(t.font, f);
  EXPECT_EQ(t.fontSize, 14);
  EXPECT_EQ(t.text, "AV");
  EXPECT_EQ(t.x, 3);
  // Synthesised bold is wider than the regular face.
  media::FontPtr bold = m->loadImageFont("incbin::fonts\\gothic.ttf", 14, 1);
  ASSERT_NE(bold, nullptr);
  EXPECT_GE(bold->glyphs['m'].width, f->glyphs['m'].width);
  // Fonts also load from disk: the interface font's bytes, written to a file.
  TempDir temp;
  const media::EmbeddedFile* gothic = m->findResource("incbin::fonts\\gothic.ttf");
  ASSERT_NE(gothic, nullptr);
  media::StreamPtr out = m->writeFile(temp.file("gothic.ttf"));
  ASSERT_NE(out, nullptr);
  ASSERT_TRUE(out->writeBytes(std::string(reinterpret_cast<const char*>(gothic->bytes), gothic->size)));
  media::closeStream(out);
  media::FontPtr d = m->loadImageFont(temp.file("gothic.ttf"), 12);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->pixelSize, 12);
  EXPECT_GT(d->glyphs[0xE9].width, 0);  // Latin-1 e acute
}

// ---------------------------------------------------------------- collisions
media::ImagePtr solidImage(int w, int h, float hx, float hy) {
  auto img = std::make_shared<media::TImage>();
  img->width = w;
  img->height = h;
  img->handleX = hx;
  img->handleY = hy;
  img->rgba.assign(static_cast<size_t>(w) * h * 4, 255);
  return img;
}

// A disc of radius w/2, transparent outside.
media::ImagePtr discImage(int size) {
  auto img = solidImage(size, size, size / 2.0f, size / 2.0f);
  const float r = size / 2.0f;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      float dx = x + 0.5f - r, dy = y + 0.5f - r;
      img->rgba[(static_cast<size_t>(y) * size + x) * 4 + 3] = dx * dx + dy * dy <= r * r ? 255 : 0;
    }
  return img;
}

TEST(ImagesCollide, HandlesScaleRotationAndTransparency) {
  media::Media m(media::makeHeadlessBackend());
  auto brick = solidImage(30, 10, 15, 5);  // occupies x 385..415, y 195..205
  auto ball = discImage(100);              // drawn at 0.2: radius 10
  struct Case { const char* what; float x, y, rot, scale; bool hit; };
  const Case cases[] = {
      {"centre", 400, 200, 0, 0.2f, true},
      {"overlaps right edge by 2", 415 + 10 - 2, 200, 0, 0.2f, true},
      {"touches nothing right", 415 + 10 + 1, 200, 0, 0.2f, false},
      {"overlaps top edge by 2", 400, 195 - 10 + 2, 0, 0.2f, true},
      {"gap above", 400, 195 - 10 - 1, 0, 0.2f, false},
      {"box corner only", 415 + 8, 205 + 8, 0, 0.2f, false},
      {"full size reaches", 415 + 50 - 3, 200, 0, 1.0f, true},
      {"rotation of a disc changes nothing", 415 + 10 + 1, 200, 77, 0.2f, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(m.imagesCollide(brick, 400, 200, 0, 0, 1, 1, ball, c.x, c.y, 0, c.rot, c.scale, c.scale), c.hit)
        << c.what;
  // Collision is symmetric.
  EXPECT_TRUE(m.imagesCollide(ball, 423, 200, 0, 0, 0.2f, 0.2f, brick, 400, 200, 0, 0, 1, 1));
  // A brick rotated by 90 degrees stands upright: 10 wide, 30 high.
  EXPECT_TRUE(m.imagesCollide(brick, 400, 200, 0, 90, 1, 1, ball, 400, 200 + 15 + 10 - 2, 0, 0, 0.2f, 0.2f));
  EXPECT_FALSE(m.imagesCollide(brick, 400, 200, 0, 90, 1, 1, ball, 400 + 5 + 10 + 1, 200, 0, 0, 0.2f, 0.2f));
  EXPECT_TRUE(m.imagesCollide(brick, 400, 200, 0, 0, 1, 1, ball, 400 + 15 + 10 - 2, 200, 0, 0, 0.2f, 0.2f));
  // Degenerate arguments are no collision, not a crash.
  EXPECT_FALSE(m.imagesCollide(nullptr, 0, 0, 0, 0, 1, 1, ball, 0, 0, 0, 0, 1, 1));
  EXPECT_FALSE(m.imagesCollide(brick, 400, 200, 0, 0, 0, 0, ball, 400, 200, 0, 0, 1, 1));
  // Fully transparent pixels never collide, even when the boxes coincide;
  // any pixel that is not fully transparent does, however faint.
  auto clear = solidImage(30, 10, 15, 5);
  for (size_t i = 3; i < clear->rgba.size(); i += 4) clear->rgba[i] = 0;
  EXPECT_FALSE(m.imagesCollide(clear, 400, 200, 0, 0, 1, 1, brick, 400, 200, 0, 0, 1, 1));
  clear->rgba[3 + 4 * (5 * 30 + 15)] = 1;  // one faint pixel in the middle
  EXPECT_TRUE(m.imagesCollide(clear, 400, 200, 0, 0, 1, 1, brick, 400, 200, 0, 0, 1, 1));
  EXPECT_FALSE(m.imagesCollide(clear, 400, 200, 0, 0, 1, 1, brick, 400 + 30, 200, 0, 0, 1, 1));
}

}  // namespace
