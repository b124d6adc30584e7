// The editor's files: New, Open and Save as in the tool bar, with the
// chooser of levels and the name field they open, and what S and L do with
// the file being edited (EditorState::file). A designer keeps many levels
// this way: each folder under levels/ is a set (level_paths.h).
//
// New and Open are changes of the level (level_edits.h): one undo gives the
// old level back, and with it the old file's name. Saving is no change.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "level/level_paths.h"
#include "online/server_client.h"

class Game;
class TButton;
class TTextField;

// What the tool bar's file buttons opened over the editor. While one is
// open it alone takes the mouse and the keys.
struct TLevelFileDialog {
  enum class Kind { None, Open, SaveAs, Publish };
  Kind kind = Kind::None;
  // Open: the levels found when it opened, and the first row shown.
  std::vector<LevelFileEntry> entries;
  int scrollTop = 0;
  // Save as: the name typed, why the text last tried was not saved, and
  // whether "replace the old file?" waits for its answer.
  std::shared_ptr<TTextField> nameField;
  std::string problem, triedText;
  int askingReplace = 0;
  std::shared_ptr<TButton> okButton, cancelButton;
  // Publish: the title in nameField; the request while the server is
  // asked; then what it answered (`problem` holds a refusal, `published`
  // the level's id on success).
  ServerRequestPtr publishing;
  std::string published;
};

// New: an empty level, not saved anywhere yet (S asks for a name).
void newLevel(Game& g);
// Open: the file's level replaces the one in the editor, and S and L work
// on it from now on. False, with a message and nothing changed, when the
// file cannot be loaded.
bool openLevelFile(Game& g, const std::string& path);

enum class SaveAsResult { Saved, Refused, Exists, Failed };
// Save as: the typed "set/name" (or "name", in the set of the file being
// edited) becomes levels/<set>/<name>.lvl, its folders made as needed, and
// the file S and L work on. Refused: the name cannot be a file name
// (`message` says why). Exists: a file of that name is there and `replace`
// was not given (nothing written). Failed: it could not be written; the
// level stays in the editor as it was and so does its file name.
SaveAsResult saveLevelAs(Game& g, const std::string& typed, bool replace, std::string& message);

// Publish: the level being edited, as S would write it now (formatLevel of
// the bricks on the field and the selection, renumbered), whether or not it
// was saved: what the designer sees and tests is what is shared, and the
// game's own writer gives the same bytes, so the same identity, for the
// same level every time.
std::string levelBytesForPublishing(Game& g);
// Why the server would refuse these bytes (the same check it makes),
// before they are sent; empty when it would take them.
std::string publishPreCheck(std::string_view bytes);
// Sends the level under `title` for the logged-in designer; the dialog
// shows the answer.
void publishEditedLevel(Game& g, const std::string& title);
// A publish waits for the server (Escape gives it up: cancelPublishing).
bool publishWaiting(Game& g);
void cancelPublishing(Game& g);

// The set of the file being edited, or "" when it belongs to none.
std::string currentLevelSet(Game& g);
// What the editor shows for the file being edited.
std::string editedFileLabel(Game& g);

// The chooser and the name field. openFileDialog lists the levels (Open)
// or readies the field (Save as); fileDialogOpen says whether one is up;
// fileDialogStep draws it over the editor and answers its mouse and keys.
void openFileDialog(Game& g, TLevelFileDialog::Kind kind);
bool fileDialogOpen(Game& g);
void fileDialogStep(Game& g);
