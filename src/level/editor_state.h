// What the editor holds besides the level itself: the selected bricks (a
// brick of the level is in exactly one of g.bricks and selectionlist), the
// clipboard, the duplicate command's scratch list, what the pointer carries
// and the brush. It lives beside the level because play reads it too: a
// struck brick in the editor, the faded drawing while a selection exists,
// the loader that drops the selection. Leaving the editor puts the
// selected bricks back among the others (test play plays the whole level);
// the clipboard, a carried stamp and the brush survive test play.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/config.h"
#include "core/tlist.h"
#include "level/level_history.h"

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
  // The selection rectangle: its first corner, and whether one is under way
  // (a corner on the screen's left or top edge is a corner like any other).
  float dragStartX = 0, dragStartY = 0;
  int banding = 0;
  int snapping = 0;               // grid snapping holds the carried brick this frame
  int placing = 0;                // a palette item is carried as a stamp
  // What a held right button erases, fixed when it is pressed: 0 not held
  // yet, 1 bricks (with their capsules) and free capsules, 2 capsules only
  // (it was pressed on a capsule).
  int erasing = 0;

  // The brush: colour (0..255, truncated where a brick is made) and opacity
  // of the bricks taken from the shape palette. The sliders set it.
  float brushRed = 127.5f, brushGreen = 127.5f, brushBlue = 127.5f;
  float brushAlpha = 1.0f;

  // A drag of a grabbed brick or capsule or of the selection is under way
  // (beginCarry), and whether it has moved anything yet.
  int carrying = 0;
  int carryMoved = 0;

  // The designer was told, on this visit of the editor, that a brick laid
  // below the balls' reach is out of play; and how many bricks lay there
  // when last counted (-1: not yet on this visit).
  int toldOutOfPlay = 0;
  int outOfPlaySeen = -1;

  // Grows by one with every change made through the level edits
  // (level_edits.h): one per action of the designer.
  uint64_t revision = 0;
  // Depth of the changes under way: a change made of smaller ones counts once.
  int changeDepth = 0;
  // Undo and redo of the changes: kept across test play, for as long as
  // the game runs.
  LevelHistory history;
  // The level file that S saves to and L loads from, and the editor shows:
  // the level a game started with, then whatever New, Open and Save as made
  // it ("" after New, until the level is saved under a name). Undoing an
  // Open or a New names the file before it again; a Save as is no change,
  // and no undo walks back across it (level_history.cpp).
  std::string file = levelFileName;
};
