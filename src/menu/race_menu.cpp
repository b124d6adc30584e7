/*
 * Draws the Multiplayer screen where the player picks a level and a ghost to race. openRaceChooser
 * resets a RaceChooser and fills it with the level sets (Time Attack's single level first), the
 * recordings found on disk and the current profile's kept runs. updateRaceChooser is called once a
 * frame: it draws both panels and reads clicks. The left panel's chosenSet either selects a set
 * or, at index sets.size(), the recordings. It returns a RaceChoice describing the click. Online
 * level names are read lazily into c.levelNames, and c.busy greys out every entry while a race is
 * being prepared.
 */
#include "menu/race_menu.h"

#include <algorithm>
#include <vector>

#include "core/config.h"
#include "core/game.h"
#include "level/ghosts.h"
#include "menu/main_menu.h"
#include "menu/profiles.h"
#include "ui/hud.h"
#include "ui/pointer.h"
#include "ui/widgets.h"

namespace {

constexpr const char* kRecordingEnd = ".sfr";

bool isRecordingName(const std::string& n) {
  // The size must exceed 4, so a bare ".sfr" is not taken as a recording; "a.sfr" passes.
  return n.size() > 4 && n.compare(n.size() - 4, 4, kRecordingEnd) == 0;
}

// The recordings a player has made with --record: in the data folder itself
// and in its "recordings" folder, in name order.
std::vector<std::string> findRecordings(media::Media& m) {
  std::vector<std::string> out;
  // The empty folder stands for the data folder itself. Each folder is sorted on its own, so
  // data-folder recordings come before those in "recordings".
  for (const std::string& folder : {std::string(), std::string("recordings")}) {
    std::vector<std::string> names;
    // A folder that cannot be listed is skipped.
    if (!m.listFolder(folder.empty() ? "." : folder, names)) continue;
    std::sort(names.begin(), names.end());
    for (const std::string& n : names)
      if (isRecordingName(n)) out.push_back(folder.empty() ? n : folder + "\\" + n);
  }
  return out;
}

// With active 0 the label is drawn grey (inactiveGrey 110) and has no box.
std::shared_ptr<TButton> entry(Game& g, float x, float y, int width, const std::string& label, int active = 1) {
  return newButton(g, {.x = x, .y = y, .width = width, .height = 16, .label = label, .active = active, .noRect = 1,
                       .inactiveGrey = 110});
}

// A label that lights up under the pointer; true when clicked.
bool hoverEntry(Game& g, float x, float y, int width, const std::string& label, bool active = true) {
  auto b = entry(g, x, y, width, label, active ? 1 : 0);
  // Updated before drawing so that hover is known when the highlight goes under the label.
  b->update();
  if (b->hover && active) drawButtonHighlight(g.media, *b);
  b->draw();
  return active && b->clicked;
}

void learnLevelNames(Game& g, RaceChooser& c) {
  // When chosenSet is sets.size() the recordings are shown, so there is no level to name.
  if (c.chosenSet >= static_cast<int>(c.sets.size())) return;
  for (const SetLevel& l : c.sets[static_cast<size_t>(c.chosenSet)].levels) {
    // Broken levels are skipped, and so are paths already cached, so each file is read at most
    // once while the screen stays open.
    if (!l.problem.empty() || c.levelNames.count(l.path)) continue;
    std::vector<uint8_t> bytes;
    // An unreadable file is cached as "" and is not read again.
    c.levelNames[l.path] =
        g.media.readAllBytes(l.path, bytes) ? onlineLevelName(g.media, l.path, std::string(bytes.begin(), bytes.end())) : "";
  }
}

}  // namespace

void openRaceChooser(Game& g, RaceChooser& c, const std::string& ghostFile) {
  // Clears everything from the last visit, including the name cache, the scroll position, status
  // and busy.
  c = RaceChooser();
  LevelSet timeAttack;
  timeAttack.id = "time-attack";
  timeAttack.title = "Time Attack";
  timeAttack.levels.push_back(checkedSetLevel(g.media, "default", levelFileName));
  c.sets.push_back(std::move(timeAttack));
  for (LevelSet& s : allLevelSets(g.media)) c.sets.push_back(std::move(s));
  // The command-line recording comes first and is not listed a second time by the loop below.
  if (!ghostFile.empty()) c.recordings.push_back(ghostFile);
  for (std::string& r : findRecordings(g.media))
    if (r != ghostFile) c.recordings.push_back(std::move(r));
  c.ghostFolder = ghostFolder(g.currentProfile ? g.currentProfile->fileName : std::string());
  c.ownGhosts = keptGhosts(g.media, c.ghostFolder);
  // A recording named on the command line is what the player came for.
  c.chosenSet = ghostFile.empty() ? 0 : static_cast<int>(c.sets.size());
}

