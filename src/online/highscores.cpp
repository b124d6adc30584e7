#include "online/highscores.h"

#include "core/config.h"
#include "core/game.h"
#include "core/protocol.h"
#include "online/server_client.h"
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
  drawHighscoreTable(g, static_cast<float>(x), static_cast<float>(y + spacing), "New highscore!");
}

void drawHighscoreTable(Game& g, float x, float y, const std::string& title) {
  if (!g.highscoresEnabled) return;
  media::Media& m = g.media;
  m.setColor(255, 255, 255);
  m.drawRect(x, y, 500, 500);
  m.setColor(0, 0, 0);
  m.setScale(3, 3);
  m.drawText(title, x + 25, y + 10);
  m.setScale(1.5f, 1.5f);
  m.drawText("Number:", x + 10, y + 50);
  m.drawText("Name:", x + 200, y + 50);
  m.drawText("Time:", x + 400, y + 50);
  m.setScale(1, 1);
  // Rows are 10 pixels apart: in the smallest font of the set they do not
  // run into each other.
  const media::FontPtr font = m.currentFont();
  g.fontSet->setSize(10);
  int line = static_cast<int>(y + 80);
  for (const auto& e : g.highscoreTable) {
    const float ly = static_cast<float>(line);
    m.drawText(e->position, x, ly);
    m.drawText(e->name, x + 200, ly);
    m.drawText(protocol::formatTime(e->time), x + 400, ly);
    line += 10;
  }
  m.setImageFont(font);
}
