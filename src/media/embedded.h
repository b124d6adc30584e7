// The files compiled into the executable (generated from assets/manifest.txt).
#pragma once

#include "media/media.h"

namespace media {
int embeddedFileCount();
// Registers every embedded file under its backslash path, e.g. images\ball.png.
void registerEmbeddedFiles(Media& m);
}  // namespace media
