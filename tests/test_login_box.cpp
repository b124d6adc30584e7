// The login box over the main menu: opening it from "Log on", the menu
// behind it, the masked password, and Create against scripted servers,
// with the box going on (and taking typed text) while the server is asked.
#include <filesystem>

#include "core/game.h"
#include "app/state_manager.h"
#include "menu/main_menu.h"
#include "menu/profiles.h"
#include "online/login_box.h"
#include "online/session.h"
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
  // Create, and the frames until the server has answered or failed.
  void clickCreate() {
    clickButton(400);
    for (int i = 0; i < 3000 && box().waiting(); ++i) stepTimed();
    h.step();
  }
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
  for (const Outcome o : {Outcome{"Success!", "User Ann created!"},
                          Outcome{"Name taken:", "The name Ann is taken:\nplease choose another. (Or the\nserver is busy: try later.)"},
                          Outcome{"Error:", "The server is not responding."}}) {
    SCOPED_TRACE(o.title);
    clickCreate();
    ASSERT_EQ(note().visible, 1);
    EXPECT_EQ(note().title, o.title);
    EXPECT_EQ(note().text, o.text);
    EXPECT_FLOAT_EQ(note().x, 300);
    EXPECT_FLOAT_EQ(note().y, 250);
    h.step();
    EXPECT_TRUE(h.hasText(o.title));
    closeNotification();
  }
  EXPECT_EQ(creates.written(), handshakeBytes() + "!USRAnn,secret!&");
  EXPECT_EQ(refuses.written(), handshakeBytes() + "!USRAnn,secret!&");
  // Each Create has a connection of its own and closes it.
  EXPECT_TRUE(creates.closedByGame());
  EXPECT_TRUE(refuses.closedByGame());
  EXPECT_EQ(net->attempts().size(), 2u + 5u);
  EXPECT_EQ(h.countLog("Disconnected from server on purpose."), 2);
  EXPECT_EQ(client().connected, 0);
  EXPECT_LE(longestFrameMs, kFrameMs);
  // The box stays open with what was typed.
  ASSERT_TRUE(g().loginBox);
  EXPECT_EQ(box().passwordField->text, "secret");
}

// What the server would refuse anyway is said before anything is sent.
TEST_F(LoginBoxTest, ANameOrPasswordTheServerWouldRefuseIsNotSent) {
  openBox();
  box().userField->text = "Ann,x";  // a comma cannot be in a name
  typePassword("pw");
  clickCreate();
  ASSERT_EQ(note().visible, 1);
  EXPECT_EQ(note().title, "Error!");
  EXPECT_NE(note().text.find("A user name has 1 to 32"), std::string::npos);
  EXPECT_TRUE(net->attempts().empty());
}

// While the server is asked the box says so, the frames go on and typed
// text lands in the fields; Escape gives the wait up in its frame, without
// leaving the menu or the box.
TEST_F(LoginBoxTest, CreateWaitsWithoutHoldingTheFramesAndEscapeGivesUp) {
  media::ScriptedPeer& silent = handshakingPeer();  // takes the command, never answers
  openBox();
  typePassword("pw");
  clickButton(400);
  ASSERT_TRUE(box().waiting());
  h.step();
  EXPECT_TRUE(h.hasText("Creating the account... (Esc gives up)"));
  typePassword("xyz");  // into the field again, a frame per character
  EXPECT_EQ(box().passwordField->text, "pwxyz");
  EXPECT_TRUE(box().waiting());
  EXPECT_EQ(silent.written(), handshakeBytes() + "!USRAnn,pw!&");
  h.tap(KEY_RETURN);  // Enter while waiting does not ask again
  stepTimed(30);
  EXPECT_EQ(net->attempts().size(), 1u);
  EXPECT_LE(longestFrameMs, kFrameMs);

  h.tap(KEY_ESCAPE);
  h.step();
  EXPECT_FALSE(box().waiting());
  EXPECT_TRUE(silent.closedByGame());
  EXPECT_EQ(h.state(), "menu");
  EXPECT_EQ(g().stateManager->running, 1);
  ASSERT_TRUE(g().loginBox);
  EXPECT_EQ(note().visible, 0);  // the player gave up: nothing to report
  h.step();
  EXPECT_FALSE(h.hasText("Creating the account... (Esc gives up)"));

  // Not given up, a silent server fails the Create in its own time.
  handshakingPeer();
  clickCreate();
  ASSERT_EQ(note().visible, 1);
  EXPECT_EQ(note().title, "Error:");
  EXPECT_EQ(note().text, "The server did not answer in time.");
  // Escape with nothing to wait for is Escape as ever: the game quits.
  closeNotification();
  h.tap(KEY_ESCAPE);
  h.step(2);
  EXPECT_EQ(g().stateManager->running, 0);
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
  h.step(10);
  ASSERT_EQ(note().visible, 1);
  EXPECT_EQ(note().title, "Success!");
  EXPECT_EQ(server.written(), handshakeBytes() + "!USRAnn,pw!&");
  // The dialog over the box is open: Enter does not create again.
  h.tap(KEY_RETURN);
  h.step(2);
  EXPECT_EQ(net->attempts().size(), 1u);
  EXPECT_EQ(note().visible, 1);
}

