/*
 * The editor's tool bar and side panel: each control is built lazily on the first frame that finds
 * its list empty, drawn every frame, and fed the pointer's presses. TEditorControls is made once
 * by editorControls and held by Game, and every function here reaches its state through it. The
 * slider knobs hold the brush: followBrush copies them into EditorState each frame, swatches store
 * or restore them, and the shape palette draws in them. Palette buttons are built while drawing,
 * so the click handlers, which test those buttons, find nothing until the panel has been drawn
 * once.
 */
#include "editor/controls.h"

#include <algorithm>

#include "core/game.h"
#include "editor/field_tools.h"
#include "game/brick.h"
#include "game/powerup.h"
#include "level/editor_state.h"
#include "level/level_edits.h"
#include "ui/pointer.h"
#include "ui/widgets.h"

using media::Media;

namespace {

// The swatch grid's colours, row by row.
const int kSwatchColours[2][9][3] = {
    {{0, 0, 0}, {192, 192, 192}, {255, 0, 0}, {255, 128, 0}, {255, 255, 0},
     {0, 255, 0}, {0, 255, 255}, {0, 0, 255}, {255, 0, 255}},
    {{255, 255, 255}, {115, 115, 115}, {128, 0, 0}, {128, 128, 0}, {126, 149, 0},
     {0, 128, 0}, {0, 128, 128}, {0, 0, 128}, {128, 0, 128}},
};

// 1 / 2.55 in single precision: a colour value's knob offset.
constexpr float kValueToOffset = 0.39215687f;

// Rows of 25 pixels from y = 33, so that the first row's half-size buttons
// (25 x 25) lie wholly below the top bar.
void buildPowerUpButtons(Game& g, TEditorControls& c) {
  // x is each button's centre, stepping 25: 663, 688, 713, 738, 763, 788, then 813 passes 790 and
  // wraps, so a row holds six buttons.
  float x = 663, y = 33;
  for (const auto& k : g.powerUpKinds) {
    TPowerUpButton b;
    b.x = static_cast<int>(x);
    b.y = static_cast<int>(y);
    b.red = k->red;
    b.green = k->green;
    b.blue = k->blue;
    b.width = k->iconWidth;
    b.height = k->iconHeight;
    b.kindId = k->id;
    b.tileImage = k->tileImage;
    b.image = k->image;
    b.glassImage = k->glassImage;
    c.powerUpButtons.push_back(b);
    x += 25;
    if (x > 790) {
      x = 663;
      y += 25;
    }
  }
}

void drawPowerUpPalette(Game& g, TEditorControls& c) {
  Media& m = g.media;
  // Built on the first draw; powerUpPaletteClicks walks this same vector, so a click before any
  // draw matches no button.
  if (c.powerUpButtons.empty()) buildPowerUpButtons(g, c);
  for (const TPowerUpButton& b : c.powerUpButtons) {
    // Scale is set per button and put back to 1 afterwards so later drawing in the frame is full
    // size; only the tile takes the kind's tint, the icon and glass are drawn in white.
    m.setScale(0.5f, 0.5f);
    m.setColor(b.red, b.green, b.blue);
    m.drawImage(b.tileImage, static_cast<float>(b.x), static_cast<float>(b.y));
    m.setColor(255, 255, 255);
    m.drawImage(b.image, static_cast<float>(b.x), static_cast<float>(b.y));
    m.drawImage(b.glassImage, static_cast<float>(b.x), static_cast<float>(b.y));
    m.setScale(1, 1);
  }
}

// Rows of shapes from x 663, the first of a row moved in by its half width,
// 10 pixels apart; a row ends past x 790 and the next starts below its
// tallest shape.
void buildShapeButtons(Game& g, TEditorControls& c) {
  float x = 663, y = 300;
  int rowHeight = 0;
  for (const auto& s : g.brickShapes) {
    // x is a centre, so the row's first shape moves right by half its width: a 60-wide shape sits
    // at 693, its left edge at 663.
    if (x == 663) x += s->width / 2;
    if (s->height > static_cast<float>(rowHeight)) rowHeight = static_cast<int>(s->height);
    TShapeButton b;
    b.shapeId = s->id;
    b.width = static_cast<int>(s->width);
    b.height = static_cast<int>(s->height);
    b.image = s->image;
    b.x = static_cast<int>(x);
    b.y = static_cast<int>(y);
    // The next centre is this centre plus this shape's full width plus 10; for shapes of equal
    // width their edges end up 10 apart.
    x += s->width + 10;
    c.shapeButtons.push_back(b);
    // The wrap test comes after the push, so the shape that carried x past 790 stays on the
    // current row and counts towards its height.
    if (x > 790) {
      x = 663;
      y += static_cast<float>(rowHeight);
      rowHeight = 0;
    }
  }
}

// The shapes in the brush's colour and opacity: what the next stamp looks like.
void drawShapePalette(Game& g, TEditorControls& c) {
  Media& m = g.media;
  const EditorState& e = *g.editor;
  // No shapes until the first brick was ever made: tried again each frame.
  if (c.shapeButtons.empty()) buildShapeButtons(g, c);
  for (const TShapeButton& b : c.shapeButtons) {
    // The brush channels are floats, truncated here; the alpha left set after the loop is reset to
    // 1 by drawSidePanel.
    m.setColor(static_cast<int>(e.brushRed), static_cast<int>(e.brushGreen), static_cast<int>(e.brushBlue));
    m.setAlpha(e.brushAlpha);
    m.drawImage(b.image, static_cast<float>(b.x), static_cast<float>(b.y));
  }
}

void setKnobValue(TSliderKnob& k, float px) {
  // The offset is measured from the track's centre and kept within -50..50; a knob of any other
  // kind is left unchanged.
  const float offset = std::clamp(px - k.x, -50.0f, 50.0f);
  if (k.knobKind == "opacity") {
    k.offset = offset;
    // Offset -50 gives opacity 0, 0 gives 0.5, 50 gives 1.
    k.opacity = 0.5f + k.offset / 100;
  } else if (k.knobKind == "color") {
    k.offset = offset;
    // Offset -50 gives 0, 0 gives 127.5, 50 gives 255.
    k.value = k.offset * 2.55f + 127.5f;
  }
}

// A knob is grabbed by a press within 3 pixels of it and 5 of its track,
// then follows the pointer's x until the button is let go, wherever the
// pointer goes. One knob at a time: the tracks are 10 pixels apart, so a
// pointer midway between two would otherwise take both.
void knobMouse(Game& g, TSliderKnob& k, bool otherDragging) {
  const TPointer& p = *g.pointer;
  // Letting go of button 1 ends every drag, so the next press has to land near a knob again.
  if (!g.media.mouseDown(1)) {
    k.dragging = 0;
    return;
  }
  // A dragging knob skips the hit test and follows the pointer's x even off the panel.
  if (k.dragging) {
    setKnobValue(k, p.x);
    return;
  }
  // kx is where the knob is drawn; the press must fall within 3 pixels of it in x and 5 in y, and
  // only knobs whose track centre lies right of x 600 qualify.
  const float kx = k.x + k.offset;
  if (!otherDragging && k.x > 600 && p.x - 3 <= kx && kx <= p.x + 3 && p.y - 5 <= k.y && k.y <= p.y + 5) {
    k.dragging = 1;
    setKnobValue(k, p.x);
  }
}

bool anyKnobDragging(const TEditorControls& c) {
  // The knob being tested counts too, which is why sliderStep passes false for a knob that is
  // itself dragging.
  return std::any_of(c.colorSliders.begin(), c.colorSliders.end(),
                     [](const TColorSlider& s) { return s.knob.dragging != 0; });
}

void swatchClicks(Game& g, TEditorControls& c) {
  const TPointer& p = *g.pointer;
  for (TColorSwatch& s : c.colorSwatches) {
    // Bounds are inclusive; 15-wide swatches 16 apart never share an edge pixel, so at most one
    // swatch matches.
    if (!(s.left <= p.x && p.x <= s.left + s.width && s.top <= p.y && p.y <= s.top + s.height)) continue;
    if (p.leftClicked) {
      setSlidersFromSwatch(g, s.red, s.green, s.blue, s.alpha);
      return;
    }
    if (p.rightClicked) {
      // The brush goes into the swatch, to be picked up again later.
      for (const TColorSlider& sl : c.colorSliders) {
        switch (sl.channel) {
          // A knob's value is truncated to an int for storage; the opacity is kept as a float.
          case 0: s.red = static_cast<int>(sl.knob.value); break;
          case 1: s.green = static_cast<int>(sl.knob.value); break;
          case 2: s.blue = static_cast<int>(sl.knob.value); break;
          case 3: s.alpha = sl.knob.opacity; break;
          default: break;
        }
      }
      return;
    }
  }
}

// The whole right strip from x 655, including the capsule and shape palettes; bounds inclusive.
bool inPalettes(const TPointer& p) { return 655 <= p.x && p.x <= 800 && 0 <= p.y && p.y <= 663; }

void powerUpPaletteClicks(Game& g, TEditorControls& c) {
  const TPointer& p = *g.pointer;
  EditorState& e = *g.editor;
  if (!inPalettes(p) || !p.leftClicked) return;
  for (const TPowerUpButton& b : c.powerUpButtons) {
    // Half extents come from the icon size times the half scale: a 50 x 50 icon gives 12, so the
    // pointer must lie strictly within 12 pixels of the centre.
    const int hw = static_cast<int>(static_cast<float>(b.width) * b.scale / 2);
    const int hh = static_cast<int>(static_cast<float>(b.height) * b.scale / 2);
    if (!(b.x - hw < p.x && p.x < b.x + hw && b.y - hh < p.y && p.y < b.y + hh)) continue;
    // A grabbed brick or capsule is put down in the field first; a stamp is
    // exchanged for the new one, so no old stamp is left behind unseen.
    if (!e.placing && (e.heldBrick || e.heldPowerUp)) return;
    // One action: the old stamp away, the new one taken, the selection dropped.
    LevelChange change(g);
    if (e.placing) dropStamp(g);
    // The capsule is made at the pointer's position cut to whole pixels.
    e.heldPowerUp = createCapsule(g, b.kindId, static_cast<int>(p.x), static_cast<int>(p.y));
    beginStamp(g);
    return;
  }
}

void shapePaletteClicks(Game& g, TEditorControls& c) {
  const TPointer& p = *g.pointer;
  EditorState& e = *g.editor;
  if (!inPalettes(p) || !p.leftClicked) return;
  for (const TShapeButton& b : c.shapeButtons) {
    // Shape buttons are drawn at full size, so their own width and height give the hit box, with
    // strict edges.
    const int hw = b.width / 2, hh = b.height / 2;
    if (!(b.x - hw < p.x && p.x < b.x + hw && b.y - hh < p.y && p.y < b.y + hh)) continue;
    LevelChange change(g);   // the stamp taken and the selection dropped: one action
    // The stamp takes the brush colour and opacity, one hit and no capsule, at the pointer's
    // whole-pixel position.
    e.heldBrick = createBrick(g, {.shapeId = b.shapeId,
                                  .x = static_cast<float>(static_cast<int>(p.x)),
                                  .y = static_cast<float>(static_cast<int>(p.y)),
                                  .red = static_cast<int>(e.brushRed),
                                  .green = static_cast<int>(e.brushGreen),
                                  .blue = static_cast<int>(e.brushBlue),
                                  .alpha = e.brushAlpha,
                                  .hits = 1,
                                  .powerUpKind = 0,
                                  .id = 0,
                                  .returnIt = 1});
    beginStamp(g);
    return;
  }
}

}  // namespace

