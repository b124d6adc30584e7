// TrueType fonts through FreeType: the 256 Latin-1 glyphs of one pixel size
// are rasterised anti-aliased into one coverage atlas. Text drawing records a
// Text command; the backend draws the glyphs from the atlas.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H

#include <algorithm>

#include "media/media.h"

namespace media {

namespace {
// Style bits of loadImageFont. Every font is anti-aliased; bold and italic
// are synthesised from the outline when the face has no such variant.
constexpr int kStyleBold = 1;
constexpr int kStyleItalic = 2;

// The built-in fixed font: the embedded interface face at 12 px, every
// character in an 8-pixel cell.
constexpr const char* kFixedFontPath = "incbin::fonts\\gothic.ttf";
constexpr int kFixedPixelSize = 12;
constexpr int kFixedAdvance = 8;
constexpr int kFixedLineHeight = 12;

FontPtr rasterise(const std::vector<uint8_t>& bytes, const std::string& path, int pixelSize,
                  int style) {
  if (bytes.empty() || pixelSize <= 0 || pixelSize > 512) return nullptr;
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib) != 0) return nullptr;
  FT_Face face = nullptr;
  if (FT_New_Memory_Face(lib, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face) != 0 ||
      FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelSize)) != 0) {
    if (face) FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return nullptr;
  }
  FT_Select_Charmap(face, FT_ENCODING_UNICODE);  // Latin-1 codes are the first 256 code points

  auto font = std::make_shared<TFont>();
  font->path = path;
  font->pixelSize = pixelSize;
  font->ascender = static_cast<int>((face->size->metrics.ascender + 63) >> 6);
  font->lineHeight = static_cast<int>((face->size->metrics.height + 63) >> 6);
  if (font->lineHeight <= 0) font->lineHeight = pixelSize;

  // Shelf packing with one pixel of padding between glyphs.
  const int atlasW = pixelSize <= 24 ? 256 : (pixelSize <= 64 ? 1024 : 2048);
  std::vector<std::vector<uint8_t>> bitmaps(256);
  int penX = 1, penY = 1, shelfH = 0;
  for (int code = 0; code < 256; ++code) {
    Glyph& g = font->glyphs[code];
    if (code < 32 || (code >= 127 && code < 160)) continue;  // control codes draw nothing
    FT_UInt index = FT_Get_Char_Index(face, static_cast<FT_ULong>(code));
    if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0) continue;
    if (style & kStyleBold) FT_GlyphSlot_Embolden(face->glyph);
    if (style & kStyleItalic) FT_GlyphSlot_Oblique(face->glyph);
    if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) continue;
    const FT_Bitmap& bm = face->glyph->bitmap;
    g.advance = static_cast<int>((face->glyph->advance.x + 32) >> 6);
    g.bearingX = face->glyph->bitmap_left;
    g.bearingY = face->glyph->bitmap_top;
    g.width = static_cast<int>(bm.width);
    g.height = static_cast<int>(bm.rows);
    if (g.width <= 0 || g.height <= 0 || g.width > atlasW - 2) {
      g.width = g.height = 0;
      continue;
    }
    if (penX + g.width + 1 > atlasW) {
      penX = 1;
      penY += shelfH + 1;
      shelfH = 0;
    }
    g.atlasX = penX;
    g.atlasY = penY;
    penX += g.width + 1;
    shelfH = std::max(shelfH, g.height);
    std::vector<uint8_t>& dst = bitmaps[code];
    dst.resize(static_cast<size_t>(g.width) * g.height);
    for (int row = 0; row < g.height; ++row) {
      const uint8_t* src = bm.buffer + static_cast<ptrdiff_t>(row) * bm.pitch;
      std::copy(src, src + g.width, dst.begin() + static_cast<ptrdiff_t>(row) * g.width);
    }
  }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);

  int needH = penY + shelfH + 1;
  int atlasH = 16;
  while (atlasH < needH) atlasH *= 2;
  font->atlasW = atlasW;
  font->atlasH = atlasH;
  font->atlas.assign(static_cast<size_t>(atlasW) * atlasH, 0);
  for (int code = 0; code < 256; ++code) {
    const Glyph& g = font->glyphs[code];
    const std::vector<uint8_t>& src = bitmaps[code];
    if (src.empty()) continue;
    for (int row = 0; row < g.height; ++row)
      std::copy(src.begin() + static_cast<ptrdiff_t>(row) * g.width,
                src.begin() + static_cast<ptrdiff_t>(row + 1) * g.width,
                font->atlas.begin() + static_cast<ptrdiff_t>(g.atlasY + row) * atlasW + g.atlasX);
  }
  return font;
}
}  // namespace

FontPtr Media::loadImageFont(const std::string& path, int pixelSize, int style) {
  std::vector<uint8_t> bytes;
  if (!readAllBytes(path, bytes)) return nullptr;
  FontPtr f = rasterise(bytes, path, pixelSize, style);
  if (f) f->uid = nextUid_++;
  return f;
}

// The fixed font is built once, the first time text is measured or drawn
// without a selected font, and only if the interface face is registered.
FontPtr Media::fixedFont() {
  if (fixedFontTried_) return fixedFont_;
  const EmbeddedFile* e = findResource(kFixedFontPath);
  if (!e) return nullptr;  // not registered (yet): try again later
  fixedFontTried_ = true;
  std::vector<uint8_t> bytes(e->bytes, e->bytes + e->size);
  fixedFont_ = rasterise(bytes, kFixedFontPath, kFixedPixelSize, 0);
  if (fixedFont_) {
    fixedFont_->uid = nextUid_++;
    fixedFont_->lineHeight = kFixedLineHeight;
    // Monospaced: every glyph centred in its cell.
    for (Glyph& g : fixedFont_->glyphs) {
      if (g.advance == 0 && g.width == 0) continue;
      g.bearingX = (kFixedAdvance - g.width) / 2;
      g.advance = kFixedAdvance;
    }
  }
  return fixedFont_;
}

int Media::textWidth(const std::string& text) {
  if (!font_) {
    // Fixed font: 8 pixels for every printable character.
    int w = 0;
    for (unsigned char ch : text)
      if (!(ch < 32 || (ch >= 127 && ch < 160))) w += kFixedAdvance;
    return w;
  }
  int w = 0;
  for (unsigned char ch : text) w += font_->glyphs[ch].advance;
  return w;
}

int Media::textHeight() { return font_ ? font_->lineHeight : kFixedLineHeight; }

void Media::drawText(const std::string& text, float x, float y) {
  if (!keepDrawing_) return;
  DrawCmd c = baseCmd(DrawOp::Text);
  c.font = font_ ? font_ : fixedFont();
  c.fontSize = font_ ? font_->pixelSize : 0;
  c.text = text;
  c.x = x;
  c.y = y;
  c.w = static_cast<float>(textWidth(text));
  c.h = static_cast<float>(textHeight());
  record(std::move(c));
}

}  // namespace media