TEST_F(LoginBoxTest, CancelCloses) {
  openBox();
  typePassword("pw");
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

namespace {

const std::string kToken(64, 'a');

class LoginTest : public LoginBoxTest {
 protected:
  // Login, and the frames until the server has answered or failed.
  void clickLogin() {
    clickButton(454);
    for (int i = 0; i < 3000 && g().loginBox && box().waiting(); ++i) stepTimed();
    h.step();
  }
  // The profile "Ann" chosen as the profile screen chooses it: with the
  // login kept for it, if any, checked with the server.
  void chooseAnn() {
    h.writeFile("profiles/ann.pro", "Name:Ann,\r\n");
    auto p = std::make_shared<TProfile>();
    p->name = "Ann";
    p->fileName = "ann.pro";
    chooseProfile(g(), p);
  }
  // The game starts again with the same data folder: nothing of the session
  // is left in memory, and the connection is new.
  void restartAndChooseAnn() {
    client().disconnect();
    g().session = std::make_unique<TSession>();
    chooseAnn();
    for (int i = 0; i < 3000 && g().session->checking && g().session->checking->waiting(); ++i) stepTimed();
    h.step();
  }
  std::string status() { return sessionStatus(g()); }
};

}  // namespace

TEST_F(LoginTest, LoginSaysWhetherItWorkedAndWhyNot) {
  struct Case {
    const char* reply;  // nullptr: no server at all
    const char* title;
    const char* text;
  };
  const Case cases[] = {
      {"@wrong-password&", "Login failed:", "Wrong password for Ann."},
      {"@unknown-name&", "Login failed:", "There is no account Ann.\nCreate it first."},
      {"@too-many-attempts&", "Login failed:", "Too many attempts: wait a few\nminutes and try again."},
      {"@busy&", "Login failed:", "The server is busy:\ntry again in a moment."},
      {"!notatoken!Ann!&@Success&", "Error:", "The server's answer held\nno session."},
      {nullptr, "Error:", "The server is not responding."},
  };
  openBox();
  typePassword("pw");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title + std::string(" ") + c.text);
    client().disconnect();
    media::ScriptedPeer* peer = c.reply ? &handshakingPeer().sendAfter(50, c.reply) : nullptr;
    clickLogin();
    ASSERT_EQ(note().visible, 1);
    EXPECT_EQ(note().title, c.title);
    EXPECT_EQ(note().text, c.text);
    if (peer) EXPECT_EQ(peer->written(), handshakeBytes() + "!LOGAnn,pw!&");
    EXPECT_EQ(status(), "Status: Offline");
    ASSERT_TRUE(g().loginBox);  // the box stays for another try
    closeNotification();
  }
  EXPECT_LE(longestFrameMs, kFrameMs);

  // Logged in: the box closes and the small profile box says who it is.
  client().disconnect();
  handshakingPeer().sendAfter(50, "!" + kToken + "!Ann!&@Success&");
  clickLogin();
  EXPECT_EQ(note().title, "Logged in!");
  EXPECT_FALSE(g().loginBox);
  EXPECT_EQ(g().session->token, kToken);
  closeNotification();
  h.step();
  EXPECT_TRUE(h.hasText("Logged in: Ann"));
  EXPECT_TRUE(h.hasText("Log out"));
  // Without Autologin nothing is kept on disk, and no log line holds the
  // token or the password.
  EXPECT_FALSE(h.exists("profiles/ann.session"));
  for (const std::string& line : h.log()) {
    EXPECT_EQ(line.find(kToken), std::string::npos) << line;
    EXPECT_EQ(line.find(",pw"), std::string::npos) << line;
  }
}

