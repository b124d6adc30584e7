// Profile files and the profile-selection screen.
#include "harness.h"
#include "menu/profiles.h"
#include "ui/widgets.h"

using harness::Harness;
using namespace media;

namespace {
// Profile box geometry (x 266, y 176).
constexpr float kRowX = 266 + 60;
float rowY(int i) { return 176 + 42 + 15 * i; }
constexpr float kFieldX = 266 + 100, kFieldY = 176 + 220;
constexpr float kDeleteX = 266 + 26, kCreateX = 266 + 172, kOkX = 266 + 242, kButtonY = 176 + 260;

// One profile "Al" on disk, the game started and its profile screen shown.
void startWithAl(Harness& h) {
  h.writeFile("profiles/al.pro", "Name:Al,\r\n");
  ASSERT_TRUE(h.g().startUp());
  h.step(2);
}

std::vector<std::string> names(Game& g) {
  std::vector<std::string> out;
  for (const auto& p : g.profileBox->profiles) out.push_back(p->name);
  return out;
}
}  // namespace

TEST(Profiles, WithoutAFolderTheScreenCreatesItAndListsNothing) {
  Harness h;
  ASSERT_FALSE(h.exists("profiles"));
  h.step(3);
  EXPECT_TRUE(h.exists("profiles"));
  EXPECT_EQ(h.countLog("No profiles found in profiles dir."), 1);
  EXPECT_TRUE(h.g().profileBox->profiles.isEmpty());
  EXPECT_EQ(h.g().profileBox->deleteButton->active, 0);
  EXPECT_EQ(h.g().profileBox->okButton->active, 0);
  EXPECT_EQ(h.m().currentDir(), h.dir().string());  // back where it was
  EXPECT_TRUE(h.hasText("Select or create profile"));
}

TEST(Profiles, CreatingWritesTheFileAndASecondOneGetsAnUnderscore) {
  Harness h;
  h.step();
  Game& g = h.g();
  auto p = TProfile::createProfile(g, "Anna Lee");
  EXPECT_EQ(h.readFile("profiles/anna_lee.pro"), "Name:Anna Lee,\r\n");
  EXPECT_EQ(g.currentProfile, p);
  EXPECT_TRUE(h.hasLog("Creating profile Anna Lee"));
  TProfile::createProfile(g, "Anna Lee");
  EXPECT_EQ(h.readFile("profiles/anna_lee_.pro"), "Name:Anna Lee,\r\n");
  EXPECT_EQ(h.readFile("profiles/anna_lee.pro"), "Name:Anna Lee,\r\n");
}

TEST(Profiles, NamesAndFileNamesAreCleaned) {
  Harness h;
  h.step();
  Game& g = h.g();
  struct Case { const char* typed; const char* stored; const char* file; } cases[] = {
      {"a,b:c", "abc", "profiles/abc.pro"},
      {"Dr. J/K\\L", "Dr. J/K\\L", "profiles/dr_jkl.pro"},
      {",:", "", "profiles/_.pro"},
  };
  for (const auto& c : cases) {
    auto p = TProfile::createProfile(g, c.typed);
    EXPECT_EQ(p->name, c.stored);
    EXPECT_EQ(h.readFile(c.file), std::string("Name:") + c.stored + ",\r\n") << c.typed;
  }
}

