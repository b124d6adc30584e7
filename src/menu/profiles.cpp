#include "menu/profiles.h"

#include <algorithm>
#include <tuple>

#include "core/game.h"
#include "game/powerup.h"
#include "game/soundbank.h"
#include "level/ghosts.h"
#include "level/story.h"
#include "menu/main_menu.h"
#include "menu/profile_file.h"
#include "online/login_box.h"
#include "online/outbox.h"
#include "online/session.h"
#include "ui/pointer.h"
#include "ui/widgets.h"

using media::Media;

namespace {
const char* const kProfileDir = "profiles";
// The name field and the font it types in.
constexpr int kFieldWidth = 247, kFieldFont = 14;
// The main menu's small profile box shows the name between these x, in this font.
constexpr int kSmallBoxLeft = 315, kSmallBoxRight = 484, kSmallBoxFont = 12;
// The status line's window in the box is narrower than the name's.
constexpr int kSmallBoxStatusWidth = 150;
// Row names run from x + 15 to short of the scroll indicator at x + 251.
constexpr int kRowTextWidth = 232;
constexpr int kRowsPerNotch = 3;

// Name order without regard to case; equal names keep a fixed order.
bool byName(const std::shared_ptr<TProfile>& a, const std::shared_ptr<TProfile>& b) {
  const auto key = [](const TProfile& p) { return std::make_tuple(media::lower(p.name), p.name, p.fileName); };
  return key(*a) < key(*b);
}
}  // namespace

bool profileNameFits(Game& g, const std::string& name) {
  if (name.size() > kMaxProfileNameLength) return false;
  if (!g.fontSet) return true;
  Media& m = g.media;
  const media::FontPtr before = m.currentFont();
  g.fontSet->setSize(kSmallBoxFont);
  const bool inSmallBox = m.textWidth(name) <= kSmallBoxRight - kSmallBoxLeft;
  g.fontSet->setSize(kFieldFont);
  const bool inField = m.textWidth(name + "_") <= kFieldWidth - 4;   // with the cursor
  m.setImageFont(before);
  return inSmallBox && inField;
}

// ---------------------------------------------------------------- TProfile

std::string sessionPath(const std::string& profileFile) { return profileSideFile(profileFile, ".session"); }

void chooseProfile(Game& g, const std::shared_ptr<TProfile>& p) {
  g.currentProfile = p;
  resumeSession(g, sessionPath(p->fileName));
}

std::shared_ptr<TProfile> TProfile::createProfile(Game& g, const std::string& name) {
  g.logLine("Creating profile " + name);
  auto p = std::make_shared<TProfile>();
  p->name = name;
  // A profile that is not on disk would be gone on the next visit.
  if (!p->save(g)) return nullptr;
  g.profileBox->profiles.append(p);
  chooseProfile(g, p);
  return p;
}

bool TProfile::save(Game& g) {
  Media& m = g.media;
  int dir = m.readDir(kProfileDir);
  if (!dir) g.fatal("failed to read current directory");
  m.closeDir(dir);

  name = cleanProfileName(name);
  std::string base = profileBaseName(name);
  // A name made only of removed characters would give a hidden ".pro" file.
  if (base.empty()) base = "_";
  while (m.fileType(std::string(kProfileDir) + "\\" + base + ".pro") != 0) base += "_";
  fileName = base + ".pro";
  std::string path = std::string(kProfileDir) + "\\" + fileName;

  media::StreamPtr s = m.writeFile(path);
  if (!s) {
    g.logLine("Could not write file: " + path);
    return false;
  }
  s->writeBytes(formatProfileFile(name));
  bool ok = s->ok();
  media::closeStream(s);
  ok = ok && s->ok();
  if (!ok) {
    g.logLine("Could not write file: " + path);
    m.deleteFile(path);   // no half-written file left to list
  }
  return ok;
}

// ---------------------------------------------------------------- TProfileBox

TProfileBox::TProfileBox(Game& g) : g_(g) {
  boxImage = g.media.loadImage("incbin::images\\menu\\profilebox.png");
  buttonImage = g.media.loadImage("incbin::widgets\\button60x20.png");
  deleteButton = newButton(g, {.x = x + 26, .y = y + 260, .label = "Delete", .active = 0, .image = buttonImage});
  createButton = newButton(g, {.x = x + 172, .y = y + 260, .label = "Create", .active = 0, .image = buttonImage});
  okButton = newButton(g, {.x = x + 242, .y = y + 260, .label = "OK", .active = 0, .image = buttonImage});
  nameField = newTextField(g, {.x = x + 10, .y = y + 210, .width = kFieldWidth, .height = 25, .fontSize = kFieldFont});
  nameField->accepts = [&g](const std::string& name) { return profileNameFits(g, name); };
}