TEST_F(LoginTest, LoggingInWaitsAndEscapeGivesUp) {
  handshakingPeer();  // never answers
  openBox();
  typePassword("pw");
  clickButton(454);
  ASSERT_TRUE(box().waiting());
  h.step();
  EXPECT_TRUE(h.hasText("Logging in... (Esc gives up)"));
  h.tap(KEY_ESCAPE);
  h.step(2);
  EXPECT_FALSE(box().waiting());
  EXPECT_EQ(g().stateManager->running, 1);
  EXPECT_EQ(note().visible, 0);
  EXPECT_EQ(status(), "Status: Offline");
}

TEST_F(LoginTest, AutologinKeepsTheLoginForTheNextStartAndLogOutForgetsIt) {
  chooseAnn();  // no kept login yet: nothing is asked
  EXPECT_TRUE(net->attempts().empty());
  openBox();
  h.clickAt(364, 357);  // the Autologin check box
  h.step(2);
  EXPECT_TRUE(box().autologin);
  h.step();
  EXPECT_TRUE(h.hasText("X"));
  typePassword("pw");
  handshakingPeer().sendAfter(50, "!" + kToken + "!Ann!&@Success&");
  clickLogin();
  ASSERT_EQ(note().title, "Logged in!");
  closeNotification();
  // Kept beside the profile, readable by its user alone, written whole.
  EXPECT_EQ(h.readFile("profiles/ann.session"), formatSessionFile("Ann", kToken));
  namespace fs = std::filesystem;
  EXPECT_EQ(fs::status(h.dir() / "profiles/ann.session").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_FALSE(h.exists("profiles/ann.session.tmp"));

  // The next start checks the kept token and is logged in.
  media::ScriptedPeer& who = handshakingPeer().sendAfter(50, "!Ann!&@Success&");
  restartAndChooseAnn();
  EXPECT_EQ(who.written(), handshakeBytes() + "!WHO" + kToken + "!&");
  EXPECT_EQ(status(), "Logged in: Ann");
  h.step();
  EXPECT_TRUE(h.hasText("Logged in: Ann"));

  // Log out: the server revokes the token, the game forgets it and its file.
  h.clickAt(445, 183);
  h.step(5);
  EXPECT_EQ(status(), "Status: Offline");
  EXPECT_FALSE(h.exists("profiles/ann.session"));
  EXPECT_EQ(who.written(), handshakeBytes() + "!WHO" + kToken + "!&!OUT" + kToken + "!&");
  h.step();
  EXPECT_TRUE(h.hasText("Log on"));
}

TEST_F(LoginTest, AKeptLoginTheServerRefusesIsDeletedOneItCannotCheckIsKept) {
  // The server away: the token stays, and counts as the player's until the
  // server can check it.
  h.writeFile("profiles/ann.session", formatSessionFile("Ann", kToken));
  restartAndChooseAnn();
  EXPECT_EQ(status(), "Waiting for server");
  EXPECT_EQ(g().session->account, "Ann");
  EXPECT_TRUE(h.exists("profiles/ann.session"));
  EXPECT_EQ(note().visible, 0);

  // Expired or revoked: deleted, and the player is told.
  handshakingPeer().sendAfter(50, "@bad-token&");
  restartAndChooseAnn();
  EXPECT_EQ(status(), "Status: Offline");
  EXPECT_FALSE(h.exists("profiles/ann.session"));
  ASSERT_EQ(note().visible, 1);
  EXPECT_EQ(note().title, "Logged out:");

  // A damaged file is deleted without asking the server.
  h.writeFile("profiles/ann.session", "Account:Ann\nToken:xyz\n");
  const std::size_t attempts = net->attempts().size();
  restartAndChooseAnn();
  EXPECT_FALSE(h.exists("profiles/ann.session"));
  EXPECT_EQ(net->attempts().size(), attempts);
}
