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
      {std::string("Na\0me:Zed,\r\nName:Ed,", 22), true, "Ed"},               // NUL ends a line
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

  h.clickAt(kDeleteX, kButtonY);
  h.step(2);
  ASSERT_EQ(g.yesNoDialog->showing, 1);
  h.clickAt(255, 415);  // Yes
  h.step();
  EXPECT_EQ(g.yesNoDialog->showing, 0);
  EXPECT_FALSE(h.exists("profiles/al.pro"));
  EXPECT_TRUE(h.hasLog("Deleted profile file: profiles\\al.pro"));
  EXPECT_TRUE(g.profileBox->profiles.isEmpty());
  h.step();
  EXPECT_EQ(g.profileBox->deleteButton->active, 0);
}

TEST(Profiles, SecondDeleteWhileAskingDeletesAtOnceAndYesThenDoesNothing) {
  Harness h(harness::Options{false, true, false});
  h.writeFile("profiles/al.pro", "Name:Al,\r\n");
  h.writeFile("profiles/bo.pro", "Name:Bo,\r\n");
  ASSERT_TRUE(h.g().startUp());
  h.step(2);
  Game& g = h.g();
  auto first = g.profileBox->profiles.first();
  h.clickAt(kRowX, rowY(0));
  h.step(2);
  h.clickAt(kDeleteX, kButtonY);
  h.step(2);
  ASSERT_EQ(g.yesNoDialog->showing, 1);
  auto dialog = g.yesNoDialog;
  h.clickAt(kDeleteX, kButtonY);  // again, without answering
  h.step(2);
  EXPECT_FALSE(h.exists("profiles/" + first->fileName));
  EXPECT_EQ(g.profileBox->profiles.count(), 1u);
  EXPECT_EQ(g.yesNoDialog, dialog);  // not asked a second time
  EXPECT_EQ(g.yesNoDialog->showing, 1);
  EXPECT_EQ(g.profileBox->deleteButton->active, 0);

  h.clickAt(255, 415);  // Yes: nothing is selected any more
  h.step();
  EXPECT_EQ(g.yesNoDialog->showing, 0);
  EXPECT_EQ(g.profileBox->profiles.count(), 1u);
  EXPECT_EQ(h.countLog("Deleted profile file: profiles\\" + first->fileName), 1);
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
