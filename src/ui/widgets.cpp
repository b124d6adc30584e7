/*
 * Draws and drives the game's immediate-mode widgets: buttons, text fields, the yes/no dialog, the
 * notification window, font sizes and full-screen fades. Each widget reads the shared pointer and
 * the last typed character inside its own draw, so its hover, click and typing state is only as
 * current as the pointer's last update. Text is measured with whatever font the media layer has
 * selected, so the size must be set before measuring.
 */
#include "ui/widgets.h"

#include <algorithm>

#include "core/game.h"
#include "ui/pointer.h"

void drawCenteredText(Game& g, const std::string& text, int y, int left, int right) {
  // Centres on the midpoint of left and right: a text 60 px wide between 100 and 300 starts at 200
  // - 30 = 170.
  int lx = (left + right) / 2 - g.media.textWidth(text) / 2;
  g.media.drawText(text, static_cast<float>(lx), static_cast<float>(y));
}

std::string fitText(Game& g, const std::string& text, int maxWidth) {
  media::Media& m = g.media;
  // Printable glyphs are at least a pixel wide, so a text of more characters
  // than pixels is cut without being measured whole (a name read from a
  // file can be any length).
  const size_t most = static_cast<size_t>(std::max(maxWidth, 0));
  // The size test comes first so a long text is never measured whole; with maxWidth 0 or less,
  // most is 0 and any non-empty text falls through to the cut.
  if (text.size() <= most && m.textWidth(text) <= maxWidth) return text;
  // The longest beginning that fits together with the dots.
  size_t lo = 0, hi = std::min(text.size(), most);
  // Binary search on the prefix length, between 0 and the pixel budget.
  while (lo < hi) {
    // Rounds up so that lo = mid always moves forward and the loop ends.
    const size_t mid = (lo + hi + 1) / 2;
    if (m.textWidth(text.substr(0, mid) + "...") <= maxWidth) lo = mid;
    else hi = mid - 1;
  }
  // When not even one character fits beside the dots, lo is 0 and the result is just "...".
  return text.substr(0, lo) + "...";
}

// ---------------------------------------------------------------- buttons

std::vector<std::string> wrapText(media::Media& m, const std::string& text, float width, size_t maxLines) {
  std::vector<std::string> lines;
  auto fits = [&](const std::string& s) { return static_cast<float>(m.textWidth(s)) <= width; };
  size_t pos = 0;
  // Stops at maxLines; text still left over is marked on the last line below.
  while (pos < text.size() && lines.size() < maxLines) {
    while (pos < text.size() && text[pos] == ' ') ++pos;
    // The longest piece that fits, ended at a blank when one is in it.
    size_t end = pos, lastBlank = std::string::npos;
    while (end < text.size()) {
      if (text[end] == ' ') lastBlank = end;   // the line may end before this blank
      // The piece tested includes the character at end, so the loop stops with end one past the
      // last character that fits.
      if (!fits(text.substr(pos, end - pos + 1))) break;
      ++end;
    }
    // Breaks back at the last blank only when the text goes on and the blank is not at the line's
    // start; that blank is then skipped at the top of the next pass.
    if (end < text.size() && lastBlank != std::string::npos && lastBlank > pos) end = lastBlank;
    if (end == pos) ++end;   // not even one character fits: one a line
    lines.push_back(text.substr(pos, end - pos));
    pos = end;
  }
  while (pos < text.size() && text[pos] == ' ') ++pos;
  // Text remains after maxLines: the last line is shortened until it fits with "..." added, and
  // becomes just "..." when the width cannot hold more.
  if (pos < text.size() && !lines.empty()) {
    std::string& last = lines.back();
    while (!last.empty() && !fits(last + "...")) last.pop_back();
    last += "...";
  }
  return lines;
}

// A translucent dark fill with a light outline; colour ends white and alpha 1 for whatever is
// drawn next.
void drawMenuPanel(media::Media& m, float x, float y, float w, float h) {
  m.setColor(0, 0, 40);
  m.setAlpha(0.45f);
  m.drawRect(x, y, w, h);
  m.setAlpha(1);
  m.setColor(200, 200, 220);
  m.drawLine(x, y, x + w, y);
  m.drawLine(x, y + h, x + w, y + h);
  m.drawLine(x, y, x, y + h);
  m.drawLine(x + w, y, x + w, y + h);
  m.setColor(255, 255, 255);
}

