// Writing a top-down RGBA8 picture as a PNG file (screenshots of the demo
// scene and the real-window tests).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace media {

// Returns false (and leaves no half-written file behind) when the picture is
// malformed or the file cannot be written.
bool writePng(const std::string& path, const std::vector<uint8_t>& rgba, int width, int height);

}  // namespace media
