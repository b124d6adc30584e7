// Image decoding (PNG through libpng) and the pixel-exact collision test.
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "media/media.h"

namespace media {

namespace {
// Every pixel that is not fully transparent takes part in collisions, the
// faint anti-aliased rim of a sprite included: two images touch as soon as
// any visible pixels of theirs overlap.
constexpr uint8_t kSolidAlpha = 1;

bool decodePng(const std::vector<uint8_t>& bytes, int& w, int& h, std::vector<uint8_t>& rgba) {
  if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) return false;
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size())) return false;
  img.format = PNG_FORMAT_RGBA;
  if (img.width == 0 || img.height == 0 || img.width > 16384 || img.height > 16384) {
    png_image_free(&img);
    return false;
  }
  rgba.assign(PNG_IMAGE_SIZE(img), 0);
  if (!png_image_finish_read(&img, nullptr, rgba.data(), 0, nullptr)) {
    png_image_free(&img);
    rgba.clear();
    return false;
  }
  w = static_cast<int>(img.width);
  h = static_cast<int>(img.height);
  return true;
}

// Maps screen points back into an image drawn with its handle at (x, y),
// rotated by `rot` degrees (clockwise on screen, y pointing down) and scaled
// by (sx, sy) about the handle.
struct Placement {
  const TImage* img;
  float x, y, hx, hy;
  float c, s, isx, isy;  // cos, sin of the rotation; inverse scale
  float minX, minY, maxX, maxY;

  bool init(const TImage* im, float px, float py, float rot, float sx, float sy) {
    img = im;
    if (!im || im->width <= 0 || im->height <= 0 || sx == 0 || sy == 0) return false;
    if (im->rgba.size() < static_cast<size_t>(im->width) * im->height * 4) return false;
    x = px;
    y = py;
    hx = im->handleX;
    hy = im->handleY;
    if (rot == 0) {
      c = 1;
      s = 0;
    } else {
      double rad = static_cast<double>(rot) * 3.14159265358979323846 / 180.0;
      c = static_cast<float>(std::cos(rad));
      s = static_cast<float>(std::sin(rad));
    }
    isx = 1.0f / sx;
    isy = 1.0f / sy;
    const float cx[4] = {0, static_cast<float>(im->width), 0, static_cast<float>(im->width)};
    const float cy[4] = {0, 0, static_cast<float>(im->height), static_cast<float>(im->height)};
    minX = minY = 1e30f;
    maxX = maxY = -1e30f;
    for (int i = 0; i < 4; ++i) {
      float lx = (cx[i] - hx) * sx, ly = (cy[i] - hy) * sy;
      float wx = x + lx * c - ly * s, wy = y + lx * s + ly * c;
      minX = std::min(minX, wx);
      maxX = std::max(maxX, wx);
      minY = std::min(minY, wy);
      maxY = std::max(maxY, wy);
    }
    return true;
  }

  bool solidAt(float px, float py) const {
    float dx = px - x, dy = py - y;
    float lx = (dx * c + dy * s) * isx + hx;
    float ly = (-dx * s + dy * c) * isy + hy;
    if (!(lx >= 0 && ly >= 0)) return false;  // also rejects NaN
    int ix = static_cast<int>(lx), iy = static_cast<int>(ly);
    if (ix >= img->width || iy >= img->height) return false;
    return img->rgba[(static_cast<size_t>(iy) * img->width + ix) * 4 + 3] >= kSolidAlpha;
  }
};
}  // namespace

bool TImage::opaqueAt(int px, int py) const {
  if (px < 0 || py < 0 || px >= width || py >= height) return false;
  size_t i = (static_cast<size_t>(py) * width + px) * 4 + 3;
  return i < rgba.size() && rgba[i] >= kSolidAlpha;
}

ImagePtr Media::loadImage(const std::string& path, int flags) {
  if (flags == -1) flags = autoFlags_;
  std::vector<uint8_t> bytes;
  if (!readAllBytes(path, bytes)) return nullptr;
  auto img = std::make_shared<TImage>();
  if (!decodePng(bytes, img->width, img->height, img->rgba)) return nullptr;
  img->flags = flags;
  img->path = path;
  img->uid = nextUid_++;
  if (flags & IMG_MASKED) {
    const size_t n = static_cast<size_t>(img->width) * img->height;
    uint8_t* p = img->rgba.data();
    for (size_t i = 0; i < n; ++i, p += 4)
      if (p[0] == maskR_ && p[1] == maskG_ && p[2] == maskB_) p[3] = 0;
  }
  if (autoMidHandle_) midHandleImage(img);
  return img;
}

bool Media::imagesCollide(const ImagePtr& a, float x1, float y1, int /*f1*/, float rot1, float sx1,
                          float sy1, const ImagePtr& b, float x2, float y2, int /*f2*/, float rot2,
                          float sx2, float sy2) {
  // Images have a single frame, so the frame arguments select nothing.
  Placement pa, pb;
  if (!pa.init(a.get(), x1, y1, rot1, sx1, sy1)) return false;
  if (!pb.init(b.get(), x2, y2, rot2, sx2, sy2)) return false;
  // Far beyond any screen nothing is tested, so absurd scales cannot stall a frame.
  constexpr float kLimit = 1 << 16;
  const float ix0 = std::max({pa.minX, pb.minX, -kLimit}), ix1 = std::min({pa.maxX, pb.maxX, kLimit});
  const float iy0 = std::max({pa.minY, pb.minY, -kLimit}), iy1 = std::min({pa.maxY, pb.maxY, kLimit});
  if (!(ix0 < ix1 && iy0 < iy1)) return false;
  // Test every screen pixel whose centre lies inside the overlap of the two
  // bounding boxes: a pair of solid pixels drawn onto the same screen pixel.
  const int px0 = static_cast<int>(std::ceil(ix0 - 0.5f));
  const int px1 = static_cast<int>(std::floor(ix1 - 0.5f));
  const int py0 = static_cast<int>(std::ceil(iy0 - 0.5f));
  const int py1 = static_cast<int>(std::floor(iy1 - 0.5f));
  for (int py = py0; py <= py1; ++py) {
    const float cy = py + 0.5f;
    for (int px = px0; px <= px1; ++px) {
      const float cx = px + 0.5f;
      if (pa.solidAt(cx, cy) && pb.solidAt(cx, cy)) return true;
    }
  }
  return false;
}

}  // namespace media
