// The login box over the main menu: a user name, a masked password and
// three buttons. "Create" makes an account on the game server and says how
// it went in the notification window; while the server is asked the box
// says so and keeps taking typed text, and Escape gives up the wait.
// "Login" logs in the same way, waiting alike, and says whether it worked
// and why not; with "Autologin" ticked the session is kept for the next
// start. "Cancel" closes the box.
#pragma once

#include <memory>
#include <string>

#include "core/entity.h"
#include "media/media.h"
#include "online/server_client.h"

class Game;
class TButton;
class TTextField;

class TLoginBox : public TEntity {
 public:
  // The box is centred on the screen; `userName` fills the user name field.
  TLoginBox(Game& g, const std::string& userName);
  int visible = 0;
  int width = 300, height = 300;
  std::string title = "Login/create account";
  media::ImagePtr image, buttonImage;
  std::shared_ptr<TButton> cancelButton, createButton, loginButton;
  // The Autologin check box: its label is "X" while ticked.
  std::shared_ptr<TButton> autologinBox;
  bool autologin = false;
  std::shared_ptr<TTextField> userField, passwordField;
  // Enter was pressed over the box: it presses Create, the default button.
  int enterPressed = 0;

  // One frame of the box: what its buttons were clicked for, then the box.
  void draw();
  void handleActions();
  // A Create or Login is waiting for the server's answer.
  bool waiting() const { return (creating_ && creating_->waiting()) || (loggingIn_ && loggingIn_->waiting()); }

 private:
  // "Create": queues the account command.
  void createAccount();
  // Says how the Create went, once the server has answered or failed.
  void createFinished(const ServerRequest& r);
  // "Login": queues the login command.
  void logIn();
  void loginFinished(const ServerRequest& r);
  // Says what the server would refuse in the typed name and password;
  // false when there is something.
  bool fieldsFit();
  Game& g_;
  ServerRequestPtr creating_, loggingIn_;
  std::string creatingUser_;
};

// Opens a fresh box (replacing any open one) for the player `userName`.
void openLoginBox(Game& g, const std::string& userName);
void closeLoginBox(Game& g);
