// The editor's files: the names a designer may give a level, and New, Open
// and Save as in the tool bar with what S, L and the history do across them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "editor/controls.h"
#include "editor/level_files.h"
#include "editor_fixture.h"
#include "level/level_paths.h"
#include "ui/widgets.h"

using namespace media;

TEST(LevelNames, TypedNamesBecomePathsOrAreRefusedWithTheirReason) {
  struct Case {
    std::string typed, currentSet, path, problem;
  };
  const std::string longest(kMaxLevelNameLength, 'x');
  const Case cases[] = {
      {"easy/first", "", "levels/easy/first.lvl", ""},
      {"first", "", "levels/custom/first.lvl", ""},
      {"first", "hard", "levels/hard/first.lvl", ""},
      {"  My set/Level 2 (v3).lvl ", "", "levels/My set/Level 2 (v3).lvl", ""},
      {"easy/" + longest, "", "levels/easy/" + longest + ".lvl", ""},
      {"easy/com10", "", "levels/easy/com10.lvl", ""},
      {"", "", "", "the name is empty"},
      {"easy/", "", "", "the name is empty"},
      {"easy/.lvl", "", "", "the name is empty"},
      {"/first", "", "", "the set is empty"},
      {"a/b/c", "", "", "only one /"},
      {"../first", "", "", "the set begins with a dot"},
      {"easy/..", "", "", "the name begins with a dot"},
      {"easy/.hidden", "", "", "the name begins with a dot"},
      {"easy/name.", "", "", "the name ends with a dot"},
      {"easy/ name", "", "", "the name begins or ends with a space"},
      {"easy/" + longest + "x", "", "", "the name is longer than 40 characters"},
      {"easy/a\x01z", "", "", "the name holds a control character"},
      {"easy/a\tz", "", "", "the name holds a control character"},
      {"easy/a\\z", "", "", "the name holds the character '\\'"},
      {"easy/a:z", "", "", "the name holds the character ':'"},
      {"easy/a*?", "", "", "the name holds the character '*'"},
      {"easy/\xc3\x86gir", "", "", "outside plain letters"},
      {"easy/NUL", "", "", "the name is a name some systems keep for a device"},
      {"com1/x", "", "", "the set is a name some systems keep"},
      {"easy/lpt9.txt", "", "", "keep for a device"},
  };
  for (const Case& c : cases) {
    LevelName n;
    const std::string problem = parseLevelName(c.typed, c.currentSet, n);
    if (c.problem.empty()) {
      EXPECT_EQ(problem, "") << c.typed;
      EXPECT_EQ(n.path(), c.path) << c.typed;
    } else {
      EXPECT_NE(problem.find(c.problem), std::string::npos) << c.typed << ": " << problem;
    }
  }
  // A path Save as made is read back as its set and name; others are none.
  LevelName n;
  EXPECT_TRUE(levelNameOfPath("levels/easy/first.lvl", n));
  EXPECT_EQ(n.set + "|" + n.name, "easy|first");
  EXPECT_FALSE(levelNameOfPath("default.lvl", n));
  EXPECT_FALSE(levelNameOfPath("levels/a/b/c.lvl", n));
}

