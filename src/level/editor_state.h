// What the editor holds besides the level itself: the selected bricks (a
// brick of the level is in exactly one of g.bricks and selectionlist), the
// clipboard, the duplicate command's scratch list and what the pointer
// carries. It lives beside the level because play reads it too: a struck
// brick in the editor, the faded drawing while a selection exists, the
// loader that drops the selection. Nothing here is reset when the editor is
// left: selection, clipboard and a carried stamp survive test play.
#pragma once

#include <cstdint>
#include <memory>

#include "core/tlist.h"

class TBrick;
class TPowerUp;

class EditorState {
 public:
  TList<TBrick> selectionlist;    // every brick here has selected = 1
  TList<TBrick> clipboardlist;    // in neither bricks nor selectionlist; capsules not in poweruplist
  TList<TBrick> templist;         // empty between frames

  // Carried by the pointer: a grabbed brick or capsule, or a stamp.
  std::shared_ptr<TPowerUp> heldPowerUp;
  std::shared_ptr<TBrick> heldBrick;
  int selecting = 0;              // a left drag that began on a selected brick moves the selection
  float dragStartX = 0, dragStartY = 0;   // first corner of the selection rectangle; (0, 0): none
  int snapping = 0;               // grid snapping holds the carried brick this frame
  int placing = 0;                // a palette item is carried as a stamp

  // Grows with every change made through the level edits (level_edits.h).
  uint64_t revision = 0;
};
