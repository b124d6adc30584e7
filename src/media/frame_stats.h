// What a frame asks of the rasteriser, for the frame-cost benchmark: the
// pixels its drawing commands cover, counted once per command, so a pixel
// painted by three layers counts three times (overdraw).
#pragma once

#include <vector>

#include "media/media.h"

namespace media {

// Covered pixels of one frame on a view of viewW x viewH: a clear covers the
// view, an image or rectangle its scaled area, text its glyphs' boxes, a
// line its length. Unrotated shapes count only their part on the view.
double coveredPixels(const std::vector<DrawCmd>& frame, int viewW, int viewH);

}  // namespace media
