/*
 * Runs a finished level's online highscore exchange and draws each stage of it. upload() sends the
 * entry, verified with its recording when logged in and by name only otherwise. Its onFinish logs
 * the answer and parks verified runs that could not be taken in the outbox. startHighscoreExchange
 * begins the exchange, and advanceHighscoreExchange, called a frame at a time, asks for the table
 * only after the upload succeeds. downloadHighscores replaces the game's table with parsed rows.
 * drawHighscoreExchange picks a notice or the table from the two requests' states. The shared
 * keptInOutbox flag keeps a run from being written twice.
 */
#include "online/highscores.h"

#include <algorithm>

#include "core/config.h"
#include "core/game.h"
#include "core/protocol.h"
#include "online/server_client.h"
#include "online/outbox.h"
#include "online/session.h"
#include "ui/hud.h"
#include "ui/widgets.h"

// A run counts as verified only with a logged-in session and a non-empty recording; then the
// account name replaces the entry's name. With the login not yet accepted, nothing is sent: a
// request already marked Failed, with no command set, is returned, and drawHighscoreExchange reads
// that as "Waiting to upload".
ServerRequestPtr THighscoreEntry::upload() {
  Game& g = g_;
  if (!g.highscoresEnabled || !staysLocal.empty()) return nullptr;
  const TSession& s = *g.session;
  verified = s.loggedIn() && !recording.empty();
  if (verified) name = s.account;
  if (verified && s.unchecked) {
    // The kept login is not accepted yet (the server may be away): the run
    // waits in the outbox and goes out once it is.
    auto r = std::make_shared<ServerRequest>();
    r->state = ServerRequest::Failed;
    r->error = "The server has not yet accepted your login.";
    *keptInOutbox = keepInOutbox(g, {name, levelName, time, score, recording});
    checkKeptSession(g);
    return r;
  }
  ServerRequestPtr r = g.serverClient->request(
      verified ? protocol::verifiedUploadCommand(s.token, levelName, time, score, recording)
               : protocol::uploadCommand(levelName, name, time, score));
  // The entry may be gone (a new game) by the time the server answers.
  r->onFinish = [&g, verified = verified, run = OutboxRun{name, levelName, time, score, recording},
                 kept = keptInOutbox](const ServerRequest& done) {
    g.logLine(done.succeeded() ? "Upload success"
                               : "Upload fail" + (done.answer.empty() ? std::string() : ": " + done.answer));
    // A run the server could not take now waits to be sent again; one
    // refused for an expired session waits for the next login.
    const bool expired = done.answer == protocol::badToken;
    // Only verified runs are parked, and only when the shared flag is still false, so a run
    // already kept (say after Escape) is not written again. A plain Fail or a final refusal such
    // as forged is not kept.
    if (verified && !*kept && (done.state == ServerRequest::Failed || done.answer == protocol::busy || expired))
      *kept = keepInOutbox(g, run);
    if (verified && expired) sessionExpired(g);
  };
  return r;
}

void THighscoreEntry::removeFromTable() { g_.highscoreTable.remove(this); }

// Splits at the first two separators: "3,ann,65.5" gives position "3", afterPosition "ann,65.5",
// name "ann" and time 65.5. Without a first separator afterPosition is the whole row. Without a
// second, the name stays empty and all of afterPosition is read as the time.
HighscoreRow parseHighscoreRow(const std::string& row) {
  HighscoreRow r;
  const std::size_t first = row.find(protocol::fieldSeparator);
  if (first != std::string::npos) r.position = row.substr(0, first);
  r.afterPosition = first == std::string::npos ? row : row.substr(first + 1);
  const std::size_t second = r.afterPosition.find(protocol::fieldSeparator);
  if (second != std::string::npos) r.name = r.afterPosition.substr(0, second);
  const std::string timeText = second == std::string::npos ? r.afterPosition : r.afterPosition.substr(second + 1);
  r.time = static_cast<float>(media::toDouble(timeText));
  return r;
}

// On failure the old table stays. On success it is cleared and refilled in the server's order,
// each row becoming a THighscoreEntry for `level`. `level` is captured by value because the answer
// arrives later.
ServerRequestPtr downloadHighscores(Game& g, const std::string& level) {
  if (!g.highscoresEnabled) return nullptr;
  ServerRequestPtr r = g.serverClient->request(protocol::downloadCommand(level));
  r->onFinish = [&g, level](const ServerRequest& done) {
    if (!done.succeeded()) {
      g.logLine("Failed to download highscores.");
      return;
    }
    g.logLine("Highscores received successfully.");
    g.highscoreTable.clear();
    for (const std::string& text : done.items) {
      HighscoreRow row = parseHighscoreRow(text);
      auto entry = std::make_shared<THighscoreEntry>(g);
      entry->position = row.position;
      g.logLine("text before highscore.name: " + row.afterPosition);
      entry->name = row.name;
      entry->time = row.time;
      entry->levelName = level;
      g.logLine("name: " + entry->name);
      g.highscoreTable.append(entry);
    }
    g.logLine("Highscores parsed and added to game.");
  };
  return r;
}

