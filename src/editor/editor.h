// src/editor: the level editor: its frame over the live level and its keys
// (here), and later its field tools, palettes and history. What it edits and
// how (the editor's state and the level edits) lives in src/level, because
// play reads it too. Code in src/editor includes src/core, src/media, the
// layer of src/game, src/level, src/ui and src/online, and src/menu; never
// src/app.
#pragma once

#include "core/states.h"

class Game;

// Handler of "edit": the live level on a white grid, with the HUD and the
// pointer.
void updateEditor(Game& g);
// The editor's keys in the input step: Left Control with C, V, X, D; X
// snaps the carried brick; E leaves for test play; S saves and L loads
// default.lvl; Space reverses the bricks.
InputStep editorKeys(Game& g);

// Clipboard commands of the editor's Control keys. The selection tools are
// not built yet, so these have nothing to work on and do nothing.
void copySelection(Game& g);
void pasteClipboard(Game& g);
void cutSelection(Game& g);
void duplicateSelection(Game& g);