TEST(Profiles, LoadingReadsOnlyProFilesWithAName) {
  Harness h(harness::Options{false, true, false});
  h.writeFile("profiles/al.pro", "Name:Al,\r\n");
  h.writeFile("profiles/notes.txt", "Name:Nobody,\r\n");
  h.writeFile("profiles/junk.pro", "nothing here\r\n");
  h.writeFile("profiles/cy.pro", "first line\r\nName:Cy Young\r\nName:Other,\r\n");
  ASSERT_TRUE(h.g().startUp());
  h.step();
  auto n = names(h.g());
  std::sort(n.begin(), n.end());
  EXPECT_EQ(n, (std::vector<std::string>{"Al", "Cy Young"}));
  std::vector<int> ids;
  for (const auto& p : h.g().profileBox->profiles) ids.push_back(p->id);
  EXPECT_EQ(ids, (std::vector<int>{1, 2}));  // junk.pro used no number
  EXPECT_TRUE(h.hasLog("Checking file junk.pro for profiles."));
  EXPECT_FALSE(h.hasLog("Checking file notes.txt for profiles."));
  EXPECT_FALSE(h.hasLog("No profiles found in profiles dir."));
  EXPECT_TRUE(h.hasLog("loaded profileid 1 with name " + std::string(h.g().profileBox->profiles.first()->fileName)));
  EXPECT_TRUE(h.hasText("Al"));
  EXPECT_EQ(h.m().currentDir(), h.dir().string());  // back where it was
}

// The file's text alone, as the fuzzers see it.
TEST(ProfileFile, NameIsReadFromTheBytesAlone) {
  struct Case { std::string bytes; bool found; const char* name; } cases[] = {
      {"Name:Anna Lee,\r\n", true, "Anna Lee"},
      {"first line\r\nName:Cy Young\r\nName:Other,\r\n", true, "Cy Young"},   // no comma: the rest
      {"xxName:Bo,extra", true, "Bo"},                                          // anywhere in the line
      {"Name:A\rB,\r\n", true, "AB"},                                          // CR dropped
      {std::string("Na\0me:Zed,\r\nName:Ed,", 21), true, "Ed"},               // NUL ends a line
      {"Name:", true, ""},
      {"", false, ""},
      {"name:lower,\r\n", false, ""},
  };
  for (const auto& c : cases) {
    std::string name = "unchanged";
    EXPECT_EQ(parseProfileName(c.bytes, name), c.found) << c.bytes;
    if (c.found) {
      EXPECT_EQ(name, c.name) << c.bytes;
    }
  }
  std::string back;
  ASSERT_TRUE(parseProfileName(formatProfileFile("Anna Lee"), back));
  EXPECT_EQ(back, "Anna Lee");
}

TEST(Profiles, AnEntryWithABackslashIsNotReadFromElsewhere) {
  Harness h(harness::Options{false, true, false});
  // Game paths turn a backslash into a separator: this entry would name
  // victim.pro one level up, which must be neither read nor deleted.
  h.writeFile("victim.pro", "Name:Victim,\r\n");
  h.writeFile("profiles/..\\victim.pro", "Name:Odd,\r\n");
  ASSERT_TRUE(h.g().startUp());
  h.step();
  EXPECT_TRUE(h.g().profileBox->profiles.isEmpty());
  EXPECT_TRUE(h.hasLog("Could not read file: ..\\victim.pro"));
  EXPECT_TRUE(h.exists("victim.pro"));
}

TEST(Profiles, UnlistableProfileFolderIsFatal) {
  Harness h(harness::Options{false, true, false});
  h.writeFile("profiles", "a file where the folder should be");
  ASSERT_TRUE(h.g().startUp());
  auto fatal = h.stepCatchingFatal();
  ASSERT_TRUE(fatal);
  EXPECT_EQ(fatal->message, "failed to read current directory");
  EXPECT_EQ(fatal->status, 255);
}

TEST(Profiles, CreateThroughTheScreenLeadsToTheMenu) {
  Harness h;
  h.step(2);
  h.clickAt(kFieldX, kFieldY);
  h.step();
  ASSERT_EQ(h.g().profileBox->nameField->focused, 1);
  h.typeText("Anna Lee");
  EXPECT_EQ(h.g().profileBox->nameField->text, "Anna Lee");
  EXPECT_TRUE(h.hasText("Anna Lee_"));
  h.clickAt(kCreateX, kButtonY);  // a single click is enough
  h.step(2);
  EXPECT_EQ(h.state(), "menu");
  EXPECT_EQ(h.readFile("profiles/anna_lee.pro"), "Name:Anna Lee,\r\n");
  EXPECT_EQ(h.g().currentProfile->name, "Anna Lee");
  h.step(2);
  EXPECT_TRUE(h.hasText("Anna Lee"));  // in the small profile box
  EXPECT_TRUE(h.hasText("Status: Offline"));
}