// An unknown word is shown as the server's raw answer. The words here are answeredForGood's final
// refusals plus busy and bad-token, which leave a run waiting.
std::string refusedRunText(const std::string& a) {
  struct Reason {
    const char* word;
    const char* text;
  };
  static constexpr Reason kReasons[] = {
      {"too-large", "The recording is too large for it."},
      {"damaged", "The server could not read the run."},
      {"other-version", "It cannot replay this game version."},
      {"other-level", "It knows another level by this name."},
      {"forged", "Its replay did not match your result."},
      {"too-long", "Its replay took too long."},
      {"edited", "The editor was used in this game."},
      {"shortcut", "A tester's key was used in this game."},
      {"incomplete", "The recording ends before the clear."},
      {"busy", "The server is busy checking runs."},
      {"bad-token", "Your login expired: log in again."},
  };
  for (const Reason& r : kReasons)
    if (a == r.word) return r.text;
  return "The server answered '" + a + "'.";
}

// Clearing the table request makes advanceHighscoreExchange wait for this upload before asking for
// a table. A null upload (highscores off, or the run stays local) never advances.
void startHighscoreExchange(THighscoreEntry& entry) {
  entry.exchangeBegun = true;
  entry.uploadRequest = entry.upload();
  entry.tableRequest = nullptr;
}

// Called every frame. Repeat calls do not repeat either step: the outbox write is guarded by the
// shared flag and the download by tableRequest being set.
void advanceHighscoreExchange(Game& g, THighscoreEntry& entry) {
  // Given up with Escape: the server may never have seen it, so it waits.
  const ServerRequestPtr& up = entry.uploadRequest;
  if (up && up->cancelled && entry.verified && !*entry.keptInOutbox)
    *entry.keptInOutbox = keepInOutbox(g, {entry.name, entry.levelName, entry.time, entry.score, entry.recording});
  // The table is asked for once the time is in it: a failed upload shows
  // why, not a table without the player's row.
  if (entry.uploadRequest && entry.uploadRequest->succeeded() && !entry.tableRequest)
    entry.tableRequest = downloadHighscores(g, entry.levelName);
}

// A null request counts as not waiting.
bool highscoreExchangeWaiting(const THighscoreEntry& entry) {
  return (entry.uploadRequest && entry.uploadRequest->waiting()) ||
         (entry.tableRequest && entry.tableRequest->waiting());
}

namespace {

// Why a request came to nothing, for the player.
std::string whyFailed(const ServerRequest& r, const std::string& refused) {
  // A transport failure shows the client's error. A plain Fail answer shows the caller's `refused`
  // line; any other answer is quoted.
  if (r.state == ServerRequest::Failed) return r.error;
  return r.answer == protocol::failure ? refused : "The server answered '" + r.answer + "'.";
}

}  // namespace

// The checks run in a fixed order: stays local, upload pending, upload not succeeded, verified
// without a loaded table, table pending, table failed, and finally the table with the player's
// row. A verified run's table failure is shown inside the Verified sheet instead of the Uploaded
// one.
void drawHighscoreExchange(Game& g, float x, float y, float height, const THighscoreEntry& entry) {
  const ServerRequest* up = entry.uploadRequest.get();
  const ServerRequest* table = entry.tableRequest.get();
  if (!entry.staysLocal.empty()) {
    drawHighscoreNotice(g, x, y, height, "Kept local", {entry.staysLocal, "It stays local: nothing was sent."});
  } else if (!up || up->waiting()) {
    drawHighscoreNotice(g, x, y, height, "Uploading...",
                        {entry.verified ? "Sending your run to be checked." : "Sending your time to the server."});
  } else if (!up->succeeded()) {
    // A Done answer other than plain Fail carries a refusal word, such as forged, which
    // refusedRunText puts in words.
    const bool refused = up->state == ServerRequest::Done && up->answer != protocol::failure;
    // A run kept for a login the server has not accepted yet was never
    // sent: nothing failed, it waits.
    const bool neverSent = up->command.empty() && *entry.keptInOutbox;
    drawHighscoreNotice(g, x, y, height, refused ? "Refused" : neverSent ? "Waiting to upload" : "Upload failed",
                        {refused ? refusedRunText(up->answer) : whyFailed(*up, "The server did not take this time."),
                         *entry.keptInOutbox ? "The run waits in the outbox: it is"
                                             : "Your time was not stored online.",
                         *entry.keptInOutbox ? "sent when the server takes it." : ""});
  } else if (entry.verified && (!table || table->waiting() || !table->succeeded())) {
    std::vector<std::string> lines = {"The server replayed your run", "and stored it as verified."};
    if (table && !table->waiting()) {
      lines.push_back("The table could not be loaded:");
      lines.push_back(whyFailed(*table, "The server did not send the table."));
    }
    drawHighscoreNotice(g, x, y, height, "Verified", lines);
  } else if (!table || table->waiting()) {
    drawHighscoreNotice(g, x, y, height, "Uploaded", {"Your time is stored. Loading the table..."});
  } else if (!table->succeeded()) {
    drawHighscoreNotice(g, x, y, height, "Uploaded",
                        {"Your time is stored, but the table could not be loaded:",
                         whyFailed(*table, "The server did not send the table.")});
  } else {
    drawHighscoreTable(g, x, y, height, entry.verified ? "Verified highscore!" : "New highscore!", &entry);
  }
}

