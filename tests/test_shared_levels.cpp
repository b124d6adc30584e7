// Shared levels, the game's side: the level file's raw bytes read over
// frames within their bounds, the server's answers in words for the screen,
// the community folder that keeps downloads (and refuses one that is not
// the level asked for), and the chooser's Community set against a scripted
// server, online and then offline.
#include <algorithm>
#include <string>
#include <vector>

#include "app/game_flow.h"
#include "editor/controls.h"
#include "editor/level_files.h"
#include "level/level_edits.h"
#include "online/session.h"
#include "level/community.h"
#include "level/level_sets.h"
#include "level/story.h"
#include "menu/main_menu.h"
#include "menu/community_menu.h"
#include "menu/story_menu.h"
#include "online/shared_levels.h"
#include "online_fixture.h"
#include "ui/hud.h"
#include "ui/pointer.h"

using media::ScriptedPeer;
using online_test::OnlineTest;

namespace {

const std::string kOneBrick = "4,400.000000,100.000000,255,0,0,1.00000000,1,0,1,0\r\n";
const std::string kOtherBrick = "4,200.000000,120.000000,0,0,255,1.00000000,1,0,1,0\r\n";

std::string fileReply(const std::string& bytes) {
  std::string out;
  protocol::appendItemMessage(out, {std::to_string(bytes.size())});
  out += bytes;
  protocol::appendAnswer(out, protocol::success);
  return out;
}

std::string listReply(const std::vector<std::string>& rows) {
  std::string out;
  protocol::appendItemMessage(out, rows);
  protocol::appendAnswer(out, protocol::success);
  return out;
}

ServerRequest answered(const std::string& answer, std::vector<std::string> items = {}) {
  ServerRequest r;
  r.state = ServerRequest::Done;
  r.answer = answer;
  r.items = std::move(items);
  return r;
}

}  // namespace

