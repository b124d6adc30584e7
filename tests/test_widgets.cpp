// Buttons, text fields and their key table, the yes/no window, font sizes,
// the screen fill and the fades.
#include "harness.h"
#include "ui/widgets.h"

using harness::Harness;
using namespace media;

// The comment above gives the button's box as x 70..130, y 40..60. Each case puts the pointer at a
// point with the left button down, so hover and clicked must agree. Points one pixel inside the
// corners count as on the button; points exactly on any edge count as off it.
TEST(Widgets, ButtonEdgesAreStrict) {
  Harness h;
  Game& g = h.g();
  // x 70..130, y 40..60
  auto b = newButton(g, {.x = 100, .y = 50, .label = "Go", .noRect = 1, .inactiveGrey = 100});
  struct Case { float px, py; int hover; } cases[] = {
      {100, 50, 1}, {71, 41, 1}, {129, 59, 1}, {70, 50, 0}, {130, 50, 0}, {100, 40, 0}, {100, 60, 0}, {69, 50, 0}};
  for (const auto& c : cases) {
    g.pointer->x = c.px;
    g.pointer->y = c.py;
    g.pointer->leftClicked = 1;
    b->update();
    EXPECT_EQ(b->hover, c.hover) << c.px << "," << c.py;
    EXPECT_EQ(b->clicked, c.hover) << c.px << "," << c.py;
  }
  // With the pointer inside but no click, hover stays 1 while clicked drops to 0. A click
  // therefore needs both hover and leftClicked in the same update.
  g.pointer->x = 100;
  g.pointer->y = 50;
  g.pointer->leftClicked = 0;
  b->update();
  EXPECT_EQ(b->hover, 1);
  EXPECT_EQ(b->clicked, 0);
}

// Here draw() is called instead of update(). Even with the pointer over the button and clicked, an
// inactive button reports neither hover nor click.
TEST(Widgets, InactiveButtonNeverClicksAndKeepsItsGrey) {
  Harness h;
  Game& g = h.g();
  auto b = newButton(g, {.x = 100, .y = 50, .label = "Later", .active = 0, .noRect = 1, .inactiveGrey = 100});
  g.pointer->x = 100;
  g.pointer->y = 50;
  g.pointer->leftClicked = 1;
  h.m().clearScreen();
  b->draw();
  EXPECT_EQ(b->hover, 0);
  EXPECT_EQ(b->clicked, 0);
  // The label is found by its text among the frame's recorded draw commands, not by its position
  // in the list.
  const DrawCmd* label = nullptr;
  for (const auto& c : h.m().frameRecord())
    if (c.op == DrawOp::Text && c.text == "Later") label = &c;
  ASSERT_TRUE(label);
  // The label's red equals the inactiveGrey passed in, 100.
  EXPECT_EQ(label->r, 100);
  // The label's y is 50 - 10 = 40, half the button's height above its centre.
  EXPECT_EQ(label->y, 40);  // top of the button
}

TEST(Widgets, ButtonWithImageDrawsItFromItsTopLeftCorner) {
  Harness h;
  Game& g = h.g();
  auto img = h.m().loadImage("incbin::widgets\\button60x20.png");
  auto b = newButton(g, {.x = 100, .y = 50, .label = "OK", .image = img});
  h.m().clearScreen();
  b->draw();
  const auto& f = h.m().frameRecord();
  // Entry 0 is the clearScreen() record, as the last check in FillAndFades shows. The image must
  // be the next one, drawn before the label.
  ASSERT_GE(f.size(), 3u);
  EXPECT_EQ(f[1].op, DrawOp::Image);
  // For a 60x20 image at centre 100,50, the corner is 100 - 30 = 70 and 50 - 10 = 40. A handleX of
  // 0 confirms the image still draws from its own corner.
  EXPECT_FLOAT_EQ(f[1].x, 70);
  EXPECT_FLOAT_EQ(f[1].y, 40);
  EXPECT_FLOAT_EQ(img->handleX, 0);
}

TEST(Widgets, CenteredTextUsesIntegerHalves) {
  Harness h;
  Game& g = h.g();
  h.m().clearScreen();
  drawCenteredText(g, "Hello", 30, 10, 111);
  int w = h.m().textWidth("Hello");
  const DrawCmd& c = h.m().frameRecord().back();
  // The half width is taken with integer division. A width of 31, for example, gives 60 - 15 = 45,
  // not 44.5.
  EXPECT_FLOAT_EQ(c.x, 60 - w / 2);
  EXPECT_FLOAT_EQ(c.y, 30);
}

