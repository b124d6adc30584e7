/*
 * Runs the community levels panel of the story screen. Each frame, updateCommunityPanel first
 * collects any finished server answers through takeAnswers, asks for the level list once, then
 * draws the order buttons, the column headings, up to kRows scrolled rows and a status line. It
 * returns a Play choice when a kept level is picked or a download has been stored. All state lives
 * in g.story->community: one request slot each for listing, fetching and withdrawing, the rows and
 * whether the server gave them, the scroll position, the status text and the id awaiting withdraw
 * confirmation. resetCommunity and cancelCommunityWait cancel any request still waiting and drop
 * it.
 */
#include "menu/community_menu.h"

#include <algorithm>
#include <string>

#include "core/game.h"
#include "core/protocol.h"
#include "level/story.h"
#include "online/server_client.h"
#include "online/session.h"
#include "online/shared_levels.h"
#include "ui/hud.h"
#include "ui/pointer.h"
#include "ui/widgets.h"

namespace {

// Rows shown at once, which also bounds scrolling: with 20 levels, last is 20 - 15 = 5, so
// scrollTop stays in 0..5.
constexpr int kRows = 15;
constexpr float kRowsTop = 240, kRowHeight = 18;

// An empty slot counts as not waiting.
bool waiting(const ServerRequestPtr& r) { return r && r->waiting(); }

// Marks the rows kept on this machine, and on the offline list only those.
void markKept(Game& g, CommunityBrowser& c) {
  // Without a server list, the rows become the kept levels. A server list only gets each row
  // flagged by whether its id is among the kept ones.
  const std::vector<CommunityLevel> kept = keptCommunityLevels(g.media);
  if (!c.fromServer) {
    c.levels = kept;
    return;
  }
  for (CommunityLevel& l : c.levels)
    l.downloaded = std::any_of(kept.begin(), kept.end(), [&](const CommunityLevel& k) { return k.id == l.id; });
}

void askForList(Game& g, CommunityBrowser& c) {
  // Set even when high scores are off, so the list is not asked for again every frame; the panel
  // then shows only what markKept left.
  c.asked = true;
  if (!g.highscoresEnabled) return;
  c.listing = g.serverClient->request(
      protocol::levelListCommand(c.mostPlayed ? protocol::playedOrder : protocol::newestOrder));
}

// The answers that came since the last frame.
StoryChoice takeAnswers(Game& g, CommunityBrowser& c) {
  StoryChoice choice;
  // Each answer is read once it stops waiting, and its slot is cleared so the next frame does not
  // read it again.
  if (c.listing && !c.listing->waiting()) {
    std::vector<CommunityLevel> rows;
    const SharedLevelOutcome o = levelListOutcome(*c.listing, rows);
    c.listing = nullptr;
    if (o.ok) {
      c.levels = std::move(rows);
      c.fromServer = true;
      c.status.clear();
    } else {
      c.fromServer = false;
      c.status = o.message;
      g.logLine("community list failed: " + o.message);
    }
    // A new list, or its failure, starts again at the top.
    c.scrollTop = 0;
    markKept(g, c);
  }
  if (c.withdrawing && !c.withdrawing->waiting()) {
    const SharedLevelOutcome o = withdrawOutcome(*c.withdrawing);
    c.withdrawing = nullptr;
    c.status = o.message;
    g.logLine("community withdraw: " + o.message);
    if (o.loginExpired) sessionExpired(g);
    // After a successful withdraw, the list is fetched again so the withdrawn level leaves it.
    if (o.ok) askForList(g, c);
  }
  if (c.fetching && !c.fetching->waiting()) {
    const SharedLevelOutcome o = levelFileOutcome(*c.fetching);
    std::string why;
    if (!o.ok) {
      c.status = "Download failed: " + o.message;
    } else if (!keepCommunityLevel(g.media, c.fetched, c.fetching->body, why)) {
      c.status = "The level was not kept: " + why + ".";
    } else {
      g.logLine("community level " + c.fetched.id + " kept as " + communityLevelPath(c.fetched.id));
      c.fetched.downloaded = true;
      c.playSet = communityPlaySet(g.media, c.fetched);
      markKept(g, c);
      choice = {StoryChoice::Play, -1, 0};
    }
    // Only failures are logged here; a stored level was already logged above.
    if (!o.ok || !why.empty()) g.logLine("community download of " + c.fetched.id + ": " + c.status);
    c.fetching = nullptr;
  }
  return choice;
}

std::shared_ptr<TButton> rowButton(Game& g, float x, float y, int width, const std::string& label) {
  auto b = newButton(g, {.x = x, .y = y, .width = width, .height = 16, .label = label, .noRect = 1});
  b->update();
  if (b->hover) drawButtonHighlight(g.media, *b);
  b->draw();
  return b;
}

void drawCell(Game& g, const std::string& text, float x, float y, int width) {
  g.media.drawText(fitText(g, text, width), x, y - 8);
}

}  // namespace

void resetCommunity(Game& g) {
  CommunityBrowser& c = g.story->community;
  cancelCommunityWait(g);
  c.asked = false;
  c.fromServer = false;
  c.status.clear();
  c.confirmWithdraw.clear();
  c.scrollTop = 0;
  markKept(g, c);
}

bool communityWaiting(Game& g) {
  const CommunityBrowser& c = g.story->community;
  return waiting(c.listing) || waiting(c.fetching) || waiting(c.withdrawing);
}

void cancelCommunityWait(Game& g) {
  CommunityBrowser& c = g.story->community;
  // One status message covers however many of the three requests were dropped.
  for (ServerRequestPtr* r : {&c.listing, &c.fetching, &c.withdrawing}) {
    if (!waiting(*r)) continue;
    g.serverClient->cancel(*r);
    *r = nullptr;
    c.status = "You stopped waiting for the server.";
  }
}

