// The login box over the main menu: opening it from "Log on", the menu
// behind it, the masked password, and Create against scripted servers.
#include "menu/main_menu.h"
#include "menu/profiles.h"
#include "online/login_box.h"
#include "online_fixture.h"
#include "ui/widgets.h"

using online_test::OnlineTest;
using namespace media;

namespace {

class LoginBoxTest : public OnlineTest {
 protected:
  // The menu for the profile "Ann", then "Log on".
  void openBox() {
    g().currentProfile->name = "Ann";
    enterMenu(g());
    h.step(2);
    h.clickAt(445, 183);  // Log on
    h.step(2);
  }
  TLoginBox& box() { return *g().loginBox; }
  void typePassword(const std::string& text) {
    h.clickAt(400, 330);  // into the password field
    h.step();
    h.typeText(text);
  }
  // Clicks a button of the box; its action runs in the frame after the click.
  void clickButton(float x) {
    h.clickAt(x, 385);
    h.step(2);
  }
  void clickCreate() { clickButton(400); }
  void closeNotification() {
    h.clickAt(400, 330);  // OK
    h.step(2);
    ASSERT_EQ(g().notificationWindow->visible, 0);
  }
  TNotificationWindow& note() { return *g().notificationWindow; }
};

}  // namespace

TEST_F(LoginBoxTest, LogOnOpensTheBoxOverAFaintMenuThatDoesNotReact) {
  openBox();
  ASSERT_TRUE(g().loginBox);
  EXPECT_EQ(box().visible, 1);
  EXPECT_EQ(box().userField->text, "Ann");
  EXPECT_EQ(box().passwordField->text, "");
  EXPECT_EQ(box().passwordField->masked, 1);
  EXPECT_EQ(note().visible, 0);

  // Behind the box the menu is drawn at alpha 0.2, the box at full strength.
  h.step();
  for (const DrawCmd& c : h.lastFrame()) {
    const std::string p = c.path();
    if (p.find("menu_top.png") != std::string::npos || p.find("profileboxsmall.png") != std::string::npos) {
      EXPECT_FLOAT_EQ(c.alpha, 0.2f) << p;
    }
    if (p.find("loginbox.png") != std::string::npos) {
      EXPECT_FLOAT_EQ(c.alpha, 1.0f);
    }
  }
  EXPECT_EQ(h.imagesDrawn("loginbox.png"), 1);
  for (const char* t : {"Login/create account", "Username:", "Password:", "Autologin", "Cancel", "Create", "Login", "Ann"})
    EXPECT_TRUE(h.hasText(t)) << t;
  EXPECT_TRUE(h.hasText("Story Mode"));
  EXPECT_FALSE(h.hasText("Time Attack"));  // only the first entry is drawn behind the box

  // Nothing of the menu reacts: its entries, the small profile box, Space.
  h.clickAt(400, 338);  // where Time Attack is
  h.step(3);
  h.clickAt(355, 183);  // Not you?
  h.step(3);
  h.clickAt(445, 183);  // Log on again
  h.step(3);
  h.tap(KEY_SPACE);
  h.step();
  EXPECT_EQ(h.state(), "menu");
  EXPECT_EQ(g().mainMenu->launch, 0);
  EXPECT_EQ(note().visible, 0);
  EXPECT_EQ(box().userField->text, "Ann");
}

TEST_F(LoginBoxTest, ThePasswordShowsAsStars) {
  openBox();
  typePassword("abcd");
  EXPECT_EQ(box().passwordField->text, "abcd");
  h.step();
  EXPECT_TRUE(h.hasText("****_"));  // one star a character, the cursor while focused
  EXPECT_FALSE(h.hasText("abcd"));
  // A blank typed into the user name is no Space for the menu behind.
  h.clickAt(400, 280);  // the user name field
  h.step();
  h.tap(KEY_SPACE);  // a blank is a Space key press and its character
  h.type(" ");
  h.step();
  h.typeText("B");
  EXPECT_EQ(box().userField->text, "Ann B");
  EXPECT_EQ(note().visible, 0);
  h.step();
  EXPECT_TRUE(h.hasText("****"));
}

