/*
 * Builds the Highscores screen: it reads every profile's progress from disk, ranks the local bests
 * for the chosen level, and fetches the server's table through a HighscoreSource that is polled
 * once per frame. openHighscores fills THighscoresScreen with the sets, the profiles and a first
 * choice. Each frame, updateHighscoresScreenFrame handles wheel scrolling, draws the set and level
 * lists, and applies clicks through choose. It then rebuilds the local rows when they are empty
 * and drives followOnline before drawing the online panel. choose clears the local rows and the
 * online state, so each new choice rebuilds both tables.
 */
#include "menu/highscores_menu.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <tuple>

#include "core/config.h"
#include "core/game.h"
#include "core/protocol.h"
#include "level/level_sets.h"
#include "menu/main_menu.h"
#include "menu/profiles.h"
#include "online/highscores.h"
#include "online/server_client.h"
#include "ui/hud.h"
#include "ui/pointer.h"
#include "ui/widgets.h"

namespace L = highscoresLayout;

// ---------------------------------------------------------------- this machine

std::vector<ProfileScores> readAllScores(Game& g, int& skipped) {
  media::Media& m = g.media;
  skipped = 0;
  std::vector<ProfileScores> out;
  // Only looking: the files are the profiles', and a recording of a game
  // has no business with them.
  media::UntappedFiles untapped(m);
  std::vector<std::string> entries;
  if (!listProfileFolder(g, entries)) g.logLine("highscores: the profiles folder cannot be listed");
  // Profiles are kept in readProfiles' order. A profile with no progress file is still listed,
  // with empty progress, so localTable finds nothing for it.
  for (const std::shared_ptr<TProfile>& p : readProfiles(g, entries)) {
    ProfileScores s{p->name, p->fileName, {}};
    const std::string path = progressPath(p->fileName);
    if (m.fileType(path) == 0) {   // nothing played yet
      out.push_back(std::move(s));
      continue;
    }
    std::vector<uint8_t> raw;
    std::string why = "it cannot be read";
    // A read failure keeps the default reason text; a parse failure lets parseProgress replace it
    // with its own.
    if (!m.readAllBytes(path, raw) ||
        !parseProgress(std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size()), s.progress, why)) {
      // Left where it is: the profile's own next game deals with it.
      g.logLine("highscores: progress file " + path + " is damaged (" + why + "): " + p->name + " left out");
      ++skipped;
      continue;
    }
    out.push_back(std::move(s));
  }
  return out;
}

// Each profile contributes at most one row, its best for the level, and only if its progress has
// both the set and the level.
std::vector<LocalScoreRow> localTable(const std::vector<ProfileScores>& profiles, const std::string& currentFile,
                                      const std::string& setId, const std::string& level) {
  std::vector<LocalScoreRow> rows;
  for (const ProfileScores& p : profiles) {
    auto set = p.progress.sets.find(setId);
    if (set == p.progress.sets.end()) continue;
    auto best = set->second.best.find(level);
    if (best == set->second.best.end()) continue;
    // The row is marked only when a current file is given, so with no profile playing no row is
    // marked.
    rows.push_back({p.name, best->second.time, best->second.score, !currentFile.empty() && p.fileName == currentFile});
  }
  // Sort key: time ascending, then score negated so a higher score ranks first, then name.
  // Example: A and B both at 40.0 s, A with 300 and B with 500, gives B first. The cast to long
  // long keeps the negation from overflowing int. stable_sort keeps fully equal rows in profile
  // order.
  std::stable_sort(rows.begin(), rows.end(), [](const LocalScoreRow& a, const LocalScoreRow& b) {
    return std::make_tuple(a.time, -static_cast<long long>(a.score), a.name) <
           std::make_tuple(b.time, -static_cast<long long>(b.score), b.name);
  });
  return rows;
}

// ---------------------------------------------------------------- online

namespace {

// Over the game's connection, which connects first when needed. The
// request advances while the frames go on; the screen gives it up after
// giveUpMs, well before the connection's own limits, since a player looking
// at a table should not wait a quarter of a minute to hear the server is
// away.
class ServerHighscores : public HighscoreSource {
 public:
  static constexpr uint32_t giveUpMs = 5000;