TEditorControls::TEditorControls(Game& g) {
  Media& m = g.media;
  // The four images are loaded once, when the controls are first made.
  fillImage = m.loadImage("incbin::images\\icon_fillselected.png");
  sliderImage = m.loadImage("incbin::images\\slider.png");
  knobImage = m.loadImage("incbin::images\\sliderbutton.png");
  paletteLabelImage = m.loadImage("incbin::images\\text_palette.png");
}

TEditorControls& editorControls(Game& g) {
  // Owned by Game through a unique_ptr and made on first call; later calls return the same object.
  if (!g.editorControls) g.editorControls = std::make_unique<TEditorControls>(g);
  return *g.editorControls;
}

void drawToolBar(Game& g) {
  Media& m = g.media;
  TEditorControls& c = editorControls(g);
  // With the tools away nothing is built or drawn, and updateToolBar then walks an empty or
  // unchanged list.
  if (c.toolsAway) return;
  if (c.toolBars.empty()) {
    TToolBar t;
    // Built once: the fill button is 35 x 35 with its own image; the four file buttons share one
    // 60 x 20 image, their x 66 apart.
    t.fillButton = newButton(g, {.x = 20, .y = 580, .width = 35, .height = 35, .label = "", .active = 1,
                                 .image = c.fillImage, .noRect = 0, .activeGrey = 255, .inactiveGrey = 200});
    const media::ImagePtr button = m.loadImage("incbin::widgets\\button60x20.png");
    t.newButton = newButton(g, {.x = 80, .y = 580, .label = "New", .image = button});
    t.openButton = newButton(g, {.x = 146, .y = 580, .label = "Open", .image = button});
    t.saveAsButton = newButton(g, {.x = 212, .y = 580, .label = "Save as", .image = button});
    t.publishButton = newButton(g, {.x = 278, .y = 580, .label = "Publish", .image = button});
    c.toolBars.push_back(t);
  }
  for (const TToolBar& t : c.toolBars) {
    m.setColor(t.red, t.green, t.blue);
    m.drawRect(static_cast<float>(t.left), static_cast<float>(t.top), static_cast<float>(t.width),
               static_cast<float>(t.height));
    m.setColor(0, 0, 0);
    // The line at y 560 separates the field from the tool bar.
    m.drawLine(0, 560, 660, 560);
    m.setColor(255, 255, 255);
    t.fillButton->draw();   // also takes this frame's hover and click
    t.newButton->draw();
    t.openButton->draw();
    t.saveAsButton->draw();
    t.publishButton->draw();
    // Which file S and L work on: the name a designer needs before pressing them.
    g.fontSet->setSize(12);
    m.setColor(0, 0, 0);
    // The file label starts at x 318 and is fitted to 640 - 318 = 322 pixels, so it ends by x 640.
    m.drawText(fitText(g, editedFileLabel(g), 640 - 318), 318, 572);
    g.fontSet->useDefault();
    m.setColor(255, 255, 255);
  }
}

