// The editor's controls around the play field: the tool bar at the bottom
// (x 0..660, y 560..600) with its fill button, and the side panel on the
// right (x 650..800) with the capsule palette (below the top bar), the
// colour swatches, the colour and opacity sliders that set the brush, and
// the shape palette, drawn in the brush as a live preview. A click on a
// palette button gives the pointer a stamp to lay in the field
// (field_tools.h). Tab, or the button in the top bar, slides the tool bar
// and the side panel away, so that the whole screen is the field, and back.
//
// Every control is built on the first editor frame that finds its list
// empty and then stays, with the brush, the slider positions and any swatch
// the designer stored, for as long as the program runs.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "editor/level_files.h"
#include "media/media.h"

class Game;
class TButton;

struct TToolBar {
  int left = 0, top = 560;
  int red = 200, green = 200, blue = 220;
  int width = 660, height = 40;
  std::shared_ptr<TButton> fillButton;
  // The level files: an empty level, the chooser, a name to save under,
  // and sharing the level on the game server.
  std::shared_ptr<TButton> newButton, openButton, saveAsButton, publishButton;
};

struct TSidePanel {
  int left = 650, top = 0;
  int red = 200, green = 200, blue = 220;
  int width = 150, height = 600;
};

// A capsule kind's button, drawn at half size.
struct TPowerUpButton {
  int x = 0, y = 0;                  // centre
  int red = 0, green = 0, blue = 0;  // the kind's tint
  int width = 50, height = 50;       // the kind's icon size
  int kindId = 0;
  media::ImagePtr tileImage, image, glassImage;
  float scale = 0.5f;
};

struct TShapeButton {
  int x = 0, y = 0;                  // centre
  int shapeId = 0;
  int width = 0, height = 0;
  media::ImagePtr image;
  float scale = 1.0f;
};

struct TColorSwatch {
  float left = 0, top = 0;           // top-left corner
  int red = 255, green = 255, blue = 255;
  int width = 15, height = 15;
  float alpha = 1.0f;
};

// A slider's knob: drawn at x + offset on the track centred at (x, y).
struct TSliderKnob {
  float x = 0, y = 0;
  int red = 255, green = 255, blue = 255;
  float value = 127.5f;              // colour value 0..255
  float opacity = 1.0f;
  int knobChannel = 0;
  float offset = 0;                  // -50..50 once dragged
  std::string knobKind = "color";    // "color" or "opacity"
  int dragging = 0;
};

struct TColorSlider {
  float x = 0, y = 0;                // centre of the track
  int channel = 0;                   // 0 red, 1 green, 2 blue, 3 opacity
  int red = 255, green = 255, blue = 255;
  int trackLength = 100, trackHeight = 10;
  std::string sliderKind = "color";
  TSliderKnob knob;
};

class TEditorControls {
 public:
  explicit TEditorControls(Game& g);
  std::vector<TToolBar> toolBars;
  std::vector<TSidePanel> sidePanels;
  std::vector<TPowerUpButton> powerUpButtons;
  std::vector<TShapeButton> shapeButtons;
  std::vector<TColorSwatch> colorSwatches;
  std::vector<TColorSlider> colorSliders;
  media::ImagePtr fillImage, sliderImage, knobImage, paletteLabelImage;
  // The mouse belongs to the notification window while it is open, and a
  // press made for it stays its own until the buttons are released; an
  // undo or redo made with a button held blocks it the same way.
  int mouseBlocked = 0;
  // The tool bar and the side panel are slid away: neither is drawn nor
  // answers the mouse, and the field takes the whole screen. They come back
  // when the editor is left, so every visit starts with them in view.
  int toolsAway = 0;
  // The chooser of Open or the name field of Save as, when one is open.
  TLevelFileDialog fileDialog;
};

// The button in the top bar that slides the tools away and back: its box
// (x, y of the top-left corner, width, height), off the play field.
inline constexpr int kToolsToggleBox[4] = {574, 2, 70, 16};

// The editor's controls, made on first use.
TEditorControls& editorControls(Game& g);

// The tool bar: the fill button, New, Open and Save as, and the name of the
// file being edited.
void drawToolBar(Game& g);
// Pointer in the tool bar: the clicks of its buttons.
void updateToolBar(Game& g);
// The tools slide away or come back.
void toggleTools(Game& g);
// The toggle button: drawn over the top bar; whether the pointer is over
// it (where it takes the mouse from the field); a left click there toggles.
void drawToolsToggle(Game& g);
bool overToolsToggle(Game& g);
void updateToolsToggle(Game& g);
// The panel with its two palettes, then swatchStep and sliderStep; with
// the tools away only followBrush.
void drawSidePanel(Game& g);
// The 18 swatches in their first colours, and the four sliders with their
// knobs in their first places, each made when missing: on the side panel's
// first frame, or before it where their state is set from elsewhere (a
// replay gives back what the designer did before the recorded game).
void buildSwatches(Game& g);
void buildSliders(Game& g);
// Copies the knobs into the brush, and the brush into a carried shape stamp.
void followBrush(Game& g);
// Builds the swatches, follows the brush (followBrush), draws the swatches.
void swatchStep(Game& g);
// Builds the sliders, draws them and lets their knobs be dragged (wherever
// the pointer is).
void sliderStep(Game& g);
// Pointer over the panel: swatch clicks, capsule palette, shape palette, and
// what the pointer carries keeps following it.
void updateSidePanel(Game& g);

void createColorSlider(Game& g, int x, int y, int red, int green, int blue, int channel,
                       const std::string& sliderKind, int initialOffset);
// Moves the knobs to a colour and opacity (a swatch's left click).
void setSlidersFromSwatch(Game& g, int red, int green, int blue, float alpha);
