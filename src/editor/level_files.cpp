/*
 * Runs the editor's three file dialogs (Open, Save as and Publish) as panels drawn over the field,
 * and the level file and publishing work behind them. openFileDialog resets the single dialog kept
 * in the editor controls and builds its buttons and field. fileDialogStep then calls the step of
 * its kind once a frame; each step draws, reads the pointer and keys, and ends the dialog by
 * resetting it with closeDialog. Opening and new levels replace the level inside one LevelChange
 * and record the edited file. Publishing sends a request and polls it in later frames until an
 * outcome arrives or cancelPublishing drops it.
 */
#include "editor/level_files.h"

#include <algorithm>

#include "core/config.h"
#include "core/game.h"
#include "editor/controls.h"
#include "level/editor_state.h"
#include "level/level.h"
#include "level/level_check.h"
#include "level/level_edits.h"
#include "core/protocol.h"
#include "online/session.h"
#include "online/shared_levels.h"
#include "ui/pointer.h"
#include "ui/widgets.h"

using media::Media;

namespace {

// The dialogs are panels of the tool bar's colours with a black frame, the
// game's font and its 60 x 20 buttons: part of the editor, not a new screen.
constexpr int kPanelRed = 200, kPanelGreen = 200, kPanelBlue = 220;
// Open: a panel in the middle of the field, rows of 20 pixels.
constexpr int kOpenLeft = 175, kOpenTop = 80, kOpenWidth = 450, kOpenHeight = 420;
// The rows start below the title (top + 6) and the caption (top + 30): 80 + 52 = 132, and 16 rows
// of 20 end at 452. That leaves the row count line at 80 + 420 - 30 = 470, above the Cancel
// button.
constexpr int kRowsTop = kOpenTop + 52, kRowHeight = 20, kVisibleRows = 16;
// Save as: a smaller panel, the name field across it.
constexpr int kSaveLeft = 190, kSaveTop = 190, kSaveWidth = 420, kSaveHeight = 170;
// What the field takes: a set, a slash and a name, each at their longest.
constexpr size_t kMaxTyped = 2 * kMaxLevelNameLength + 1;

// Every dialog function reaches the one dialog through the editor controls, so at most one dialog
// exists at a time.
TLevelFileDialog& dialog(Game& g) { return editorControls(g).fileDialog; }

// Fills the box, then draws its four black edges. Font size and colour go back to the default and
// white afterwards, so drawing that follows is not tinted or resized.
void drawPanel(Game& g, int left, int top, int width, int height, const std::string& title) {
  Media& m = g.media;
  const float l = static_cast<float>(left), t = static_cast<float>(top);
  const float r = l + static_cast<float>(width), b = t + static_cast<float>(height);
  m.setColor(kPanelRed, kPanelGreen, kPanelBlue);
  m.drawRect(l, t, static_cast<float>(width), static_cast<float>(height));
  m.setColor(0, 0, 0);
  m.drawLine(l, t, r, t);
  m.drawLine(l, b, r, b);
  m.drawLine(l, t, l, b);
  m.drawLine(r, t, r, b);
  g.fontSet->setSize(15);
  drawCenteredText(g, title, top + 6, left, left + width);
  g.fontSet->useDefault();
  m.setColor(255, 255, 255);
}

std::shared_ptr<TButton> panelButton(Game& g, float x, float y, const std::string& label) {
  return newButton(g, {.x = x, .y = y, .label = label,
                       .image = g.media.loadImage("incbin::widgets\\button60x20.png")});
}

// Replacing the whole struct drops its kind, entries, buttons, field, messages and request handle
// in one step.
void closeDialog(Game& g) {
  TLevelFileDialog& d = dialog(g);
  d = TLevelFileDialog();
}

// One row of the chooser: a set's title, or a level to open.
struct Row {
  std::string text;
  // Null marks a set's title row, which hover and clicks skip.
  const LevelFileEntry* entry = nullptr;
};

// A set's title is inserted whenever an entry's set differs from the last set seen; entries
// without a set leave that memory alone. For example, default.lvl, a/1, a/2, b/1 give the rows
// default.lvl, Set: a, 1, 2, Set: b, 1. The rows point into d.entries, so they hold only while the
// entries stay unchanged.
std::vector<Row> chooserRows(const TLevelFileDialog& d) {
  std::vector<Row> rows;
  std::string set;
  for (const LevelFileEntry& e : d.entries) {
    if (e.set.empty()) {
      rows.push_back({e.name, &e});
      continue;
    }
    if (e.set != set) {
      set = e.set;
      rows.push_back({"Set: " + set, nullptr});
    }
    rows.push_back({e.name, &e});
  }
  return rows;
}

void openStep(Game& g, TLevelFileDialog& d) {
  Media& m = g.media;
  const TPointer& p = *g.pointer;
  drawPanel(g, kOpenLeft, kOpenTop, kOpenWidth, kOpenHeight, "Open a level");
  g.fontSet->setSize(11);
  m.setColor(0, 0, 0);
  drawCenteredText(g, "default.lvl, and each set's levels from the folder levels", kOpenTop + 30, kOpenLeft,
                   kOpenLeft + kOpenWidth);
  const std::vector<Row> rows = chooserRows(d);
  // The largest first row that still fills the view. With 20 rows it is 4, which shows rows 4 to
  // 19; with 16 or fewer it is 0.
  const int last = std::max(0, static_cast<int>(rows.size()) - kVisibleRows);
  // The chooser is modal: the wheel scrolls it wherever the pointer is.
  if (p.wheel != 0) d.scrollTop = std::clamp(d.scrollTop - p.wheel, 0, last);
  // Clamped again without a wheel turn too, so a stale scroll position can never index past the
  // rows.
  d.scrollTop = std::clamp(d.scrollTop, 0, last);
  // The list's own white field, like the field under the editor's bricks.
  const float listLeft = kOpenLeft + 10, listWidth = kOpenWidth - 20;
  m.setColor(255, 255, 255);
  m.drawRect(listLeft, kRowsTop - 2, listWidth, static_cast<float>(kVisibleRows * kRowHeight + 4));
  const LevelFileEntry* chosen = nullptr;
  g.fontSet->setSize(13);
  for (int i = 0; i < kVisibleRows && d.scrollTop + i < static_cast<int>(rows.size()); ++i) {
    const Row& r = rows[static_cast<size_t>(d.scrollTop + i)];
    const float top = static_cast<float>(kRowsTop + i * kRowHeight);
    // Only level rows hover. Vertically the test is half-open, so a pointer on the line between
    // two rows is over exactly one of them.
    const bool hover = r.entry && listLeft < p.x && p.x < listLeft + listWidth && top <= p.y && p.y < top + kRowHeight;
    if (hover) {
      m.setColor(230, 230, 245);
      m.drawRect(listLeft, top, listWidth, kRowHeight);
      // The choice is only noted here and acted on after the loop, so the whole list is still
      // drawn this frame.
      if (p.leftClicked) chosen = r.entry;
    }
    if (r.entry) m.setColor(0, 0, 0);
    else m.setColor(40, 40, 120);
    // Levels of a set sit indented under their set's title; titles and levels without a set start
    // at 6.
    const int indent = r.entry && !r.entry->set.empty() ? 24 : 6;
    m.drawText(fitText(g, r.text, static_cast<int>(listWidth) - indent - 6), listLeft + static_cast<float>(indent), top + 2);
  }
  g.fontSet->setSize(11);
  m.setColor(0, 0, 0);
  // The count line appears only when the rows overflow the view.
  if (last > 0)
    m.drawText("Rows " + std::to_string(d.scrollTop + 1) + " to " +
                   std::to_string(std::min<int>(d.scrollTop + kVisibleRows, static_cast<int>(rows.size()))) + " of " +
                   std::to_string(rows.size()) + " (the wheel scrolls)",
               listLeft, static_cast<float>(kOpenTop + kOpenHeight - 30));
  g.fontSet->useDefault();
  m.setColor(255, 255, 255);
  d.cancelButton->draw();
  if (chosen) {
    // The path is copied before closeDialog, which destroys the entries that chosen points into.
    const std::string path = chosen->path;
    closeDialog(g);
    openLevelFile(g, path);
    return;
  }
  if (d.cancelButton->clicked) closeDialog(g);
}

// triedText records what was typed, so the message set here stays up until the name is edited.
// Exists asks the yes/no question and keeps the dialog open. Refused and Failed only leave their
// message in the panel.
void trySave(Game& g, TLevelFileDialog& d, bool replace) {
  std::string message;
  d.triedText = d.nameField->text;
  switch (saveLevelAs(g, d.nameField->text, replace, message)) {
    case SaveAsResult::Saved: closeDialog(g); return;
    case SaveAsResult::Exists:
      d.problem = message;
      // Below the panel, whose message names the file asked about.
      TYesNoDialog::show(g, 400, 412, "Replace the old file?", 200, 80);
      g.yesNoDialog->showing = 1;
      d.askingReplace = 1;
      return;
    case SaveAsResult::Refused:
    case SaveAsResult::Failed: d.problem = message; return;
  }
}

void saveAsStep(Game& g, TLevelFileDialog& d) {
  Media& m = g.media;
  const bool enter = m.keyHit(media::KEY_RETURN) != 0;
  drawPanel(g, kSaveLeft, kSaveTop, kSaveWidth, kSaveHeight, "Save level as");
  g.fontSet->setSize(11);
  m.setColor(0, 0, 0);
  drawCenteredText(g, "Type set/name (a name alone goes into the set shown)", kSaveTop + 30, kSaveLeft,
                   kSaveLeft + kSaveWidth);
  m.setColor(255, 255, 255);
  // The field keeps the keys while the question is asked, but types nothing.
  if (d.askingReplace) d.nameField->focused = 0;
  d.nameField->draw();
  d.nameField->focused = 1;
  // A refusal is about what was typed then: typing on clears it.
  if (d.nameField->text != d.triedText) d.problem.clear();
  LevelName name;
  // The name is parsed every frame so the panel can preview the target path. An invalid name with
  // no stored problem shows no line at all.
  const std::string problem = parseLevelName(d.nameField->text, currentLevelSet(g), name);
  g.fontSet->setSize(12);
  const int textTop = static_cast<int>(d.nameField->y) + 32;
  // The message of the last attempt wins over the preview until the name changes.
  if (!d.problem.empty()) {
    m.setColor(170, 0, 0);
    drawCenteredText(g, fitText(g, d.problem, kSaveWidth - 20), textTop, kSaveLeft, kSaveLeft + kSaveWidth);
  } else if (problem.empty()) {
    m.setColor(0, 0, 0);
    drawCenteredText(g, fitText(g, "Saves to " + name.path(), kSaveWidth - 20), textTop, kSaveLeft,
                     kSaveLeft + kSaveWidth);
  }
  g.fontSet->useDefault();
  m.setColor(255, 255, 255);

  if (d.askingReplace) {
    // The question is modal: the panel's buttons wait for its answer.
    std::shared_ptr<TYesNoDialog> question = g.yesNoDialog;   // held: a show() replaces it
    // While the question is open, Enter goes to it. The panel's own Save and Cancel are not drawn,
    // so they cannot be clicked.
    question->draw(enter);
    if (question->yes || question->no) {
      question->showing = 0;
      d.askingReplace = 0;
      // Yes retries with replace set. No clears the exists message and leaves the name for
      // editing.
      if (question->yes) trySave(g, d, true);
      else d.problem.clear();
    }
    return;
  }
  d.okButton->draw();
  d.cancelButton->draw();
  if (d.cancelButton->clicked) {
    closeDialog(g);
    return;
  }
  // A first attempt never replaces a file, so an existing one always brings up the question.
  if (d.okButton->clicked || enter) trySave(g, d, false);
}

// Publish: a title for the level, then the server's answer in the panel.
void publishStep(Game& g, TLevelFileDialog& d) {
  Media& m = g.media;
  const bool enter = m.keyHit(media::KEY_RETURN) != 0;
  drawPanel(g, kSaveLeft, kSaveTop, kSaveWidth, kSaveHeight, "Publish level");
  const int textTop = kSaveTop + 92;
  auto line = [&](const std::string& text, int y, int r, int gr, int b) {
    g.fontSet->setSize(12);
    m.setColor(r, gr, b);
    drawCenteredText(g, fitText(g, text, kSaveWidth - 20), y, kSaveLeft, kSaveLeft + kSaveWidth);
    g.fontSet->useDefault();
    m.setColor(255, 255, 255);
  };
  // Without a login the panel offers only its Close button, and Enter also closes it.
  if (!g.session->loggedIn()) {
    line("You are not logged in.", kSaveTop + 50, 170, 0, 0);
    line("Log in from the main menu's profile box to publish levels.", kSaveTop + 72, 0, 0, 0);
    d.cancelButton->draw();
    if (d.cancelButton->clicked || enter) closeDialog(g);
    return;
  }
  line("A title for the level (up to " + std::to_string(protocol::maxTitleLength) + " characters):", kSaveTop + 30,
       0, 0, 0);
  // The answer is checked before drawing. Once the request is no longer waiting, its outcome is
  // read once and the handle dropped, so it is never reported twice.
  const bool waiting = d.publishing && d.publishing->waiting();
  if (d.publishing && !waiting) {
    const SharedLevelOutcome o = publishOutcome(*d.publishing);
    g.logLine("publish: " + o.message);
    if (o.loginExpired) sessionExpired(g);
    if (o.ok) d.published = o.level;
    else d.problem = o.message;
    // As in Save as, the outcome stays shown until the title is edited.
    d.triedText = d.nameField->text;
    d.publishing = nullptr;
  }
  // No typing while the server is awaited or after a success; focus is set back after drawing.
  d.nameField->focused = waiting || !d.published.empty() ? 0 : 1;
  d.nameField->draw();
  d.nameField->focused = 1;
  // Editing the title clears the last outcome, which also brings the Publish button back.
  if (d.nameField->text != d.triedText) {
    d.problem.clear();
    d.published.clear();
  }
  // The bytes are formatted every frame, so the size line and the pre-check follow each edit.
  const std::string bytes = levelBytesForPublishing(g);
  const std::string before = publishPreCheck(bytes);
  if (waiting) line("Publishing, waiting for the server (Escape gives up)", textTop, 0, 0, 0);
  else if (!d.published.empty()) line("Published as level " + d.published + ".", textTop, 0, 110, 0);
  else if (!d.problem.empty()) line(d.problem, textTop, 170, 0, 0);
  else if (!before.empty()) line("Cannot be published: " + before, textTop, 170, 0, 0);
  else line("Shared as " + g.session->account + "; its id will be the hash of its " + std::to_string(bytes.size()) +
                " bytes",
            textTop, 0, 0, 0);
  if (waiting) return;
  // Published: the same bytes again would be the same level.
  if (d.published.empty()) d.okButton->draw();
  d.cancelButton->draw();
  if (d.cancelButton->clicked) {
    closeDialog(g);
    return;
  }
  if ((d.okButton->clicked || enter) && d.published.empty()) {
    d.triedText = d.nameField->text;
    // Blanks around the title are a typing accident, not part of the name.
    const std::string& typed = d.nameField->text;
    // For example, "  My level " trims to "My level". A title of blanks only becomes empty, and
    // isValidTitle then judges it.
    const size_t first = typed.find_first_not_of(' '), last = typed.find_last_not_of(' ');
    const std::string title = first == std::string::npos ? std::string() : typed.substr(first, last - first + 1);
    if (!protocol::isValidTitle(title)) d.problem = "A title of 1 to 40 characters, without , ! & @.";
    else if (!before.empty()) d.problem = "Cannot be published: " + before;
    else publishEditedLevel(g, title);
  }
}

}  // namespace