void updateToolBar(Game& g) {
  for (const TToolBar& t : editorControls(g).toolBars) {
    if (t.fillButton->clicked) g.logLine("omgz fill it!");
    // A stamp or a grabbed brick is put down first, as a palette click does.
    if (t.newButton->clicked || t.openButton->clicked || t.saveAsButton->clicked || t.publishButton->clicked) letGo(g);
    // Every button's click is tested on its own; letGo has already run above for any of the four.
    if (t.newButton->clicked) newLevel(g);
    if (t.openButton->clicked) openFileDialog(g, TLevelFileDialog::Kind::Open);
    if (t.saveAsButton->clicked) openFileDialog(g, TLevelFileDialog::Kind::SaveAs);
    if (t.publishButton->clicked) openFileDialog(g, TLevelFileDialog::Kind::Publish);
  }
}

void toggleTools(Game& g) {
  TEditorControls& c = editorControls(g);
  // Flips between 0 and 1.
  c.toolsAway = c.toolsAway ? 0 : 1;
}

bool overToolsToggle(Game& g) {
  const TPointer& p = *g.pointer;
  // The box is half-open: with {574, 2, 70, 16} x runs 574..643 and y 2..17.
  const auto [left, top, width, height] = kToolsToggleBox;
  return left <= p.x && p.x < left + width && top <= p.y && p.y < top + height;
}

