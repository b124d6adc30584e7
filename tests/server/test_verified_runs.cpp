// Recorded runs uploaded for an account: the server replays each with the
// game's own code and keeps the result, marked verified, with its recording,
// only when the replay backs every claim; otherwise it answers why and keeps
// nothing. On each backend.
#include <nlohmann/json.hpp>

#include "level/level_sets.h"
#include "run_fixture.h"
#include "server_fixture.h"

namespace {

using namespace std::chrono_literals;

using servertest::answer;
using servertest::Backend;
using servertest::TestClient;
using protocol::verifiedUploadCommand;

class VerifiedRunTest : public servertest::ServerTest {
 protected:
  // One clean run, recorded once for every test of the suite.
  static void SetUpTestSuite() {
    harness::Harness h;
    run_ = runfixture::record(h);
  }
  static runfixture::RecordedRun run_;

  // A session of a new account.
  std::string session(TestClient& c, const std::string& name) {
    EXPECT_EQ(answer(c, protocol::createAccountCommand(name, "pw")), "Success");
    auto r = c.command(protocol::loginCommand(name, "pw"));
    return r && r->ok() && !r->items.empty() ? r->items[0] : std::string();
  }
};

runfixture::RecordedRun VerifiedRunTest::run_;

TEST_P(VerifiedRunTest, AVerifiedRunIsKeptUnderTheAccountAndCheatsAreRefused) {
  ASSERT_EQ(run_.state, "completed");
  start({"--http", "0"});
  TestClient c = client();
  const std::string token = session(c, "Ann");
  ASSERT_FALSE(token.empty());
  const std::string level = levelIdentity(harness::kDefaultLevel);
  const double time = run_.time;
  const int score = run_.score;

  struct Case {
    const char* what;
    std::string command, answer;
  };
  const Case cases[] = {
      {"a better time", verifiedUploadCommand(token, level, time - 1, score, run_.bytes), "forged"},
      {"an edited input", verifiedUploadCommand(token, level, time, score, runfixture::withEditedInput(run_.bytes)),
       "forged"},
      {"another level's name", verifiedUploadCommand(token, "000001", time, score, run_.bytes), "other-level"},
      {"another game version",
       verifiedUploadCommand(token, level, time, score, runfixture::withVersion(run_.bytes, "v0.1")),
       "other-version"},
      {"an older recording format",
       verifiedUploadCommand(token, level, time, score,
                             runfixture::withFormatVersion(run_.bytes, replay::kFormatVersion - 1)),
       "other-version"},
      {"no session", verifiedUploadCommand(std::string(64, '0'), level, time, score, run_.bytes), "bad-token"},
  };
  for (const Case& k : cases) EXPECT_EQ(answer(c, k.command), k.answer) << k.what;
  EXPECT_TRUE(servertest::table(c, level).empty()) << "a refused run was kept";
  EXPECT_EQ(db().value("SELECT count(*) FROM runs"), "0");
  ASSERT_TRUE(server().waitForLog("reason=other-version"));

  // The honest claim: kept under the account's name, with its recording.
  EXPECT_EQ(answer(c, verifiedUploadCommand(token, level, time, score, run_.bytes)), "Success");
  const std::vector<std::string> row = {"1,Ann," + protocol::formatTime(time)};
  EXPECT_EQ(servertest::table(c, level), row);
  EXPECT_EQ(db().value("SELECT count(*) FROM runs"), "1");
  EXPECT_EQ(db().value("SELECT length(recording) FROM runs"), std::to_string(run_.bytes.size()));
  // An unverified upload under the same name, however good, leaves it;
  // under another name it shows, unmarked.
  EXPECT_EQ(answer(c, protocol::uploadCommand(level, "ann", 0.5, 1)), "Success");
  EXPECT_EQ(servertest::table(c, level), row);
  EXPECT_EQ(answer(c, protocol::uploadCommand(level, "Bob", 0.5, 1)), "Success");
  EXPECT_EQ(servertest::table(c, level).size(), 2u);

  // The web marks the verified row, and its recording downloads whole.
  auto json = servertest::fetch(server().httpPort(), "/api/levels/" + level);
  ASSERT_TRUE(json && json->status == 200);
  const auto rows = nlohmann::json::parse(json->body)["rows"];
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_FALSE(rows[0]["verified"].get<bool>());
  EXPECT_FALSE(rows[0].contains("recording"));
  EXPECT_TRUE(rows[1]["verified"].get<bool>());
  const std::string link = rows[1]["recording"].get<std::string>();
  auto file = servertest::fetch(server().httpPort(), link);
  ASSERT_TRUE(file && file->status == 200) << link;
  EXPECT_EQ(file->body, run_.bytes);
  auto page = servertest::fetch(server().httpPort(), "/");
  ASSERT_TRUE(page && page->status == 200);
  EXPECT_NE(page->body.find("href=\"" + link + "\""), std::string::npos);
  auto missing = servertest::fetch(server().httpPort(), "/runs/999999.sfr");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);