void drawButtonHighlight(media::Media& m, const TButton& b) {
  m.setColor(0, 0, 100);
  m.setAlpha(0.25f);
  // x, y is the button's centre; the highlight is a band 16 px tall across the button's full
  // width.
  m.drawRect(b.x - b.width / 2.0f, b.y - 8, static_cast<float>(b.width), 16);
  m.setAlpha(1);
  m.setColor(255, 255, 255);
}

// Fields a designated initializer leaves out take ButtonDef's defaults.
std::shared_ptr<TButton> newButton(Game& g, const ButtonDef& d) {
  auto b = std::make_shared<TButton>(g);
  b->x = d.x;
  b->y = d.y;
  b->width = d.width;
  b->height = d.height;
  b->label = d.label;
  b->active = d.active;
  b->image = d.image;
  b->noRect = d.noRect;
  b->activeGrey = d.activeGrey;
  b->inactiveGrey = d.inactiveGrey;
  return b;
}

void TButton::update() {
  if (!active) return;  // an inactive button keeps what it last reported
  hover = 0;
  clicked = 0;
  const TPointer& p = *g_->pointer;
  // Integer halves of a centred box: a width of 61 gives hw 30. The bounds are strict, so a
  // pointer exactly on an edge neither hovers nor clicks.
  int hw = width / 2, hh = height / 2;
  if (x - hw < p.x && p.x < x + hw && y - hh < p.y && p.y < y + hh) {
    hover = 1;
    // clicked lasts one frame, since leftClicked is the pointer's hit for that frame.
    if (p.leftClicked) clicked = 1;
  }
}

void TButton::draw() {
  media::Media& m = g_->media;
  // The button polls the pointer while drawing, so clicked is read after draw.
  update();
  m.setColor(255, 255, 255);
  int hw = width / 2, hh = height / 2;
  if (image) {
    m.setImageHandle(image, 0, 0);
    m.drawImage(image, x - hw, y - hh);
  } else if (!noRect) {
    m.drawRect(x, y, static_cast<float>(width), static_cast<float>(height));
  }
  int grey = active ? activeGrey : inactiveGrey;
  m.setColor(grey, grey, grey);
  // The label is centred over the button's span, nudged 3 px left, and drawn from its top edge.
  drawCenteredText(*g_, label, static_cast<int>(y - hh), static_cast<int>(x - hw - 3), static_cast<int>(x + hw));
  m.setColor(255, 255, 255);
}

// ---------------------------------------------------------------- text fields

std::shared_ptr<TTextField> newTextField(Game& g, const TextFieldDef& d) {
  auto f = std::make_shared<TTextField>(g);
  f->x = d.x;
  f->y = d.y;
  f->width = d.width;
  f->height = d.height;
  f->label = d.label;
  f->text = d.text;
  f->focusable = d.focusable;
  f->masked = d.masked;
  f->background = d.background;
  f->fontSize = d.fontSize;
  f->textGrey = d.textGrey;
  return f;
}

std::string applyTypedKey(Game& g, const std::string& text) {
  int code = media::toInt(g.lastCharCode);
  switch (code) {
    // 0: nothing typed this frame. 8 drops the last character; 13 is reported as "-1" instead of a
    // text.
    case 0: return text;
    case 8: return text.empty() ? text : text.substr(0, text.size() - 1);
    case 13: return "-1";
    case 32: case 46: case 45: case 58: case 34: case 39: case 47: case 40: case 41: case 61:
      return text + static_cast<char>(code);
    // These six codes each become the two letters given, so the text gets no byte above 127.
    case 198: return text + "AE";
    case 216: return text + "OE";
    case 197: return text + "AA";
    case 230: return text + "ae";
    case 248: return text + "oe";
    case 229: return text + "aa";
    default: break;
  }
  // Digits and ASCII letters are added; any other code is ignored.
  if ((code >= 48 && code <= 57) || (code >= 65 && code <= 90) || (code >= 97 && code <= 122))
    return text + static_cast<char>(code);
  return text;
}