// The file comes raw between its size and the answer: every byte value is
// the file's, it may be far longer than any other reply, and it may take
// longer than other commands' limit as long as it keeps coming; a size past
// the cap, or a file that stops coming, ends the request without holding a
// frame.
TEST_F(OnlineTest, ALevelFileIsReadRawWithinItsBounds) {
  // Every byte value, the reply framing's own among them, and well past
  // the 8 KB a framed reply may take.
  std::string file;
  for (int i = 0; i < 40000; ++i) file += static_cast<char>(i % 256);
  file += "@Fail&!x!&";
  const std::string slowFile(50000, 'b');
  struct Case {
    const char* what;
    std::function<void(ScriptedPeer&)> script;
    ServerRequest::State state;
    std::string body, answer, error;
  };
  const Case cases[] = {
      {"every byte value", [&](ScriptedPeer& p) { p.sendAfter(50, fileReply(file)); }, ServerRequest::Done, file,
       "Success", ""},
      {"slow but steady, past the usual limit",
       [&](ScriptedPeer& p) {
         std::string reply = fileReply(slowFile);
         // 2 KB every half second: some 12 s in all.
         for (size_t at = 0, t = 50; at < reply.size(); at += 2048, t += 500) p.sendAfter(uint32_t(t), reply.substr(at, 2048));
       },
       ServerRequest::Done, slowFile, "Success", ""},
      {"no such level", [](ScriptedPeer& p) { p.sendAfter(50, "@unknown-level&"); }, ServerRequest::Done, "",
       "unknown-level", ""},
      {"larger than the game takes",
       [](ScriptedPeer& p) {
         std::string r;
         protocol::appendItemMessage(r, {std::to_string(protocol::maxLevelFileBytes + 1)});
         p.sendAfter(50, r).sendForever(60, "x");
       },
       ServerRequest::Failed, "", "", "The level is larger than the game takes (256 KB)."},
      {"a size that is no number",
       [](ScriptedPeer& p) { p.sendAfter(50, "!12x!&" + kOneBrick + "@Success&"); }, ServerRequest::Failed, "", "",
       "The server's reply made no sense."},
      {"half the file, then silence",
       [](ScriptedPeer& p) {
         std::string r;
         protocol::appendItemMessage(r, {"1000"});
         p.sendAfter(50, r + std::string(500, 'a'));
       },
       ServerRequest::Failed, std::string(500, 'a'), "", "The server did not answer in time."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.script(freshHandshakingPeer());
    const uint32_t start = now();
    const ServerRequestPtr r = client().request(protocol::levelFileCommand("0123456789ab"));
    ASSERT_TRUE(stepUntilEnded(r, 5000));
    EXPECT_EQ(r->state, c.state);
    EXPECT_TRUE(r->body == c.body) << r->body.size() << " bytes, not " << c.body.size();
    EXPECT_EQ(r->answer, c.answer);
    EXPECT_EQ(r->error, c.error);
    EXPECT_LE(now() - start, TServerClient::connectLimitMs + TServerClient::levelFileLimitMs);
    EXPECT_LE(longestFrameMs, kFrameMs);
    if (c.state == ServerRequest::Done) {
      EXPECT_EQ(levelFileOutcome(*r).ok, c.answer == "Success");
    } else {
      EXPECT_EQ(client().connected, 0) << "nothing more of that reply can reach the next request";
    }
  }
}

TEST(SharedLevelAnswers, EachSaysWhatBecameOfTheRequest) {
  ServerRequest away;
  away.state = ServerRequest::Failed;
  away.error = "The server is not responding.";
  struct Case {
    const char* what;
    SharedLevelOutcome (*outcome)(const ServerRequest&);
    ServerRequest r;
    bool ok;
    std::string message;
    bool expired = false;
  };
  const Case cases[] = {
      {"published", publishOutcome, answered("Success", {"0123456789ab"}), true, "Published as level 0123456789ab."},
      {"refused with a reason", publishOutcome, answered("refused", {"line 3: shape id 0 is below 1"}), false,
       "Refused: line 3: shape id 0 is below 1"},
      {"too large", publishOutcome, answered("too-large"), false, "Refused: the level is larger than the server takes."},
      {"too many today", publishOutcome, answered("too-many-today"), false,
       "Refused: the server's limit of levels a day is reached."},
      {"too many", publishOutcome, answered("too-many-levels"), false,
       "Refused: your limit of levels is reached; withdraw one first."},
      {"login gone", publishOutcome, answered("bad-token"), false, "The server no longer knows your login: log in again.",
       true},
      {"busy", publishOutcome, answered("busy"), false, "The server is busy: try again in a moment."},
      {"server away", publishOutcome, away, false, "The server is not responding."},
      {"Success without an id", publishOutcome, answered("Success"), false, "The server's answer made no sense."},
      {"withdrawn", withdrawOutcome, answered("Success"), true, "Withdrawn."},
      {"someone else's", withdrawOutcome, answered("not-yours"), false, "That level is someone else's."},
      {"already gone", withdrawOutcome, answered("unknown-level"), false,
       "The server has no such level (it may have been withdrawn)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SharedLevelOutcome o = c.outcome(c.r);
    EXPECT_EQ(o.ok, c.ok);
    EXPECT_EQ(o.message, c.message);
    EXPECT_EQ(o.loginExpired, c.expired);
  }
  // A file whose size does not match what came is no file.
  ServerRequest cut = answered("Success", {"10"});
  cut.body = "12345";
  EXPECT_FALSE(levelFileOutcome(cut).ok);
}

TEST(SharedLevelRows, MalformedRowsAreLeftOut) {
  const std::vector<CommunityLevel> rows = parseSharedLevelRows({
      "0123456789ab,<b>Bold</b> & co,ann,3,12.5000000",   // & cannot be in a title
      "0123456789ab,<b>Bold</b>,ann,3,12.5000000",
      "aaaaaaaaaaaa,No time yet,bob,0,-",
      "AAAAAAAAAAAA,Upper-case id,bob,0,-",
      "bbbbbbbbbbbb,Missing field,bob,0",
      "cccccccccccc,Bad count,bob,-1,-",
      "dddddddddddd,Bad time,bob,1,nan",
      "",
  });
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].title, "<b>Bold</b>");
  EXPECT_EQ(rows[0].author, "ann");
  EXPECT_EQ(rows[0].players, 3);
  ASSERT_TRUE(rows[0].best.has_value());
  EXPECT_DOUBLE_EQ(*rows[0].best, 12.5);
  EXPECT_EQ(rows[1].id, "aaaaaaaaaaaa");
  EXPECT_FALSE(rows[1].best.has_value());
}