void drawToolsToggle(Game& g) {
  Media& m = g.media;
  const auto [left, top, width, height] = kToolsToggleBox;
  const float l = static_cast<float>(left), t = static_cast<float>(top);
  const float r = l + static_cast<float>(width), b = t + static_cast<float>(height);
  const bool hover = overToolsToggle(g);
  // Hovering lightens the fill, with blue kept a little stronger than red and green.
  m.setColor(hover ? 230 : 200, hover ? 230 : 200, hover ? 245 : 220);
  m.drawRect(l, t, static_cast<float>(width), static_cast<float>(height));
  m.setColor(0, 0, 0);
  m.drawLine(l, t, r, t);
  m.drawLine(l, b, r, b);
  m.drawLine(l, t, l, b);
  m.drawLine(r, t, r, b);
  g.fontSet->setSize(11);
  drawCenteredText(g, editorControls(g).toolsAway ? "Show tools" : "Hide tools", top + 1, left, left + width);
  g.fontSet->useDefault();
  m.setColor(255, 255, 255);
}

void updateToolsToggle(Game& g) {
  if (g.pointer->leftClicked) toggleTools(g);
}

void drawSidePanel(Game& g) {
  Media& m = g.media;
  TEditorControls& c = editorControls(g);
  // One panel is made on the first call; followBrush runs even with the tools away, so the brush
  // and a carried stamp keep following the knobs.
  if (c.sidePanels.empty()) c.sidePanels.emplace_back();
  if (c.toolsAway) {
    followBrush(g);
    return;
  }
  for (size_t i = 0; i < c.sidePanels.size(); ++i) {
    const TSidePanel& panel = c.sidePanels[i];
    m.setColor(panel.red, panel.green, panel.blue);
    m.drawRect(static_cast<float>(panel.left), static_cast<float>(panel.top), static_cast<float>(panel.width),
               static_cast<float>(panel.height));
    m.setColor(0, 0, 0);
    m.drawLine(650, 0, 650, 600);
    drawPowerUpPalette(g, c);
    drawShapePalette(g, c);
    // Puts back the full opacity that drawShapePalette left at the brush's alpha.
    m.setAlpha(1);
    m.setColor(255, 255, 255);
    swatchStep(g);
    sliderStep(g);
  }
}

