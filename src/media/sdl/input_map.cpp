#include "media/sdl/input_map.h"

#include <algorithm>
#include <cmath>

namespace media::sdl {

// SDL key events to Windows virtual-key numbers. Letters follow the
// keyboard layout (as virtual keys do); the digit row and everything else go
// by physical position so shifted layouts still give 48..57.
int virtualKey(const SDL_Keysym& ks) {
  SDL_Keycode k = ks.sym;
  if (k >= SDLK_a && k <= SDLK_z) return 'A' + (k - SDLK_a);
  SDL_Scancode s = ks.scancode;
  if (s >= SDL_SCANCODE_A && s <= SDL_SCANCODE_Z) return 'A' + (s - SDL_SCANCODE_A);
  if (s >= SDL_SCANCODE_1 && s <= SDL_SCANCODE_9) return '1' + (s - SDL_SCANCODE_1);
  if (s == SDL_SCANCODE_0) return '0';
  if (s >= SDL_SCANCODE_F1 && s <= SDL_SCANCODE_F12) return 112 + (s - SDL_SCANCODE_F1);
  if (s >= SDL_SCANCODE_F13 && s <= SDL_SCANCODE_F24) return 124 + (s - SDL_SCANCODE_F13);
  if (s >= SDL_SCANCODE_KP_1 && s <= SDL_SCANCODE_KP_9) return 97 + (s - SDL_SCANCODE_KP_1);
  switch (s) {
    case SDL_SCANCODE_BACKSPACE: return 8;
    case SDL_SCANCODE_TAB: return 9;
    case SDL_SCANCODE_CLEAR: return 12;
    case SDL_SCANCODE_RETURN: return 13;
    case SDL_SCANCODE_KP_ENTER: return 13;
    case SDL_SCANCODE_PAUSE: return 19;
    case SDL_SCANCODE_CAPSLOCK: return 20;
    case SDL_SCANCODE_ESCAPE: return 27;
    case SDL_SCANCODE_SPACE: return 32;
    case SDL_SCANCODE_PAGEUP: return 33;
    case SDL_SCANCODE_PAGEDOWN: return 34;
    case SDL_SCANCODE_END: return 35;
    case SDL_SCANCODE_HOME: return 36;
    case SDL_SCANCODE_LEFT: return 37;
    case SDL_SCANCODE_UP: return 38;
    case SDL_SCANCODE_RIGHT: return 39;
    case SDL_SCANCODE_DOWN: return 40;
    case SDL_SCANCODE_PRINTSCREEN: return 44;
    case SDL_SCANCODE_INSERT: return 45;
    case SDL_SCANCODE_DELETE: return 46;
    case SDL_SCANCODE_LGUI: return 91;
    case SDL_SCANCODE_RGUI: return 92;
    case SDL_SCANCODE_APPLICATION: return 93;
    case SDL_SCANCODE_KP_0: return 96;
    case SDL_SCANCODE_KP_MULTIPLY: return 106;
    case SDL_SCANCODE_KP_PLUS: return 107;
    case SDL_SCANCODE_KP_MINUS: return 109;
    case SDL_SCANCODE_KP_PERIOD: return 110;
    case SDL_SCANCODE_KP_DIVIDE: return 111;
    case SDL_SCANCODE_NUMLOCKCLEAR: return 144;
    case SDL_SCANCODE_SCROLLLOCK: return 145;
    case SDL_SCANCODE_LSHIFT: return 160;
    case SDL_SCANCODE_RSHIFT: return 161;
    case SDL_SCANCODE_LCTRL: return 162;
    case SDL_SCANCODE_RCTRL: return 163;
    case SDL_SCANCODE_LALT: return 164;
    case SDL_SCANCODE_RALT: return 165;
    case SDL_SCANCODE_SEMICOLON: return 186;
    case SDL_SCANCODE_EQUALS: return 187;
    case SDL_SCANCODE_COMMA: return 188;
    case SDL_SCANCODE_MINUS: return 189;
    case SDL_SCANCODE_PERIOD: return 190;
    case SDL_SCANCODE_SLASH: return 191;
    case SDL_SCANCODE_GRAVE: return 192;
    case SDL_SCANCODE_LEFTBRACKET: return 219;
    case SDL_SCANCODE_BACKSLASH: return 220;
    case SDL_SCANCODE_RIGHTBRACKET: return 221;
    case SDL_SCANCODE_APOSTROPHE: return 222;
    case SDL_SCANCODE_NONUSBACKSLASH: return 226;
    default: return 0;
  }
}

// Appends the Latin-1 characters of a UTF-8 text; characters outside
// Latin-1 and malformed sequences are dropped.
void utf8ToLatin1(const char* s, std::vector<InputEvent>& out) {
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  while (*p) {
    unsigned c = *p;
    int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    if (extra < 0) { ++p; continue; }
    unsigned cp = extra == 0 ? c : c & (0x3F >> extra);
    ++p;
    bool bad = false;
    for (int i = 0; i < extra; ++i) {
      if ((*p & 0xC0) != 0x80) { bad = true; break; }
      cp = (cp << 6) | (*p & 0x3F);
      ++p;
    }
    if (bad || cp > 255 || cp == 0) continue;
    InputEvent e{InputEvent::Char};
    e.code = static_cast<int>(cp);
    out.push_back(e);
  }
}

void InputMapper::translate(const SDL_Event& ev, const View* view, std::vector<InputEvent>& out) {
  switch (ev.type) {
    case SDL_QUIT:
      out.push_back(InputEvent{InputEvent::CloseRequest});
      break;
    case SDL_WINDOWEVENT:
      switch (ev.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          out.push_back(InputEvent{InputEvent::CloseRequest});
          break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
        case SDL_WINDOWEVENT_MINIMIZED:
          setSuspended(true, out);
          break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
        case SDL_WINDOWEVENT_RESTORED:
          setSuspended(false, out);
          break;

        default:
          break;
      }
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      int vk = virtualKey(ev.key.keysym);
      if (vk <= 0 || vk > 255) break;
      InputEvent e{ev.type == SDL_KEYDOWN ? InputEvent::KeyDown : InputEvent::KeyUp};
      e.code = vk;
      e.repeat = ev.key.repeat != 0;
      out.push_back(e);
      // The text fields read backspace and return from the character queue.
      if (ev.type == SDL_KEYDOWN && (vk == KEY_BACKSPACE || vk == KEY_RETURN)) {
        InputEvent c{InputEvent::Char};
        c.code = vk;
        out.push_back(c);
      }
      break;
    }
    case SDL_TEXTINPUT:
      utf8ToLatin1(ev.text.text, out);
      break;
    case SDL_MOUSEMOTION:
      pushMove(ev.motion.x, ev.motion.y, view, out);
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      int b = ev.button.button == SDL_BUTTON_LEFT ? 1
            : ev.button.button == SDL_BUTTON_RIGHT ? 2
            : ev.button.button == SDL_BUTTON_MIDDLE ? 3 : 0;
      if (!b) break;
      pushMove(ev.button.x, ev.button.y, view, out);
      InputEvent e{ev.type == SDL_MOUSEBUTTONDOWN ? InputEvent::MouseDown : InputEvent::MouseUp};
      e.code = b;
      out.push_back(e);
      break;
    }
    case SDL_MOUSEWHEEL: {
      // Positive away from the player, whatever the system's "natural"
      // scrolling setting turns around.
      int notches = ev.wheel.y;
      if (ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
      if (notches == 0) break;
      InputEvent e{InputEvent::Wheel};
      e.code = notches;
      out.push_back(e);
      break;
    }
    default:
      break;
  }
}

