// The real window: SDL2 for the window, events, clock and sound device,
// OpenGL for the drawing. Only the game executable, the real-window tests
// and the benchmarks that open a window link this (shardfall_media_sdl);
// everything else runs on the headless backend.
#pragma once

#include <memory>

#include "media/media.h"

namespace media {
std::unique_ptr<Backend> makeSdlBackend();
}  // namespace media