  // An operator who wants verified results only.
  start({"--verified-only"});
  TestClient again = client();
  EXPECT_EQ(servertest::table(again, level), row);
}

TEST_P(VerifiedRunTest, ARecordingBeyondTheCapIsRefusedUnreadAndTheConnectionEnds) {
  start({"--max-recording", "2048"});
  TestClient c = client();
  const std::string token = session(c, "Ann");
  // Announced beyond the cap: answered at once, before any of it is sent.
  EXPECT_EQ(answer(c, "!RUN" + token + ",lvl,1.00000000,1,2049!&"), "too-large");
  EXPECT_TRUE(c.waitClosed());
  // Within the cap, the body follows the command line in any pieces.
  TestClient d = client();
  const std::string command = verifiedUploadCommand(token, "lvl", 1, 1, std::string(2048, 'x'));
  ASSERT_TRUE(d.send(command.substr(0, 30)));
  ASSERT_TRUE(d.send(command.substr(30, 1000)));
  EXPECT_EQ(answer(d, command.substr(1030) + protocol::downloadCommand("lvl")), "damaged");
  EXPECT_EQ(d.reply().value_or(servertest::Reply{}).answer, "Success") << "the next command after the body";
}

TEST_P(VerifiedRunTest, WithEveryReplayerBusyAndNoRoomToWaitARunIsAnsweredBusy) {
  start({"--verify-workers", "1", "--verify-queue", "0", "--verify-delay", "1000"});
  TestClient a = client(), b = client();
  const std::string token = session(a, "Ann");
  const std::string level = levelIdentity(harness::kDefaultLevel);
  const std::string run = verifiedUploadCommand(token, level, run_.time, run_.score, run_.bytes);
  // Whichever comes first takes the one thread; the other is told at once.
  ASSERT_TRUE(a.send(run));
  ASSERT_TRUE(b.send(run));
  auto ra = a.reply(), rb = b.reply();
  ASSERT_TRUE(ra && rb);
  std::multiset<std::string> answers = {ra->answer, rb->answer};
  EXPECT_EQ(answers, (std::multiset<std::string>{"Success", "busy"}));
  EXPECT_TRUE(server().waitForLog("reason=queue-full"));
}

TEST_P(VerifiedRunTest, RecordingsHeldAtOnceAreBoundedAcrossConnections) {
  start({"--http", "0", "--max-recording", "2048", "--recording-memory", "3000"});
  TestClient a = client(), b = client();
  const std::string token = session(a, "Ann");
  const std::string first = verifiedUploadCommand(token, "lvl", 1, 1, std::string(2000, 'x'));
  // The first recording arrives slowly: its room is held meanwhile.
  ASSERT_TRUE(a.send(first.substr(0, first.size() - 1000)));
  auto held = [&] { return servertest::scrape(server().httpPort())["shardfall_recording_bytes"]; };
  auto until = servertest::Clock::now() + 20s;
  while (held() != 2000 && servertest::Clock::now() < until) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(held(), 2000);
  // A second that does not fit beside it is turned away unread.
  EXPECT_EQ(answer(b, verifiedUploadCommand(token, "lvl", 1, 1, std::string(2000, 'x'))), "busy");
  EXPECT_TRUE(b.waitClosed());
  // Once the first is done, the room is free again.
  EXPECT_EQ(answer(a, first.substr(first.size() - 1000)), "damaged");
  until = servertest::Clock::now() + 20s;
  while (held() != 0 && servertest::Clock::now() < until) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(held(), 0);
}

TEST_P(VerifiedRunTest, KilledWhileRunsAreCheckedItKeepsEveryAcknowledgedOne) {
  start({"--verify-workers", "1", "--verify-delay", "300"});
  const std::string level = levelIdentity(harness::kDefaultLevel);
  std::vector<TestClient> players;
  for (int i = 0; i < 4; ++i) {
    players.push_back(client());
    const std::string token = session(players.back(), "p" + std::to_string(i));
    ASSERT_TRUE(players.back().send(verifiedUploadCommand(token, level, run_.time, run_.score, run_.bytes)));
  }
  // The first answer, then the kill, with the others under way.
  auto until = servertest::Clock::now() + 30s;
  auto anyAnswer = [&] {
    for (TestClient& p : players)
      if (p.readableNow()) return true;
    return false;
  };
  while (!anyAnswer() && servertest::Clock::now() < until) std::this_thread::sleep_for(5ms);
  server().kill();
  std::set<std::string> acknowledged;
  for (std::size_t i = 0; i < players.size(); ++i)
    if (auto r = players[i].reply(5s); r && r->ok()) acknowledged.insert("p" + std::to_string(i));
  ASSERT_FALSE(acknowledged.empty());
  EXPECT_LT(acknowledged.size(), players.size()) << "the kill came too late to test anything";
  start();
  TestClient c = client();
  std::set<std::string> kept;
  for (const std::string& row : servertest::table(c, level)) {
    const std::size_t from = row.find(',') + 1;
    kept.insert(row.substr(from, row.find(',', from) - from));
  }
  for (const std::string& name : acknowledged) EXPECT_TRUE(kept.count(name)) << "lost " << name;
}