TEST(Widgets, TypedKeyTable) {
  Harness h;
  Game& g = h.g();
  // Each case sets lastCharCode as a decimal string and applies it to `before`. Code 8 drops the
  // last character and leaves an empty string empty. Code 13 returns the marker "-1". Digits,
  // letters and a few punctuation marks are appended. 198, 216, 197 and their lower-case partners
  // become two-letter pairs. Codes outside the table, such as 33, 44 or 233, change nothing.
  struct Case { int code; const char* before; const char* after; } cases[] = {
      {0, "ab", "ab"},     {8, "ab", "a"},      {8, "", ""},          {13, "ab", "-1"},
      {32, "a", "a "},     {46, "a", "a."},     {45, "a", "a-"},      {58, "a", "a:"},
      {34, "a", "a\""},    {39, "a", "a'"},     {47, "a", "a/"},      {40, "a", "a("},
      {41, "a", "a)"},     {61, "a", "a="},     {48, "", "0"},        {57, "", "9"},
      {65, "", "A"},       {90, "", "Z"},       {97, "", "a"},        {122, "", "z"},
      {198, "", "AE"},     {216, "", "OE"},     {197, "", "AA"},      {230, "", "ae"},
      {248, "", "oe"},     {229, "", "aa"},     {33, "a", "a"},       {64, "a", "a"},
      {91, "a", "a"},      {126, "a", "a"},     {233, "a", "a"},      {44, "a", "a"}};
  for (const auto& c : cases) {
    g.lastCharCode = std::to_string(c.code);
    EXPECT_EQ(applyTypedKey(g, c.before), c.after) << c.code;
  }
}

TEST(Widgets, TextFieldTypingFocusAndMasking) {
  Harness h;
  Game& g = h.g();
  auto f = newTextField(g, {.x = 100, .y = 100, .width = 200, .height = 25, .masked = 1});
  auto drawWith = [&](int code) {
    g.lastCharCode = std::to_string(code);
    h.m().clearScreen();
    f->draw();
  };
  // Typing happens inside draw(), but only once the field has focus, so this 'a' is lost.
  drawWith('a');
  EXPECT_EQ(f->text, "");  // not focused yet
  g.pointer->x = 150;
  g.pointer->y = 110;
  g.pointer->leftClicked = 1;
  drawWith(0);
  EXPECT_EQ(f->focused, 1);
  g.pointer->leftClicked = 0;
  for (int c : {'p', 'a', 's', 's'}) drawWith(c);
  EXPECT_EQ(f->text, "pass");
  // The masked field keeps the real text and shows one star per character.
  EXPECT_EQ(f->shown, "****");
  bool starsDrawn = false;
  // The drawn text carries a trailing underscore after the stars while the field has focus.
  for (const auto& c : h.m().frameRecord()) starsDrawn |= (c.op == DrawOp::Text && c.text == "****_");
  EXPECT_TRUE(starsDrawn);
  // Although code 13 maps to "-1", the field treats it as Return and keeps its text.
  drawWith(13);
  EXPECT_EQ(f->text, "pass");  // Return leaves it alone
  f->text = "-";
  // A real "-" followed by a typed '1' must still read as text, so the field cannot tell Return
  // apart by the resulting string.
  drawWith('1');
  EXPECT_EQ(f->text, "-1");  // a typed "-1" is text, not Return
  // The field's left edge is x 100. As with buttons, a click exactly on the edge is outside, so it
  // removes focus.
  g.pointer->x = 100;  // on the edge: outside
  g.pointer->leftClicked = 1;
  drawWith(0);
  EXPECT_EQ(f->focused, 0);
}

TEST(Widgets, FontSetSelectsOnlyItsSevenSizes) {
  Harness h;
  Game& g = h.g();
  // Only these seven pixel sizes exist in the set. Each must become the current font.
  for (int size : {10, 11, 12, 13, 14, 15, 100}) {
    g.fontSet->setSize(size);
    ASSERT_TRUE(h.m().currentFont());
    EXPECT_EQ(h.m().currentFont()->pixelSize, size);
  }
  g.fontSet->setSize(12);
  // 16 is not among them, so the font selected before, 12, stays current.
  g.fontSet->setSize(16);
  EXPECT_EQ(h.m().currentFont()->pixelSize, 12);
  g.fontSet->useDefault();
  EXPECT_EQ(h.m().currentFont()->pixelSize, 14);
}

