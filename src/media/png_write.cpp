/*
 * Encodes a packed, top-down RGBA8 buffer as an 8-bit, non-interlaced RGBA PNG through libpng.
 * writePng checks the sizes, opens the file and passes it to encode, which does all the libpng
 * work. A failure at any point, including at close, removes the file.
 */
#include "media/png_write.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>

namespace media {

namespace {

// Everything that touches the FILE and libpng lives here so the longjmp of
// libpng's error handler crosses no C++ objects with destructors.
bool encode(FILE* f, const uint8_t* rgba, int width, int height) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  // libpng's error handler jumps back here on any failure after this point, and both structs are
  // freed.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Rows are packed with no padding: a width of 3 gives 12 bytes per row.
  const size_t stride = static_cast<size_t>(width) * 4;
  for (int y = 0; y < height; ++y)
    png_write_row(png, const_cast<png_bytep>(rgba + stride * static_cast<size_t>(y)));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool writePng(const std::string& path, const std::vector<uint8_t>& rgba, int width, int height) {
  if (width <= 0 || height <= 0 ||
      rgba.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 4)
    return false;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = encode(f, rgba.data(), width, height);
  // A failed close can mean buffered bytes never reached the file, so it also counts as a failure.
  if (std::fclose(f) != 0) ok = false;
  if (!ok) std::remove(path.c_str());
  return ok;
}

}  // namespace media
