// The Options screen: the player's settings (menu/settings.h), each put to
// work and saved the moment it changes. A setting the command line fixed
// for this run is shown as it is, greyed, with what fixed it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class Game;
class TTextField;

class TOptionsScreen {
 public:
  // The server's address as the player types it, checked with every
  // character; taken (and looked up) with Enter or on the way back.
  std::shared_ptr<TTextField> serverField;
  std::string checkedText;
  std::string serverError;
  // The volume slider is held with the left button.
  bool dragging = false;
  int volumeAtGrab = 0;
  // When the slider last played its sample sound.
  uint32_t lastSample = 0;
};

// Shows the screen ("options").
void openOptions(Game& g);
// One frame of the screen; true when the player asked to go back (the
// typed server address has been dealt with by then).
bool updateOptionsScreenFrame(Game& g);

// Where the screen draws its controls, for tests that click them.
namespace optionsLayout {
inline constexpr float soundY = 200, volumeY = 240, serverY = 290, highscoresY = 350, slowMotionY = 395;
inline constexpr float fullscreenY = 440, windowSizeY = 485;
inline constexpr float switchX = 540, sizeX = 515, sizeWidth = 110;
inline constexpr float sliderLeft = 400, sliderRight = 580;
inline constexpr float serverLeft = 400, serverWidth = 180;
inline constexpr float backX = 400, backY = 565;
}  // namespace optionsLayout
