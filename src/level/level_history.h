// The editor's history of the level: undo and redo of every change made
// through the level edits (level_edits.h), one step per designer action.
//
// What a step restores is the level exactly as it was: the bricks of
// g.bricks and of the selection with every field (centre, colour, alpha,
// hits, shape, capsule kind, id) and their order, and the capsules of
// g.poweruplist with theirs (which brick holds which, which are free), so
// that a level saved after an undo is the very file saved before the change.
// Which bricks were selected and which capsules highlighted comes back with
// them, and the file the editor works on where the change named another (New,
// Open); the clipboard and what the pointer carries are not part of the level.
//
// How: the history keeps a copy of the level as plain records (its
// "picture"), each brick and capsule named by a key that the history writes
// into the object. A change compares the level with the picture when it
// begins and when it ends and keeps only the difference: the records that
// differ, the stretches of a list that were taken out or put in, a reversal,
// and the column of brick ids as runs (renumbering changes every id after a
// deleted brick, but stays one run). What happened to the level between two
// changes (selecting, saving, test play) is kept the same way with the
// change after it, so undoing walks back through it exactly. A difference
// is applied by swapping its records with the picture's, so each step holds
// only one side of its change: the side that is not in the level now.
//
// Memory: every change is kept while all of them take at most the byte
// budget (kByteBudget unless set); beyond that the oldest go first, but the
// latest kKeptChanges always stay.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class Game;

class LevelHistory {
 public:
  static constexpr size_t kKeptChanges = 500;
  static constexpr size_t kByteBudget = size_t{64} << 20;

  LevelHistory();
  ~LevelHistory();
  LevelHistory(const LevelHistory&) = delete;
  LevelHistory& operator=(const LevelHistory&) = delete;

  // The outermost change of the level begins and ends (level_edits.cpp's
  // guard). `endsCarry`: the change ends the drag under way (beginCarry in
  // level_edits.h) and is recorded from the drag's start; any other change
  // that comes in the middle of a drag first records what the drag moved so
  // far as a change of its own (one more revision of the editor).
  void beginChange(Game& g, bool endsCarry);
  void endChange(Game& g);
  // A drag begins: the change it makes when it ends starts here. A drag
  // that ends having changed nothing is forgotten with dropCarry.
  void beginCarry(Game& g);
  void dropCarry(Game& g);

  // One step back or forward; false (and nothing touched) when there is
  // none. A drag still open is closed first without a change of its own:
  // the undo puts the level back as it was before the last change. A new change drops the steps that could be redone.
  bool undo(Game& g);
  bool redo(Game& g);

  void setByteBudget(size_t bytes);

  size_t undoSteps() const;
  size_t redoSteps() const;
  // Memory held by the history: the recorded changes and its picture of
  // the level.
  size_t bytes() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
