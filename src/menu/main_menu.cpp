/*
 * Builds and draws the main menu and provides the shared pieces other menu screens use: the back
 * button and the title with logos. enterMenu creates the image elements and the six buttons, but
 * only on the first entry. After that, TMainMenu::update draws them each frame, snaps the elements
 * to their resting positions through placeElements, and records a clicked button's label in
 * launchCommand for the caller. While the login box is open, the menu is drawn dimmed and menuKeys
 * hands Enter to the box.
 */
#include "menu/main_menu.h"

#include "core/config.h"
#include "core/game.h"
#include "menu/profiles.h"
#include "online/login_box.h"
#include "ui/widgets.h"

void TMenuElement::draw(Game& g) {
  // An element without an image shows its text. Only the version element, made with no path,
  // relies on this.
  if (image)
    g.media.drawImage(image, x, y);
  else
    g.media.drawText(text, x, y);
}

TMainMenu::TMainMenu(Game& g) : g_(g) { smallProfileBox = std::make_unique<TSmallProfileBox>(g); }

TMainMenu::~TMainMenu() = default;

namespace {
std::shared_ptr<TMenuElement> element(Game& g, const char* path, float x, float y) {
  auto e = std::make_shared<TMenuElement>();
  e->x = x;
  e->y = y;
  // Every element gets the version text, but it is drawn only when no image was loaded.
  e->text = gameVersion;
  if (path) e->image = g.media.loadImage(path);
  return e;
}
}  // namespace

void TMainMenu::createMenuElements() {
  g_.logLine("creating menuelements :)");
  top = element(g_, "Incbin::images\\menu\\menu_top.png", 400, 706);
  center = element(g_, "Incbin::images\\menu\\menu_center.png", 400, 730);
  bottom = element(g_, "Incbin::images\\menu\\menu_bottom.png", 400, 800);
  lcdBig = element(g_, "Incbin::images\\menu\\lcd_big.png", 400, 800);
  lcdSmall = element(g_, "Incbin::images\\menu\\lcd_small.png", 400, 800);
  logoLeft = element(g_, "Incbin::images\\menu\\logo_left.png", 150, -80);
  logoMiddle = element(g_, "Incbin::images\\menu\\logo_middle.png", 400, -80);
  logoRight = element(g_, "Incbin::images\\menu\\logo_right.png", 650, -80);
  version = element(g_, nullptr, 940, 80);
}

void TMainMenu::placeElements() {
  // Once introStage is 4 the positions are never touched again. The first call moves every element
  // to its resting place.
  if (introStage == 4) return;
  if (top) {
    top->x = 400, top->y = 294.99918f;
    center->x = 400, center->y = 442.21915f;
    bottom->x = 400, bottom->y = 543.02417f;
    lcdBig->x = 400, lcdBig->y = 366.99918f;
    lcdSmall->x = 400, lcdSmall->y = 471.99918f;
    logoLeft->x = 150, logoLeft->y = 52;
    logoMiddle->x = 400, logoMiddle->y = 52;
    logoRight->x = 650, logoRight->y = 52;
    version->x = 683.02417f, version->y = 80;
  }
  introStage = 4;
}

void TMainMenu::update() {
  media::Media& m = g_.media;
  if (g_.loginBox) m.setAlpha(0.2f);
  // The whole screen is filled with the menu's dark fill before the elements are drawn over it.
  g_.screenFade->fill(1, 140);
  for (const auto& e : {lcdBig, lcdSmall, top, center, bottom, logoLeft, logoMiddle, logoRight, version})
    if (e) e->draw(g_);
  smallProfileBox->draw();
  placeElements();
  if (introStage == 4) {
    g_.fontSet->setSize(14);
    for (const auto& b : buttons) {
      b->draw();
      if (g_.loginBox) break;
      if (b->hover) {
        m.setColor(0, 0, 100);
        m.setAlpha(0.1f);
        m.drawRect(327, b->y - 5, 146, 16);
        m.setAlpha(1);
        m.setColor(255, 255, 255);
      }
      // A click records the button's label; the caller reads launch and launchCommand to act on
      // it.
      if (b->clicked) {
        launch = 1;
        launchCommand = b->label;
      }
    }
  }
  if (std::shared_ptr<TLoginBox> box = g_.loginBox) {  // held: Cancel closes it while it draws
    m.setAlpha(1);
    box->draw();
  }
}

InputStep menuKeys(Game& g) {
  // Behind the login box the menu does not react: a blank typed into its
  // fields is no Space for the menu. Enter is the box's, unless the
  // notification over it is open.
  if (g.loginBox) {
    if (g.media.keyHit(media::KEY_RETURN) && !g.notificationWindow->visible) g.loginBox->enterPressed = 1;
    return InputStep::Flush;
  }
  if (g.media.keyHit(media::KEY_SPACE)) g.notificationWindow->show("Connect failed:", "Server unresponsive.", 300, 250);
  return InputStep::Flush;
}

void enterMenu(Game& g) {
  g.stateManager->state = states::menu;
  TMainMenu& menu = *g.mainMenu;
  // The buttons and elements are built once; later entries only switch the state.
  if (!menu.buttons.isEmpty()) return;
  menu.createMenuElements();
  struct Entry { const char* label; int active; };
  static const Entry kEntries[] = {{"Story Mode", 1}, {"Time Attack", 1}, {"Multiplayer", 1},
                                   {"Highscores", 1}, {"Options", 1},     {"Exit Game", 1}};
  float y = 290;
  for (const Entry& e : kEntries) {
    // Exit Game sits 34 pixels further down than the even step. The buttons land at y 314, 338,
    // 362, 386, 410 and, for Exit Game, 468.
    if (std::string(e.label) == "Exit Game") y += 34;
    y += 24;
    menu.buttons.append(newButton(g, {.x = 400, .y = y, .width = 146, .height = 14, .label = e.label,
                                      .active = e.active, .noRect = 1, .inactiveGrey = 100}));
  }
}

bool drawBackButton(Game& g, const std::string& label) {
  // The button is made afresh on every call, so its hover and click reflect only this frame's
  // pointer.
  auto back = newButton(g, {.x = 400, .y = 565, .width = 146, .height = 16, .label = label, .noRect = 1});
  back->update();  // the hover is known before the highlight is drawn under the label
  if (back->hover) drawButtonHighlight(g.media, *back);
  back->draw();
  g.media.setColor(255, 255, 255);
  return back->clicked != 0;
}

void drawMenuScreenTop(Game& g, const std::string& title) {
  media::Media& m = g.media;
  g.screenFade->fill(1, 140);
  TMainMenu& menu = *g.mainMenu;
  for (const auto& e : {menu.logoLeft, menu.logoMiddle, menu.logoRight})
    if (e) e->draw(g);
  g.fontSet->setSize(100);
  m.setColor(255, 255, 255);
  m.setScale(0.4f, 0.4f);
  // The title is drawn at size 100 scaled by 0.4 and centred on x 400. Example: a text 500 wide is
  // drawn 200 wide, starting at x 300.
  m.drawText(title, 400 - static_cast<float>(m.textWidth(title)) * 0.4f / 2, 110);
  m.setScale(1, 1);
  g.fontSet->setSize(14);
}
