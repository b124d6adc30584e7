// The level editor's frame: the live level on a white grid, with the HUD and
// the pointer. The editor's keys are read by the per-frame input step.
#pragma once

class Game;

// Handler of "edit".
void updateEditor(Game& g);

// Clipboard commands of the editor's Control keys. The selection tools are
// not built yet, so these have nothing to work on and do nothing.
void copySelection(Game& g);
void pasteClipboard(Game& g);
void cutSelection(Game& g);
void duplicateSelection(Game& g);
