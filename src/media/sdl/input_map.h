// Window-system input to the game's input events: SDL key events to the
// Windows virtual-key numbers the game uses, typed text to Latin-1
// characters, focus changes to suspension, and mouse motion to positions
// that survive the game's warps of the cursor back to the window centre,
// and wheel notches.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <vector>

#include "media/media.h"
#include "media/sdl/view.h"

namespace media::sdl {

// SDL key events to Windows virtual-key numbers (0 for keys the game has no
// number for).
int virtualKey(const SDL_Keysym& ks);
// Appends the Latin-1 characters of a UTF-8 text as Char events.
void utf8ToLatin1(const char* s, std::vector<InputEvent>& out);

class InputMapper {
 public:
  // Appends the game's events for one SDL event. `view` maps window
  // coordinates to the drawing's; null while there is no window.
  void translate(const SDL_Event& ev, const View* view, std::vector<InputEvent>& out);
  // The game has warped the cursor to (x, y) of the drawing, which is the
  // window's pixel (wx, wy), at `now` (SDL ticks): the motion event that
  // echoes the warp moves nothing.
  void warped(int x, int y, int wx, int wy, uint32_t now);
  // The window moved or changed its size under the cursor, which is now at
  // its pixel (wx, wy): where the cursor is now is no motion of the hand.
  void cursorAt(int wx, int wy, const View& view);

 private:
  void setSuspended(bool on, std::vector<InputEvent>& out);
  void pushMove(int wx, int wy, const View* view, std::vector<InputEvent>& out);

  // Mouse position bookkeeping across warps (see pushMove), in the game's
  // pixels with their fractions: scaled up, a window pixel is part of one.
  static constexpr uint32_t kEchoWindowMs = 250;
  bool haveReal_ = false;
  float realX_ = 0, realY_ = 0;          // where the last real motion event put the cursor
  float reportedX_ = 0, reportedY_ = 0;  // what the game is told (its whole part)
  bool echoPending_ = false;
  int echoX_ = 0, echoY_ = 0;            // the warp's window pixel
  uint32_t echoSince_ = 0;
  bool suspended_ = false;
};

}  // namespace media::sdl