// Downloads are kept only when they are the level asked for and can be
// played; a kept file changed afterwards is no longer listed; the folder is
// never listed again as a plain set.
TEST(CommunityFolder, KeepsOnlyTheLevelAskedFor) {
  harness::Harness h;
  media::Media& m = h.m();
  const CommunityLevel one{.id = levelIdentity(kOneBrick), .title = "One <brick>", .author = "ann"};
  std::string why;
  struct Case {
    const char* what;
    CommunityLevel level;
    std::string bytes;
    std::string why;
  };
  const std::string broken = "0,1,1,1,1,1,1,1,1,1,0\r\n";
  const Case refused[] = {
      {"other bytes", one, kOtherBrick, "the file that came is not the level asked for"},
      {"not a level the game plays", {.id = levelIdentity(broken), .title = "x"}, broken,
       "the game cannot play it (line 1: shape id 0 is below 1)"},
      {"an id that is no identity", {.id = "../../x", .title = "x"}, kOneBrick, "the server named it oddly"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(keepCommunityLevel(m, c.level, c.bytes, why));
    EXPECT_EQ(why, c.why);
  }
  EXPECT_TRUE(keptCommunityLevels(m).empty());
  EXPECT_FALSE(h.exists(communityLevelPath(one.id)));

  // A "levels" that is no folder (or one that cannot be written): said so,
  // and nothing half written is left behind.
  h.writeFile(kLevelSetsFolder, "not a folder");
  EXPECT_FALSE(keepCommunityLevel(m, one, kOneBrick, why));
  EXPECT_EQ(why, "it could not be written to levels/community");
  ASSERT_EQ(m.deleteFile(kLevelSetsFolder), 1);

  ASSERT_TRUE(keepCommunityLevel(m, one, kOneBrick, why)) << why;
  EXPECT_EQ(h.readFile(communityLevelPath(one.id)), kOneBrick);
  h.writeFile("levels/mine/a.lvl", kOtherBrick);
  std::vector<CommunityLevel> kept = keptCommunityLevels(m);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].title, "One <brick>");
  EXPECT_EQ(kept[0].author, "ann");
  EXPECT_TRUE(kept[0].downloaded);
  const std::vector<LevelSet> sets = playerSets(m);
  ASSERT_EQ(sets.size(), 1u) << "the community folder is no set of its own";
  EXPECT_EQ(sets[0].id, "levels/mine");

  h.writeFile(communityLevelPath(one.id), kOtherBrick);
  EXPECT_TRUE(keptCommunityLevels(m).empty()) << "changed by hand: no longer the shared level";
}

