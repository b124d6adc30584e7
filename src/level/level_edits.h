// The changes the editor makes to the level. Every one goes through these
// calls, so that the undo history (level_history.h) records each one; each
// keeps the level's rules (a brick is in exactly one of g.bricks and the
// selection, a capsule held by a brick sits at its centre, a brick holds at
// most one capsule, ids stay as the level file and the editor define them).
//
// A change is what a designer thinks of as one action: each call marked
// "change" below counts one revision of g.editor and is one step of the
// history, however many smaller steps it takes inside. Saving is not a
// change; neither are selecting and deselecting (the selection is not part
// of the level, though an undo puts back which bricks were selected), nor
// copying to the clipboard.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "game/brick_def.h"

class Game;
class TBrick;
class TPowerUp;

// Several edits, and what else the action does to the selection, as one
// action of the designer: one change and one step of the history (a palette
// click that puts the old stamp away, takes a new one and drops the
// selection, say). Held for the action's length.
class LevelChange {
 public:
  explicit LevelChange(Game& g);
  ~LevelChange();
  LevelChange(const LevelChange&) = delete;
  LevelChange& operator=(const LevelChange&) = delete;

 private:
  Game& g_;
};

// Change: lays a brick (TBrick::create: appended to g.bricks, with a hidden
// capsule when the definition holds one). Copies keep their source's id
// above 0. The editor's stamps are made this way too.
std::shared_ptr<TBrick> createBrick(Game& g, const BrickDef& def);
// Change: lays a copy of a brick (a stamp's): its fields, its centre cut to
// whole pixels, its id kept when above 0.
std::shared_ptr<TBrick> layCopy(Game& g, const TBrick& source);
// Change: the editor's deletion: out of the selection or g.bricks, wherever
// the brick is; then the bricks are renumbered 1..N. The brick's capsule is not touched (see eraseBrick).
void deleteBrick(Game& g, TBrick& b);
// Change: deletes a brick together with the capsule it holds.
void eraseBrick(Game& g, TBrick& b);
// Change: deletes every selected brick with its capsule.
void deleteSelection(Game& g);
// Change: makes a free, hidden capsule of a kind at (x, y), in g.poweruplist.
std::shared_ptr<TPowerUp> createCapsule(Game& g, int kindId, int x, int y);
// Change: takes a capsule out of g.poweruplist, and out of the brick holding
// it (which is left with no capsule and powerUpKind 0).
void deleteCapsule(Game& g, TPowerUp& p);
// Change: moves a brick's centre; the capsule it holds moves along.
void moveBrick(Game& g, TBrick& b, float x, float y);
// Change: moves a capsule.
void moveCapsule(Game& g, TPowerUp& p, float x, float y);
// Change: puts a capsule into a brick: the brick holds it, takes its kind as
// powerUpKind and the capsule moves to the brick's centre. A capsule the
// brick held before leaves the level (it would lie hidden under the new one,
// never saved and never falling); a brick that held `p` before lets it go.
void putCapsule(Game& g, TBrick& b, const std::shared_ptr<TPowerUp>& p);
// Change: a new capsule of a kind, made at (x, y) and put into the brick.
std::shared_ptr<TPowerUp> putNewCapsule(Game& g, TBrick& b, int kindId, int x, int y);
// Change: takes the capsule out of a brick (it stays in g.poweruplist, free)
// and returns it; the brick is left with none and powerUpKind 0.
std::shared_ptr<TPowerUp> takeCapsule(Game& g, TBrick& b);
// The brick of the level (in g.bricks or the selection) holding a capsule,
// or none. Not a change.
std::shared_ptr<TBrick> capsuleHolder(Game& g, const TPowerUp& p);
// Change: gives a brick the fields of `def`: shape (and with it size and
// image), centre, colour, alpha, hits, id and capsule kind (a changed kind
// replaces the hidden capsule by one of the new kind, or by none).
void changeBrick(Game& g, TBrick& b, const BrickDef& def);
// Change: reverses the order of g.bricks: the drawing order, the ids of the
// next renumbering and the order of the lines in a saved file.
void reverseBricks(Game& g);
// Change: replaces the level by the file's bricks (loadLevel), as the
// editor's L.
void reloadLevel(Game& g, const std::string& path);

// Dragging with the mouse: a drag is one change, made when it ends, however
// many frames it moved things. beginCarry marks the start (a brick or
// capsule grabbed, a selection about to be dragged); the carry calls move
// things meanwhile (a brick's capsule moves along); finishCarry ends the
// drag and counts the change if anything moved. A change made while a drag
// is under way (a key) splits it: what it moved so far is a change of its
// own. Carry calls outside a drag move what the pointer carries as a stamp,
// which is no change either.
void beginCarry(Game& g);
void carryBrick(Game& g, TBrick& b, float x, float y);
void carryCapsule(Game& g, TPowerUp& p, float x, float y);
// Moves every brick of the selection (selected = 1) by (dx, dy).
void carrySelection(Game& g, float dx, float dy);
// The capsule of a brick, grabbed: it leaves the brick as the drag's first
// step (the drag then counts as a change even if nothing moves).
void liftCapsule(Game& g, TBrick& holder);
void finishCarry(Game& g);
// The stamp carried by the pointer takes the brush's colour and opacity, so
// that it lays what the brush shows. Like carrying it, this is no change.
void tintStamp(Game& g, TBrick& stamp, int red, int green, int blue, float alpha);
// Change: ends a capsule's drag by putting it into a brick (putCapsule):
// the drag and the put are one change.
void dropCapsuleInto(Game& g, TBrick& b, const std::shared_ptr<TPowerUp>& p);

// The clipboard and its commands.
// A copy of a brick (its capsule too) that is part of nothing: for the
// clipboard. Not a change.
std::shared_ptr<TBrick> detachedCopy(Game& g, const TBrick& source);
// Change: the selection leaves the level, its bricks' capsules with it; the
// bricks are returned in selection order (for the clipboard).
std::vector<std::shared_ptr<TBrick>> takeSelection(Game& g);
// Change: paste and duplicate. The selection is dropped, then a copy of each
// source (at its position in whole pixels, keeping its id) is laid and
// selected, in source order. Nothing happens without sources.
void layCopies(Game& g, const std::vector<std::shared_ptr<TBrick>>& sources);

// The selection (not changes): selectBrick moves a brick from g.bricks to
// the front of the selection (its capsule highlighted), deselectBrick moves
// it back to the front of g.bricks, deselectAll deselects every selected
// brick in selection order.
void selectBrick(Game& g, const std::shared_ptr<TBrick>& b);
void deselectBrick(Game& g, const std::shared_ptr<TBrick>& b);
void deselectAll(Game& g);

// The history (LevelHistory, kept in g.editor): one change back or forward,
// the level exactly as it was then, the selection included. False, with
// nothing touched, when there is none. A drag still open ends first (call
// finishCarry before to record what it moved); a carried brick or capsule
// that the step took out of the level is let go, a stamp with it.
bool undoChange(Game& g);
bool redoChange(Game& g);