TEST(Profiles, SelectingARowEnablesDeleteAndOkAndTypingDisablesThem) {
  Harness h(harness::Options{false, true, false});
  ASSERT_NO_FATAL_FAILURE(startWithAl(h));
  Game& g = h.g();
  h.clickAt(kRowX, rowY(0));
  h.step(2);
  EXPECT_EQ(g.profileBox->profiles.first()->selected, 1);
  EXPECT_EQ(g.profileBox->deleteButton->active, 1);
  EXPECT_EQ(g.profileBox->okButton->active, 1);

  h.clickAt(kFieldX, kFieldY);
  h.step();
  h.typeText("B");
  h.step();
  EXPECT_EQ(g.profileBox->profiles.first()->selected, 0);
  EXPECT_EQ(g.profileBox->deleteButton->active, 0);
  EXPECT_EQ(g.profileBox->okButton->active, 0);
}

TEST(Profiles, OkChoosesTheSelectedProfile) {
  Harness h(harness::Options{false, true, false});
  ASSERT_NO_FATAL_FAILURE(startWithAl(h));
  h.clickAt(kRowX, rowY(0));
  h.step(2);
  h.clickAt(kOkX, kButtonY);
  h.step(2);
  EXPECT_EQ(h.state(), "menu");
  EXPECT_EQ(h.g().currentProfile->name, "Al");
  EXPECT_EQ(h.g().profileBox->loaded, 0);
  EXPECT_TRUE(h.hasLog("selected profile found.."));
}

TEST(Profiles, DeleteAsksFirstAndRemovesTheFileOnYes) {
  Harness h(harness::Options{false, true, false});
  ASSERT_NO_FATAL_FAILURE(startWithAl(h));
  Game& g = h.g();
  h.clickAt(kRowX, rowY(0));
  h.step(2);
  h.clickAt(kDeleteX, kButtonY);
  h.step(2);
  ASSERT_EQ(g.yesNoDialog->showing, 1);
  EXPECT_TRUE(h.exists("profiles/al.pro"));
  EXPECT_TRUE(h.hasText("Really delete?"));

  h.clickAt(340, 420);  // No
  h.step();
  EXPECT_EQ(g.yesNoDialog->showing, 0);
  EXPECT_TRUE(h.exists("profiles/al.pro"));

  // Its Story Mode progress, and a damaged one kept aside, go with it.
  h.writeFile("profiles/al.progress", "Shardfall progress 1\r\n");
  h.writeFile("profiles/al.progress.bad", "junk");
  h.writeFile("profiles/alma.progress", "Shardfall progress 1\r\n");
  // So do its best runs kept to race.
  h.writeFile("profiles/al.ghosts/0123456789ab.sfr", "run");
  h.writeFile("profiles/al.ghosts/0123456789ab.best", "12.5\n");
  h.writeFile("profiles/alma.ghosts/0123456789ab.sfr", "run");
  h.clickAt(kDeleteX, kButtonY);
  h.step(2);
  ASSERT_EQ(g.yesNoDialog->showing, 1);
  h.clickAt(255, 415);  // Yes
  h.step();
  EXPECT_EQ(g.yesNoDialog->showing, 0);
  EXPECT_FALSE(h.exists("profiles/al.pro"));
  EXPECT_FALSE(h.exists("profiles/al.progress"));
  EXPECT_FALSE(h.exists("profiles/al.progress.bad"));
  EXPECT_TRUE(h.exists("profiles/alma.progress"));
  EXPECT_FALSE(h.exists("profiles/al.ghosts/0123456789ab.sfr"));
  EXPECT_FALSE(h.exists("profiles/al.ghosts/0123456789ab.best"));
  EXPECT_TRUE(h.exists("profiles/alma.ghosts/0123456789ab.sfr"));
  EXPECT_TRUE(h.hasLog("Deleted profile file: profiles\\al.pro"));
  EXPECT_TRUE(g.profileBox->profiles.isEmpty());
  h.step();
  EXPECT_EQ(g.profileBox->deleteButton->active, 0);
}