TEST_F(LoginBoxTest, CreateSaysHowItWent) {
  // Three servers in turn: one that creates the account, one that refuses
  // it, then none at all.
  media::ScriptedPeer& creates = handshakingPeer().sendAfter(50, "@Success&");
  media::ScriptedPeer& refuses = handshakingPeer().sendAfter(50, "@Fail&");
  openBox();

  clickCreate();
  EXPECT_EQ(note().visible, 1);
  EXPECT_EQ(note().title, "Error!");
  EXPECT_EQ(note().text, "Password must not be empty.");
  EXPECT_TRUE(net->attempts().empty());  // no connection without a password
  closeNotification();

  typePassword("secret");
  struct Outcome {
    const char* title;
    const char* text;
  };
  for (const Outcome o : {Outcome{"Success!", "User Ann created!"}, Outcome{"Connect failed:", "Create user command failed."},
                          Outcome{"Error:", "Server is not responding."}}) {
    SCOPED_TRACE(o.title);
    clickCreate();
    ASSERT_EQ(note().visible, 1);
    EXPECT_EQ(note().title, o.title);
    EXPECT_EQ(note().text, o.text);
    EXPECT_FLOAT_EQ(note().x, 300);
    EXPECT_FLOAT_EQ(note().y, 250);
    h.step();
    EXPECT_TRUE(h.hasText(o.text));
    closeNotification();
  }
  EXPECT_EQ(creates.written(), handshakeBytes() + "!USRAnn,secret!&");
  EXPECT_EQ(refuses.written(), handshakeBytes() + "!USRAnn,secret!&");
  // Each Create has a connection of its own and closes it.
  EXPECT_TRUE(creates.closedByGame());
  EXPECT_TRUE(refuses.closedByGame());
  EXPECT_EQ(net->attempts().size(), 2u + 5u);
  EXPECT_EQ(h.countLog("connected.."), 2);
  EXPECT_EQ(h.countLog("Disconnected from server on purpose."), 3);
  EXPECT_EQ(client().connected, 0);
  // The box stays open with what was typed.
  ASSERT_TRUE(g().loginBox);
  EXPECT_EQ(box().passwordField->text, "secret");
}

TEST_F(LoginBoxTest, ThePasswordNeverReachesTheLogOrStandardOutput) {
  media::ScriptedPeer& server = handshakingPeer().sendAfter(50, "@Success&");
  h.m().setEcho(true);  // as the game runs: its log is copied to standard output
  openBox();
  typePassword("hunter2");
  ::testing::internal::CaptureStdout();
  clickCreate();
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(note().title, "Success!");
  EXPECT_EQ(server.written(), handshakeBytes() + "!USRAnn,hunter2!&");  // the server still gets it
  // The lines keep their shape with the password replaced.
  EXPECT_EQ(h.countLog("Sent '!USRAnn,********!&' command to server."), 1);
  EXPECT_EQ(h.countLog("sending this line: !USRAnn,********!&"), 1);
  for (const std::string& line : h.log()) EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
  EXPECT_NE(out.find("Sent '!USRAnn,********!&' command to server."), std::string::npos);
  EXPECT_EQ(out.find("hunter2"), std::string::npos);
}

TEST_F(LoginBoxTest, EnterPressesCreateButNotThroughTheDialog) {
  media::ScriptedPeer& server = handshakingPeer().sendAfter(50, "@Success&");
  openBox();
  typePassword("pw");
  h.tap(KEY_RETURN);
  h.step(2);
  ASSERT_EQ(note().visible, 1);
  EXPECT_EQ(note().title, "Success!");
  EXPECT_EQ(server.written(), handshakeBytes() + "!USRAnn,pw!&");
  // The dialog over the box is open: Enter does not create again.
  h.tap(KEY_RETURN);
  h.step(2);
  EXPECT_EQ(net->attempts().size(), 1u);
  EXPECT_EQ(note().visible, 1);
}

TEST_F(LoginBoxTest, LoginOnlyNotesThePressAndCancelCloses) {
  openBox();
  typePassword("pw");
  clickButton(454);  // Login
  EXPECT_TRUE(h.hasLog("login pressed"));
  EXPECT_TRUE(net->attempts().empty());
  EXPECT_EQ(note().visible, 0);
  ASSERT_TRUE(g().loginBox);

  clickButton(345);  // Cancel
  EXPECT_FALSE(g().loginBox);
  h.step();
  EXPECT_TRUE(h.hasText("Time Attack"));  // the menu is back in full
  EXPECT_EQ(h.imagesDrawn("loginbox.png"), 0);

  // Reopening makes a fresh box.
  g().currentProfile->name = "Bo";
  h.clickAt(445, 183);
  h.step(2);
  ASSERT_TRUE(g().loginBox);
  EXPECT_EQ(box().userField->text, "Bo");
  EXPECT_EQ(box().passwordField->text, "");
}