// Publishing formats the level that levelForSaving builds.
std::string levelBytesForPublishing(Game& g) { return formatLevel(levelForSaving(g)); }

// A non-empty problem gets a full stop so it reads as a sentence after "Cannot be published: ". An
// empty result means no problem.
std::string publishPreCheck(std::string_view bytes) {
  std::string problem = publishProblem(bytes);
  if (!problem.empty() && problem.back() != '.') problem += ".";
  return problem;
}

// Clears the last outcome. The request handle kept in the dialog is what publishStep polls and
// cancelPublishing drops.
void publishEditedLevel(Game& g, const std::string& title) {
  TLevelFileDialog& d = dialog(g);
  d.problem.clear();
  d.published.clear();
  const std::string bytes = levelBytesForPublishing(g);
  g.logLine("publishing the level as \"" + title + "\": " + std::to_string(bytes.size()) + " bytes");
  d.publishing = g.serverClient->request(protocol::publishCommand(g.session->token, title, bytes));
}

// True only in a Publish dialog whose request is still pending.
bool publishWaiting(Game& g) {
  const TLevelFileDialog& d = dialog(g);
  return d.kind == TLevelFileDialog::Kind::Publish && d.publishing && d.publishing->waiting();
}

// Does nothing without a request. Otherwise the problem set here is what publishStep shows next,
// since the handle is gone.
void cancelPublishing(Game& g) {
  TLevelFileDialog& d = dialog(g);
  if (!d.publishing) return;
  g.serverClient->cancel(d.publishing);
  d.publishing = nullptr;
  d.problem = "Not published: you stopped waiting for the server.";
  g.logLine("publish given up");
}