void buildSwatches(Game& g) {
  TEditorControls& c = editorControls(g);
  // Built once: nine columns 16 apart from x 655, rows at y 100 and 116; each swatch takes its 15
  // x 15 size and full alpha from its defaults.
  if (!c.colorSwatches.empty()) return;
  for (int row = 0; row < 2; ++row) {
    for (int col = 0; col < 9; ++col) {
      TColorSwatch s;
      s.left = static_cast<float>(655 + 16 * col);
      s.top = row == 0 ? 100.0f : 116.0f;
      s.red = kSwatchColours[row][col][0];
      s.green = kSwatchColours[row][col][1];
      s.blue = kSwatchColours[row][col][2];
      c.colorSwatches.push_back(s);
    }
  }
}

void buildSliders(Game& g) {
  if (!editorControls(g).colorSliders.empty()) return;
  // Tracks are centred at x 708, 10 apart from y 140; colour knobs start at offset 0 (value
  // 127.5), the opacity knob at 50, matching its default opacity 1 (0.5 + 50 / 100).
  createColorSlider(g, 708, 140, 255, 0, 0, 0, "color", 0);
  createColorSlider(g, 708, 150, 0, 255, 0, 1, "color", 0);
  createColorSlider(g, 708, 160, 0, 0, 255, 2, "color", 0);
  createColorSlider(g, 708, 170, 125, 125, 125, 3, "opacity", 50);
}

void followBrush(Game& g) {
  TEditorControls& c = editorControls(g);
  EditorState& e = *g.editor;
  // The brush follows the knobs (moved last frame).
  for (const TColorSlider& s : c.colorSliders) {
    switch (s.channel) {
      // The knob's float value goes into the brush unrounded.
      case 0: e.brushRed = s.knob.value; break;
      case 1: e.brushGreen = s.knob.value; break;
      case 2: e.brushBlue = s.knob.value; break;
      case 3: e.brushAlpha = s.knob.opacity; break;
      default: break;
    }
  }
  // A carried shape stamp lays what the palette shows: the brush as it is now.
  if (e.placing && e.heldBrick)
    tintStamp(g, *e.heldBrick, static_cast<int>(e.brushRed), static_cast<int>(e.brushGreen),
              static_cast<int>(e.brushBlue), e.brushAlpha);
}