// The chooser's Community set: the server's rows; a download that is not
// the level asked for is refused and not kept; the right one is kept and
// played under its own identity; offline the kept one is listed.
TEST_F(OnlineTest, TheCommunitySetDownloadsChecksAndPlays) {
  Game& game = g();
  game.highscoresEnabled = 1;
  const std::string id = levelIdentity(kOneBrick);
  ScriptedPeer& peer = handshakingPeer();
  peer.sendAfter(100, listReply({id + ",One <brick>,ann,3,12.5000000", "aaaaaaaaaaaa,Wrong bytes,bob,0,-"}));
  peer.sendAfter(2000, fileReply(kOneBrick));   // asked for aaaaaaaaaaaa: not it
  peer.sendAfter(4000, fileReply(kOneBrick));
  openStoryChooser(game);
  game.story->chosenSet = static_cast<int>(game.story->sets.size());
  for (int i = 0; i < 100 && !h.hasText("One <brick>"); ++i) stepTimed();
  ASSERT_TRUE(h.hasText("One <brick>"));
  EXPECT_TRUE(h.hasText("Wrong bytes"));
  EXPECT_TRUE(h.hasText("ann"));
  EXPECT_TRUE(h.hasText(formatClock(12.5f)));

  h.clickAt(400, 240 + 18);   // the second row
  stepTimed();
  ASSERT_TRUE(game.story->community.fetching);
  ASSERT_TRUE(stepUntilEnded(game.story->community.fetching));
  stepTimed();
  EXPECT_EQ(h.state(), "storyselect");
  EXPECT_EQ(game.story->community.status,
            "The level was not kept: the file that came is not the level asked for.");
  EXPECT_FALSE(h.exists(communityLevelPath("aaaaaaaaaaaa")));
  EXPECT_FALSE(h.exists(communityLevelPath(id)));

  h.clickAt(400, 240);
  stepTimed();
  ASSERT_TRUE(game.story->community.fetching);
  ASSERT_TRUE(stepUntilEnded(game.story->community.fetching));
  stepTimed();
  EXPECT_EQ(h.state(), "countdown");
  EXPECT_EQ(h.readFile(communityLevelPath(id)), kOneBrick);
  EXPECT_EQ(game.levelName, id) << "its own table";
  EXPECT_EQ(game.hudCaption, "Community: One <brick>, level 1 of 1");
  EXPECT_LE(longestFrameMs, kFrameMs);
  EXPECT_EQ(peer.written(), handshakeBytes() + protocol::levelListCommand("newest") +
                                protocol::levelFileCommand("aaaaaaaaaaaa") + protocol::levelFileCommand(id));

  // Offline: the kept level, with the title it was shared under.
  // Straight from the countdown, which holds the pointer still: back as
  // the menu leaves it.
  leaveStory(game);
  enterMenu(game);
  game.pointer->hidden = 0;
  game.pointer->frozen = 0;
  game.highscoresEnabled = 0;
  openStoryChooser(game);
  game.story->chosenSet = static_cast<int>(game.story->sets.size());
  stepTimed();
  EXPECT_TRUE(h.hasText("One <brick>"));
  EXPECT_FALSE(h.hasText("Wrong bytes"));
  EXPECT_TRUE(h.hasText("Offline: the levels downloaded before."));
  h.clickAt(400, 240);
  stepTimed(2);
  EXPECT_EQ(h.state(), "countdown");
  EXPECT_EQ(net->attempts().size(), 1u) << "offline play asks no server";
}

// Publish in the editor: the level as it is on the field goes out under the
// typed title for the logged-in designer, and the panel shows the id, the
// server's reason or why nothing went; without a login nothing is sent.
TEST_F(OnlineTest, TheEditorPublishesTheLevelOnTheField) {
  struct Case {
    const char* what;
    bool loggedIn;
    std::string reply;       // "" : no server at all
    std::string shown;       // "{id}" stands for the level's id
  };
  const Case cases[] = {
      {"published", true, "!{id}!&@Success&", "Published as level {id}."},
      {"refused", true, "!a brick lies off the field!&@refused&", "Refused: a brick lies off the field"},
      {"limit", true, "@too-many-today&", "Refused: the server's limit of levels a day is reached."},
      {"server away", true, "", "The server is not responding."},
      {"not logged in", false, "", "You are not logged in."},
  };
  const std::string token(64, 'a');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    client().disconnect();
    net = nullptr;
    SetUp();
    Game& game = g();
    editorControls(game).fileDialog = TLevelFileDialog();   // the last case's panel
    harness::emptyPlayField(game);
    game.balls.clear();
    game.stateManager->state = "edit";
    game.pointer->hidden = 0;
    game.session->token = c.loggedIn ? token : "";
    game.session->account = "ann";
    stepTimed();
    createBrick(game, {.shapeId = 4, .x = 300, .y = 100});
    const std::string bytes = levelBytesForPublishing(game);
    const std::string id = levelIdentity(bytes);
    auto withId = [&](std::string s) {
      if (const size_t at = s.find("{id}"); at != std::string::npos) s.replace(at, 4, id);
      return s;
    };
    ScriptedPeer* peer = nullptr;
    if (!c.reply.empty()) peer = &handshakingPeer().sendAfter(300, withId(c.reply));
    h.clickAt(278, 580);   // Publish in the tool bar
    stepTimed();
    ASSERT_EQ(editorControls(game).fileDialog.kind, TLevelFileDialog::Kind::Publish);
    if (c.loggedIn) {
      h.typeText("Ann's (first)");
      h.tap(media::KEY_RETURN);
      for (int i = 0; i < 1500 && !h.hasText(withId(c.shown)); ++i) stepTimed();
    } else {
      stepTimed();
    }
    EXPECT_TRUE(h.hasText(withId(c.shown)));
    EXPECT_LE(longestFrameMs, kFrameMs);
    if (peer) {
      EXPECT_EQ(peer->written(), handshakeBytes() + protocol::publishCommand(token, "Ann's (first)", bytes));
    }
    if (!c.loggedIn) {
      EXPECT_TRUE(net->attempts().empty());
    }
  }
}