  explicit ServerHighscores(Game& g) : g_(g) {}
  ~ServerHighscores() override { cancel(); }
  // Any earlier request is dropped first, so only the latest level's answer can reach result_.
  void start(const std::string& levelId) override {
    cancel();
    request_ = g_.serverClient->request(protocol::downloadCommand(levelId));
    startedMs_ = g_.media.millisecs();
    result_ = {OnlineFetch::Loading, {}, {}};
  }
  OnlineFetch poll() override {
    // With no request in flight, the last result is returned again; a Ready or Failed result stays
    // until start is called again.
    if (!request_) return result_;
    // The time limit is checked before success. Example: a request started at 10000 ms that is
    // still waiting at a poll at 15000 ms fails as not responding.
    if (request_->waiting() && g_.media.millisecs() - startedMs_ >= giveUpMs) {
      g_.logLine("highscores: the server's table given up after " + std::to_string(giveUpMs / 1000) + " s");
      cancel();
      result_ = {OnlineFetch::Failed, {}, kServerNotResponding};
    } else if (request_->succeeded()) {
      OnlineFetch f{OnlineFetch::Ready, {}, {}};
      for (const std::string& text : request_->items) {
        HighscoreRow row = parseHighscoreRow(text);
        // Only position, name and time are kept from each parsed row.
        f.rows.push_back({row.position, row.name, row.time});
      }
      result_ = std::move(f);
      // Dropping the request makes later polls return this stored result.
      request_ = nullptr;
    } else if (!request_->waiting()) {
      // A server that answered, but not with a table, is there: say so
      // rather than that it is not responding.
      const bool answered = request_->state == ServerRequest::Done;
      result_ = {OnlineFetch::Failed, {}, answered ? "The server could not send this table." : kServerNotResponding};
      request_ = nullptr;
    }
    return result_;
  }

 private:
  void cancel() {
    // The client is asked to cancel only while the request is still waiting; a finished request is
    // simply released.
    if (request_ && request_->waiting()) g_.serverClient->cancel(request_);
    request_ = nullptr;
  }

  Game& g_;
  ServerRequestPtr request_;
  uint32_t startedMs_ = 0;
  OnlineFetch result_;
};

}  // namespace

std::unique_ptr<HighscoreSource> serverHighscoreSource(Game& g) { return std::make_unique<ServerHighscores>(g); }

// ---------------------------------------------------------------- the screen

HighscoreLevel* THighscoresScreen::level() {
  // Returns null when no set is chosen (chosenSet is -1 before the first choose) or when the
  // chosen set has no levels.
  if (chosenSet < 0 || chosenSet >= static_cast<int>(sets.size())) return nullptr;
  HighscoreSet& s = sets[static_cast<size_t>(chosenSet)];
  if (chosenLevel < 0 || chosenLevel >= static_cast<int>(s.levels.size())) return nullptr;
  return &s.levels[static_cast<size_t>(chosenLevel)];
}

namespace {

// Keeps the row `chosen` among the `rows` shown from `top` on.
void keepInView(int& top, int chosen, int rows) {
  // Example: top 0, 7 rows, chosen 9 gives top 3, so rows 3 to 9 are shown. Choosing 1 afterwards
  // gives top 1.
  if (chosen < top) top = chosen;
  if (chosen >= top + rows) top = chosen - rows + 1;
  top = std::max(0, top);
}

// The top stops where the last page is full. Example: 20 entries and 7 rows allow top 0 to 13.
// When the list fits in view, top stays 0.
void scrollList(int& top, int by, int count, int rows) { top = std::clamp(top + by, 0, std::max(0, count - rows)); }

}  // namespace

void THighscoresScreen::choose(int set, int lvl) {
  // Both indices are clamped, so keys or clicks that run past either end stop at the last entry.
  if (sets.empty()) return;
  set = std::clamp(set, 0, static_cast<int>(sets.size()) - 1);
  const int count = static_cast<int>(sets[static_cast<size_t>(set)].levels.size());
  // A set with no levels gets index 0, and level() then returns null for it.
  lvl = count == 0 ? 0 : std::clamp(lvl, 0, count - 1);
  // The level list's scroll resets only when the set changes, so stepping through one set's levels
  // keeps its position.
  if (set != chosenSet) levelsTop = 0;
  chosenSet = set;
  chosenLevel = lvl;
  keepInView(setsTop, chosenSet, L::setRows);
  keepInView(levelsTop, chosenLevel, L::levelRows);
  localTop = onlineTop = 0;
  // Clearing the local rows makes the next frame rebuild them. Idle with pending cleared makes
  // followOnline restart its settling delay for the new level.
  local.clear();
  pending = false;
  online = OnlineFetch();
}