void TTextField::type() {
  // Return leaves the text alone. Asking for the Return key itself (rather
  // than for a "-1" result) keeps a typed "-1" from being swallowed.
  if (media::toInt(g_->lastCharCode) == 13) return;
  std::string typed = applyTypedKey(*g_, text);
  // A filter, when set, sees only texts that grew; a shortened or unchanged text always passes.
  if (accepts && typed.size() > text.size() && !accepts(typed)) return;
  text = std::move(typed);
}

void TTextField::takeFocus() {
  const TPointer& p = *g_->pointer;
  if (!p.leftClicked) return;
  // Every left click decides focus: inside the field gives it, outside takes it away. Unlike
  // buttons, x, y is the top-left corner here.
  focused = (x < p.x && p.x < x + width && y < p.y && p.y < y + height) ? 1 : 0;
}

void TTextField::draw() {
  media::Media& m = g_->media;
  // Typing comes before the focus test, so a key of the frame in which focus is lost still goes
  // in.
  if (focused) type();
  if (focusable) takeFocus();
  // "trans" draws the box with alpha 0; any other background is read as a grey level.
  if (background == "trans") {
    m.setAlpha(0);
  } else {
    int grey = media::toInt(background);
    m.setColor(grey, grey, grey);
  }
  m.drawRect(x, y, static_cast<float>(width), static_cast<float>(height));
  m.setAlpha(1);
  m.setColor(0, 0, 0);
  g_->fontSet->setSize(fontSize);
  int left = static_cast<int>(x), right = static_cast<int>(x + width), top = static_cast<int>(y);
  drawCenteredText(*g_, label, top, left, right);
  m.setColor(textGrey, textGrey, textGrey);
  // shown is rebuilt each frame as one '*' per character, and the real text is not drawn while
  // masked.
  if (masked) shown.assign(text.size(), '*');
  std::string visible = (masked ? shown : text) + (focused ? "_" : "");
  drawCenteredText(*g_, visible, top, left, right);
  m.setColor(255, 255, 255);
}

// ---------------------------------------------------------------- yes / no

TYesNoDialog::TYesNoDialog(Game& g) : g_(g) {
  windowImage = g.media.loadImage("incbin::widgets\\windownotify.png");
}

// Builds a fresh dialog and puts it in g.yesNoDialog, in place of any earlier one; its buttons sit
// 40 px either side of x and 20 px below y.
void TYesNoDialog::show(Game& g, int x, int y, const std::string& question, float width, float height) {
  auto d = std::make_shared<TYesNoDialog>(g);
  d->x = static_cast<float>(x);
  d->y = static_cast<float>(y);
  d->width = width;
  d->height = height;
  d->question = question;
  d->buttonImage = g.media.loadImage("incbin::widgets\\button60x20.png");
  d->yesButton = newButton(g, {.x = d->x - 40, .y = d->y + 20, .label = "Yes", .image = d->buttonImage});
  d->noButton = newButton(g, {.x = d->x + 40, .y = d->y + 20, .label = "No", .image = d->buttonImage});
  g.yesNoDialog = d;
}

void TYesNoDialog::draw(bool enter) {
  media::Media& m = g_.media;
  m.drawImage(windowImage, x, y);
  m.setColor(0, 0, 0);
  drawCenteredText(g_, question, static_cast<int>(y - 25), static_cast<int>(x - width / 2),
                   static_cast<int>(x + width / 2));
  m.setColor(255, 255, 255);
  if (yesButton) yesButton->draw();
  if (noButton) noButton->draw();
  // yes and no mirror this frame's clicks, taken after the buttons polled the pointer in their own
  // draw.
  yes = yesButton ? yesButton->clicked : 0;
  no = noButton ? noButton->clicked : 0;
  // The default button gets a frame; with it null, no frame is drawn and Enter does nothing.
  if (const std::shared_ptr<TButton>& d = yesIsDefault ? yesButton : noButton) {
    // A thin frame around the default button shows what Enter does.
    const float l = d->x - d->width / 2 - 2, t = d->y - d->height / 2 - 2;
    const float w = static_cast<float>(d->width + 4), h = static_cast<float>(d->height + 4);
    m.setColor(0, 0, 0);
    m.drawRect(l, t, w, 1);
    m.drawRect(l, t + h - 1, w, 1);
    m.drawRect(l, t, 1, h);
    m.drawRect(l + w - 1, t, 1, h);
    m.setColor(255, 255, 255);
    // Enter counts as a click on the default button for this frame only.
    if (enter) (yesIsDefault ? yes : no) = 1;
  }
}

