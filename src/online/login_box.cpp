/*
 * Builds and runs the login box. The constructor lays out the panel, three buttons, two fields and
 * the autologin tick around (400, 300). draw, called each frame, first lets handleActions settle
 * finished requests and clicks, then paints. Create and Login each check the fields and keep one
 * pending request; only one may wait at a time. When it ends, createFinished or loginFinished
 * reports in the notification window. A successful login or Cancel releases the game's hold on the
 * box, so code after those calls checks g.loginBox before going on.
 */
#include "online/login_box.h"

#include "core/game.h"
#include "core/protocol.h"
#include "online/server_client.h"
#include "online/session.h"
#include "ui/widgets.h"

TLoginBox::TLoginBox(Game& g, const std::string& userName) : g_(g) {
  x = 400;
  y = 300;
  image = g.media.loadImage("incbin::images\\menu\\loginbox.png");
  buttonImage = g.media.loadImage("incbin::widgets\\button55x20.png");
  auto button = [&](float bx, const char* label) {
    return newButton(g, {.x = bx, .y = y + 85, .width = 55, .height = 20, .label = label, .image = buttonImage});
  };
  cancelButton = button(x - 55, "Cancel");
  createButton = button(x, "Create");
  loginButton = button(x + 54, "Login");
  userField = newTextField(g, {.x = x - 72, .y = y - 30, .width = 140, .height = 25, .text = userName});
  autologinBox = newButton(g, {.x = x - 36, .y = y + 57, .width = 13, .height = 13, .label = "", .noRect = 1});
  passwordField = newTextField(g, {.x = x - 72, .y = y + 18, .width = 140, .height = 25, .masked = 1});
}

void TLoginBox::draw() {
  if (!visible) return;
  // Actions run before painting, because Cancel or a finished login may close the box here.
  handleActions();
  if (g_.loginBox.get() != this) return;  // Cancel closed it just now
  media::Media& m = g_.media;
  g_.fontSet->setSize(12);
  cancelButton->draw();
  createButton->draw();
  loginButton->draw();
  g_.fontSet->setSize(14);
  // The panel goes over the buttons: they show through its window.
  m.drawImage(image, x, y);
  m.setColor(0, 0, 0);
  // Bounds for centred text, from the box's width: with x at 400 and width 300 they are 250 and
  // 550.
  const int left = static_cast<int>(x) - width / 2, right = static_cast<int>(x) + width / 2;
  drawCenteredText(g_, title, static_cast<int>(y - 70), left, right);
  g_.fontSet->setSize(10);
  m.drawText("Username:", x - 75, y - 45);
  m.drawText("Password:", x - 75, y + 2);
  m.drawText("Autologin", x - 25, y + 50);
  m.setColor(255, 255, 255);
  // Over the panel, which has no window for it.
  // A dark square with a white inside, and an X in it while ticked.
  m.setColor(40, 50, 80);
  m.drawRect(x - 42, y + 51, 13, 13);
  m.setColor(255, 255, 255);
  m.drawRect(x - 41, y + 52, 11, 11);
  // The tick is the button's label, refreshed every frame from autologin.
  autologinBox->label = autologin ? "X" : "";
  autologinBox->activeGrey = 0;
  autologinBox->draw();
  m.setColor(255, 255, 255);
  userField->draw();
  passwordField->draw();
  if (waiting()) {
    // Below the buttons, on the panel.
    g_.fontSet->setSize(10);
    m.setColor(0, 0, 120);
    drawCenteredText(g_, creating_ && creating_->waiting() ? "Creating the account... (Esc gives up)" : "Logging in... (Esc gives up)",
                     static_cast<int>(y + 112), left, right);
    m.setColor(255, 255, 255);
  }
}

