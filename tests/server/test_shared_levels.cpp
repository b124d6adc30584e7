// Shared levels on the real server, on each backend: publishing with the
// game's own level check, the lists, the files, withdrawing, the limits per
// account, the web pages and the operator's removal.
#include <nlohmann/json.hpp>

#include "core/protocol.h"
#include "level/level_file.h"
#include "level/level_sets.h"
#include "server_fixture.h"

namespace {

using namespace servertest;
using protocol::publishCommand;

// A level of `n` breakable bricks across the top of the field; `seed` makes
// another level of the same size.
std::string level(std::size_t n, int seed = 0) {
  std::vector<BrickDef> bricks;
  for (std::size_t i = 0; i < n; ++i) {
    BrickDef d;
    d.shapeId = static_cast<int>(i % 6) + 1;
    d.x = static_cast<float>(40 + (i * 7 + static_cast<std::size_t>(seed)) % 720);
    d.y = static_cast<float>(40 + (i / 100) % 24 * 10);
    d.red = static_cast<int>(i * 37 % 256);
    d.green = 128;
    d.alpha = 0.5f + static_cast<float>(i % 2) / 2;
    d.id = static_cast<int>(i) + 1;
    bricks.push_back(d);
  }
  return formatLevel(bricks);
}

class SharedLevelTest : public ServerTest {
 protected:
  // A new account's session token.
  std::string token(TestClient& c, const std::string& name) {
    EXPECT_EQ(answer(c, protocol::createAccountCommand(name, "pw-" + name)), "Success");
    auto r = c.command(protocol::loginCommand(name, "pw-" + name));
    EXPECT_TRUE(r && r->ok() && r->items.size() == 2);
    return r && r->items.size() == 2 ? r->items[0] : std::string();
  }
  // The answer to a publication and its item, if any.
  std::pair<std::string, std::string> publish(TestClient& c, const std::string& token, const std::string& title,
                                              const std::string& bytes) {
    auto r = c.command(publishCommand(token, title, bytes));
    if (!r) return {"(closed)", ""};
    return {r->answer, r->items.empty() ? "" : r->items[0]};
  }
  std::vector<std::string> list(TestClient& c, std::string_view order) {
    auto r = c.command(protocol::levelListCommand(order));
    EXPECT_TRUE(r && r->ok()) << order;
    return r ? r->items : std::vector<std::string>{};
  }
  // The raw reply to a file request: the size as an item, the bytes, then
  // Success.
  std::string fileReply(const std::string& bytes) {
    return "!" + std::to_string(bytes.size()) + "!&" + bytes + "@Success&";
  }
  std::string sqlTrue() const { return GetParam() == Backend::Sqlite ? "1" : "true"; }
};

TEST_P(SharedLevelTest, PublishListDownloadAndWithdraw) {
  start();
  TestClient c = client();
  const std::string ann = token(c, "Ann"), bob = token(c, "Bob");
  const std::string first = level(12), second = level(2000, 3);
  const std::string firstId = levelIdentity(first), secondId = levelIdentity(second);

  EXPECT_EQ(publish(c, ann, "Ladders", first), std::make_pair(std::string("Success"), firstId));
  // The same bytes again, from anyone, are that level: its first author
  // and title stay.
  EXPECT_EQ(publish(c, bob, "Mine now", first), std::make_pair(std::string("Success"), firstId));
  EXPECT_EQ(publish(c, bob, "<b>Big</b> one", second), std::make_pair(std::string("Success"), secondId));

  // Results on the first: two players, the best verified time of them.
  for (const char* name : {"Cid", "Dee"})
    EXPECT_EQ(answer(c, protocol::uploadCommand(firstId, name, name[0] == 'C' ? 30.5 : 20.25, 100)), "Success");
  ASSERT_EQ(db().sql("UPDATE scores SET verified = " + sqlTrue() + " WHERE name = 'Cid'"), "");
  const std::string best = protocol::formatTime(30.5);
  EXPECT_EQ(list(c, protocol::newestOrder),
            (std::vector<std::string>{secondId + ",<b>Big</b> one,Bob,0,-", firstId + ",Ladders,Ann,2," + best}));
  EXPECT_EQ(list(c, protocol::playedOrder),
            (std::vector<std::string>{firstId + ",Ladders,Ann,2," + best, secondId + ",<b>Big</b> one,Bob,0,-"}));

  // The file as it was published, byte for byte.
  for (const std::string* bytes : {&first, &second}) {
    ASSERT_TRUE(c.send(protocol::levelFileCommand(levelIdentity(*bytes))));
    const std::string expected = fileReply(*bytes);
    const std::string got = c.receive(expected.size());
    EXPECT_EQ(got, expected);
    EXPECT_EQ(levelIdentity(got.substr(got.find('&') + 1, bytes->size())), levelIdentity(*bytes));
  }

  struct Case {
    std::string command, answer;
  };
  const Case cases[] = {
      {protocol::levelFileCommand("0123456789ab"), "unknown-level"},
      {protocol::withdrawCommand(bob, firstId), "not-yours"},
      {protocol::withdrawCommand(ann, "0123456789ab"), "unknown-level"},
      {protocol::withdrawCommand(std::string(64, '0'), firstId), "bad-token"},
      {publishCommand(std::string(64, '0'), "Ladders", first), "bad-token"},
      {protocol::levelListCommand("oldest"), "Fail"},
      {protocol::withdrawCommand(ann, firstId), "Success"},
      {protocol::withdrawCommand(ann, firstId), "unknown-level"},
      {protocol::levelFileCommand(firstId), "unknown-level"},
  };
  for (const Case& k : cases) EXPECT_EQ(answer(c, k.command), k.answer) << k.command.substr(0, 80);
  EXPECT_EQ(list(c, protocol::newestOrder), (std::vector<std::string>{secondId + ",<b>Big</b> one,Bob,0,-"}));

  // Every command is logged, and no token with it.
  ASSERT_TRUE(server().waitForLog("cmd=LVF level=\"" + firstId + "\" result=Fail reason=unknown-level"));
  const std::string log = server().log();
  EXPECT_NE(log.find("cmd=PUB title=\"Ladders\" bytes=" + std::to_string(first.size()) +
                     " name=\"Ann\" level=" + firstId + " result=Success"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("cmd=WDR level=\"" + firstId + "\" name=\"Bob\" result=Fail reason=not-yours"),
            std::string::npos);
  for (const std::string& secret : {ann, bob}) EXPECT_EQ(log.find(secret), std::string::npos);
}

TEST_P(SharedLevelTest, ALevelTheGameWouldRefuseIsRefusedWithTheReason) {
  start();
  TestClient c = client();
  const std::string ann = token(c, "Ann");
  const std::string good = level(3);
  struct Case {
    const char* what;
    std::string bytes;
    std::string reason;  // its start
  };
  const Case cases[] = {
      {"too many bricks", level(protocol::maxLevelBricks + 1), "the level has 4001 bricks, more than the 4000"},
      {"not a number", good + "3,nan,100,255,0,0,1,1,0,9,0\r\n", "line 4: x is not a number"},
      {"off the field", good + "3,400,-20,255,0,0,1,1,0,9,0\r\n", "line 4: the brick at (400, -20) lies off"},
      {"a fatal line", "0,400,100,255,0,0,1,1,0,1,0\r\n" + good, "line 1: shape id 0 is below 1"},
      {"nothing breakable", "3,400,100,255,0,0,1,0,0,1,0\r\n3,400,550,255,0,0,1,1,0,2,0\r\n",
       "no ball can break any brick"},
      {"empty", "", "the level has no bricks"},
  };
  for (const Case& k : cases) {
    auto r = c.command(publishCommand(ann, "Bad level", k.bytes));
    ASSERT_TRUE(r) << k.what;
    EXPECT_EQ(r->answer, "refused") << k.what;
    ASSERT_EQ(r->items.size(), 1u) << k.what;
    EXPECT_EQ(r->items[0].substr(0, k.reason.size()), k.reason) << k.what;
  }
  // A title the protocol does not take, and none at all: the file after
  // it is no command, so the connection ends.
  for (const char* title : {"a@b", "", "1234567890123456789012345678901234567890x"}) {
    TestClient once = client();
    EXPECT_EQ(answer(once, publishCommand(ann, title, good)), "Fail") << title;
    EXPECT_TRUE(once.waitClosed()) << title;
  }
  EXPECT_TRUE(list(c, protocol::newestOrder).empty());

  // Too large: answered at once, the body never read, the connection closed.
  ASSERT_TRUE(c.send("!PUB" + ann + ",Huge," + std::to_string(protocol::maxLevelFileBytes + 1) + "!&"));
  auto r = c.reply();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->answer, "too-large");
  EXPECT_TRUE(c.waitClosed());
  ASSERT_TRUE(server().waitForLog("cmd=PUB title=\"Huge\""));
  const std::string log = server().log();
  EXPECT_NE(log.find("problem=\"line 4: x is not a number\""), std::string::npos) << log;
}

TEST_P(SharedLevelTest, PublishingIsLimitedPerDayAndInAll) {
  start({"--publish-per-day", "2", "--levels-per-account", "3", "--http", "0"});
  TestClient c = client();
  const std::string ann = token(c, "Ann"), bob = token(c, "Bob");
  std::vector<std::string> ids;
  for (int i = 0; i < 4; ++i) ids.push_back(levelIdentity(level(5, i)));
  EXPECT_EQ(publish(c, ann, "One", level(5, 0)).first, "Success");
  EXPECT_EQ(publish(c, ann, "Two", level(5, 1)).first, "Success");
  EXPECT_EQ(publish(c, ann, "Three", level(5, 2)).first, "too-many-today");
  // Someone else's day is their own; the same bytes again are no new level.
  EXPECT_EQ(publish(c, bob, "Three", level(5, 2)).first, "Success");
  EXPECT_EQ(publish(c, ann, "One again", level(5, 0)).first, "Success");
  // Withdrawing one of today's gives no publication back.
  EXPECT_EQ(answer(c, protocol::withdrawCommand(ann, ids[1])), "Success");
  EXPECT_EQ(publish(c, ann, "Three", level(5, 3)).first, "too-many-today");
  // A day later: room for two more, up to the three she may keep.
  auto dayLater = [&] {
    for (const char* table : {"shared_levels", "level_publications"})
      EXPECT_EQ(db().sql(std::string("UPDATE ") + table + " SET published = published - 90000"), "");
  };
  dayLater();
  EXPECT_EQ(publish(c, ann, "Two again", level(5, 1)).first, "Success");
  EXPECT_EQ(publish(c, ann, "Four", level(5, 3)).first, "Success");
  EXPECT_EQ(publish(c, ann, "Five", level(5, 4)).first, "too-many-levels");
  // A withdrawn level leaves room in all.
  EXPECT_EQ(answer(c, protocol::withdrawCommand(ann, ids[0])), "Success");
  dayLater();
  EXPECT_EQ(publish(c, ann, "Five", level(5, 4)).first, "Success");

  auto m = scrape(server().httpPort());
  EXPECT_EQ(m["shardfall_level_publications_total{result=\"published\"}"], 6);
  EXPECT_EQ(m["shardfall_level_publications_total{result=\"known\"}"], 1);
  EXPECT_EQ(m["shardfall_level_publications_total{result=\"too-many-today\"}"], 2);
  EXPECT_EQ(m["shardfall_level_publications_total{result=\"too-many-levels\"}"], 1);
  EXPECT_EQ(m["shardfall_commands_total{command=\"PUB\",result=\"success\"}"], 7);
}

TEST_P(SharedLevelTest, TheWebListsDrawsAndServesTheLevels) {
  start({"--http", "0"});
  const int web = server().httpPort();
  TestClient c = client();
  const std::string ann = token(c, "Ann");
  const std::string big = level(protocol::maxLevelBricks), small = level(4, 1);
  const std::string hostile = "<script>alert(1)</script>";
  ASSERT_EQ(publish(c, ann, hostile, small).first, "Success");
  ASSERT_EQ(publish(c, ann, "Crowded", big).first, "Success");
  const std::string id = levelIdentity(small);

  auto page = fetch(web, "/levels");
  ASSERT_TRUE(page && page->status == 200);
  const std::string& html = page->body;
  EXPECT_EQ(html.find("<script>"), std::string::npos);
  EXPECT_NE(html.find("<h2>&lt;script&gt;alert(1)&lt;/script&gt;</h2>"), std::string::npos) << html.substr(0, 4000);
  // The small level's picture: its four bricks, each of its shape's size.
  const std::size_t card = html.find("<article id=\"level-" + id + "\">");
  ASSERT_NE(card, std::string::npos);
  const std::string picture = html.substr(card, html.find("</svg>", card) - card);
  std::size_t rects = 0;
  for (std::size_t at = picture.find("<rect x="); at != std::string::npos; at = picture.find("<rect x=", at + 1)) ++rects;
  EXPECT_EQ(rects, 4u) << picture;
  EXPECT_NE(picture.find("width=\"10\" height=\"10\""), std::string::npos) << picture;
  EXPECT_NE(picture.find("width=\"20\" height=\"20\""), std::string::npos) << picture;
  EXPECT_NE(html.find("href=\"/levels/" + id + "\""), std::string::npos);
  // A level of the most bricks, nearly each in a colour of its own, costs
  // the page less than 75 bytes a brick.
  EXPECT_LT(html.size(), 300'000u);

  auto json = fetch(web, "/api/shared-levels?order=played");
  ASSERT_TRUE(json && json->status == 200);
  auto j = nlohmann::json::parse(json->body);
  ASSERT_EQ(j["levels"].size(), 2u);
  EXPECT_EQ(j["levels"][1]["title"], hostile);
  EXPECT_EQ(j["levels"][1]["file"], "/levels/" + id + ".lvl");
  EXPECT_TRUE(j["levels"][1]["best"].is_null());

  auto file = fetch(web, "/levels/" + id + ".lvl");
  ASSERT_TRUE(file && file->status == 200);
  EXPECT_EQ(file->body, small);
  EXPECT_EQ(file->get_header_value("Content-Disposition"), "attachment; filename=\"" + id + ".lvl\"");
  auto board = fetch(web, "/levels/" + id);
  ASSERT_TRUE(board && board->status == 200);
  EXPECT_NE(board->body.find("&lt;script&gt;alert(1)&lt;/script&gt; by Ann"), std::string::npos) << board->body;
  // The front page's tables name a shared level the same way.
  ASSERT_TRUE(c.send(protocol::uploadCommand(id, "Bob", 12.5, 300)));
  ASSERT_EQ(c.reply()->answer, "Success");
  auto front = fetch(web, "/");
  ASSERT_TRUE(front && front->status == 200);
  EXPECT_NE(front->body.find("&lt;script&gt;alert(1)&lt;/script&gt; by Ann"), std::string::npos) << front->body;
  EXPECT_EQ(front->body.find("<script>"), std::string::npos);
  for (const char* missing : {"/levels/0123456789ab.lvl", "/levels/0123456789ab"}) {
    auto r = fetch(web, missing);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 404) << missing;
  }
  ASSERT_TRUE(c.send(protocol::levelFileCommand(id)));
  EXPECT_EQ(c.receive(fileReply(small).size()), fileReply(small));
  // Each download counted once with the level, whichever way it went;
  // the level's page is no download.
  auto counted = nlohmann::json::parse(fetch(web, "/api/shared-levels")->body);
  ASSERT_EQ(counted["levels"].size(), 2u);
  EXPECT_EQ(counted["levels"][1]["id"], id);
  EXPECT_EQ(counted["levels"][1]["downloads"], 2);
  EXPECT_EQ(counted["levels"][0]["downloads"], 0);
  auto m = scrape(web);
  EXPECT_EQ(m["shardfall_level_downloads_total{via=\"web\"}"], 1);
  EXPECT_EQ(m["shardfall_level_downloads_total{via=\"game\"}"], 1);
}

TEST_P(SharedLevelTest, AnOperatorRemovesALevelOrAnAccountsLevelsWhileTheServerRuns) {
  start();
  TestClient c = client();
  const std::string ann = token(c, "Ann"), bob = token(c, "Bob");
  for (int i = 0; i < 3; ++i) ASSERT_EQ(publish(c, ann, "Ann " + std::to_string(i), level(5, i)).first, "Success");
  ASSERT_EQ(publish(c, bob, "Bob", level(5, 9)).first, "Success");
  const std::string one = levelIdentity(level(5, 1));

  struct Case {
    std::vector<std::string> args;
    int status;
    std::string says;
  };
  const Case cases[] = {
      {{"remove-level", one, "--db", db().where()}, 0, "removed " + one + " \"Ann 1\" by Ann"},
      {{"remove-level", one, "--db", db().where()}, 1, "there is no shared level " + one},
      {{"remove-levels-of", "ANN", "--db", db().where()}, 0, "2 shared levels removed"},
      {{"remove-levels-of", "--db", db().where()}, 2, "needs the account's name"},
      {{"remove-level", one}, 2, "--db PATH"},
  };
  for (const Case& k : cases) {
    ServerProcess p(launch(k.args));
    EXPECT_EQ(p.wait(), k.status) << k.args[0];
    EXPECT_NE(p.log().find(k.says), std::string::npos) << p.log();
  }
  // The server goes on serving what is left.
  EXPECT_EQ(list(c, protocol::newestOrder),
            (std::vector<std::string>{levelIdentity(level(5, 9)) + ",Bob,Bob,0,-"}));
  EXPECT_EQ(publish(c, ann, "Back", level(5, 1)).first, "Success");

  // A database from before shared levels gets their tables at the start.
  c.disconnect();
  server_.reset();
  ASSERT_EQ(db().sql("DROP TABLE shared_levels; DROP TABLE level_publications"), "");
  start();
  TestClient again = client();
  const std::string token = [&] {
    auto r = again.command(protocol::loginCommand("Ann", "pw-Ann"));
    return r && r->items.size() == 2 ? r->items[0] : std::string();
  }();
  EXPECT_EQ(publish(again, token, "Back", level(5, 1)).first, "Success");
  EXPECT_EQ(list(again, protocol::newestOrder), (std::vector<std::string>{levelIdentity(level(5, 1)) + ",Back,Ann,0,-"}));
}

INSTANTIATE_TEST_SUITE_P(Backends, SharedLevelTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         backendParamName);

}  // namespace