namespace harness {

class EditorFilesTest : public EditorTest {
 protected:
  TToolBar& bar() { return editorControls(g).toolBars.front(); }
  void click(const TButton& b) { clickAt(b.x, b.y); }
  TLevelFileDialog& dialog() { return editorControls(g).fileDialog; }
  // Save as, the typed name, Return: as the designer does it.
  void saveAs(const std::string& typed) {
    click(*bar().saveAsButton);
    ASSERT_EQ(dialog().kind, TLevelFileDialog::Kind::SaveAs);
    // The field starts with the set of the file being edited.
    const std::string start = dialog().nameField->text;
    for (size_t i = 0; i < start.size(); ++i) h.typeText("\b");
    h.typeText(typed);
    h.tap(KEY_RETURN);
    h.step();
    h.step();   // what the save did shows in the next frame
  }
  // Open, then a click on the chooser's row showing `row`.
  void openRow(const std::string& row) {
    click(*bar().openButton);
    ASSERT_EQ(dialog().kind, TLevelFileDialog::Kind::Open);
    const DrawCmd* text = h.findText(row);
    ASSERT_TRUE(text) << row;
    clickAt(text->x + 4, text->y + 6);
  }
  std::string toolBarLabel() {
    for (const std::string& t : h.texts())
      if (t.starts_with("File: ") || t.starts_with("New level")) return t;
    return "";
  }
};

TEST_F(EditorFilesTest, NewSaveAsAndOpenKeepManyLevelsAndSAndLFollowTheFile) {
  EXPECT_EQ(toolBarLabel(), "File: default.lvl");
  click(*bar().newButton);
  EXPECT_EQ(g.bricks.count(), 0u);
  EXPECT_EQ(toolBarLabel(), "New level, not saved yet");
  brick(2, 100, 100);
  brick(3, 300, 150);
  saveAs("easy/first");
  EXPECT_EQ(dialog().kind, TLevelFileDialog::Kind::None);
  const std::string first = h.readFile("levels/easy/first.lvl");
  EXPECT_EQ(first, formatLevel(levelForSaving(g)));
  EXPECT_EQ(toolBarLabel(), "File: levels/easy/first.lvl");

  // A second level: S on a new level asks for its name. A new level is of
  // no set, so the field starts with the default one.
  click(*bar().newButton);
  brick(4, 400, 200);
  // The S typed as a key and as a character, as a keyboard does.
  h.tap(KEY_S);
  h.type("s");
  h.step(2);
  ASSERT_EQ(dialog().kind, TLevelFileDialog::Kind::SaveAs);
  EXPECT_EQ(dialog().nameField->text, "custom/");
  h.typeText("second");
  h.tap(KEY_RETURN);
  h.step(2);
  EXPECT_EQ(h.readFile("levels/custom/second.lvl"), formatLevel(levelForSaving(g)));

  // The chooser lists default.lvl and each set's levels; a click opens one.
  click(*bar().openButton);
  for (const char* row : {"Open a level", "default.lvl", "Set: custom", "second", "Set: easy", "first"})
    EXPECT_TRUE(h.hasText(row)) << row;
  clickAt(h.findText("first")->x + 4, h.findText("first")->y + 6);
  EXPECT_EQ(dialog().kind, TLevelFileDialog::Kind::None);
  EXPECT_EQ(e.file, "levels/easy/first.lvl");
  EXPECT_EQ(lines(g.bricks).size(), 2u);
  EXPECT_TRUE(h.hasLog("opened level levels/easy/first.lvl: 2 bricks"));

  // S writes the opened file, L reads it back; default.lvl is untouched.
  brick(5, 500, 100);
  h.tap(KEY_S);
  h.step();
  EXPECT_EQ(parseLevel(h.readFile("levels/easy/first.lvl")).size(), 3u);
  brick(5, 600, 100);
  h.tap(KEY_L);
  h.step();
  EXPECT_EQ(g.bricks.count(), 3u);
  EXPECT_EQ(h.readFile("default.lvl"), kDefaultLevel);
  // Save as with a name alone keeps the set of the opened file.
  saveAs("third");
  EXPECT_TRUE(h.exists("levels/easy/third.lvl"));
  EXPECT_EQ(e.file, "levels/easy/third.lvl");
}

TEST_F(EditorFilesTest, BadNamesAndUnwritableFoldersAreRefusedAndTheLevelStays) {
  brick(2, 100, 100);
  saveAs("easy/../x");
  EXPECT_EQ(dialog().kind, TLevelFileDialog::Kind::SaveAs);
  EXPECT_TRUE(h.hasText("Not saved: only one / may part the set from the name."));
  EXPECT_TRUE(h.hasLog("level name refused: only one / may part the set from the name"));
  // Typing on clears the refusal.
  h.typeText("y");
  h.step();
  EXPECT_FALSE(h.hasText("Not saved: only one / may part the set from the name."));
  click(*dialog().cancelButton);
  EXPECT_EQ(dialog().kind, TLevelFileDialog::Kind::None);

  // A set that cannot be made (a file has its name) or a file that cannot
  // be written: a message, nothing written, the level and its file as they were.
  h.writeFile("levels/locked", "not a folder");
  std::filesystem::create_directories(h.dir() / "levels" / "easy" / "busy.lvl.tmp" / "x");
  for (const char* name : {"locked/x", "easy/busy"}) {
    saveAs(name);
    EXPECT_EQ(dialog().kind, TLevelFileDialog::Kind::SaveAs) << name;
    bool told = false;
    for (const std::string& t : h.texts()) told = told || t.starts_with("Not saved: could not write levels/");
    EXPECT_TRUE(told) << name;
    EXPECT_EQ(e.file, "default.lvl");
    EXPECT_EQ(g.bricks.count(), 1u);
    click(*dialog().cancelButton);
  }
  EXPECT_FALSE(h.exists("levels/easy/busy.lvl"));
  EXPECT_FALSE(h.exists("levels/locked/x.lvl"));
}

TEST_F(EditorFilesTest, AnExistingFileIsReplacedOnlyAfterYes) {
  brick(2, 100, 100);
  saveAs("easy/one");
  const std::string old = h.readFile("levels/easy/one.lvl");
  brick(3, 300, 100);
  saveAs("easy/one");
  ASSERT_TRUE(g.yesNoDialog->showing);
  EXPECT_TRUE(h.hasText("Replace the old file?"));
  EXPECT_TRUE(h.hasText("levels/easy/one.lvl exists already."));
  // No, and Return (whose default is No): the old file stays.
  click(*g.yesNoDialog->noButton);
  EXPECT_FALSE(g.yesNoDialog->showing);
  EXPECT_EQ(dialog().kind, TLevelFileDialog::Kind::SaveAs);
  h.tap(KEY_RETURN);
  h.step();
  ASSERT_TRUE(g.yesNoDialog->showing);
  h.tap(KEY_RETURN);
  h.step();
  EXPECT_FALSE(g.yesNoDialog->showing);
  EXPECT_EQ(h.readFile("levels/easy/one.lvl"), old);
  // While asked, a click on Save beneath does nothing; Yes replaces.
  h.tap(KEY_RETURN);
  h.step();
  click(*dialog().okButton);
  EXPECT_EQ(h.readFile("levels/easy/one.lvl"), old);
  click(*g.yesNoDialog->yesButton);
  EXPECT_EQ(dialog().kind, TLevelFileDialog::Kind::None);
  EXPECT_EQ(parseLevel(h.readFile("levels/easy/one.lvl")).size(), 2u);
}

TEST_F(EditorFilesTest, UndoAcrossOpenAndNewGivesBackTheLevelAndItsFile) {
  h.writeFile("levels/easy/a.lvl", "3,200.000000,200.000000,0,0,255,1.00000000,1,0,1,0\r\n");
  brick(2, 100, 100);
  const auto before = lines(g.bricks);
  openRow("a");
  ASSERT_EQ(e.file, "levels/easy/a.lvl");
  const auto opened = lines(g.bricks);
  ctrl(KEY_Z);
  EXPECT_EQ(lines(g.bricks), before);
  EXPECT_EQ(e.file, "default.lvl");
  ctrl(KEY_Y);
  EXPECT_EQ(lines(g.bricks), opened);
  EXPECT_EQ(e.file, "levels/easy/a.lvl");
  click(*bar().newButton);
  EXPECT_EQ(e.file, "");
  ctrl(KEY_Z);
  EXPECT_EQ(lines(g.bricks), opened);
  EXPECT_EQ(e.file, "levels/easy/a.lvl");

  // Save as is no step: undoing an edit made before it keeps the new name,
  // so S never writes into a file the designer has left.
  brick(4, 400, 100);
  saveAs("easy/b");
  ctrl(KEY_Z);
  EXPECT_EQ(lines(g.bricks), opened);
  EXPECT_EQ(e.file, "levels/easy/b.lvl");
  // An Open that fails changes nothing and is no step.
  h.writeFile("levels/easy/broken.lvl", "0,1,1\n");
  const size_t steps = e.history.undoSteps();
  openRow("broken");
  EXPECT_EQ(e.file, "levels/easy/b.lvl");
  EXPECT_EQ(e.history.undoSteps(), steps);
}

}  // namespace harness