// The sheet is 500 high, placed `spacing` below y, and no player row is marked.
void drawHighscores(Game& g, int x, int y, int spacing) {
  drawHighscoreTable(g, static_cast<float>(x), static_cast<float>(y + spacing), 500, "New highscore!");
}

// For 20 rows, fit 5 and mine 12, the result is rows 0, 1, 2, the gap, then 12. When the player's
// row fits or there is none (-1 < fit), the top min(rows, fit) rows are shown. With fit 1 only the
// player's row is shown, without a gap.
std::vector<int> highscoreRowsShown(int rows, int fit, int mine) {
  std::vector<int> shown;
  if (fit <= 0 || rows <= 0) return shown;
  if (rows <= fit || mine < fit) {
    for (int i = 0; i < std::min(rows, fit); ++i) shown.push_back(i);
    return shown;
  }
  // The player's row lies below the last one that fits: it takes the last
  // line, and a gap line ("...") stands between it and the rows above.
  for (int i = 0; i < fit - 2; ++i) shown.push_back(i);
  if (fit >= 2) shown.push_back(kHighscoreGap);
  shown.push_back(mine);
  return shown;
}

namespace {

// The white sheet with its title, in black at scale 3.
void drawSheet(Game& g, float x, float y, float height, const std::string& title) {
  media::Media& m = g.media;
  m.setColor(255, 255, 255);
  m.drawRect(x, y, 500, height);
  m.setColor(0, 0, 0);
  m.setScale(3, 3);
  m.drawText(title, x + 25, y + 10);
}

}  // namespace

// Lines start 60 below the top and are 24 apart, each cut to width 310. The scale is set back to 1
// so later drawing is unaffected.
void drawHighscoreNotice(Game& g, float x, float y, float height, const std::string& title,
                         const std::vector<std::string>& lines) {
  if (!g.highscoresEnabled) return;
  media::Media& m = g.media;
  drawSheet(g, x, y, height, title);
  m.setScale(1.5f, 1.5f);
  float line = y + 60;
  for (const std::string& text : lines) {
    m.drawText(fitText(g, text, 310), x + 10, line);
    line += 24;
  }
  m.setScale(1, 1);
}

void drawHighscoreTable(Game& g, float x, float y, float height, const std::string& title,
                        const THighscoreEntry* mine) {
  if (!g.highscoresEnabled) return;
  media::Media& m = g.media;
  drawSheet(g, x, y, height, title);
  m.setScale(1.5f, 1.5f);
  m.drawText("Number:", x + 10, y + 50);
  m.drawText("Name:", x + 200, y + 50);
  m.drawText("Time:", x + 400, y + 50);
  m.setScale(1, 1);

  const std::vector<std::shared_ptr<THighscoreEntry>> rows = g.highscoreTable.toVector();
  // The player's row: the one with the name and time uploaded, else the
  // first with the name (the server keeps a player's best time).
  int mineAt = -1;
  // Two passes: an exact name-and-time match anywhere in the table wins before any name-only match
  // is tried.
  if (mine) {
    for (int i = 0; i < static_cast<int>(rows.size()) && mineAt < 0; ++i)
      if (rows[i]->name == mine->name && rows[i]->time == mine->time) mineAt = i;
    for (int i = 0; i < static_cast<int>(rows.size()) && mineAt < 0; ++i)
      if (rows[i]->name == mine->name) mineAt = i;
  }
  // For a height of 500: (500 - 80 - 4) / 16 = 26 rows fit below the heads.
  const int fit = static_cast<int>((height - kHighscoreFirstRow - 4) / kHighscoreRowSpacing);
  // The rows are drawn at font size 13, and the font in use beforehand is put back after the loop.
  const media::FontPtr font = m.currentFont();
  g.fontSet->setSize(13);
  float line = y + kHighscoreFirstRow;
  for (int i : highscoreRowsShown(static_cast<int>(rows.size()), fit, mineAt)) {
    if (i == kHighscoreGap) {
      m.drawText("...", x + 10, line);
    } else {
      const THighscoreEntry& e = *rows[i];
      if (i == mineAt) {
        m.setColor(255, 230, 120);   // a marker's yellow band behind the player's row
        m.drawRect(x + 4, line - 1, 492, kHighscoreRowSpacing);
        m.setColor(0, 0, 0);
      }
      m.drawText(e.position, x + 10, line);
      m.drawText(fitText(g, e.name, 190), x + 200, line);
      m.drawText(formatClock(e.time), x + 400, line);
    }
    line += kHighscoreRowSpacing;
  }
  m.setImageFont(font);
}