void InputMapper::setSuspended(bool on, std::vector<InputEvent>& out) {
  if (on == suspended_) return;  // minimising also loses focus: report it once
  suspended_ = on;
  out.push_back(InputEvent{on ? InputEvent::Suspend : InputEvent::Resume});
}

// Window coordinates to the game's (media/viewport.h), so that nothing
// after this point, a recording included, ever holds a window coordinate.
//
// The game steers by the motion away from the window centre and warps the
// cursor back every frame. Reporting raw positions would lose any motion
// that is on its way while the warp happens: its event still carries a
// position measured from where the cursor was before. So the reported
// position is a running sum of real movements, set to the target by each
// warp, and the warp's own echo (the motion event that lands exactly on
// the target) moves nothing. The sum keeps its fraction across warps: in a
// window scaled 2x a slow hand moves the cursor a window pixel, half a game
// pixel, per frame, and the pointer must still move.
void InputMapper::pushMove(int wx, int wy, const View* view, std::vector<InputEvent>& out) {
  float gx = static_cast<float>(wx), gy = static_cast<float>(wy);
  if (view) windowToGame(view->window, wx, wy, gx, gy);
  if (echoPending_ && wx == echoX_ && wy == echoY_ && SDL_GetTicks() - echoSince_ < kEchoWindowMs) {
    echoPending_ = false;
    realX_ = gx;
    realY_ = gy;
    return;
  }
  if (haveReal_) {
    reportedX_ += gx - realX_;
    reportedY_ += gy - realY_;
  } else {
    // The pixel it is on, without the fraction: from here on the pointer
    // moves by whole game pixels for each scale's worth of window pixels.
    reportedX_ = std::floor(gx);
    reportedY_ = std::floor(gy);
    haveReal_ = true;
  }
  if (view) {
    // Never past the picture's edge, as the cursor is never past the
    // window's: in a bar it stays on the edge and comes back from there.
    float ex = 0, ey = 0;
    windowToGame(view->window, view->window.x + view->window.w, view->window.y + view->window.h, ex, ey);
    reportedX_ = std::clamp(reportedX_, 0.0f, ex);
    reportedY_ = std::clamp(reportedY_, 0.0f, ey);
  }
  realX_ = gx;
  realY_ = gy;
  InputEvent e{InputEvent::MouseMove};
  e.x = static_cast<int>(std::floor(reportedX_));
  e.y = static_cast<int>(std::floor(reportedY_));
  out.push_back(e);
}

void InputMapper::cursorAt(int wx, int wy, const View& view) {
  if (haveReal_) windowToGame(view.window, wx, wy, realX_, realY_);
}

void InputMapper::warped(int x, int y, int wx, int wy, uint32_t now) {
  reportedX_ = static_cast<float>(x) + (reportedX_ - std::floor(reportedX_));
  reportedY_ = static_cast<float>(y) + (reportedY_ - std::floor(reportedY_));
  // Every warp is echoed by a motion event on the target, even a warp to
  // where the cursor already is, and the echo may come after real motion
  // that the server handled first.
  echoPending_ = true;
  echoX_ = wx;
  echoY_ = wy;
  echoSince_ = now;
}

}  // namespace media::sdl