namespace harness {

// The chooser lists only what Save as could have made, sets and levels in
// name order, and scrolls with the wheel once they do not fit.
TEST_F(EditorFilesTest, TheChooserListsTheSetsInOrderAndScrolls) {
  for (int i = 1; i <= 20; ++i) h.writeFile("levels/big/" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".lvl", "");
  h.writeFile("levels/a set/notes.txt", "");
  h.writeFile("levels/a set/.hidden.lvl", "");
  h.writeFile("levels/a set/z.lvl", "");
  h.writeFile("levels/.git/x.lvl", "");
  h.writeFile("levels/stray.lvl", "");
  std::vector<std::string> listed;
  for (const LevelFileEntry& f : listLevelFiles(g.media)) listed.push_back(f.path);
  ASSERT_EQ(listed.size(), 22u);
  EXPECT_EQ(listed[0], "default.lvl");
  EXPECT_EQ(listed[1], "levels/a set/z.lvl");
  EXPECT_EQ(listed[2], "levels/big/01.lvl");
  EXPECT_EQ(listed[21], "levels/big/20.lvl");

  // Rows: default.lvl, two set titles, 21 levels; 16 show at a time.
  click(*bar().openButton);
  EXPECT_TRUE(h.hasText("12"));
  EXPECT_FALSE(h.hasText("13"));
  // Towards the player: further down the list, and no further than its end.
  h.inject(media::InputEvent::Wheel, -30);
  h.step(2);
  EXPECT_TRUE(h.hasText("20"));
  EXPECT_FALSE(h.hasText("default.lvl"));
  clickAt(h.findText("20")->x + 4, h.findText("20")->y + 6);
  EXPECT_EQ(e.file, "levels/big/20.lvl");
}

}  // namespace harness
