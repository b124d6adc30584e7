// src/media/sdl: the real window. SDL2 for the window, events, clock and
// sound device (sdl_backend.cpp), OpenGL for the drawing (gl_renderer.h),
// the mapping of keys, characters and mouse motion (input_map.h). Only the
// game executable, the real-window tests and the benchmarks that open a
// window link it (shardfall_media_sdl); everything else runs on the
// headless backend. Code here includes SDL, OpenGL and src/media; nothing in
// src/ but main() includes this header.
#pragma once

#include <memory>

#include "media/media.h"

namespace media {
std::unique_ptr<Backend> makeSdlBackend();
}  // namespace media
