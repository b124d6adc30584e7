// src/editor: the level editor: its frame over the live level and its keys
// (here), the field tools of the mouse (field_tools.h), the tool bar, side
// panel, palettes, swatches and sliders (controls.h) and the clipboard
// commands (here). What it edits and how (the editor's state and the level
// edits) lives in src/level, because play reads it too. Code in src/editor
// includes src/core, src/media, the layer of src/game, src/level, src/ui and
// src/online, and src/menu; never src/app.
#pragma once

#include "core/states.h"

class Game;

// Handler of "edit": the live level on a white grid, with the line below
// which no ball meets a brick and a red cross over every brick laid there,
// under the tool bar, the side panel and the HUD, and the pointer. The
// pointer's position decides which region's tools act: the button in the
// top bar that slides the tools away and back; then, with the tools in
// view, the play field (x < 650 and y < 560), the side panel (x >= 650) or
// the tool bar (y >= 560 and x <= 648), and with them away the field
// everywhere. The first brick of a visit laid out of play is told of in the
// notification window.
void updateEditor(Game& g);
// The editor's keys in the input step: Left Control with C, V, X, D, and
// with Z, Y for the history (every key keeps its state while Left Control
// is held); X snaps the carried brick; E leaves for test play; S saves and
// L loads the file being edited (default.lvl until New, Open or Save as
// name another); Space reverses the bricks; Tab slides the tools away and
// back. While a file dialog is open the keys are its own.
InputStep editorKeys(Game& g);
// E: test play of the whole level, the selection back in it, from where the
// editor was entered: the paddle where it was and a resting ball served
// again above it, after a countdown.
void leaveEditor(Game& g);
// Left Control + Z undoes the last change to the level, Left Control + Y
// or Left Control + Left Shift + Z redoes it: one step per press of Z or Y.
// Whatever the mouse was doing ends first (letGo).
void historyKeys(Game& g);
// S: saves the whole level to the file being edited; a failed save says so
// in the notification window and leaves the old file as it was. A new
// level not saved yet opens Save as.
void saveEditedLevel(Game& g);
// L: the file being edited replaces the level (one change); a new level not
// saved yet has nothing to load, and says so.
void reloadEditedLevel(Game& g);

// The clipboard commands of the Control keys.
// Copies of the selected bricks into the clipboard (emptied first).
void copySelection(Game& g);
// Lays a copy of every clipboard brick where it was copied, and makes the
// copies the selection; the clipboard stays for the next paste.
void pasteClipboard(Game& g);
// The selection leaves the level for the clipboard (emptied first).
void cutSelection(Game& g);
// Lays a copy of every selected brick on top of it and selects the copies.
void duplicateSelection(Game& g);
