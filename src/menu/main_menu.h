// src/menu: the screens before play: the main menu (here) and the player
// profiles with their screen and files (profiles.h, profile_file.h). Code
// in src/menu includes src/core, src/media, the layer of src/game,
// src/level, src/ui and src/online, and src/editor; never src/app: what a
// menu entry starts is the application's to decide.
//
// The main menu: decoration, the small profile box and six entries, every
// one of which opens its screen.
#pragma once

#include <memory>
#include <string>

#include "core/states.h"
#include "core/tlist.h"
#include "media/media.h"

class Game;
class TButton;
class TSmallProfileBox;

class TMenuElement {
 public:
  float x = 0, y = 0;
  media::ImagePtr image;
  std::string text;              // drawn when there is no image
  void draw(Game& g);
};

class TMainMenu {
 public:
  explicit TMainMenu(Game& g);
  ~TMainMenu();
  TList<TButton> buttons;
  std::shared_ptr<TMenuElement> top, center, bottom, lcdBig, lcdSmall, logoLeft, logoMiddle, logoRight, version;
  std::unique_ptr<TSmallProfileBox> smallProfileBox;
  int introStage = -2;
  // Set by update() when an entry was clicked; what it launches is the
  // application's to decide (the state table's "menu" handler).
  int launch = 0;
  std::string launchCommand;

  void createMenuElements();
  void update();
  void placeElements();

 private:
  Game& g_;
};

// Sets the state "menu", building the menu on the first visit.
void enterMenu(Game& g);
// The top of a screen opened from the menu: the menu's backdrop and logo,
// and the screen's title under it; the font is left at the menu's size.
// The menu screens' button at the bottom centre, "Back to the menu" unless
// `label` says otherwise, lit under the pointer: true when clicked.
bool drawBackButton(Game& g, const std::string& label = "Back to the menu");
void drawMenuScreenTop(Game& g, const std::string& title);
// The menu's keys in the input step: Space opens the "Server unresponsive."
// notification (not while the login box is open).
InputStep menuKeys(Game& g);
