// Player profiles: one small "profiles\<base>.pro" file per player, the
// profile-selection screen that lists, creates and deletes them, and the
// small profile box of the main menu.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/tlist.h"
#include "media/media.h"
#include "menu/profile_file.h"

class Game;
class TButton;
class TTextField;

class TProfile {
 public:
  int id = 0;                    // 1-based number from loading; 0 when created in this run
  std::string name;
  std::string fileName;          // the file's name inside "profiles"
  int selected = 0;

  // Makes, saves and selects a new profile (it becomes g.currentProfile).
  // Null, with nothing added or selected, when its file could not be written.
  static std::shared_ptr<TProfile> createProfile(Game& g, const std::string& name);
  // Writes the profile file; false (and a log line) when it could not be written.
  bool save(Game& g);
};


// Makes `p` the current profile and logs in with the login kept for it, if
// any (Autologin).
void chooseProfile(Game& g, const std::shared_ptr<TProfile>& p);
// Where the login of the profile in `profileFile` ("ann.pro") is kept.
std::string sessionPath(const std::string& profileFile);

class TProfileBox {
 public:
  explicit TProfileBox(Game& g);
  float x = 266, y = 176;
  media::ImagePtr boxImage, buttonImage;
  std::shared_ptr<TButton> deleteButton, createButton, okButton;
  std::shared_ptr<TTextField> nameField;
  TList<TProfile> profiles;     // in name order, without regard to case
  std::vector<std::string> files;
  int loaded = 0;
  // The list box shows kVisibleRows rows from row scrollTop on; the wheel,
  // and Up and Down while the name field has no focus, scroll it.
  static constexpr int kVisibleRows = 10;
  int scrollTop = 0;

  // `enter`: the player pressed Enter this frame (and no window above the
  // box takes it). It creates the typed profile, or takes the selected one
  // as OK does.
  void update(bool enter = false);
  void scrollBy(int rows);
  void select(int id);
  void handleButtons(bool enter = false);
  void loadProfiles();
  void deleteProfile(const std::shared_ptr<TProfile>& profile);
  std::shared_ptr<TProfile> getSelected();

 private:
  void drawScrollIndicator();
  Game& g_;
};

class TSmallProfileBox {
 public:
  explicit TSmallProfileBox(Game& g);
  int x = 400, y = 150;
  media::ImagePtr image, buttonImage;
  media::ImagePtr onlineLamp;      // over the box's lamp while logged in
  std::shared_ptr<TButton> notYouButton, logOnButton;
  void draw();
  void update();

 private:
  Game& g_;
};

// The entries of the "profiles" folder (without "." and ".."); false when
// it cannot be listed.
bool listProfileFolder(Game& g, std::vector<std::string>& entries);
// The profiles among those entries (".pro" files holding a name), read and
// logged as the profile screen lists them, in name order, not numbered.
std::vector<std::shared_ptr<TProfile>> readProfiles(Game& g, const std::vector<std::string>& entries);

// The longest name a player can type. A typed name must also fit the name
// field and the main menu's small profile box; names read from files may be
// longer and are shown cut short.
constexpr size_t kMaxProfileNameLength = 24;
bool profileNameFits(Game& g, const std::string& name);

// Start-up's entry into the profile screen: loads the capsule kinds and the
// sounds and sets the state "profileselect".
void enterProfileSelect(Game& g);
// Handler of "profileselect".
void updateProfileSelect(Game& g);
