/*
 * Estimates how many pixels a frame's drawing commands cover by adding up each command's area, so
 * overlapping commands count once each. coveredPixels dispatches on the command's op. Image,
 * rectangle and glyph boxes go through boxArea, which applies the command's scale and clips to the
 * view only when rotation is zero.
 */
#include "media/frame_stats.h"

#include <algorithm>
#include <cmath>

namespace media {

namespace {

// Area of the local box (x0,y0)-(x1,y1) drawn at (ax, ay) with the command's
// scale and rotation, clipped to the view when it is not rotated.
double boxArea(const DrawCmd& d, double x0, double y0, double x1, double y1, int viewW, int viewH) {
  const double sx = d.scaleX, sy = d.scaleY;
  // A rotated box is never clipped. It counts its whole scaled area, taken as absolute so a
  // negative scale still adds.
  if (d.rotation != 0) return std::fabs((x1 - x0) * sx * (y1 - y0) * sy);
  double ax0 = d.x + x0 * sx, ax1 = d.x + x1 * sx, ay0 = d.y + y0 * sy, ay1 = d.y + y1 * sy;
  // A negative scale flips the corners; ordering them keeps the clip below correct.
  if (ax0 > ax1) std::swap(ax0, ax1);
  if (ay0 > ay1) std::swap(ay0, ay1);
  // On an 800-wide view, a box spanning x from -50 to 100 keeps 100 - 0 = 100 columns.
  const double w = std::min<double>(ax1, viewW) - std::max(ax0, 0.0);
  const double h = std::min<double>(ay1, viewH) - std::max(ay0, 0.0);
  return w > 0 && h > 0 ? w * h : 0;
}

}  // namespace

double coveredPixels(const std::vector<DrawCmd>& frame, int viewW, int viewH) {
  double total = 0;
  for (const DrawCmd& d : frame) {
    switch (d.op) {
      case DrawOp::Clear:
        total += static_cast<double>(viewW) * viewH;
        break;
      case DrawOp::Image:
        if (d.image)
          total += boxArea(d, -d.handleX, -d.handleY, d.image->width - d.handleX, d.image->height - d.handleY,
                           viewW, viewH);
        break;
      case DrawOp::Rect:
        total += boxArea(d, 0, 0, d.w, d.h, viewW, viewH);
        break;
      case DrawOp::Line:
        // A line's end point sits in w and h. (0,0) to (10,3) counts max(10,3) + 1 = 11 pixels.
        total += std::max(std::fabs(d.w - d.x), std::fabs(d.h - d.y)) + 1;
        break;
      case DrawOp::Text: {
        if (!d.font) break;
        double pen = 0;
        for (unsigned char ch : d.text) {
          // Reading bytes as unsigned char keeps every index within the 256 glyphs.
          const Glyph& g = d.font->glyphs[ch];
          if (g.width > 0 && g.height > 0) {
            // A glyph's top lies ascender - bearingY below the line's top.
            const double x0 = pen + g.bearingX, y0 = d.font->ascender - g.bearingY;
            total += boxArea(d, x0, y0, x0 + g.width, y0 + g.height, viewW, viewH);
          }
          // The pen moves on even for glyphs with no bitmap, such as a space.
          pen += g.advance;
        }
        break;
      }
    }
  }
  return total;
}

}  // namespace media