// The question is modal: while "Really delete?" is asked, a click reaches
// only its Yes and No. The window covers the Delete button; a click on its
// lower part used to reach Delete beneath and delete at once.
TEST(Profiles, WhileAskingAClickReachesOnlyTheQuestion) {
  Harness h(harness::Options{false, true, false});
  h.writeFile("profiles/al.pro", "Name:Al,\r\n");
  h.writeFile("profiles/bo.pro", "Name:Bo,\r\n");
  ASSERT_TRUE(h.g().startUp());
  h.step(2);
  Game& g = h.g();
  auto al = g.profileBox->profiles.first();
  auto bo = g.profileBox->profiles.last();
  h.clickAt(kRowX, rowY(0));
  h.step(2);
  h.clickAt(kDeleteX, kButtonY);
  h.step(2);
  ASSERT_EQ(g.yesNoDialog->showing, 1);
  auto dialog = g.yesNoDialog;

  struct Click { const char* what; float x, y; } clicks[] = {
      {"Delete, under the window", kDeleteX, kButtonY},
      {"the other row", kRowX, rowY(1)},
      {"the name field", kFieldX, kFieldY},
      {"OK", kOkX, kButtonY},
  };
  for (const auto& c : clicks) {
    h.clickAt(c.x, c.y);
    h.step(2);
    EXPECT_EQ(g.profileBox->profiles.count(), 2u) << c.what;
    EXPECT_EQ(al->selected, 1) << c.what;
    EXPECT_EQ(bo->selected, 0) << c.what;
    EXPECT_EQ(g.profileBox->nameField->focused, 0) << c.what;
    EXPECT_EQ(h.state(), "profileselect") << c.what;
    EXPECT_EQ(g.yesNoDialog, dialog) << c.what;   // not asked again
    EXPECT_EQ(g.yesNoDialog->showing, 1) << c.what;
  }
  EXPECT_TRUE(h.exists("profiles/al.pro"));

  h.clickAt(255, 415);  // Yes
  h.step();
  EXPECT_EQ(g.yesNoDialog->showing, 0);
  EXPECT_FALSE(h.exists("profiles/al.pro"));
  EXPECT_TRUE(h.exists("profiles/bo.pro"));
  EXPECT_EQ(g.profileBox->profiles.count(), 1u);
  // Clicks reach the screen again.
  h.clickAt(kRowX, rowY(0));
  h.step(2);
  EXPECT_EQ(bo->selected, 1);
}