StoryChoice updateCommunityPanel(Game& g) {
  media::Media& m = g.media;
  CommunityBrowser& c = g.story->community;
  StoryChoice choice = takeAnswers(g, c);
  if (!c.asked) askForList(g, c);

  m.setColor(255, 255, 255);
  m.drawText("Community levels", 325, 168);
  if (g.highscoresEnabled) {
    for (int i = 0; i < 2; ++i) {
      const bool played = i == 1;
      auto b = newButton(g, {.x = 410.0f + 120.0f * static_cast<float>(i), .y = 196, .width = 110, .height = 16,
                             .label = played ? "Most played" : "Newest", .noRect = 1});
      b->update();
      if (played == c.mostPlayed || b->hover) drawButtonHighlight(m, *b);
      b->draw();
      // The order cannot change while any request waits. The highlight marks the current order as
      // well as the hovered button.
      if (b->clicked && played != c.mostPlayed && !communityWaiting(g)) {
        c.mostPlayed = played;
        askForList(g, c);
      }
    }
  }
  m.setColor(150, 150, 170);
  drawCell(g, "Title", 325, 222, 170);
  drawCell(g, "Author", 500, 222, 100);
  drawCell(g, "Best", 605, 222, 60);
  drawCell(g, "Players", 655, 222, 60);

  const int last = std::max(0, static_cast<int>(c.levels.size()) - kRows);
  // A positive wheel value lowers scrollTop, moving toward the top; the clamp that follows keeps
  // it within 0..last.
  if (g.pointer->wheel != 0) c.scrollTop -= g.pointer->wheel;
  c.scrollTop = std::clamp(c.scrollTop, 0, last);
  // Taken once before the rows, so a request started by a click in this loop does not change it
  // for later rows this frame.
  const bool busy = communityWaiting(g);
  const std::string account = g.session->loggedIn() ? g.session->account : std::string();
  for (int i = 0; i < kRows && c.scrollTop + i < static_cast<int>(c.levels.size()); ++i) {
    const CommunityLevel& l = c.levels[static_cast<size_t>(c.scrollTop + i)];
    const float y = kRowsTop + static_cast<float>(i) * kRowHeight;
    // A row is the player's own only on a server list, when logged in and the author matches the
    // account; its click area then leaves room for the Withdraw button.
    const bool own = c.fromServer && !account.empty() && l.author == account;
    auto row = rowButton(g, own ? 492 : 535, y, own ? 355 : 420, "");
    m.setColor(255, 255, 255);
    drawCell(g, l.title, 325, y, 170);
    m.setColor(200, 200, 200);
    drawCell(g, l.author, 500, y, 100);
    drawCell(g, l.best ? formatClock(static_cast<float>(*l.best)) : "-", 605, y, 60);
    drawCell(g, l.players < 0 ? "" : std::to_string(l.players), 670, y, 40);
    if (own) {
      // Withdrawing takes two clicks: the first arms this row's id, the second sends the request.
      // A click on a play row clears the armed id.
      const bool confirming = c.confirmWithdraw == l.id;
      auto w = rowButton(g, 720, y, 70, confirming ? "Sure?" : "Withdraw");
      if (w->clicked && !busy) {
        if (!confirming) {
          c.confirmWithdraw = l.id;
        } else {
          c.confirmWithdraw.clear();
          c.withdrawing = g.serverClient->request(protocol::withdrawCommand(g.session->token, l.id));
        }
        // Skips the row's own click, so a click on Withdraw is not also taken as a request to
        // play.
        continue;
      }
    }
    // Only the first row click in a frame yields a choice, and none while a request waits.
    if (!row->clicked || busy || choice.what != StoryChoice::None) continue;
    c.confirmWithdraw.clear();
    if (l.downloaded) {
      c.playSet = communityPlaySet(m, l);
      choice = {StoryChoice::Play, -1, 0};
    } else if (g.highscoresEnabled) {
      c.fetched = l;
      c.status.clear();
      c.fetching = g.serverClient->request(protocol::levelFileCommand(l.id));
    }
  }

  m.setColor(200, 200, 200);
  std::string status = c.status;
  // Waits take precedence; then an existing status; then hints for an empty list, an offline list
  // or a scrolled one. With scrollTop 5 and 20 levels, this reads "Rows 6 to 20 of 20".
  if (waiting(c.fetching)) status = "Downloading \"" + c.fetched.title + "\" (Escape gives up)";
  else if (waiting(c.listing)) status = "Asking the server for its levels (Escape gives up)";
  else if (waiting(c.withdrawing)) status = "Withdrawing the level (Escape gives up)";
  else if (status.empty() && c.levels.empty())
    status = c.fromServer ? "No level has been shared yet." : "No community level has been downloaded yet.";
  else if (status.empty() && !c.fromServer) status = "Offline: the levels downloaded before.";
  else if (status.empty() && last > 0)
    status = "Rows " + std::to_string(c.scrollTop + 1) + " to " + std::to_string(c.scrollTop + kRows) + " of " +
             std::to_string(c.levels.size()) + " (the wheel scrolls)";
  drawCell(g, status, 325, 525, 425);
  // A list the server did not give: say, above the reason, what is shown.
  const bool busyNow = waiting(c.fetching) || waiting(c.listing) || waiting(c.withdrawing);
  // When an error status is shown on a list the server did not give, this line above it says which
  // levels are listed.
  if (!busyNow && !c.status.empty() && !c.fromServer && g.highscoresEnabled)
    drawCell(g, c.levels.empty() ? "No community level has been downloaded yet." : "Offline: the levels downloaded before.",
             325, 507, 425);
  m.setColor(255, 255, 255);
  return choice;
}
