// The main menu: elements, entries and what they launch, and the small
// profile box.
#include "harness.h"
#include "level/story.h"
#include "menu/main_menu.h"
#include "menu/profiles.h"
#include "ui/widgets.h"

using harness::Harness;
using namespace media;

namespace {
void toMenu(Harness& h) {
  // Two steps let the menu's elements move off their first-frame positions before a test clicks or
  // checks anything.
  enterMenu(h.g());
  h.step(2);
}
std::shared_ptr<TButton> entry(Game& g, const std::string& label) {
  // A linear search by label that returns nullptr when no entry carries it.
  for (const auto& b : g.mainMenu->buttons)
    if (b->label == label) return b;
  return nullptr;
}
}  // namespace

TEST(Menu, EntriesAreBuiltOnceInOrder) {
  Harness h;
  Game& g = h.g();
  enterMenu(g);
  EXPECT_EQ(h.state(), "menu");
  struct Want { const char* label; float y; int active; } wants[] = {
      {"Story Mode", 314, 1}, {"Time Attack", 338, 1}, {"Multiplayer", 362, 1},
      {"Highscores", 386, 1}, {"Options", 410, 1},     {"Exit Game", 468, 1}};
  auto buttons = g.mainMenu->buttons.toVector();
  ASSERT_EQ(buttons.size(), 6u);
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(buttons[i]->label, wants[i].label);
    EXPECT_FLOAT_EQ(buttons[i]->y, wants[i].y);
    EXPECT_FLOAT_EQ(buttons[i]->x, 400);
    EXPECT_EQ(buttons[i]->active, wants[i].active);
    EXPECT_EQ(buttons[i]->width, 146);
    EXPECT_EQ(buttons[i]->height, 14);
  }
  // Setting the state string by hand makes the second enterMenu run as if returning from the
  // profile screen. The count of 6 and the single log line show the entries are not built a second
  // time.
  g.stateManager->state = "profileselect";
  enterMenu(g);
  EXPECT_EQ(g.mainMenu->buttons.count(), 6u);
  EXPECT_EQ(h.countLog("creating menuelements :)"), 1);
}

TEST(Menu, ElementsSlideToRestAfterTheFirstFrame) {
  Harness h;
  enterMenu(h.g());
  h.step();
  EXPECT_TRUE(h.hasText("v0.66 alpha"));
  // On the first frame the version text sits at 940. One step later it has moved to 683.02, and
  // the intro stage reads 4.
  EXPECT_FLOAT_EQ(h.findText("v0.66 alpha")->x, 940);
  h.step();
  EXPECT_FLOAT_EQ(h.findText("v0.66 alpha")->x, 683.02417f);
  EXPECT_EQ(h.g().mainMenu->introStage, 4);
  EXPECT_FLOAT_EQ(h.g().mainMenu->top->y, 294.99918f);
  // Every entry works, so none is greyed.
  for (const char* label : {"Story Mode", "Time Attack", "Multiplayer", "Highscores", "Options", "Exit Game"}) {
    const DrawCmd* text = h.findText(label);
    ASSERT_TRUE(text) << label;
    // A red channel of 255 marks an entry that is drawn as active.
    EXPECT_EQ(text->r, 255) << label;
  }
  EXPECT_EQ(h.imagesDrawn("menu_top.png"), 1);
  EXPECT_EQ(h.imagesDrawn("logo_middle.png"), 1);
}

TEST(Menu, MultiplayerOpensTheRaceScreenAndItsBackLeadsToTheMenu) {
  Harness h;
  toMenu(h);
  auto b = entry(h.g(), "Multiplayer");
  // The click uses the entry's own y, so it follows any change to the layout.
  h.clickAt(400, b->y);
  h.step(2);
  EXPECT_EQ(h.state(), "multiplayer");
  EXPECT_TRUE(h.hasText("Race a ghost on"));
  EXPECT_TRUE(h.hasText("Recordings"));
  EXPECT_FALSE(h.hasLog("Unknown launch command."));
  h.tap(media::KEY_ESCAPE);
  h.step(2);
  EXPECT_EQ(h.state(), "menu");
}