TEST(Widgets, FillAndFades) {
  Harness h;
  Game& g = h.g();
  h.m().clearScreen();
  // The first argument changes what fill draws: 1 gives red 140, 7 gives red 0.
  g.screenFade->fill(1, 140);
  g.screenFade->fill(7, 140);
  const auto& f = h.m().frameRecord();
  EXPECT_EQ(f[1].r, 140);
  EXPECT_EQ(f[2].r, 0);
  int r, gr, b;
  h.m().getColor(r, gr, b);
  // After filling, the drawing colour is back to full white.
  EXPECT_EQ(r + gr + b, 3 * 255);

  TScreenFade fade(g);
  int calls = 0, done = 0;
  while (!done && calls < 500) {
    done = fade.fade("towhite");
    ++calls;
  }
  // The fade to white returns 1 on its 102nd call. It keeps returning 1 afterwards, with alpha
  // left at 1.
  EXPECT_EQ(calls, 102);
  EXPECT_EQ(fade.fade("towhite"), 1);
  EXPECT_FLOAT_EQ(h.m().getAlpha(), 1.0f);

  // Alpha is reset so the fade to black starts from 0.
  fade.alpha = 0;
  calls = 0;
  done = 0;
  while (!done && calls < 500) {
    done = fade.fade("toblack");
    ++calls;
  }
  EXPECT_EQ(calls, 52);  // 51 frames drawn
  h.m().clearScreen();
  // An unknown fade name returns 0 and draws nothing; the frame holds only the clear.
  EXPECT_EQ(fade.fade("sideways"), 0);
  EXPECT_EQ(h.m().frameRecord().size(), 1u);
}

TEST(Widgets, YesNoDialogIsReplacedByEveryShowAndReportsItsButtons) {
  Harness h;
  Game& g = h.g();
  auto before = g.yesNoDialog;
  TYesNoDialog::show(g, 300, 400, "Really delete?", 200, 80);
  // Every show() builds a new dialog in g.yesNoDialog rather than reusing the old one.
  ASSERT_NE(g.yesNoDialog, before);
  TYesNoDialog& d = *g.yesNoDialog;
  EXPECT_EQ(d.showing, 0);  // the caller shows it
  // The buttons sit 40 to either side of the given x, 300 - 40 and 300 + 40, and 20 below the
  // given y of 400.
  EXPECT_FLOAT_EQ(d.yesButton->x, 260);
  EXPECT_FLOAT_EQ(d.noButton->x, 340);
  EXPECT_FLOAT_EQ(d.yesButton->y, 420);
  // The pointer is at the No button's centre, so only `no` is set.
  g.pointer->x = 340;
  g.pointer->y = 420;
  g.pointer->leftClicked = 1;
  h.m().clearScreen();
  d.draw();
  EXPECT_EQ(d.yes, 0);
  EXPECT_EQ(d.no, 1);
  // The window, then its question and both buttons over it.
  std::vector<std::string> drawn;
  for (const auto& c : h.m().frameRecord()) {
    if (c.op == DrawOp::Image) drawn.push_back(c.path());
    if (c.op == DrawOp::Text) drawn.push_back(c.text);
  }
  const std::vector<std::string> want = {"incbin::widgets\\windownotify.png", "Really delete?",
                                         "incbin::widgets\\button60x20.png", "Yes",
                                         "incbin::widgets\\button60x20.png", "No"};
  EXPECT_EQ(drawn, want);
}

// Long lines about a screen's state (a refused ghost names its file's fault)
// are cut at blanks to the width given, and what does not fit in the lines
// allowed ends in "...".
TEST(Widgets, WrappedTextStaysWithinItsWidthAndLines) {
  Harness h;
  Media& m = h.m();
  h.g().fontSet->setSize(14);
  // The width is exactly that of "a short line of text" at size 14. The second case's first line
  // must therefore end there.
  const float width = static_cast<float>(m.textWidth("a short line of text"));
  // `first`: the first line, when the text fits the lines allowed (then
  // the lines joined are the text); else the text is cut.
  struct Case { std::string text; size_t maxLines; std::string first; } cases[] = {
      {"a short line", 3, "a short line"},
      {"a short line of text and some more words", 3, "a short line of text"},
      {"one two three four five six seven eight nine ten eleven twelve thirteen", 2, ""},
      {std::string(200, 'x'), 2, ""},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> lines = wrapText(m, c.text, width, c.maxLines);
    if (!c.first.empty()) {
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(lines[0], c.first);
      std::string joined;
      for (const std::string& l : lines) joined += (joined.empty() ? "" : " ") + l;
      EXPECT_EQ(joined, c.text);
    }
    ASSERT_FALSE(lines.empty()) << c.text;
    EXPECT_LE(lines.size(), c.maxLines) << c.text;
    for (const std::string& l : lines) EXPECT_LE(static_cast<float>(m.textWidth(l)), width) << l;
    // The third and fourth cases cannot fit in their lines, so the last line ends in "...". The
    // 200 x's have no blank to cut at, yet every line still stays within the width.
    if (c.first.empty()) EXPECT_EQ(lines.back().substr(lines.back().size() - 3), "...") << c.text;
  }
}