namespace {

std::vector<HighscoreSet> highscoreSets(Game& g) {
  std::vector<HighscoreSet> out;
  // Time Attack is always the first set and has exactly one level.
  out.push_back({"Time Attack", {{levelFileName, kTimeAttackSet, kTimeAttackLevel, levelFileName, highscoreLevelName}}});
  for (const LevelSet& s : allLevelSets(g.media)) {
    HighscoreSet h{s.title, {}};
    // A level that cannot be played has no results to show.
    for (int i : s.playable()) {
      const SetLevel& l = s.levels[static_cast<size_t>(i)];
      h.levels.push_back({l.name, s.id, l.name, l.path, {}});
    }
    // A set with no playable level is left out of the list.
    if (!h.levels.empty()) out.push_back(std::move(h));
  }
  return out;
}

// The server's name for a level: its identity, from the file's bytes.
std::string onlineIdOf(Game& g, HighscoreLevel& l) {
  // The identity is computed once and cached in the level. If the file cannot be read, it stays
  // empty and is tried again on the next request.
  if (l.onlineId.empty()) {
    std::vector<uint8_t> bytes;
    if (g.media.readAllBytes(l.path, bytes))
      l.onlineId = levelIdentity(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
  return l.onlineId;
}

// A row of the sets' and levels' lists: a label on a plain button.
std::shared_ptr<TButton> listEntry(Game& g, float x, float y, int width, const std::string& label) {
  // The button's x is the middle of the list panel (drawChoices passes x + w / 2).
  return newButton(g, {.x = x, .y = y, .width = width, .height = 16, .label = label, .noRect = 1});
}

bool pointerIn(const TPointer& p, float x, float y, float w, float h) {
  return p.x >= x && p.x < x + w && p.y >= y && p.y < y + h;
}

// A thin bar at the right edge of a panel when its list runs longer than
// what is shown.
void scrollBar(media::Media& m, float x, float y, float h, int top, int rows, int count) {
  if (count <= rows) return;
  // The thumb's height is proportional to the visible share of the list, with a minimum of 10. Its
  // offset follows top out of the largest top, count - rows, which is nonzero here. Example: h
  // 100, 7 rows of 14 gives a thumb of 50; top 7 puts it at y + 50.
  const float thumbH = std::max(10.0f, h * static_cast<float>(rows) / static_cast<float>(count));
  const float thumbY = y + (h - thumbH) * static_cast<float>(top) / static_cast<float>(count - rows);
  m.setColor(120, 134, 160);
  m.setAlpha(0.3f);
  m.drawRect(x, y, 4, h);
  m.setAlpha(1);
  m.setColor(200, 200, 230);
  m.drawRect(x, thumbY, 4, thumbH);
  m.setColor(255, 255, 255);
}

// One list of choices (the sets or a set's levels); returns the row
// clicked, -1 none.
int drawChoices(Game& g, const std::vector<std::string>& labels, int chosen, int top, float x, float y, float w,
                float firstY, int rows, float h) {
  media::Media& m = g.media;
  int clicked = -1;
  // The buttons are made afresh each frame. Only the rows from top through top + rows - 1 are
  // drawn, and each is placed by its offset from top.
  for (int i = top; i < static_cast<int>(labels.size()) && i < top + rows; ++i) {
    auto b = listEntry(g, x + w / 2, firstY + static_cast<float>(i - top) * L::rowH, static_cast<int>(w) - 16,
                       fitText(g, labels[static_cast<size_t>(i)], static_cast<int>(w) - 24));
    b->update();   // the hover is known before the label is drawn over its band
    // The chosen row and the hovered row share one highlight.
    if (i == chosen || b->hover) drawButtonHighlight(m, *b);
    b->draw();
    // If several rows report a click in one frame, the last one is returned.
    if (b->clicked) clicked = i;
  }
  scrollBar(m, x + w - 7, y + 28, h - 36, top, rows, static_cast<int>(labels.size()));
  return clicked;
}

// A table's panel, its title and the level's name under it.
void tablePanel(Game& g, float x, const std::string& title, const std::string& levelTitle) {
  media::Media& m = g.media;
  drawMenuPanel(m, x, L::tableY, L::tableW, L::tableH);
  m.setColor(255, 255, 255);
  m.drawText(title, x + 12, L::tableY + 8);
  // The level's name is drawn at size 12, and the size goes back to 14, the size the other screens
  // draw with.
  g.fontSet->setSize(12);
  m.setColor(170, 170, 190);
  m.drawText(fitText(g, levelTitle, static_cast<int>(L::tableW) - 24), x + 12, L::tableY + 28);
  g.fontSet->setSize(14);
  m.setColor(255, 255, 255);
}

void tableNote(Game& g, float x, const std::string& text, int r = 200, int gr = 200, int b = 210) {
  g.media.setColor(r, gr, b);
  // A note takes the first table row's place, in a grey colour unless the caller gives one.
  g.media.drawText(fitText(g, text, static_cast<int>(L::tableW) - 24), x + 12, L::firstScoreY);
  g.media.setColor(255, 255, 255);
}

// The column heads and the rows from `top` on; `score` is empty for rows
// without one (the server's).
struct TableLine {
  std::string position, name, time, score;
  bool marked = false;
};
void drawTable(Game& g, float x, const std::vector<TableLine>& lines, int top, bool withScore) {
  media::Media& m = g.media;
  g.fontSet->setSize(12);
  m.setColor(170, 170, 190);
  const float headY = L::firstScoreY - 20;
  m.drawText("#", x + 10, headY);
  m.drawText("Name", x + 36, headY);
  // With a score column, the time column moves left from 185 to 150 to make room for Score at 210,
  // and names are fitted to 108 instead of 140.
  m.drawText("Time", x + (withScore ? 150 : 185), headY);
  if (withScore) m.drawText("Score", x + 210, headY);
  g.fontSet->setSize(13);
  for (int i = top; i < static_cast<int>(lines.size()) && i < top + L::scoreRows; ++i) {
    const TableLine& l = lines[static_cast<size_t>(i)];
    const float y = L::firstScoreY + static_cast<float>(i - top) * L::scoreRowH;
    if (l.marked) {
      // The player's own rows on the table's marker band.
      m.setColor(255, 230, 120);
      m.setAlpha(0.3f);
      // The band starts one pixel above the text and fills the row's height.
      m.drawRect(x + 4, y - 1, L::tableW - 14, L::scoreRowH);
      m.setAlpha(1);
      m.setColor(255, 240, 170);
    } else {
      m.setColor(255, 255, 255);
    }
    m.drawText(l.position, x + 10, y);
    m.drawText(fitText(g, l.name, withScore ? 108 : 140), x + 36, y);
    m.drawText(l.time, x + (withScore ? 150 : 185), y);
    if (withScore) m.drawText(l.score, x + 210, y);
  }
  // The scroll bar spans exactly scoreRows rows from the first row.
  scrollBar(m, x + L::tableW - 7, L::firstScoreY, L::scoreRowH * L::scoreRows, top, L::scoreRows,
            static_cast<int>(lines.size()));
  g.fontSet->setSize(14);
  m.setColor(255, 255, 255);
}

void drawLocal(Game& g, THighscoresScreen& s, const std::string& levelTitle) {
  tablePanel(g, L::localX, "On this machine", levelTitle);
  if (s.local.empty()) {
    tableNote(g, L::localX, "Not cleared on this machine yet.");
  } else {
    std::vector<TableLine> lines;
    for (size_t i = 0; i < s.local.size(); ++i) {
      const LocalScoreRow& r = s.local[i];
      // Positions are 1-based and follow localTable's ranking, so equal results still get distinct
      // numbers.
      lines.push_back({std::to_string(i + 1), r.name, formatClock(r.time), std::to_string(r.score), r.current});
    }
    drawTable(g, L::localX, lines, s.localTop, true);
  }
  // The count of unreadable profiles is shown at the panel's bottom even when the table is empty.
  if (s.skipped > 0) {
    g.fontSet->setSize(12);
    g.media.setColor(255, 150, 150);
    g.media.drawText(std::to_string(s.skipped) + (s.skipped == 1 ? " profile's" : " profiles'") +
                         " progress could not be read.",
                     L::localX + 12, L::tableY + L::tableH - 18);
    g.fontSet->setSize(14);
    g.media.setColor(255, 255, 255);
  }
}

void drawOnline(Game& g, THighscoresScreen& s, const std::string& levelTitle) {
  tablePanel(g, L::onlineX, "Online", levelTitle);
  if (!g.highscoresEnabled) {
    tableNote(g, L::onlineX, "Online highscores are off.");
    return;
  }
  switch (s.online.status) {
    // Idle also covers the settling delay before the request is made, so the player sees Loading
    // during it.
    case OnlineFetch::Idle:
    case OnlineFetch::Loading:
      tableNote(g, L::onlineX, "Loading...");
      break;
    case OnlineFetch::Failed:
      tableNote(g, L::onlineX, s.online.message, 255, 140, 140);
      break;
    case OnlineFetch::Ready: {
      if (s.online.rows.empty()) {
        tableNote(g, L::onlineX, "No times on the server yet.");
        break;
      }
      std::vector<TableLine> lines;
      // The server's rows carry no score and are never marked.
      for (const OnlineRow& r : s.online.rows) lines.push_back({r.position, r.name, formatClock(r.time), {}, false});
      drawTable(g, L::onlineX, lines, s.onlineTop, false);
      break;
    }
  }
}

// The chosen level's online table: asked for once the choice has settled,
// then followed frame by frame.
void followOnline(Game& g, THighscoresScreen& s) {
  // Nothing is asked for when online highscores are off, when there is no source, or when no level
  // is chosen.
  if (!g.highscoresEnabled || !s.source) return;
  HighscoreLevel* l = s.level();
  if (!l) return;
  // First frame after a choice: the settling timer starts. It starts only while Idle, so it runs
  // once per choice.
  if (s.online.status == OnlineFetch::Idle && !s.pending) {
    s.pending = true;
    s.chosenAt = g.media.millisecs();
  }
  // Example: a level chosen at 1000 ms is asked for on the first frame at or after 1250 ms. A
  // choice made before then resets pending and the timer.
  if (s.pending && g.media.millisecs() - s.chosenAt >= L::askAfterMs) {
    s.pending = false;
    const std::string id = onlineIdOf(g, *l);
    if (id.empty()) {
      s.online = {OnlineFetch::Failed, {}, "The level's file cannot be read."};
      return;
    }
    s.source->start(id);
    // Loading is set here because start's result is only read through poll.
    s.online.status = OnlineFetch::Loading;
  }
  // Polling stops once the result is Ready or Failed, and nothing more happens until choose resets
  // the state.
  if (!s.pending && s.online.status == OnlineFetch::Loading) s.online = s.source->poll();
}

}  // namespace

void openHighscores(Game& g) {
  if (!g.highscoresScreen) g.highscoresScreen = std::make_unique<THighscoresScreen>();
  THighscoresScreen& s = *g.highscoresScreen;
  // An existing source is kept, so one given earlier is reused.
  if (!s.source) s.source = serverHighscoreSource(g);
  s.sets = highscoreSets(g);
  s.profiles = readAllScores(g, s.skipped);
  s.setsTop = 0;
  // The screen opens on the level the player last played, or Time Attack.
  int set = 0, lvl = 0;
  // The search keeps the last level whose path matches the game's level. With no match, the screen
  // opens on set 0, level 0, which is Time Attack.
  for (size_t i = 0; i < s.sets.size(); ++i)
    for (size_t j = 0; j < s.sets[i].levels.size(); ++j)
      if (s.sets[i].levels[j].path == g.levelPath) set = static_cast<int>(i), lvl = static_cast<int>(j);
  // Setting -1 makes choose treat the set as changed, so the level list's scroll resets.
  s.chosenSet = -1;
  s.choose(set, lvl);
  g.stateManager->state = std::string(states::highscores);
}

InputStep highscoresKeys(Game& g) {
  if (!g.highscoresScreen) return InputStep::Flush;
  THighscoresScreen& s = *g.highscoresScreen;
  media::Media& m = g.media;
  // Page Up and Page Down move a whole page (levelRows) of levels. choose clamps the result, so
  // Page Down from level 3 in a set of 10 lands on level 9.
  const int levelStep = m.keyHit(media::KEY_DOWN) - m.keyHit(media::KEY_UP) +
                        L::levelRows * (m.keyHit(media::KEY_NEXT) - m.keyHit(media::KEY_PRIOR));
  const int setStep = m.keyHit(media::KEY_RIGHT) - m.keyHit(media::KEY_LEFT);
  // A set change takes precedence over a level step in the same frame, and it always starts at the
  // new set's first level.
  if (setStep != 0) s.choose(s.chosenSet + setStep, 0);
  else if (levelStep != 0) s.choose(s.chosenSet, s.chosenLevel + levelStep);
  return InputStep::Flush;
}

bool updateHighscoresScreenFrame(Game& g) {
  if (!g.highscoresScreen) openHighscores(g);
  media::Media& m = g.media;
  THighscoresScreen& s = *g.highscoresScreen;
  const TPointer& p = *g.pointer;
  drawMenuScreenTop(g, "Highscores");

  // The wheel scrolls the list under the pointer.
  const int wheelRows = -p.wheel * 3;
  const int setCount = static_cast<int>(s.sets.size());
  // sets is never empty once openHighscores has run, since Time Attack is always present, and
  // choose has then clamped chosenSet to a valid set.
  const int levelCount = s.sets.empty() ? 0 : static_cast<int>(s.sets[static_cast<size_t>(s.chosenSet)].levels.size());
  if (wheelRows != 0) {
    if (pointerIn(p, L::setsX, L::setsY, L::setsW, L::setsH)) scrollList(s.setsTop, wheelRows, setCount, L::setRows);
    if (pointerIn(p, L::levelsX, L::levelsY, L::levelsW, L::levelsH))
      scrollList(s.levelsTop, wheelRows, levelCount, L::levelRows);
    if (pointerIn(p, L::localX, L::tableY, L::tableW, L::tableH))
      scrollList(s.localTop, wheelRows, static_cast<int>(s.local.size()), L::scoreRows);
    if (pointerIn(p, L::onlineX, L::tableY, L::tableW, L::tableH))
      scrollList(s.onlineTop, wheelRows, static_cast<int>(s.online.rows.size()), L::scoreRows);
  }

  drawMenuPanel(m, L::setsX, L::setsY, L::setsW, L::setsH);
  m.setColor(255, 255, 255);
  m.drawText("Level sets", L::setsX + 12, L::setsY + 8);
  std::vector<std::string> labels;
  for (const HighscoreSet& set : s.sets) labels.push_back(set.title);
  const int setClicked = drawChoices(g, labels, s.chosenSet, s.setsTop, L::setsX, L::setsY, L::setsW, L::firstSetY,
                                     L::setRows, L::setsH);

  drawMenuPanel(m, L::levelsX, L::levelsY, L::levelsW, L::levelsH);
  m.setColor(255, 255, 255);
  m.drawText("Levels", L::levelsX + 12, L::levelsY + 8);
  labels.clear();
  if (!s.sets.empty())
    for (const HighscoreLevel& l : s.sets[static_cast<size_t>(s.chosenSet)].levels) labels.push_back(l.title);
  const int levelClicked = drawChoices(g, labels, s.chosenLevel, s.levelsTop, L::levelsX, L::levelsY, L::levelsW,
                                       L::firstLevelY, L::levelRows, L::levelsH);

  // Clicks are applied only after both lists are drawn, so this frame shows the old choice. A set
  // click takes precedence over a level click, and clicking the entry already chosen does nothing.
  if (setClicked >= 0 && setClicked != s.chosenSet) s.choose(setClicked, 0);
  else if (levelClicked >= 0 && levelClicked != s.chosenLevel) s.choose(s.chosenSet, levelClicked);

  const HighscoreLevel* l = s.level();
  const std::string levelTitle =
      l ? s.sets[static_cast<size_t>(s.chosenSet)].title + (l->path == levelFileName ? "" : ": " + l->title) : "";
  // The local rows are rebuilt whenever they are empty: after each choose, and on every frame for
  // a level that nobody on this machine has cleared.
  if (l && s.local.empty())
    s.local = localTable(s.profiles, g.currentProfile ? g.currentProfile->fileName : std::string(), l->setId,
                         l->level);
  drawLocal(g, s, levelTitle);
  followOnline(g, s);
  drawOnline(g, s, levelTitle);

  return drawBackButton(g);
}