bool listProfileFolder(Game& g, std::vector<std::string>& entries) {
  Media& m = g.media;
  entries.clear();
  // Listed by its path: the working folder is the data folder, and stays it.
  int dir = m.readDir(kProfileDir);
  if (!dir) return false;
  for (std::string e = m.nextFile(dir); !e.empty(); e = m.nextFile(dir))
    if (e != "." && e != "..") entries.push_back(e);
  m.closeDir(dir);
  return true;
}

std::vector<std::shared_ptr<TProfile>> readProfiles(Game& g, const std::vector<std::string>& entries) {
  Media& m = g.media;
  std::vector<std::shared_ptr<TProfile>> found;
  for (const std::string& entry : entries) {
    if (media::right(entry, 4) != ".pro") continue;
    g.logLine("Checking file " + entry + " for profiles.");
    auto p = std::make_shared<TProfile>();
    p->fileName = entry;
    // Game paths treat a backslash as a separator, so an entry holding one would be
    // read (and later deleted) somewhere outside this directory.
    bool addressable = entry.find('\\') == std::string::npos;
    const std::string path = std::string(kProfileDir) + "\\" + entry;
    media::StreamPtr s = addressable && m.fileType(path) == 1 ? m.readFile(path) : nullptr;
    if (!s) {
      g.logLine("Could not read file: " + entry);
      continue;
    }
    const bool named = readProfileName(s, p->name);
    media::closeStream(s);
    if (named) found.push_back(p);
  }
  // In name order: the directory's own order means nothing to a player
  // looking for a name among many.
  std::stable_sort(found.begin(), found.end(), byName);
  return found;
}

void TProfileBox::loadProfiles() {
  Media& m = g_.media;
  files.clear();
  profiles.clear();
  scrollTop = 0;
  nameField->focused = 0;
  if (m.fileType(kProfileDir) != 2) m.createDir(kProfileDir);
  // Listing any other folder in its place would show the wrong files.
  if (!listProfileFolder(g_, files)) g_.fatal("failed to read current directory");

  if (files.empty()) {
    g_.logLine("No profiles found in profiles dir.");
    loaded = 1;
    return;
  }

  // Listed, and numbered, in name order.
  int number = 1;
  for (const auto& p : readProfiles(g_, files)) {
    p->id = number;
    profiles.append(p);
    g_.logLine("loaded profileid " + media::str(number) + " with name " + p->fileName);
    number += 1;
  }
  files.clear();
  loaded = 1;
}

void TProfileBox::select(int id) {
  for (const auto& p : profiles)
    if (id <= 0 || p->id != id) p->selected = 0;
}

std::shared_ptr<TProfile> TProfileBox::getSelected() {
  for (const auto& p : profiles) {
    if (p->selected) {
      g_.logLine("selected profile found..");
      return p;
    }
  }
  return nullptr;
}

void TProfileBox::deleteProfile(const std::shared_ptr<TProfile>& profile) {
  if (!g_.yesNoDialog->showing) {
    TYesNoDialog::show(g_, 300, 400, "Really delete?", 200, 80);
    g_.yesNoDialog->showing = 1;
    return;
  }
  if (!profile) return;
  std::string path = std::string(kProfileDir) + "\\" + profile->fileName;
  if (g_.media.deleteFile(path) != 1) {
    g_.logLine("Could not delete " + path);
    return;
  }
  g_.logLine("Deleted profile file: " + path);
  // Its Story Mode progress goes with it (and a damaged one kept aside).
  const std::string progress = progressPath(profile->fileName);
  g_.media.deleteFile(progress);
  g_.media.deleteFile(progress + ".bad");
  // And its best runs kept to race: a new profile of the same name must not
  // find them as its own.
  forgetGhosts(g_.media, ghostFolder(profile->fileName));
  // So does a login kept for it.
  const std::string session = sessionPath(profile->fileName);
  if (g_.session->keepPath == session) logOut(g_);
  g_.media.deleteFile(session);
  if (g_.story->progressFile == progress) {
    g_.story->progressFile.clear();
    g_.story->progress = StoryProgress();
  }
  profiles.remove(profile);
  scrollBy(0);
}

void TProfileBox::scrollBy(int rows) {
  const int last = std::max(0, static_cast<int>(profiles.count()) - kVisibleRows);
  scrollTop = std::clamp(scrollTop + rows, 0, last);
}