// Enter presses the button the player means: Create for a typed name, OK
// for a selected profile, nothing when there is neither.
TEST(Profiles, EnterCreatesTheTypedProfileOrTakesTheSelectedOne) {
  struct Case {
    const char* what;
    bool selectAl;
    const char* typed;
    const char* state;
    const char* current;     // the chosen profile, "" for none
  };
  const Case cases[] = {
      {"a typed name", false, "Cy", "menu", "Cy"},
      {"a selected profile", true, "", "menu", "Al"},
      // Typing after selecting: the typed name is meant (typing deselects).
      {"selected, then typed", true, "Cy", "menu", "Cy"},
      {"neither", false, "", "profileselect", ""},
      {"only blanks typed", false, "  ", "profileselect", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h(harness::Options{false, true, false});
    ASSERT_NO_FATAL_FAILURE(startWithAl(h));
    Game& g = h.g();
    if (c.selectAl) {
      h.clickAt(kRowX, rowY(0));
      h.step(2);
    }
    if (*c.typed) {
      h.clickAt(kFieldX, kFieldY);
      h.step();
      h.typeText(c.typed);
    }
    h.tap(KEY_RETURN);
    h.step(2);
    EXPECT_EQ(h.state(), c.state);
    EXPECT_EQ(g.currentProfile ? g.currentProfile->name : "", c.current);
    EXPECT_EQ(h.exists("profiles/cy.pro"), std::string(c.current) == "Cy");
  }
}

// The question's default is No: Enter in passing deletes nothing, and the
// box beneath does not take the key either.
TEST(Profiles, EnterAnswersTheQuestionWithItsFramedDefaultNo) {
  Harness h(harness::Options{false, true, false});
  ASSERT_NO_FATAL_FAILURE(startWithAl(h));
  Game& g = h.g();
  h.clickAt(kRowX, rowY(0));
  h.step(2);
  h.clickAt(kDeleteX, kButtonY);
  h.step(2);
  ASSERT_EQ(g.yesNoDialog->showing, 1);
  // A frame of one pixel two pixels outside No (60 x 20 at 340, 420).
  bool framed = false;
  for (const DrawCmd& c : h.lastFrame())
    framed |= c.op == DrawOp::Rect && c.x == 308 && c.y == 408 && c.w == 64 && c.h == 1;
  EXPECT_TRUE(framed);
  h.tap(KEY_RETURN);
  h.step(2);
  EXPECT_EQ(g.yesNoDialog->showing, 0);
  EXPECT_TRUE(h.exists("profiles/al.pro"));
  EXPECT_EQ(h.state(), "profileselect");  // not taken as OK for the selected profile
  EXPECT_EQ(g.profileBox->profiles.count(), 1u);
}

TEST(Profiles, YesWithNothingSelectedDoesNothing) {
  Harness h(harness::Options{false, true, false});
  ASSERT_NO_FATAL_FAILURE(startWithAl(h));
  Game& g = h.g();
  h.clickAt(kRowX, rowY(0));
  h.step(2);
  h.clickAt(kDeleteX, kButtonY);
  h.step(2);
  ASSERT_EQ(g.yesNoDialog->showing, 1);
  g.profileBox->select(0);
  h.clickAt(255, 415);
  h.step();
  EXPECT_EQ(g.yesNoDialog->showing, 0);
  EXPECT_TRUE(h.exists("profiles/al.pro"));
  EXPECT_EQ(g.profileBox->profiles.count(), 1u);
}

TEST(Profiles, ScreenComesUpFromBlack) {
  Harness h;
  h.step();
  bool veil = false;
  for (const auto& c : h.lastFrame()) veil |= (c.op == DrawOp::Rect && c.r == 0 && c.alpha > 0.9f);
  EXPECT_TRUE(veil);
  h.step(110);
  for (const auto& c : h.lastFrame()) EXPECT_FALSE(c.op == DrawOp::Rect && c.r == 0 && c.w == 800 && c.alpha > 0);
}

// Create with an empty or blank name does nothing: before, it wrote a
// nameless "_.pro" and went on to the menu.
TEST(Profiles, CreateWithAnEmptyOrBlankNameDoesNothing) {
  struct Case { const char* what; const char* typed; } cases[] = {
      {"typed and erased", "A\b"}, {"blanks", "   "}, {"only characters a name drops", ":"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h;
    Game& g = h.g();
    h.step(2);
    h.clickAt(kFieldX, kFieldY);
    h.step();
    h.typeText(c.typed);
    h.clickAt(kCreateX, kButtonY);
    h.step(3);
    EXPECT_EQ(h.state(), "profileselect");
    EXPECT_EQ(g.profileBox->createButton->active, 0);
    EXPECT_TRUE(g.profileBox->profiles.isEmpty());
    EXPECT_TRUE(std::filesystem::is_empty(h.dir() / "profiles"));
    for (const auto& line : h.log()) EXPECT_NE(line.rfind("Creating profile", 0), 0u) << line;
  }
}

// A profile whose file cannot be written is not made: the player stays on
// the profile screen and the notification window says so (before, the game
// went on to the menu and the profile was gone on the next visit).
TEST(Profiles, CreateThatCannotBeWrittenStaysAndSaysSo) {
  namespace fs = std::filesystem;
  struct Case {
    const char* what;
    void (*breakIt)(Harness&);
  } cases[] = {
      // Works for root too: the name leads into a folder that does not exist.
      {"the file system refuses the name",
       [](Harness& h) {
         fs::create_directories(h.dir() / "profiles");
         fs::create_symlink(h.dir() / "gone" / "anna_lee.pro", h.dir() / "profiles" / "anna_lee.pro");
       }},
      // A folder nobody may create files in, root included.
      {"a read-only folder",
       [](Harness& h) { fs::create_directory_symlink("/proc/self/fdinfo", h.dir() / "profiles"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h(harness::Options{false, true, false});
    Game& g = h.g();
    c.breakIt(h);
    ASSERT_TRUE(g.startUp());
    h.step(2);
    h.clickAt(kFieldX, kFieldY);
    h.step();
    h.typeText("Anna Lee");
    h.clickAt(kCreateX, kButtonY);
    h.step(2);
    EXPECT_EQ(h.state(), "profileselect");
    EXPECT_TRUE(h.hasLog("Could not write file: profiles\\anna_lee.pro"));
    EXPECT_EQ(g.notificationWindow->visible, 1);
    EXPECT_TRUE(h.hasText("Profile not saved:"));
    EXPECT_TRUE(h.hasText("Its file could not be written."));
    EXPECT_TRUE(g.profileBox->profiles.isEmpty());
    EXPECT_EQ(g.currentProfile->name, "");
    EXPECT_EQ(g.profileBox->nameField->text, "Anna Lee");   // kept, to try another name
    h.clickAt(400, 330);   // the window's OK
    h.step(2);
    EXPECT_EQ(g.notificationWindow->visible, 0);
    EXPECT_EQ(h.state(), "profileselect");
  }
}

// A typed name stops at what fits the name field and the menu's small
// profile box (at most 24 characters); a longer name in a file still loads
// whole and is shown cut short, inside the row and inside the small box.
TEST(Profiles, TypedNamesStopAtWhatFitsAndLongerNamesInFilesStillLoad) {
  Harness h(harness::Options{false, true, false});
  const std::string longName = "Bartholomew Fitzgerald-Worthington the Third";
  h.writeFile("profiles/long.pro", "Name:" + longName + ",\r\n");
  Game& g = h.g();
  ASSERT_TRUE(g.startUp());
  h.step(2);
  TProfileBox& box = *g.profileBox;
  ASSERT_EQ(box.profiles.count(), 1u);
  EXPECT_EQ(box.profiles.first()->name, longName);
  auto cutShort = [&](float left, float right) {
    for (const auto& c : h.lastFrame())
      if (c.op == DrawOp::Text && c.text.rfind("Bartholomew", 0) == 0) {
        EXPECT_GE(c.x, left);
        EXPECT_LE(c.x + c.w, right);
        return c.text.size() > 3 && c.text.compare(c.text.size() - 3, 3, "...") == 0;
      }
    return false;
  };
  EXPECT_TRUE(cutShort(266 + 15, 266 + 251));

  h.clickAt(kFieldX, kFieldY);
  h.step();
  struct Case { char letter; size_t atLeast; } cases[] = {{'a', 20}, {'W', 10}};
  for (const auto& c : cases) {
    h.typeText(std::string(40, c.letter));
    const std::string typed = box.nameField->text;
    EXPECT_GE(typed.size(), c.atLeast) << c.letter;
    EXPECT_LE(typed.size(), kMaxProfileNameLength) << c.letter;
    EXPECT_TRUE(profileNameFits(g, typed)) << c.letter;
    EXPECT_FALSE(profileNameFits(g, typed + c.letter)) << c.letter;
    h.typeText(std::string(typed.size(), '\b'));
    EXPECT_EQ(box.nameField->text, "");
  }

  h.clickAt(kRowX, rowY(0));
  h.step(2);
  h.clickAt(kOkX, kButtonY);
  h.step(3);
  ASSERT_EQ(h.state(), "menu");
  EXPECT_EQ(g.currentProfile->name, longName);
  EXPECT_TRUE(cutShort(315, 484));
}

// Thirty profiles: the list shows the ten rows that fit its box, in name
// order without regard to case, scrolls with the wheel and with Up and Down
// (not while a name is typed), shows where it is, and its rows no longer
// run over the name field and steal its clicks.
TEST(Profiles, ManyProfilesScrollInsideTheListBoxInNameOrder) {
  Harness h(harness::Options{false, true, false});
  std::vector<std::string> expected;
  for (int n = 1; n <= 30; ++n) {
    std::string number = (n < 10 ? "0" : "") + std::to_string(n);
    expected.push_back((n % 2 ? "Player " : "player ") + number);
  }
  for (int i = 0; i < 30; ++i) {
    const std::string& name = expected[(i * 7) % 30];
    h.writeFile("profiles/f" + std::to_string(i) + ".pro", "Name:" + name + ",\r\n");
  }
  Game& g = h.g();
  ASSERT_TRUE(g.startUp());
  h.step(2);
  TProfileBox& box = *g.profileBox;
  EXPECT_EQ(names(g), expected);

  auto rowsDrawn = [&] {
    std::vector<std::pair<std::string, float>> rows;
    for (const auto& c : h.lastFrame())
      if (c.op == DrawOp::Text && std::find(expected.begin(), expected.end(), c.text) != expected.end())
        rows.push_back({c.text, c.y});
    return rows;
  };
  auto rows = rowsDrawn();
  ASSERT_EQ(rows.size(), 10u);
  EXPECT_EQ(rows.front(), std::make_pair(expected[0], 176.0f + 35));
  for (const auto& r : rows) EXPECT_LE(r.second, 176 + 35 + 15 * 9) << r.first;
  // Where the list is: a thumb at the top of its track.
  auto thumb = [&]() -> const DrawCmd* {
    for (const auto& c : h.lastFrame())
      if (c.op == DrawOp::Rect && c.x == 266 + 251 && c.alpha == 1) return &c;
    return nullptr;
  };
  ASSERT_TRUE(thumb());
  EXPECT_FLOAT_EQ(thumb()->y, 176 + 38);

  // The name field takes its own click; no row lies under it.
  h.clickAt(kFieldX, kFieldY);
  h.step();
  EXPECT_EQ(box.nameField->focused, 1);
  EXPECT_FALSE(box.getSelected());
  h.tap(KEY_DOWN);   // typing: the keys do not scroll
  h.step();
  EXPECT_EQ(box.scrollTop, 0);
  h.clickAt(100, 100);   // away from the field
  h.step();
  h.tap(KEY_DOWN);
  h.step();
  h.tap(KEY_DOWN);
  h.step();
  h.tap(KEY_UP);
  h.step();
  EXPECT_EQ(box.scrollTop, 1);
  EXPECT_EQ(rowsDrawn().front().first, expected[1]);

  // The wheel toward the player scrolls down, at most to the last row.
  h.inject(InputEvent::Wheel, -10);
  h.step(2);
  EXPECT_EQ(box.scrollTop, 20);
  rows = rowsDrawn();
  ASSERT_EQ(rows.size(), 10u);
  EXPECT_EQ(rows.back(), std::make_pair(expected[29], 176.0f + 35 + 15 * 9));
  ASSERT_TRUE(thumb());
  EXPECT_FLOAT_EQ(thumb()->y + thumb()->h, 176 + 38 + 150);

  // The last one can be chosen.
  h.clickAt(kRowX, rowY(9));
  h.step(2);
  h.clickAt(kOkX, kButtonY);
  h.step(2);
  EXPECT_EQ(h.state(), "menu");
  EXPECT_EQ(g.currentProfile->name, expected[29]);
}