RaceChoice updateRaceChooser(Game& g, RaceChooser& c) {
  media::Media& m = g.media;
  RaceChoice choice;
  drawMenuScreenTop(g, "Multiplayer");
  const bool active = !c.busy;

  // The panels leave room below for three lines about the ghost.
  drawMenuPanel(m, 40, 160, 250, 340);
  drawMenuPanel(m, 310, 160, 450, 340);
  m.setColor(255, 255, 255);
  m.drawText("Race a ghost on", 55, 168);
  // At most 15 sets are listed. The extra row (i == rows) is the recordings, which always map to
  // index sets.size().
  const int rows = static_cast<int>(std::min<size_t>(c.sets.size(), 15));
  for (int i = 0; i <= rows; ++i) {
    const bool recordings = i == rows;
    const int index = recordings ? static_cast<int>(c.sets.size()) : i;
    auto b = entry(g, 165, 200 + static_cast<float>(i) * 18, 230,
                   recordings ? "Recordings" : c.sets[static_cast<size_t>(i)].title, active ? 1 : 0);
    if (index == c.chosenSet) drawButtonHighlight(m, *b);
    b->draw();
    // While busy, clicks do not change the set.
    if (b->clicked && active) c.chosenSet = index;
  }

  // Switching sets starts the right panel at its top.
  if (c.chosenSet != c.shownSet) {
    c.shownSet = c.chosenSet;
    c.scrollTop = 0;
  }
  // The rows of the right panel: the recordings, or the set's playable
  // levels; as many as fit, the wheel scrolls the rest.
  constexpr int kRows = 16;
  const bool recordings = c.chosenSet >= static_cast<int>(c.sets.size());
  std::vector<int> levels;   // recordings: indices into c.recordings; else into the set's levels
  if (recordings) {
    for (size_t i = 0; i < c.recordings.size(); ++i) levels.push_back(static_cast<int>(i));
  } else {
    learnLevelNames(g, c);
    const LevelSet& set = c.sets[static_cast<size_t>(c.chosenSet)];
    // Only playable levels become rows, so pos numbers them without gaps where broken levels are.
    for (size_t i = 0; i < set.levels.size(); ++i)
      if (set.levels[i].problem.empty()) levels.push_back(static_cast<int>(i));
  }
  const int count = static_cast<int>(levels.size());
  // With 20 rows and kRows 16, last is 4, so scrollTop stays between 0 and 4.
  const int last = std::max(0, count - kRows);
  // A positive wheel moves the list up, lowering scrollTop.
  if (g.pointer->wheel != 0 && active) c.scrollTop -= g.pointer->wheel;
  c.scrollTop = std::clamp(c.scrollTop, 0, last);

  m.setColor(255, 255, 255);
  if (recordings) m.drawText("Recordings: raced on the level they were recorded on", 325, 168);
  else m.drawText(c.sets[static_cast<size_t>(c.chosenSet)].title + ": the level, then the ghost", 325, 168);
  const bool world = g.highscoresEnabled != 0;
  float y = 200;
  for (int row = c.scrollTop; row < count && row < c.scrollTop + kRows; ++row, y += 18) {
    if (recordings) {
      const std::string& path = c.recordings[static_cast<size_t>(levels[static_cast<size_t>(row)])];
      // A recording carries only its path, because it is raced on the level it was recorded on.
      if (hoverEntry(g, 535, y, 420, path, active)) choice = {RaceChoice::Race, RaceChoice::File, "", "", path};
      continue;
    }
    const LevelSet& set = c.sets[static_cast<size_t>(c.chosenSet)];
    const SetLevel& l = set.levels[static_cast<size_t>(levels[static_cast<size_t>(row)])];
    const int pos = row + 1;
    const std::string name = c.levelNames[l.path];
    const std::string title =
        set.id == "time-attack" ? std::string("Time Attack") : set.title + ", level " + std::to_string(pos);
    m.setColor(255, 255, 255);
    m.drawText(std::to_string(pos) + ". " + l.name, 330, y - 8);
    // Kept runs are keyed by the online level name, so a level whose name could not be read ("")
    // finds none unless one is kept under "".
    auto own = c.ownGhosts.find(name);
    if (own != c.ownGhosts.end()) {
      if (hoverEntry(g, 600, y, 120, "Your best " + formatClock(own->second), active))
        choice = {RaceChoice::Race, RaceChoice::Own, l.path, title, ghostRecordingPath(c.ghostFolder, name)};
    } else {
      m.setColor(120, 120, 120);
      m.drawText("no run of yours", 553, y - 8);
    }
    // If several entries report a click in one frame, the last assignment wins.
    if (world && hoverEntry(g, 710, y, 90, "World's best", active))
      choice = {RaceChoice::Race, RaceChoice::World, l.path, title, ""};
  }
  m.setColor(200, 200, 200);
  // With no rows, y is still 200, so the message starts at the top of the panel.
  if (count == 0 && recordings) {
    m.drawText("No recording here: play with --record FILE,", 330, y - 8);
    m.drawText("or name one with --ghost FILE.", 330, y + 10);
  } else if (count == 0) {
    m.drawText("No level of this set can be played.", 330, y - 8);
  } else if (last > 0) {
    m.drawText("Rows " + std::to_string(c.scrollTop + 1) + " to " + std::to_string(std::min(count, c.scrollTop + kRows)) +
                   " of " + std::to_string(count) + " (the wheel scrolls)",
               325, 480);
  }

  if (!c.status.empty()) {
    m.setColor(230, 230, 120);
    float line = 504;
    // The status is wrapped to at most 3 lines, each centred on x 400.
    for (const std::string& text : wrapText(m, c.status, 720, 3)) {
      m.drawText(text, 400 - static_cast<float>(m.textWidth(text)) / 2, line);
      line += 16;
    }
  }
  // Back overrides any race chosen in the same frame.
  if (drawBackButton(g, c.busy ? "Stop waiting" : "Back to the menu")) choice.what = RaceChoice::Back;
  return choice;
}
