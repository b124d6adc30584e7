// Polled keyboard and mouse input built from the backend's events.
#include <algorithm>

#include "media/media.h"

namespace media {

namespace {
constexpr size_t kCharQueueSize = 256;
bool validKey(int k) { return k >= 0 && k < 256; }
bool validButton(int b) { return b >= 1 && b <= 3; }
}  // namespace

void InputState::clearAll() {
  std::fill(std::begin(down), std::end(down), 0);
  std::fill(std::begin(hits), std::end(hits), 0);
  std::fill(std::begin(held), std::end(held), 0);
  std::fill(std::begin(mouseDown), std::end(mouseDown), 0);
  std::fill(std::begin(mouseHits), std::end(mouseHits), 0);
  wheel = 0;
  chars.clear();
}

void Media::injectEvent(const InputEvent& e) {
  InputState& in = input_;
  switch (e.type) {
    case InputEvent::KeyDown:
      if (validKey(e.code)) in.held[e.code] = 1;
      // Only a real press of a key that was up counts: auto-repeat and a key
      // still held across flushKeys add nothing.
      if (e.repeat || !validKey(e.code) || in.down[e.code]) break;
      in.down[e.code] = 1;
      ++in.hits[e.code];
      break;
    case InputEvent::KeyUp:
      if (validKey(e.code)) in.down[e.code] = in.held[e.code] = 0;
      break;
    case InputEvent::Char:
      if (e.code > 0 && e.code < 256 && in.chars.size() < kCharQueueSize) in.chars.push_back(e.code);
      break;
    case InputEvent::MouseMove:
      in.mouseX = e.x;
      in.mouseY = e.y;
      break;
    case InputEvent::MouseDown:
      if (!validButton(e.code) || in.mouseDown[e.code]) break;
      in.mouseDown[e.code] = 1;
      ++in.mouseHits[e.code];
      break;
    case InputEvent::MouseUp:
      if (validButton(e.code)) in.mouseDown[e.code] = 0;
      break;
    case InputEvent::Wheel:
      // Held far from any int's end, whatever a backend reports.
      in.wheel = std::clamp(in.wheel + std::clamp(e.code, -1000, 1000), -1000000, 1000000);
      break;
    case InputEvent::Suspend:
      in.suspended = true;
      in.clearAll();
      break;
    case InputEvent::Resume:
      in.suspended = false;
      in.clearAll();
      break;
    case InputEvent::CloseRequest:
      ++closeRequests_;  // the window's close button does not end the game
      break;
  }
}

void Media::setWindowMode(const WindowMode& mode) {
  if (!(mode == backend_->windowMode())) backend_->setWindowMode(mode);
}

// F11, or Enter with either Alt key held (held across frames as long as the
// player holds it), switches full screen; the key presses are the window's
// and reach neither the game nor a recording, so Enter in a text field does
// not also press its button.
void Media::takeWindowKeys(std::vector<InputEvent>& events) {
  constexpr int kF11 = 122, kLeftAlt = 164, kRightAlt = 165;
  bool swallowChar = false;
  auto windowKey = [&](const InputEvent& e) {
    switch (e.type) {
      case InputEvent::KeyDown:
      case InputEvent::KeyUp: {
        if (e.code == kLeftAlt || e.code == kRightAlt) altHeld_ = e.type == InputEvent::KeyDown;
        const bool take = e.code == kF11 || (e.code == KEY_RETURN && altHeld_);
        if (take && e.type == InputEvent::KeyDown) {
          swallowChar = e.code == KEY_RETURN;  // the backend's Char 13 that follows it
          if (!e.repeat) {
            WindowMode m = backend_->windowMode();
            m.fullscreen = !m.fullscreen;
            backend_->setWindowMode(m);
          }
        }
        return take;
      }
      case InputEvent::Char:
        if (swallowChar && e.code == KEY_RETURN) {
          swallowChar = false;
          return true;
        }
        return false;
      case InputEvent::Suspend:
      case InputEvent::Resume:
        altHeld_ = false;  // released somewhere else, unseen
        return false;
      default:
        return false;
    }
  };
  events.erase(std::remove_if(events.begin(), events.end(), windowKey), events.end());
}

void Media::pumpEvents() {
  pending_.clear();
  backend_->pollEvents(pending_);
  takeWindowKeys(pending_);
  if (tap_) tap_->pumped(pending_);
  for (const InputEvent& e : pending_) injectEvent(e);
  pending_.clear();
}

int Media::keyHit(int key) {
  pumpForQuery();
  if (!validKey(key)) return 0;
  int n = input_.hits[key];
  input_.hits[key] = 0;
  return n;
}

int Media::keyDown(int key) {
  pumpForQuery();
  return validKey(key) && input_.down[key] ? 1 : 0;
}

int Media::keyHeld(int key) {
  pumpForQuery();
  return validKey(key) && input_.held[key] ? 1 : 0;
}

int Media::mouseHit(int button) {
  pumpForQuery();
  if (!validButton(button)) return 0;
  int n = input_.mouseHits[button];
  input_.mouseHits[button] = 0;
  return n;
}

int Media::mouseDown(int button) {
  pumpForQuery();
  return validButton(button) && input_.mouseDown[button] ? 1 : 0;
}

int Media::mouseX() {
  pumpForQuery();
  return input_.mouseX;
}

int Media::mouseY() {
  pumpForQuery();
  return input_.mouseY;
}

int Media::mouseWheel() {
  pumpForQuery();
  int n = input_.wheel;
  input_.wheel = 0;
  return n;
}

void Media::moveMouse(int x, int y) {
  // No event pump here: motion still on its way must arrive after the warp,
  // where the backend counts it from the new position, not be overwritten.
  input_.mouseX = x;
  input_.mouseY = y;
  backend_->warpMouse(x, y);
}

void Media::hideMouse() { backend_->hideCursor(); }

int Media::getChar() {
  pumpForQuery();
  if (input_.chars.empty()) return 0;
  int c = input_.chars.front();
  input_.chars.erase(input_.chars.begin());
  return c;
}

void Media::flushKeys() {
  pumpForQuery();
  std::fill(std::begin(input_.down), std::end(input_.down), 0);
  std::fill(std::begin(input_.hits), std::end(input_.hits), 0);
  input_.chars.clear();
}

int Media::appSuspended() {
  // Always takes what has arrived: with input taken once per frame this is
  // where the frame's input arrives. A query only: the caller decides how
  // long to rest between polls.
  pumpEvents();
  return input_.suspended ? 1 : 0;
}

}  // namespace media
