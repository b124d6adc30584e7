#include "online/highscores.h"

#include <algorithm>

#include "core/config.h"
#include "core/game.h"
#include "core/protocol.h"
#include "online/server_client.h"
#include "ui/hud.h"
#include "ui/widgets.h"

int THighscoreEntry::upload() {
  Game& g = g_;
  if (!g.highscoresEnabled) return 0;
  media::Media& m = g.media;
  TServerClient& client = *g.serverClient;
  const uint32_t start = m.millisecs();
  auto spent = [&] { return m.millisecs() - start; };
  client.beginWait();
  // Giving up once the command is out closes the connection, so that its
  // late answer is not taken for the next command's.
  auto giveUp = [&] {
    if (client.connected) client.disconnect();
    g.logLine("Upload fail");
    return 0;
  };
  bool sent = false;
  for (;;) {
    if (!client.authorized) {
      // A server whose reply ran past the limit is not asked again.
      if (sent && client.replyTooLong()) return giveUp();
      // Over a new connection the command goes out again.
      sent = false;
      if (spent() < uploadLimitMs) client.connect(uploadLimitMs - spent());
      // A server that is not there is asked again shortly, not in a burst.
      if (!client.authorized)
        for (const uint32_t until = spent() + retryPauseMs; spent() < until && spent() < uploadLimitMs; m.delay(10))
          if (client.escapePressed()) return giveUp();
    } else if (!sent) {
      client.outgoing.push_back(protocol::uploadCommand(levelName, name, time, score));
      sent = true;
      client.update();
    } else {
      client.awaitByte(TServerClient::answerPollMs);
      client.update();
      if (client.answered(protocol::success)) {
        g.logLine("Upload success");
        return 1;
      }
      if (client.answered(protocol::failure)) {
        g.logLine("Upload fail");
        return 0;
      }
    }
    if (client.escapePressed() || spent() >= uploadLimitMs) return giveUp();
  }
}

void THighscoreEntry::removeFromTable() { g_.highscoreTable.remove(this); }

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

int downloadHighscores(Game& g, const std::string& level) {
  if (!g.highscoresEnabled) return 0;
  TServerClient& client = *g.serverClient;
  if (!client.sendCommand(protocol::downloadCommand(level))) {
    g.logLine("Failed to download highscores.");
    return 0;
  }
  g.logLine("Highscores received successfully.");
  g.highscoreTable.clear();
  for (const std::string& text : client.receivedItems) {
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
  client.receivedItems.clear();
  g.logLine("Highscores parsed and added to game.");
  return 1;
}

void drawHighscores(Game& g, int x, int y, int spacing) {
  drawHighscoreTable(g, static_cast<float>(x), static_cast<float>(y + spacing), 500, "New highscore!");
}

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

void drawHighscoreTable(Game& g, float x, float y, float height, const std::string& title,
                        const THighscoreEntry* mine) {
  if (!g.highscoresEnabled) return;
  media::Media& m = g.media;
  m.setColor(255, 255, 255);
  m.drawRect(x, y, 500, height);
  m.setColor(0, 0, 0);
  m.setScale(3, 3);
  m.drawText(title, x + 25, y + 10);
  m.setScale(1.5f, 1.5f);
  m.drawText("Number:", x + 10, y + 50);
  m.drawText("Name:", x + 200, y + 50);
  m.drawText("Time:", x + 400, y + 50);
  m.setScale(1, 1);

  const std::vector<std::shared_ptr<THighscoreEntry>> rows = g.highscoreTable.toVector();
  // The player's row: the one with the name and time uploaded, else the
  // first with the name (the server keeps a player's best time).
  int mineAt = -1;
  if (mine) {
    for (int i = 0; i < static_cast<int>(rows.size()) && mineAt < 0; ++i)
      if (rows[i]->name == mine->name && rows[i]->time == mine->time) mineAt = i;
    for (int i = 0; i < static_cast<int>(rows.size()) && mineAt < 0; ++i)
      if (rows[i]->name == mine->name) mineAt = i;
  }
  const int fit = static_cast<int>((height - kHighscoreFirstRow - 4) / kHighscoreRowSpacing);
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