// The braces keep the LevelChange around both the empty level and the cleared file name. A cleared
// name makes the level new, not saved yet.
void newLevel(Game& g) {
  EditorState& e = *g.editor;
  {
    LevelChange change(g);
    replaceLevel(g, {});
    e.file.clear();
  }
  g.logLine("new level");
}

bool openLevelFile(Game& g, const std::string& path) {
  std::vector<LevelRecord> records;
  // Read first: a file that cannot be loaded leaves the level, its file and
  // the history as they were.
  if (!readLevelForGame(g, path, records)) return false;
  {
    LevelChange change(g);
    replaceLevel(g, records);
    g.editor->file = path;
  }
  g.logLine("opened level " + path + ": " + std::to_string(records.size()) + " bricks");
  return true;
}

// Checks run in order: the parsed name, then the path's type, where 2 (a folder) is refused and 1
// (a file) is Exists unless replace is set. Then come the folders and the write. The edited file
// changes only after a write that succeeded.
SaveAsResult saveLevelAs(Game& g, const std::string& typed, bool replace, std::string& message) {
  Media& m = g.media;
  LevelName name;
  if (std::string problem = parseLevelName(typed, currentLevelSet(g), name); !problem.empty()) {
    message = "Not saved: " + problem + ".";
    g.logLine("level name refused: " + problem);
    return SaveAsResult::Refused;
  }
  const std::string path = name.path();
  const int type = m.fileType(path);
  if (type == 2) {
    message = "Not saved: " + path + " is a folder.";
    g.logLine("level name refused: " + path + " is a folder");
    return SaveAsResult::Refused;
  }
  if (type == 1 && !replace) {
    message = path + " exists already.";
    return SaveAsResult::Exists;
  }
  const std::string folder = std::string(kLevelsFolder) + "/" + name.set;
  // Short-circuited: after the first step that fails, the rest are skipped and the same Failed
  // message is given.
  if (!m.createDir(kLevelsFolder) || !m.createDir(folder) || !saveLevel(g, path)) {
    g.logLine("could not save level to " + path);
    message = "Not saved: could not write " + path + ". The level stays here.";
    return SaveAsResult::Failed;
  }
  g.editor->file = path;
  return SaveAsResult::Saved;
}