void TProfileBox::handleButtons(bool enter) {
  // Create works exactly while there is a name to create (not an empty or
  // blank one): checked before the cases below so that the first click on
  // it already counts. Made inactive, it must not keep an old click.
  const bool canCreate = !isBlankProfileName(nameField->text);
  createButton->active = canCreate ? 1 : 0;
  if (!canCreate) createButton->clicked = createButton->hover = 0;

  // Enter presses the button the player means: Create while typing a name
  // (or when no profile is selected), otherwise OK for the selected one.
  if (enter) {
    bool anySelected = false;
    for (const auto& p : profiles) anySelected = anySelected || p->selected;
    if (canCreate && (nameField->focused || !anySelected)) {
      nameField->focused = 0;
      createButton->clicked = 1;
    } else if (anySelected && !nameField->focused) {
      okButton->active = 1;
      okButton->clicked = 1;
    }
  }

  if (nameField->focused) {
    select(0);
    return;
  }
  if (deleteButton->active && deleteButton->clicked) {
    std::shared_ptr<TProfile> first;
    for (const auto& p : profiles)
      if (p->selected) {
        first = p;
        break;
      }
    if (first) deleteProfile(first);
    return;
  }
  if (okButton->active && okButton->clicked) {
    auto p = getSelected();
    if (!p) return;
    g_.logLine("Choosing profile " + p->name);
    chooseProfile(g_, p);
    loaded = 0;
    enterMenu(g_);
    return;
  }
  if (createButton->active && createButton->clicked) {
    if (!TProfile::createProfile(g_, nameField->text)) {
      // Nothing was saved: the player stays here and is told so.
      g_.notificationWindow->show("Profile not saved:", "Its file could not be written.", 300, 250);
      return;
    }
    loaded = 0;
    enterMenu(g_);
    return;
  }
}

void TProfileBox::update(bool enter) {
  Media& m = g_.media;
  g_.screenFade->fill(1, 140);
  handleButtons(enter);
  // The wheel scrolls the list, and so do Up and Down unless the player is
  // typing a name (read before the input step drops the keys).
  int rows = -g_.pointer->wheel * kRowsPerNotch;
  if (!nameField->focused) rows += m.keyHit(media::KEY_DOWN) - m.keyHit(media::KEY_UP);
  scrollBy(rows);
  processFrameInput(g_);
  g_.fontSet->setSize(13);
  deleteButton->draw();
  createButton->draw();
  okButton->draw();
  m.drawImage(boxImage, x + 134, y + 124);
  nameField->draw();
  g_.fontSet->setSize(14);
  m.setColor(0, 0, 0);
  m.drawText("Select or create profile", x + 53, y + 9);
  m.drawText("New profile name:", x + 14, y + 192);
  m.setColor(255, 255, 255);

  // Only the rows inside the list box are shown (and can be clicked), so
  // that many profiles never run over the name field and the buttons.
  const TPointer& ptr = *g_.pointer;
  scrollBy(0);   // the list may have shrunk
  int i = 0;
  bool anySelected = false;
  for (const auto& p : profiles) {
    const int row = i++ - scrollTop;
    if (row < 0 || row >= kVisibleRows) continue;
    float rowY = y + 35 + 15 * row;
    // The list of the box image is light, so the names are drawn in black.
    m.setColor(0, 0, 0);
    m.drawText(fitText(g_, p->name, kRowTextWidth), x + 15, rowY);
    m.setColor(255, 255, 255);
    if (ptr.leftClicked && x + 15 < ptr.x && ptr.x < x + 150 && rowY < ptr.y && ptr.y < rowY + 15) {
      p->selected = 1;
      nameField->focused = 0;
      select(p->id);
    }
    if (p->selected) {
      m.setColor(0, 0, 255);
      m.setAlpha(0.1f);
      m.drawRect(x + 11, y + 38 + 15 * row, 247, 16);
      m.setAlpha(1);
      m.setColor(255, 255, 255);
    }
  }
  drawScrollIndicator();
  for (const auto& p : profiles)
    if (p->selected) anySelected = true;
  deleteButton->active = anySelected ? 1 : 0;
  okButton->active = anySelected ? 1 : 0;
  g_.screenFade->fade("towhite");
}

void TProfileBox::drawScrollIndicator() {
  const int n = static_cast<int>(profiles.count());
  if (n <= kVisibleRows) return;
  Media& m = g_.media;
  // A track beside the rows, and on it a thumb as long, and as far down, as
  // the part of the list that is shown.
  const float trackX = x + 251, trackY = y + 38, trackW = 5, trackH = 15.0f * kVisibleRows;
  const float thumbH = std::max(10.0f, trackH * kVisibleRows / static_cast<float>(n));
  const float thumbY = trackY + (trackH - thumbH) * static_cast<float>(scrollTop) / static_cast<float>(n - kVisibleRows);
  m.setColor(120, 134, 160);
  m.setAlpha(0.3f);
  m.drawRect(trackX, trackY, trackW, trackH);
  m.setAlpha(1);
  m.setColor(50, 70, 120);
  m.drawRect(trackX, thumbY, trackW, thumbH);
  m.setColor(255, 255, 255);
}

