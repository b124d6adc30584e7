// The changes the editor makes to the level. Every one goes through these
// calls, so that an undo history has one place to record them; each keeps
// the level's rules (a brick is in exactly one of g.bricks and the
// selection, a capsule held by a brick sits at its centre, ids stay as the
// level file and the editor define them) and counts one revision of
// g.editor. Saving is not a change.
#pragma once

#include <memory>
#include <string>

#include "game/brick_def.h"

class Game;
class TBrick;
class TPowerUp;

// Lays a brick: TBrick::create (appended to g.bricks, with a hidden capsule
// when the definition holds one). Copies keep their source's id above 0.
std::shared_ptr<TBrick> createBrick(Game& g, const BrickDef& def);
// The editor's deletion, as a brick's hit() in the editor does it: out of
// g.bricks while nothing is selected, otherwise out of the selection; then
// the bricks are renumbered 1..N. The brick's capsule is not touched (the
// editor takes it away first where it deletes both).
void deleteBrick(Game& g, TBrick& b);
// Takes a capsule out of g.poweruplist, and out of the brick holding it
// (which is left with no capsule and powerUpKind 0).
void deleteCapsule(Game& g, TPowerUp& p);
// Moves a brick's centre; the capsule it holds moves along.
void moveBrick(Game& g, TBrick& b, float x, float y);
void moveCapsule(Game& g, TPowerUp& p, float x, float y);
// Puts a capsule into a brick: the brick holds it, takes its kind as
// powerUpKind and the capsule moves to the brick's centre.
void putCapsule(Game& g, TBrick& b, const std::shared_ptr<TPowerUp>& p);
// Takes the capsule out of a brick (it stays in g.poweruplist, free) and
// returns it; the brick is left with none and powerUpKind 0.
std::shared_ptr<TPowerUp> takeCapsule(Game& g, TBrick& b);
// Gives a brick the fields of `def`: shape (and with it size and image),
// centre, colour, alpha, hits, id and capsule kind (a changed kind replaces
// the hidden capsule by one of the new kind, or by none).
void changeBrick(Game& g, TBrick& b, const BrickDef& def);
// Reverses the order of g.bricks: the drawing order, the ids of the next
// renumbering and the order of the lines in a saved file.
void reverseBricks(Game& g);
// Replaces the level by the file's bricks (loadLevel), as the editor's L.
void reloadLevel(Game& g, const std::string& path);

// The selection: selectBrick moves a brick from the front of g.bricks'
// order into the front of the selection (its capsule highlighted),
// deselectBrick moves it back to the front of g.bricks, deselectAll
// deselects every selected brick in selection order.
void selectBrick(Game& g, const std::shared_ptr<TBrick>& b);
void deselectBrick(Game& g, const std::shared_ptr<TBrick>& b);
void deselectAll(Game& g);