// ---------------------------------------------------------------- notification

void TNotificationWindow::show(const std::string& t, const std::string& msg, int wx, int wy) {
  title = t;
  text = msg;
  x = static_cast<float>(wx);
  y = static_cast<float>(wy);
  // A new OK button at each show, 100 px right of and 80 px below the window's corner.
  okButton = newButton(g_, {.x = x + 100, .y = y + 80, .label = "OK", .activeGrey = 0});
  visible = 1;
}

void TNotificationWindow::update() {
  // Reads the click from the OK button's last draw; called again after draw so the window can
  // close in the frame of the click.
  if (okButton && okButton->clicked) visible = 0;
}

void TNotificationWindow::draw() {
  media::Media& m = g_.media;
  // Here the OK button has not been drawn yet this frame, so its clicked still holds the previous
  // frame's value.
  update();
  m.setColor(255, 255, 255);
  m.drawRect(x, y, 200, 100);
  m.setColor(0, 0, 0);
  drawCenteredText(g_, title, static_cast<int>(y), static_cast<int>(x), static_cast<int>(x + 200));
  g_.fontSet->setSize(11);
  // A line break in the text starts the next line below.
  float lineY = y + lineOffset;
  // A text ending in '\n' draws an empty last line, lineOffset below the one before.
  for (size_t from = 0;;) {
    const size_t to = text.find('\n', from);
    m.drawText(text.substr(from, to == std::string::npos ? std::string::npos : to - from), x, lineY);
    if (to == std::string::npos) break;
    from = to + 1;
    lineY += static_cast<float>(lineOffset);
  }
  if (okButton) okButton->draw();
  // The window's small font must not stay selected for the next screen.
  g_.fontSet->useDefault();
}

// ---------------------------------------------------------------- fonts

TFontSet::TFontSet(Game& g) : g_(g) {
  // One image font per entry of kSizes, all from the same file.
  for (int i = 0; i < 7; ++i) fonts[i] = g.media.loadImageFont("incbin::fonts\\gothic.ttf", kSizes[i], 0);
}

void TFontSet::setSize(int size) {
  for (int i = 0; i < 7; ++i) {
    // A size not in kSizes changes nothing and leaves the current font selected.
    if (kSizes[i] == size) {
      g_.media.setImageFont(fonts[i]);
      return;
    }
  }
}

// ---------------------------------------------------------------- fill and fades

void TScreenFade::fill(int mode, int grey) {
  media::Media& m = g_.media;
  // Mode 1 fills with the given grey; any other mode fills black.
  if (mode == 1)
    m.setColor(grey, grey, grey);
  else
    m.setColor(0, 0, 0);
  m.drawRect(0, 0, 800, 600);
  m.setColor(255, 255, 255);
}

// Called once a frame, each call drawing one step; returns 1 once the fade is done, and 0 while it
// runs or for an unknown kind.
int TScreenFade::fade(const std::string& kind) {
  media::Media& m = g_.media;
  if (kind == "towhite") {
    if (alpha <= 0) {
      alpha = 0;
      return 1;
    }
  } else if (kind == "toblack") {
    if (alpha >= 1) return 1;
  } else {
    return 0;
  }
  m.setColor(0, 0, 0);
  m.setAlpha(alpha);
  m.drawRect(0, 0, 800, 600);
  // Steps of 0.01 for "towhite" and 0.02 for "toblack": a full fade takes about 100 or 50 calls.
  if (kind == "towhite")
    alpha -= 0.01f;
  else
    alpha += 0.02f;
  m.setColor(255, 255, 255);
  m.setAlpha(1);
  return 0;
}