// Escape on a screen waiting for a shared level gives the wait up and
// stays there (with nothing waiting, it quits as it always has there).
TEST_F(OnlineTest, EscapeGivesUpTheWaitNotTheGame) {
  Game& game = g();
  game.highscoresEnabled = 1;
  handshakingPeer();   // takes the list's command and never answers
  openStoryChooser(game);
  game.story->chosenSet = static_cast<int>(game.story->sets.size());
  stepTimed(30);
  ASSERT_TRUE(communityWaiting(game));
  EXPECT_TRUE(h.hasText("Asking the server for its levels (Escape gives up)"));
  h.tap(media::KEY_ESCAPE);
  stepTimed();
  EXPECT_EQ(h.state(), "storyselect");
  EXPECT_FALSE(communityWaiting(game));
  EXPECT_FALSE(client().busy());
  stepTimed();
  EXPECT_TRUE(h.hasText("You stopped waiting for the server."));

  client().disconnect();
  net = nullptr;
  SetUp();
  handshakingPeer();   // takes the level and never answers
  harness::emptyPlayField(game);
  game.balls.clear();
  game.stateManager->state = "edit";
  game.pointer->hidden = 0;
  game.pointer->frozen = 0;
  game.session->token = std::string(64, 'a');
  stepTimed();
  createBrick(game, {.shapeId = 4, .x = 300, .y = 100});
  h.clickAt(278, 580);
  stepTimed();
  h.typeText("Mine");
  h.tap(media::KEY_RETURN);
  stepTimed(30);
  ASSERT_TRUE(publishWaiting(game));
  h.tap(media::KEY_ESCAPE);
  stepTimed(2);
  EXPECT_EQ(h.state(), "edit");
  EXPECT_FALSE(client().busy());
  EXPECT_TRUE(h.hasText("Not published: you stopped waiting for the server."));
}

// A designer's own level on the list carries Withdraw: a second click
// confirms, the server is asked, and the list is asked for again.
TEST_F(OnlineTest, AnOwnLevelIsWithdrawnFromTheList) {
  Game& game = g();
  game.highscoresEnabled = 1;
  const std::string token(64, 'b');
  game.session->token = token;
  game.session->account = "ann";
  const std::string id = levelIdentity(kOneBrick);
  ScriptedPeer& peer = handshakingPeer();
  peer.sendAfter(100, listReply({id + ",Mine,ann,1,-", "aaaaaaaaaaaa,Theirs,bob,0,-"}));
  peer.sendAfter(1500, "@Success&");
  peer.sendAfter(2500, listReply({"aaaaaaaaaaaa,Theirs,bob,0,-"}));
  openStoryChooser(game);
  game.story->chosenSet = static_cast<int>(game.story->sets.size());
  for (int i = 0; i < 100 && !h.hasText("Mine"); ++i) stepTimed();
  const std::vector<std::string> shown = h.texts();
  EXPECT_EQ(std::ranges::count(shown, std::string("Withdraw")), 1) << "on the own row only";
  h.clickAt(720, 240);
  stepTimed(2);
  EXPECT_TRUE(h.hasText("Sure?"));
  h.clickAt(720, 240);
  for (int i = 0; i < 300 && h.hasText("Mine"); ++i) stepTimed();
  EXPECT_FALSE(h.hasText("Mine"));
  EXPECT_TRUE(h.hasText("Theirs"));
  EXPECT_EQ(peer.written(), handshakeBytes() + protocol::levelListCommand("newest") +
                                protocol::withdrawCommand(token, id) + protocol::levelListCommand("newest"));
}
