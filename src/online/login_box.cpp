#include "online/login_box.h"

#include "core/game.h"
#include "core/protocol.h"
#include "online/server_client.h"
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
  passwordField = newTextField(g, {.x = x - 72, .y = y + 18, .width = 140, .height = 25, .masked = 1});
}

void TLoginBox::draw() {
  if (!visible) return;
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
  const int left = static_cast<int>(x) - width / 2, right = static_cast<int>(x) + width / 2;
  drawCenteredText(g_, title, static_cast<int>(y - 70), left, right);
  g_.fontSet->setSize(10);
  m.drawText("Username:", x - 75, y - 45);
  m.drawText("Password:", x - 75, y + 2);
  m.drawText("Autologin", x - 25, y + 50);
  m.setColor(255, 255, 255);
  userField->draw();
  passwordField->draw();
}

void TLoginBox::handleActions() {
  const bool enter = enterPressed != 0;
  enterPressed = 0;
  if (loginButton->clicked) {
    g_.logLine("login pressed");
  } else if (createButton->clicked || enter) {
    createAccount();
  } else if (cancelButton->clicked) {
    cancelButton->clicked = 0;
    closeLoginBox(g_);
  }
}

void TLoginBox::createAccount() {
  TNotificationWindow& note = *g_.notificationWindow;
  if (passwordField->text.empty()) {
    note.show("Error!", "Password must not be empty.", 300, 250);
    return;
  }
  TServerClient& client = *g_.serverClient;
  if (!client.connect()) {
    note.show("Error:", "Server is not responding.", 300, 250);
    client.disconnect();
    return;
  }
  g_.logLine("connected..");
  const std::string& user = userField->text;
  if (client.authorized) {
    if (client.sendCommand(protocol::createAccountCommand(user, passwordField->text)))
      note.show("Success!", "User " + user + " created!", 300, 250);
    else
      note.show("Connect failed:", "Create user command failed.", 300, 250);
  }
  client.disconnect();
}

void openLoginBox(Game& g, const std::string& userName) {
  g.loginBox = std::make_shared<TLoginBox>(g, userName);
  g.loginBox->visible = 1;
}

void closeLoginBox(Game& g) { g.loginBox.reset(); }
