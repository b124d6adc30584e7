#include "menu/profiles.h"

#include "core/game.h"
#include "game/powerup.h"
#include "game/soundbank.h"
#include "menu/main_menu.h"
#include "menu/profile_file.h"
#include "online/login_box.h"
#include "ui/pointer.h"
#include "ui/widgets.h"

using media::Media;

namespace {
const char* const kProfileDir = "profiles";
}  // namespace

// ---------------------------------------------------------------- TProfile

std::shared_ptr<TProfile> TProfile::createProfile(Game& g, const std::string& name) {
  g.logLine("Creating profile " + name);
  auto p = std::make_shared<TProfile>();
  p->name = name;
  p->save(g);
  g.profileBox->profiles.append(p);
  g.currentProfile = p;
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
  if (!ok) g.logLine("Could not write file: " + path);
  return ok;
}

// ---------------------------------------------------------------- TProfileBox

TProfileBox::TProfileBox(Game& g) : g_(g) {
  boxImage = g.media.loadImage("incbin::images\\menu\\profilebox.png");
  buttonImage = g.media.loadImage("incbin::widgets\\button60x20.png");
  deleteButton = newButton(g, {.x = x + 26, .y = y + 260, .label = "Delete", .active = 0, .image = buttonImage});
  createButton = newButton(g, {.x = x + 172, .y = y + 260, .label = "Create", .active = 0, .image = buttonImage});
  okButton = newButton(g, {.x = x + 242, .y = y + 260, .label = "OK", .active = 0, .image = buttonImage});
  nameField = newTextField(g, {.x = x + 10, .y = y + 210, .width = 247, .height = 25});
}

void TProfileBox::loadProfiles() {
  Media& m = g_.media;
  files.clear();
  profiles.clear();
  nameField->focused = 0;
  std::string home = m.currentDir();

  if (!m.changeDir(kProfileDir)) {
    m.createDir(kProfileDir);
    // Listing any other directory in its place would show the wrong files.
    if (!m.changeDir(kProfileDir)) g_.fatal("failed to read current directory");
  }
  int dir = m.readDir(m.currentDir());
  if (!dir) {
    m.changeDir(home);
    g_.fatal("failed to read current directory");
  }
  for (std::string e = m.nextFile(dir); !e.empty(); e = m.nextFile(dir))
    if (e != "." && e != "..") files.push_back(e);
  m.closeDir(dir);

  if (files.empty()) {
    g_.logLine("No profiles found in profiles dir.");
    loaded = 1;
    m.changeDir(home);
    return;
  }

  int number = 1;
  for (const std::string& entry : files) {
    if (media::right(entry, 4) != ".pro") continue;
    g_.logLine("Checking file " + entry + " for profiles.");
    auto p = std::make_shared<TProfile>();
    p->fileName = entry;
    // Game paths treat a backslash as a separator, so an entry holding one would be
    // read (and later deleted) somewhere outside this directory.
    bool addressable = entry.find('\\') == std::string::npos;
    media::StreamPtr s = addressable && m.fileType(entry) == 1 ? m.readFile(entry) : nullptr;
    if (!s) {
      g_.logLine("Could not read file: " + entry);
      continue;
    }
    bool found = readProfileName(s, p->name);
    media::closeStream(s);
    if (found) {
      p->id = number;
      profiles.append(p);
      g_.logLine("loaded profileid " + media::str(number) + " with name " + entry);
      number += 1;
    }
  }
  files.clear();
  loaded = 1;
  m.changeDir(home);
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
  profiles.remove(profile);
}

void TProfileBox::handleButtons() {
  // Create works as soon as there is a name to create: checked before the
  // cases below so that the first click on it already counts.
  if (!nameField->text.empty()) createButton->active = 1;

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
    g_.currentProfile = p;
    loaded = 0;
    enterMenu(g_);
    return;
  }
  if (createButton->active && createButton->clicked) {
    TProfile::createProfile(g_, nameField->text);
    loaded = 0;
    enterMenu(g_);
    return;
  }
}

void TProfileBox::update() {
  Media& m = g_.media;
  g_.screenFade->fill(1, 140);
  handleButtons();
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

  const TPointer& ptr = *g_.pointer;
  int i = 0;
  bool anySelected = false;
  for (const auto& p : profiles) {
    float rowY = y + 35 + 15 * i;
    // The list of the box image is light, so the names are drawn in black.
    m.setColor(0, 0, 0);
    m.drawText(p->name, x + 15, rowY);
    m.setColor(255, 255, 255);
    if (ptr.leftClicked && x + 15 < ptr.x && ptr.x < x + 150 && rowY < ptr.y && ptr.y < rowY + 15) {
      p->selected = 1;
      nameField->focused = 0;
      select(p->id);
    }
    if (p->selected) {
      m.setColor(0, 0, 255);
      m.setAlpha(0.1f);
      m.drawRect(x + 11, y + 38 + 15 * i, 247, 16);
      m.setAlpha(1);
      m.setColor(255, 255, 255);
    }
    ++i;
  }
  for (const auto& p : profiles)
    if (p->selected) anySelected = true;
  deleteButton->active = anySelected ? 1 : 0;
  okButton->active = anySelected ? 1 : 0;
  g_.screenFade->fade("towhite");
}

// ---------------------------------------------------------------- TSmallProfileBox

TSmallProfileBox::TSmallProfileBox(Game& g) : g_(g) {
  image = g.media.loadImage("incbin::images\\menu\\profileboxsmall.png");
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
  logOnButton->draw();
  m.drawImage(image, static_cast<float>(x), static_cast<float>(y));
  g_.fontSet->setSize(12);
  drawCenteredText(g_, g_.currentProfile ? g_.currentProfile->name : std::string(), y - 20, 315, 484);
  g_.fontSet->setSize(14);
  m.setColor(100, 100, 100);
  drawCenteredText(g_, "Status: " + g_.statusText, y - 1, 315, 484);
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
    openLoginBox(g_, g_.currentProfile ? g_.currentProfile->name : std::string());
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
  box.update();
  std::shared_ptr<TYesNoDialog> dialog = g.yesNoDialog;  // held: a show() replaces it
  TYesNoDialog& d = *dialog;
  if (d.showing) {
    d.draw();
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