// ---------------------------------------------------------------- TSmallProfileBox

TSmallProfileBox::TSmallProfileBox(Game& g) : g_(g) {
  image = g.media.loadImage("incbin::images\\menu\\profileboxsmall.png");
  onlineLamp = g.media.loadImage("incbin::images\\menu\\status_online.png");
  buttonImage = g.media.loadImage("incbin::widgets\\button60x20.png");
  const float bx = static_cast<float>(x), by = static_cast<float>(y);
  notYouButton = newButton(g, {.x = bx - 45, .y = by + 33, .label = "Not you?", .image = buttonImage});
  logOnButton = newButton(g, {.x = bx + 45, .y = by + 33, .label = "Log on", .image = buttonImage});
}

void TSmallProfileBox::draw() {
  Media& m = g_.media;
  update();
  g_.fontSet->setSize(11);
  notYouButton->draw();
  logOnButton->label = g_.session->loggedIn() ? "Log out" : "Log on";
  logOnButton->draw();
  m.drawImage(image, static_cast<float>(x), static_cast<float>(y));
  // The box's lamp is red; a login the server has accepted lights it green.
  if (onlineLamp && g_.session->loggedIn() && !g_.session->unchecked)
    m.drawImage(onlineLamp, static_cast<float>(x - 75), static_cast<float>(y + 8));
  g_.fontSet->setSize(kSmallBoxFont);
  const std::string name = g_.currentProfile ? g_.currentProfile->name : std::string();
  drawCenteredText(g_, fitText(g_, name, kSmallBoxRight - kSmallBoxLeft), y - 20, kSmallBoxLeft, kSmallBoxRight);
  g_.fontSet->setSize(14);
  m.setColor(100, 100, 100);
  drawCenteredText(g_, fitText(g_, sessionStatus(g_), kSmallBoxStatusWidth), y - 1, kSmallBoxLeft, kSmallBoxRight);
  if (const int waiting = outboxCount(g_)) {
    g_.fontSet->setSize(11);
    m.setColor(60, 20, 0);
    drawCenteredText(g_, waiting == 1 ? "1 run waits to be sent" : std::to_string(waiting) + " runs wait to be sent",
                     y + 47, kSmallBoxLeft, kSmallBoxRight);
  }
  m.setColor(255, 255, 255);
}

void TSmallProfileBox::update() {
  // Under the login box the buttons show but do not react.
  if (g_.loginBox) notYouButton->clicked = logOnButton->clicked = 0;
  if (notYouButton->clicked) {
    notYouButton->clicked = 0;
    g_.stateManager->state = states::profileselect;
  }
  if (logOnButton->clicked) {
    logOnButton->clicked = 0;
    if (g_.session->loggedIn()) logOut(g_);
    else openLoginBox(g_, g_.currentProfile ? g_.currentProfile->name : std::string());
  }
}

// ---------------------------------------------------------------- the screen

void enterProfileSelect(Game& g) {
  g.pointer->hidden = 1;
  loadPowerUpKinds(g);
  g.sounds->loadSounds();
  g.stateManager->state = states::profileselect;
}

void updateProfileSelect(Game& g) {
  if (g.pointer->hidden) g.pointer->hidden = 0;
  TProfileBox& box = *g.profileBox;
  if (!box.loaded) box.loadProfiles();
  // The question is modal, as the notification window is: while it is
  // asked, a click reaches only its own buttons, never the Delete button,
  // the rows or the name field beneath it (nor does the wheel scroll).
  TPointer& ptr = *g.pointer;
  const bool asking = g.yesNoDialog->showing != 0;
  // Enter goes to the window on top: the question, the notification (which
  // takes no key), or else the box. Read before the box's input step drops
  // the keys.
  const bool enter = g.media.keyHit(media::KEY_RETURN) != 0 && !g.notificationWindow->visible;
  const int clicked = ptr.leftClicked, wheel = ptr.wheel;
  if (asking) ptr.leftClicked = ptr.wheel = 0;
  box.update(enter && !asking);
  ptr.leftClicked = clicked;
  ptr.wheel = wheel;
  std::shared_ptr<TYesNoDialog> dialog = g.yesNoDialog;  // held: a show() replaces it
  TYesNoDialog& d = *dialog;
  if (d.showing) {
    d.draw(enter && asking);
    if (d.yes) {
      // The selection can be gone by now; then there is nothing to delete.
      auto p = box.getSelected();
      if (p) box.deleteProfile(p);
      d.showing = 0;
    } else if (d.no) {
      d.showing = 0;
    }
  }
}