// The best verified run of a level, for the game to race: the first
// verified row in the tables' own order, its recording byte for byte after
// the item that announces it; an unverified result is never offered, however
// good. A recording far beyond the output limit goes out whole to a client
// that reads it slowly, and the commands sent behind it are answered after.
TEST_P(VerifiedRunTest, TheBestVerifiedRunComesWithItsRecording) {
  ASSERT_EQ(run_.state, "completed");
  start({"--max-output", "1024"});
  TestClient c = client();
  const std::string level = levelIdentity(harness::kDefaultLevel);
  auto bestRun = [](const std::string& name, const std::string& time, const std::string& bytes) {
    return "!" + name + "," + time + "," + std::to_string(bytes.size()) + "!&" + bytes + "@Success&";
  };

  EXPECT_EQ(answer(c, protocol::uploadCommand(level, "Cid", 0.5, 1)), "Success");
  EXPECT_EQ(answer(c, protocol::bestRunCommand(level)), "no-run");
  EXPECT_EQ(answer(c, protocol::bestRunCommand("no-such-level")), "no-run");

  const std::string ann = session(c, "Ann"), bob = session(c, "Bob");
  for (const std::string& token : {ann, bob})
    EXPECT_EQ(answer(c, verifiedUploadCommand(token, level, run_.time, run_.score, run_.bytes)), "Success");
  // Cid's unverified row ranks first; of two equal verified times the earlier.
  const std::string annRun = bestRun("Ann", protocol::formatTime(run_.time), run_.bytes);
  ASSERT_TRUE(c.send(protocol::bestRunCommand(level)));
  const std::string gotAnn = c.receive(annRun.size());
  EXPECT_TRUE(gotAnn == annRun) << gotAnn.size() << " bytes of " << annRun.size();
  EXPECT_EQ(servertest::table(c, level).size(), 3u) << "the connection goes on after the recording";

  // Bob's run made the better one, with a recording of megabytes.
  const std::string big(3'000'000, 'x');
  const bool sqlite = GetParam() == Backend::Sqlite;
  ASSERT_EQ(db().sql("UPDATE scores SET time = time / 2 WHERE name = 'Bob'"), "");
  ASSERT_EQ(db().sql(std::string("UPDATE runs SET recording = ") +
                     (sqlite ? "CAST(replace(hex(zeroblob(3000000)), '00', 'x') AS BLOB)"
                             : "convert_to(repeat('x', 3000000), 'UTF8')") +
                     " WHERE id = (SELECT run FROM scores WHERE name = 'Bob')"),
            "");
  start({"--http", "0", "--max-output", "1024"});  // no table held from before the change
  TestClient again = client();
  const std::vector<std::string> rows = servertest::table(again, level);
  ASSERT_EQ(rows.size(), 3u);
  ASSERT_EQ(rows[1].substr(0, 6), "2,Bob,") << "Cid, Bob, Ann";
  const std::string bobRun = bestRun("Bob", rows[1].substr(6), big);

  TestClient slow(port(), 4096);
  ASSERT_TRUE(slow.handshake());
  ASSERT_TRUE(slow.send(protocol::bestRunCommand(level) + protocol::downloadCommand(level)));
  const std::string got = slow.receive(bobRun.size(), 60s);
  EXPECT_TRUE(got == bobRun) << got.size() << " bytes of " << bobRun.size();
  auto next = slow.reply();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->items, rows) << "the command behind the recording";
  auto figures = servertest::scrape(server().httpPort());
  EXPECT_EQ(figures["shardfall_run_downloads_total{via=\"game\"}"], 1);
  EXPECT_EQ(figures["shardfall_recording_bytes"], 0) << "the recording's room is given back once sent";
  ASSERT_TRUE(server().waitForLog("cmd=GHO level=\"" + level + "\" name=\"Bob\""));
  EXPECT_NE(server().log().find("bytes=3000000 result=Success"), std::string::npos);

  // A request the game never makes is refused, and the connection ends.
  EXPECT_EQ(answer(again, "!GHO!&"), "Fail");
  EXPECT_TRUE(again.waitClosed());
}

INSTANTIATE_TEST_SUITE_P(Backends, VerifiedRunTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         servertest::backendParamName);

}  // namespace