void TLoginBox::handleActions() {
  // Each finished request is moved out and its member nulled before reporting, so waiting() is
  // already false during the report and a new Create or Login may start.
  if (creating_ && !creating_->waiting()) {
    const ServerRequestPtr done = std::move(creating_);
    creating_ = nullptr;
    createFinished(*done);
  }
  if (loggingIn_ && !loggingIn_->waiting()) {
    const ServerRequestPtr done = std::move(loggingIn_);
    loggingIn_ = nullptr;
    loginFinished(*done);
    if (g_.loginBox.get() != this) return;  // logged in: the box closed
  }
  if (autologinBox->clicked) {
    autologinBox->clicked = 0;
    autologin = !autologin;
  }
  // Enter is consumed every frame, even when another button acts. Login comes before Create or
  // Enter, and those come before Cancel, so at most one action runs per frame.
  const bool enter = enterPressed != 0;
  enterPressed = 0;
  if (loginButton->clicked) {
    loginButton->clicked = 0;
    logIn();
  } else if (createButton->clicked || enter) {
    createAccount();
  } else if (cancelButton->clicked) {
    cancelButton->clicked = 0;
    closeLoginBox(g_);
  }
}

// Checks run in order: empty password, then the name, then the password length. The first problem
// is shown and nothing is sent.
bool TLoginBox::fieldsFit() {
  TNotificationWindow& note = *g_.notificationWindow;
  const std::string& user = userField->text;
  const std::string& password = passwordField->text;
  if (password.empty()) {
    note.show("Error!", "Password must not be empty.", 300, 250);
    return false;
  }
  // What the server would refuse is said here, with the reason.
  if (!protocol::isValidName(user)) {
    note.show("Error!", "A user name has 1 to 32 letters,\ndigits or signs, but none of\n, ! & @", 300, 250);
    return false;
  }
  if (!protocol::isValidPassword(password)) {
    note.show("Error!", "A password has at most " + std::to_string(protocol::maxPasswordLength) + "\ncharacters.", 300,
              250);
    return false;
  }
  return true;
}

void TLoginBox::createAccount() {
  if (waiting()) return;  // one request at a time: the first is still being asked for
  if (!fieldsFit()) return;
  creatingUser_ = userField->text;
  creating_ = g_.serverClient->request(protocol::createAccountCommand(userField->text, passwordField->text));
}

void TLoginBox::logIn() {
  if (waiting()) return;
  if (!fieldsFit()) return;
  // The typed name is kept so a failed login's message can name it; there is no session account
  // then.
  creatingUser_ = userField->text;
  loggingIn_ = g_.serverClient->request(protocol::loginCommand(userField->text, passwordField->text));
}

// A cancelled wait reports nothing. A successful answer that opens no session shows an error and
// leaves the box open. Otherwise describeLogin supplies the title and text, and only success
// closes the box.
void TLoginBox::loginFinished(const ServerRequest& r) {
  if (r.cancelled) {
    g_.logLine("Login given up.");
    return;
  }
  if (r.succeeded() && !openSession(g_, r.items, autologin)) {
    g_.notificationWindow->show("Error:", "The server's answer held\nno session.", 300, 250);
    return;
  }
  const LoginOutcome o = describeLogin(r, r.succeeded() ? g_.session->account : creatingUser_);
  g_.notificationWindow->show(o.title, o.text, 300, 250);
  if (r.succeeded()) closeLoginBox(g_);
}

void TLoginBox::createFinished(const ServerRequest& r) {
  TServerClient& client = *g_.serverClient;
  // Each Create has a connection of its own.
  if (!client.busy() && client.connected) client.disconnect();
  if (r.cancelled) {
    g_.logLine("Create given up.");
    return;
  }
  TNotificationWindow& note = *g_.notificationWindow;
  if (r.state == ServerRequest::Failed)
    note.show("Error:", r.error, 300, 250);
  else if (r.succeeded())
    note.show("Success!", "User " + creatingUser_ + " created!", 300, 250);
  else if (r.answer == protocol::failure)
    // All the server says is Fail; with the name and password checked here,
    // that is a taken name, unless the server is refusing new accounts for
    // a while.
    note.show("Name taken:", "The name " + creatingUser_ + " is taken:\nplease choose another. (Or the\nserver is busy: try later.)", 300, 250);
  else
    note.show("Error:", "The server answered '" + r.answer + "'.", 300, 250);
}

// Assigning a new box drops the game's hold on any previous one, along with the handles of its
// pending requests.
void openLoginBox(Game& g, const std::string& userName) {
  g.loginBox = std::make_shared<TLoginBox>(g, userName);
  g.loginBox->visible = 1;
}

void closeLoginBox(Game& g) { g.loginBox.reset(); }