TEST(Menu, HoveredEntryIsHighlighted) {
  Harness h;
  toMenu(h);
  h.g().pointer->x = 400;
  h.g().pointer->y = 338;
  h.step();
  bool lit = false;
  for (const auto& c : h.lastFrame())
    lit |= (c.op == DrawOp::Rect && c.x == 327 && c.y == 333 && c.w == 146 && c.h == 16 && c.b == 100);
  EXPECT_TRUE(lit);
}

// Story Mode opens its chooser in the menu's look: the campaign first, its
// first level reached; Back returns to the menu.
TEST(Menu, StoryModeOpensTheChooserAndBackReturns) {
  Harness h;
  toMenu(h);
  h.clickAt(400, 314);
  h.step(2);
  EXPECT_EQ(h.state(), "storyselect");
  EXPECT_TRUE(h.hasText("Story Mode"));
  const int levels = static_cast<int>(h.g().story->sets.at(0).levels.size());
  EXPECT_TRUE(h.hasText("Campaign  (1/" + std::to_string(levels) + ")"));
  EXPECT_TRUE(h.hasText("1. 01_first_strike"));
  EXPECT_FALSE(h.hasText("2. 02_two_rows"));
  EXPECT_EQ(h.imagesDrawn("logo_middle.png"), 1);
  // This is the position of the chooser's Back entry.
  h.clickAt(400, 565);
  h.step(2);
  EXPECT_EQ(h.state(), "menu");
}

TEST(Menu, TimeAttackStartsAGame) {
  Harness h;
  toMenu(h);
  h.clickAt(400, 338);
  h.step();
  EXPECT_EQ(h.state(), "countdown");
  EXPECT_EQ(h.g().playerRecord->lives, 10);
  EXPECT_EQ(h.g().bricks.count(), 3u);
  EXPECT_EQ(h.g().pointer->hidden, 1);
}

TEST(Menu, ExitGameEndsTheLoop) {
  Harness h;
  toMenu(h);
  h.clickAt(400, 468);
  // step returns false once Exit Game is chosen, and run then returns 0.
  EXPECT_FALSE(h.step());
  EXPECT_EQ(h.g().run(), 0);
}

TEST(Menu, NotYouReturnsToTheProfileScreenWhichReloads) {
  Harness h(harness::Options{false, true, false});
  h.writeFile("profiles/al.pro", "Name:Al,\r\n");
  ASSERT_TRUE(h.g().startUp());
  h.step(2);
  h.clickAt(326, 218);  // the row of Al
  h.step(2);
  h.clickAt(508, 436);  // OK
  h.step(3);
  ASSERT_EQ(h.state(), "menu");
  EXPECT_TRUE(h.hasText("Al"));
  // bo.pro is written only after the first listing. The count of 2 below therefore shows that the
  // profile screen reads the directory again when it is re-entered.
  h.writeFile("profiles/bo.pro", "Name:Bo,\r\n");
  h.clickAt(355, 183);  // Not you?
  h.step(2);
  EXPECT_EQ(h.state(), "profileselect");
  h.step();
  EXPECT_EQ(h.g().profileBox->profiles.count(), 2u);
}

TEST(Menu, SpaceSaysTheServerIsUnresponsive) {
  Harness h;
  toMenu(h);
  h.tap(KEY_SPACE);
  h.step();
  EXPECT_EQ(h.g().notificationWindow->visible, 1);
  EXPECT_EQ(h.g().notificationWindow->title, "Connect failed:");
  EXPECT_EQ(h.g().notificationWindow->text, "Server unresponsive.");
  EXPECT_FLOAT_EQ(h.g().notificationWindow->x, 300);
  EXPECT_FLOAT_EQ(h.g().notificationWindow->y, 250);
  // The click lands on the notification window placed at 300,250 and hides it, leaving the state
  // as menu.
  h.clickAt(400, 330);
  h.step(2);
  EXPECT_EQ(h.g().notificationWindow->visible, 0);
  EXPECT_EQ(h.state(), "menu");
}
