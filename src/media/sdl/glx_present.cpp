#include "media/sdl/glx_present.h"

#include <GL/glx.h>

#include <cstring>

namespace media::sdl {

namespace {
// Whether the space-separated list names the extension exactly.
bool hasExtension(const char* list, const char* name) {
  const size_t n = std::strlen(name);
  for (const char* p = list; p && *p;) {
    const char* end = std::strchr(p, ' ');
    const size_t len = end ? static_cast<size_t>(end - p) : std::strlen(p);
    if (len == n && std::strncmp(p, name, n) == 0) return true;
    if (!end) break;
    p = end + 1;
  }
  return false;
}
}  // namespace

std::unique_ptr<SubBufferPresent> SubBufferPresent::forCurrentContext() {
  Display* dpy = glXGetCurrentDisplay();
  const GLXDrawable drawable = glXGetCurrentDrawable();
  if (!dpy || !drawable) return nullptr;
  if (!hasExtension(glXQueryExtensionsString(dpy, DefaultScreen(dpy)), "GLX_MESA_copy_sub_buffer"))
    return nullptr;
  using Fn = void (*)(Display*, GLXDrawable, int, int, int, int);
  auto fn = reinterpret_cast<Fn>(glXGetProcAddress(reinterpret_cast<const GLubyte*>("glXCopySubBufferMESA")));
  if (!fn) return nullptr;
  return std::unique_ptr<SubBufferPresent>(
      new SubBufferPresent(dpy, drawable, reinterpret_cast<CopyFn>(fn)));
}

void SubBufferPresent::copy(int x, int y, int w, int h) const {
  using Fn = void (*)(Display*, GLXDrawable, int, int, int, int);
  reinterpret_cast<Fn>(copy_)(static_cast<Display*>(display_), drawable_, x, y, w, h);
}

void SubBufferPresent::finish() const { XFlush(static_cast<Display*>(display_)); }

}  // namespace media::sdl
