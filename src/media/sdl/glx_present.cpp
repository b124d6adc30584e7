/*
 * Reports whether a window manager runs on an SDL window's X display, and wraps the
 * GLX_MESA_copy_sub_buffer entry point of the current GLX context. forCurrentContext must be
 * called while that context is current: it checks the extension, fetches the function, and stores
 * display, drawable and function as untyped values, so the header needs no X11 headers. copy,
 * finish and windowSize then cast those values back.
 */
#include "media/sdl/glx_present.h"

#include <GL/glx.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>

#include <cstring>

namespace media::sdl {

namespace {
// Whether the space-separated list names the extension exactly.
bool hasExtension(const char* list, const char* name) {
  // Tokens must match in full length: for the list "GLX_A_B GLX_A", the name "GLX_A" skips the
  // first token (7 characters against 5) and matches the second.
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

bool windowManagerMakesFullScreen(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  // When SDL cannot describe the window, or it is not on X11, SDL is trusted to go full screen
  // itself.
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return true;
  Display* dpy = info.info.x11.display;
  // A window manager of today names its own window on the root window.
  const Atom check = XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", True);
  // With only-if-exists set, None means no client ever created the atom, so no window manager has
  // announced itself.
  if (check == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // Asks for one window-typed item; any other outcome counts as no window manager.
  const bool found = XGetWindowProperty(dpy, DefaultRootWindow(dpy), check, 0, 1, False, XA_WINDOW, &type, &format,
                                        &count, &after, &data) == Success &&
                     data && count == 1;
  if (data) XFree(data);
  return found;
}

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

bool SubBufferPresent::windowSize(int& w, int& h) const {
  Window root = 0;
  int x = 0, y = 0;
  unsigned int width = 0, height = 0, border = 0, depth = 0;
  // On failure w and h are left as they were.
  if (!XGetGeometry(static_cast<Display*>(display_), drawable_, &root, &x, &y, &width, &height, &border, &depth))
    return false;
  w = static_cast<int>(width);
  h = static_cast<int>(height);
  return true;
}

}  // namespace media::sdl