void swatchStep(Game& g) {
  Media& m = g.media;
  TEditorControls& c = editorControls(g);
  buildSwatches(g);
  followBrush(g);
  // followBrush ran before sliderStep in this frame, so the brush reflects the knobs as they were
  // left last frame.
  m.drawImage(c.paletteLabelImage, 781, 156);
  m.setColor(255, 255, 255);
  // A black block behind the swatches shows as one-pixel lines around them.
  m.setColor(0, 0, 0);
  // The block spans 654..799 by 99..132, one pixel round the grid (655..798 by 100..131), so the
  // 1-pixel gaps between swatches show black.
  m.drawRect(654, 99, 145, 33);
  for (const TColorSwatch& s : c.colorSwatches) {
    m.setColor(s.red, s.green, s.blue);
    m.drawRect(s.left, s.top, static_cast<float>(s.width), static_cast<float>(s.height));
  }
  m.setColor(255, 255, 255);
}

void sliderStep(Game& g) {
  Media& m = g.media;
  TEditorControls& c = editorControls(g);
  buildSliders(g);
  for (TColorSlider& s : c.colorSliders) {
    m.setColor(s.red, s.green, s.blue);
    m.drawImage(c.sliderImage, s.x, s.y);
    TSliderKnob& k = s.knob;
    m.setColor(k.red, k.green, k.blue);
    // Each knob is drawn before its drag is applied, so its drawn place lags the pointer by a
    // frame.
    m.drawImage(c.knobImage, k.x + k.offset, k.y);
    // While the mouse is blocked any drag is dropped rather than kept for later.
    if (c.mouseBlocked) k.dragging = 0;
    else knobMouse(g, k, !k.dragging && anyKnobDragging(c));
  }
  m.setColor(255, 255, 255);
}

void updateSidePanel(Game& g) {
  const TPointer& p = *g.pointer;
  EditorState& e = *g.editor;
  TEditorControls& c = editorControls(g);
  // Swatch clicks are looked for only in the swatch band, y 100..132.
  if (655 <= p.x && p.x <= 800 && 100 <= p.y && p.y <= 132) swatchClicks(g, c);
  powerUpPaletteClicks(g, c);
  // A palette click starts a shape stamp only while nothing is held and no stamp is being placed;
  // something held instead follows the pointer.
  if (!e.heldBrick && !e.heldPowerUp && e.placing == 0) shapePaletteClicks(g, c);
  else if (e.heldBrick || e.heldPowerUp) followPointer(g);
}

void createColorSlider(Game& g, int x, int y, int red, int green, int blue, int channel,
                       const std::string& sliderKind, int initialOffset) {
  TColorSlider s;
  s.x = static_cast<float>(x);
  s.y = static_cast<float>(y);
  s.red = red;
  s.green = green;
  s.blue = blue;
  s.channel = channel;
  s.sliderKind = sliderKind;
  s.knob.x = s.x;
  s.knob.y = s.y;
  s.knob.red = red;
  s.knob.green = green;
  s.knob.blue = blue;
  s.knob.knobKind = sliderKind;
  // The knob shares the track's centre and starts at the given offset from it.
  s.knob.offset = static_cast<float>(initialOffset);
  s.knob.knobChannel = channel;
  editorControls(g).colorSliders.push_back(s);
}

void setSlidersFromSwatch(Game& g, int red, int green, int blue, float alpha) {
  const int values[3] = {red, green, blue};
  for (TColorSlider& s : editorControls(g).colorSliders) {
    TSliderKnob& k = s.knob;
    // For channels 0..2 the offset is value / 2.55 - 50: 255 gives 50, 0 gives -50, 127.5 gives 0.
    if (k.knobChannel >= 0 && k.knobChannel <= 2) {
      k.value = static_cast<float>(values[k.knobChannel]);
      k.offset = k.value * kValueToOffset - 50;
    } else if (k.knobChannel == 3) {
      k.opacity = alpha;
      k.offset = alpha * 100 - 50;
      return;
    }
  }
}
