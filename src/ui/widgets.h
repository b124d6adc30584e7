// src/ui: what the player sees and points with on every screen: the
// widgets (here), the game's own pointer (pointer.h), the HUD and the top
// layer over every screen (hud.h). Code in src/ui includes only src/core,
// src/media and the other folders of its layer (src/game, src/level,
// src/online).
//
// The interface toolkit of the screens outside play: centred text, buttons,
// text fields with the game's key-to-character table, the yes/no question,
// the modal notification window, the font sizes and the full-screen fill and
// fades. Widgets test the game's own pointer (position and leftClicked).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/entity.h"
#include "media/media.h"

class Game;

// Draws `text` with its top at y, horizontally centred between left and right.
void drawCenteredText(Game& g, const std::string& text, int y, int left, int right);
// The text as it fits in maxWidth pixels of the current font: whole when it
// fits, otherwise cut short and ended with "...".
std::string fitText(Game& g, const std::string& text, int maxWidth);

class TButton {
 public:
  explicit TButton(Game& g) : g_(&g) {}
  float x = 0, y = 0;            // centre
  int width = 0, height = 0;
  int active = 0;
  int hover = 0;
  int clicked = 0;
  int noRect = 0;
  int activeGrey = 255, inactiveGrey = 100;
  std::string label;
  media::ImagePtr image;
  // Updates first, then draws.
  void draw();
  void update();

 private:
  Game* g_;
};

// A button as it is made: centre, size, label and look.
struct ButtonDef {
  float x = 0, y = 0;            // centre
  int width = 60, height = 20;
  std::string label{};
  int active = 1;
  media::ImagePtr image{};       // drawn from the button's top-left corner; none: a white box
  int noRect = 0;                // 1: no box without an image, only the label
  int activeGrey = 255, inactiveGrey = 220;   // the label's grey level
};
std::shared_ptr<TButton> newButton(Game& g, const ButtonDef& def);

// `text` cut into lines no wider than `width` in the current font, at
// blanks where there are any; at most `maxLines`, the last one ending in
// "..." when the text goes on.
std::vector<std::string> wrapText(media::Media& m, const std::string& text, float width, size_t maxLines);

// The menu screens' panel: a darker box with a light rim.
void drawMenuPanel(media::Media& m, float x, float y, float w, float h);
// The band behind a chosen or hovered label of the menu screens' plain
// buttons.
void drawButtonHighlight(media::Media& m, const TButton& b);

class TTextField {
 public:
  explicit TTextField(Game& g) : g_(&g) {}
  float x = 0, y = 0;            // top-left corner
  int width = 0, height = 0;
  int focusable = 0;
  std::string label;
  int focused = 0;
  int textGrey = 255;
  std::string text;
  std::string shown;
  int masked = 0;
  std::string background = "trans";
  int fontSize = 14;
  // When set, a typed character is kept only if the text it makes is
  // accepted (a limit on the length, say); erasing is always kept.
  std::function<bool(const std::string&)> accepts;
  // Types and takes focus first, then draws.
  void draw();
  void type();
  void takeFocus();

 private:
  Game* g_;
};

// A text field as it is made.
struct TextFieldDef {
  float x = 0, y = 0;            // top-left corner
  int width = 0, height = 0;
  std::string label{};
  std::string text{};
  int focusable = 1;             // a click inside gives it the focus
  int masked = 0;                // shows one "*" per character (passwords)
  std::string background = "trans";   // "trans" or a grey level as text
  int fontSize = 14;
  int textGrey = 255;
};
std::shared_ptr<TTextField> newTextField(Game& g, const TextFieldDef& def);

// The text with this frame's typed character (g.lastCharCode) applied; "-1"
// for Return.
std::string applyTypedKey(Game& g, const std::string& text);

class TYesNoDialog {
 public:
  explicit TYesNoDialog(Game& g);
  int showing = 0;
  float x = 0, y = 0, width = 0, height = 0;   // centred on x, y
  std::string question;
  media::ImagePtr buttonImage;
  std::shared_ptr<TButton> yesButton, noButton;
  int yes = 0, no = 0;
  // The button Enter presses, framed on screen. No unless the caller says
  // otherwise: a question asks before something is done, and Enter in
  // passing must not do it.
  int yesIsDefault = 0;
  media::ImagePtr windowImage;
  // Replaces g.yesNoDialog by a new window; the caller then sets `showing`.
  static void show(Game& g, int x, int y, const std::string& question, float width, float height);
  // `enter`: the player pressed Enter this frame, for the default button.
  void draw(bool enter = false);

 private:
  Game& g_;
};

class TNotificationWindow {
 public:
  explicit TNotificationWindow(Game& g) : g_(g) {}
  float x = 0, y = 0;            // top-left corner
  int lineOffset = 15;
  int visible = 0;
  std::string title, text;
  std::shared_ptr<TButton> okButton;
  void show(const std::string& title, const std::string& text, int x, int y);
  void draw();
  void update();

 private:
  Game& g_;
};

class TFontSet {
 public:
  explicit TFontSet(Game& g);
  int defaultSize = 14;
  static constexpr int kSizes[7] = {10, 11, 12, 13, 14, 15, 100};
  media::FontPtr fonts[7];
  // Sizes outside the set leave the current font selected.
  void setSize(int size);
  void useDefault() { setSize(defaultSize); }

 private:
  Game& g_;
};

class TScreenFade : public TEntity {
 public:
  explicit TScreenFade(Game& g) : g_(g) {}
  float alpha = 1.0f;
  // Mode 1 fills the screen with the grey level, any other mode with black.
  void fill(int mode, int grey);
  // "towhite" / "toblack": one step per call; 1 once the fade is done.
  int fade(const std::string& kind);

 private:
  Game& g_;
};
