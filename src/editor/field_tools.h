// What the mouse does in the editor's play field (x < 650, y < 560). There
// are no tool modes: the action follows from the buttons, from what lies
// under the pointer and from what the pointer already carries.
//
// - Left press on empty space: a selection rectangle that replaces the
//   selection; with Left Shift held it adds to it, with Left Ctrl held it
//   takes the bricks it touches out of it.
// - Left press on a selected brick drags the selection; on another brick it
//   grabs that brick; on a capsule it grabs the capsule (out of its brick).
//   Releasing puts down what is carried; a capsule put down on a brick goes
//   into it.
// - After a palette click the pointer carries a stamp: each left press lays
//   a copy of the stamp brick, or puts a new capsule of the stamp's kind into
//   the brick under the pointer; a right press ends stamping.
// - The right button held erases, a frame at a time, what is under the
//   pointer: bricks (with their capsules) and free capsules, or only
//   capsules when it was pressed on one; pressed on a selected brick it
//   erases the whole selection.
//
// The pointer's editor state (what it carries, the rectangle, the drag)
// lives in g.editor; every change to the level goes through level_edits.h.
#pragma once

class Game;

// The field's frame: left button held, else right button held, else none.
void updateField(Game& g);
void fieldLeftDown(Game& g);
void fieldNoButton(Game& g);
void fieldRightDown(Game& g);
// The selection rectangle while the left button is held, and its end.
void trackBand(Game& g);
void selectInBand(Game& g, int x1, int y1, int x2, int y2);
// Moves the carried brick and capsule to the pointer (held still in the
// frame of a grid snap).
void followPointer(Game& g);
// Moves the selection by this frame's pointer movement.
void dragSelection(Game& g);
// Called by the palettes once the new stamp is carried; dropStamp ends it.
void beginStamp(Game& g);
void dropStamp(Game& g);
// An undo or redo in the middle of what the mouse does: a drag ends where
// it is (what it moved so far is its change), the pointer lets go of what
// it grabbed (a stamp stays carried) and a rectangle is dropped; the mouse
// then rests until both buttons are up, so that the button still held does
// not grab or erase again what the step put back under the pointer.
void letGo(Game& g);