// Empty for a new level or for a path that levelNameOfPath does not take as a set's level. Save as
// then offers kDefaultSet.
std::string currentLevelSet(Game& g) {
  LevelName name;
  return levelNameOfPath(g.editor->file, name) ? name.set : std::string();
}

std::string editedFileLabel(Game& g) {
  const std::string& file = g.editor->file;
  return file.empty() ? "New level, not saved yet" : "File: " + file;
}

void openFileDialog(Game& g, TLevelFileDialog::Kind kind) {
  // Closing first means nothing from an earlier dialog, such as a stale problem or request,
  // carries over.
  closeDialog(g);
  // The key that opened it (S) is no letter of the name.
  g.lastCharCode = "0";
  TLevelFileDialog& d = dialog(g);
  d.kind = kind;
  if (kind == TLevelFileDialog::Kind::Open) {
    // The files are listed once, when the chooser opens, not refreshed while it shows.
    d.entries = listLevelFiles(g.media);
    d.cancelButton = panelButton(g, kOpenLeft + kOpenWidth - 45, kOpenTop + kOpenHeight - 20, "Cancel");
    return;
  }
  if (kind == TLevelFileDialog::Kind::Publish) {
    // The title field starts empty, and Publish stays disabled by isValidTitle until something
    // valid is typed.
    d.nameField = newTextField(g, {.x = kSaveLeft + 20, .y = kSaveTop + 55, .width = kSaveWidth - 40, .height = 25,
                                   .focusable = 0, .background = "255", .fontSize = 14, .textGrey = 0});
    d.nameField->focused = 1;
    // Only what the server takes can be typed; the field may be empty meanwhile.
    d.nameField->accepts = [](const std::string& t) { return t.empty() || protocol::isValidTitle(t); };
    d.okButton = panelButton(g, kSaveLeft + kSaveWidth - 115, kSaveTop + kSaveHeight - 22, "Publish");
    d.cancelButton = panelButton(g, kSaveLeft + kSaveWidth - 45, kSaveTop + kSaveHeight - 22,
                                 "Close");
    return;
  }
  const std::string set = currentLevelSet(g);
  // Prefilled with "set/", so a name typed after it lands in the set of the edited file.
  d.nameField = newTextField(g, {.x = kSaveLeft + 20, .y = kSaveTop + 55, .width = kSaveWidth - 40, .height = 25,
                                 .text = (set.empty() ? std::string(kDefaultSet) : set) + "/", .focusable = 0,
                                 .background = "255", .fontSize = 14, .textGrey = 0});
  d.nameField->focused = 1;
  // Only the length is limited while typing; whether the name is valid is judged by parseLevelName
  // on each frame and on save.
  d.nameField->accepts = [](const std::string& t) { return t.size() <= kMaxTyped; };
  d.okButton = panelButton(g, kSaveLeft + kSaveWidth - 115, kSaveTop + kSaveHeight - 22, "Save");
  d.cancelButton = panelButton(g, kSaveLeft + kSaveWidth - 45, kSaveTop + kSaveHeight - 22, "Cancel");
}

bool fileDialogOpen(Game& g) { return dialog(g).kind != TLevelFileDialog::Kind::None; }

// A dialog of kind None draws and does nothing.
void fileDialogStep(Game& g) {
  TLevelFileDialog& d = dialog(g);
  if (d.kind == TLevelFileDialog::Kind::Open) openStep(g, d);
  else if (d.kind == TLevelFileDialog::Kind::SaveAs) saveAsStep(g, d);
  else if (d.kind == TLevelFileDialog::Kind::Publish) publishStep(g, d);
}
