// Several servers on one PostgreSQL database, and the database going away
// under a running server.
#include <random>

#include "server_fixture.h"

namespace {

using namespace servertest;
using protocol::createAccountCommand;
using protocol::downloadCommand;
using protocol::uploadCommand;

class SharedDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = std::make_unique<TestDatabase>(Backend::Postgres, dir_);
    if (!db_->unavailable().empty()) GTEST_SKIP() << db_->unavailable();
  }
  TempDir dir_;
  std::unique_ptr<TestDatabase> db_;
};

std::string folded(std::string name) {
  for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return name;
}

// Sends every command on `c` at once, then reads one answer per command.
std::vector<std::string> burst(TestClient& c, const std::vector<std::string>& commands) {
  std::string all;
  for (const std::string& command : commands) all += command;
  std::vector<std::string> answers;
  if (!c.send(all)) return answers;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    auto r = c.reply(60s);
    if (!r) break;
    answers.push_back(r->answer);
  }
  return answers;
}

// Downloads `level` through `c` until it has `rows` rows or `bound` has
// passed; how long that took.
std::optional<std::chrono::milliseconds> untilRows(TestClient& c, std::string_view level, std::size_t rows,
                                                   std::chrono::milliseconds bound) {
  auto began = Clock::now();
  for (;;) {
    auto r = c.command(downloadCommand(level));
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began);
    if (r && r->ok() && r->items.size() == rows) return took;
    if (took > bound) return std::nullopt;
    std::this_thread::sleep_for(1ms);
  }
}

// Another server's upload reaches a server's tables in memory through the
// database's notice: this long at most while the database answers.
constexpr auto noticeBound = 2000ms;

TEST_F(SharedDatabaseTest, TwoServersServeOneConsistentTable) {
  const std::vector<std::string> args = {"--accounts-per-minute", "1000"};
  ServerProcess a(db_->where(), args), b(db_->where(), args);
  ASSERT_TRUE(a.started()) << a.log();
  ASSERT_TRUE(b.started()) << b.log();
  TestClient ca = authorizedClient(a.port()), cb = authorizedClient(b.port());
  ASSERT_TRUE(ca.connected() && cb.connected());

  // An upload through one server is in the very next download through the
  // same server, and within the notice's bound through the other (whose
  // table in memory it replaces), again and again, both ways.
  std::chrono::milliseconds slowest{0};
  for (int i = 0; i < 20; ++i) {
    TestClient& up = i % 2 ? cb : ca;
    TestClient& down = i % 2 ? ca : cb;
    std::string name = "p" + std::to_string(i);
    ASSERT_EQ(answer(up, uploadCommand("shared", name, 100 - i, i)), "Success");
    EXPECT_EQ(table(up, "shared").size(), static_cast<std::size_t>(i + 1)) << "round " << i;
    auto took = untilRows(down, "shared", static_cast<std::size_t>(i + 1), noticeBound);
    ASSERT_TRUE(took) << "round " << i << ": not through the other server within the bound";
    slowest = std::max(slowest, *took);
    EXPECT_EQ(table(down, "shared").front(), "1," + name + "," + protocol::formatTime(100 - i)) << "round " << i;
  }
  RecordProperty("slowest_notice_ms", static_cast<int>(slowest.count()));

  // Both servers upload for the same 200 names at the same moment, one
  // result better than the other (sometimes only by its score), in bursts
  // sent on both connections together: each name keeps the better. The
  // worse one spells the name in capitals (the same player), so the row
  // shows which of the two was kept even when their times are equal.
  std::mt19937 rng(20261212);
  std::vector<std::string> throughA, throughB;
  std::map<std::string, std::map<std::string, std::string>> best;  // level -> folded name -> "name,time"
  for (int i = 0; i < 200; ++i) {
    std::string level = "race" + std::to_string(i / 20), name = "Racer" + std::to_string(i);
    double better = 10 + static_cast<double>(rng() % 10000) / 8, worse = better + (i % 3 ? 1.5 : 0);
    int betterScore = 500, worseScore = i % 3 ? 900 : 400;  // equal times: the higher score wins
    bool aBetter = rng() % 2;
    std::string other = name;
    for (char& ch : other) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    throughA.push_back(uploadCommand(level, aBetter ? name : other, aBetter ? better : worse,
                                     aBetter ? betterScore : worseScore));
    throughB.push_back(uploadCommand(level, aBetter ? other : name, aBetter ? worse : better,
                                     aBetter ? worseScore : betterScore));
    best[level][folded(name)] = name + "," + protocol::formatTime(better);
  }
  std::vector<std::string> answersA, answersB;
  std::thread sendA([&] { answersA = burst(ca, throughA); });
  answersB = burst(cb, throughB);
  sendA.join();
  EXPECT_EQ(answersA, std::vector<std::string>(200, "Success"));
  EXPECT_EQ(answersB, std::vector<std::string>(200, "Success"));
  for (const auto& [level, names] : best) {
    ASSERT_TRUE(untilRows(ca, level, names.size(), noticeBound)) << level;
    ASSERT_TRUE(untilRows(cb, level, names.size(), noticeBound)) << level;
    std::vector<std::string> rows = table(ca, level);
    ASSERT_EQ(rows.size(), names.size()) << level << ": one row per player";
    for (const std::string& row : rows) {
      std::string nameAndTime = row.substr(row.find(',') + 1);
      EXPECT_EQ(nameAndTime, names.at(folded(nameAndTime.substr(0, nameAndTime.find(','))))) << level;
    }
    // Both kept the better row of each name, which may have come through
    // the other server: by now each has had every notice.
    EXPECT_EQ(table(cb, level), rows) << "both servers show the same table";
  }

  // The same new account through both at once: exactly one gets it.
  std::vector<std::string> accountsA, accountsB;
  for (int i = 0; i < 8; ++i) {
    accountsA.push_back(createAccountCommand("Twin" + std::to_string(i), "pw-a"));
    accountsB.push_back(createAccountCommand("TWIN" + std::to_string(i), "pw-b"));
  }
  std::thread createA([&] { answersA = burst(ca, accountsA); });
  answersB = burst(cb, accountsB);
  createA.join();
  ASSERT_EQ(answersA.size(), 8u);
  ASSERT_EQ(answersB.size(), 8u);
  for (int i = 0; i < 8; ++i) EXPECT_NE(answersA[i] == "Success", answersB[i] == "Success") << "Twin" << i;
}

TEST_F(SharedDatabaseTest, AStatementTheDatabaseRefusesFailsOnlyItsOwnCommandAndServersNeverDeadlock) {
  // One connection to the database, so that uploads arriving together are
  // written in one batch.
  ServerProcess a(db_->where(), {"--db-connections", "1"}), b(db_->where(), {"--db-connections", "1"});
  ASSERT_TRUE(a.started()) << a.log();
  ASSERT_TRUE(b.started()) << b.log();
  TestClient first = authorizedClient(a.port());
  ASSERT_EQ(answer(first, uploadCommand("rules", "Zed", 50, 1)), "Success");
  // A rule of the operator's own that some rows break.
  ASSERT_EQ(db_->sql("ALTER TABLE scores ADD CONSTRAINT no_instant_wins CHECK (time >= 1)"), "");

  // 24 connections send at once; every sixth upload breaks the rule.
  std::size_t kept = 1;
  {
    std::vector<TestClient> clients;
    for (int i = 0; i < 24; ++i) clients.push_back(authorizedClient(a.port()));
    for (int i = 0; i < 24; ++i)
      ASSERT_TRUE(clients[i].send(uploadCommand("rules", "p" + std::to_string(i), i % 6 ? 2 + i : 0.5, 1)));
    for (int i = 0; i < 24; ++i) {
      auto r = clients[i].reply(30s);
      ASSERT_TRUE(r) << i;
      EXPECT_EQ(r->answer, i % 6 ? "Success" : "Fail") << "upload " << i;
      kept += i % 6 ? 1 : 0;
    }
  }
  EXPECT_EQ(table(first, "rules").size(), kept);

  // Both servers upload better results for the same names over many
  // connections at once, in opposite orders: their batches lock the same
  // rows, in key order, so neither ever waits for the other in a circle.
  const int names = 24, rounds = 6;  // connections per server, under the limit per address
  std::vector<std::thread> senders;
  std::atomic<int> failed{0};
  for (int s = 0; s < 2; ++s)
    for (int t = 0; t < names; ++t)
      senders.emplace_back([&, s, t] {
        TestClient c = authorizedClient(s ? b.port() : a.port());
        int n = s ? names - 1 - t : t;
        for (int round = 0; round < rounds; ++round)
          if (answer(c, uploadCommand("race", "r" + std::to_string(n), 1000 - round * 10 - s, 1)) != "Success")
            ++failed;
      });
  for (std::thread& t : senders) t.join();
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(a.count("deadlock") + b.count("deadlock"), 0u) << a.log() << b.log();
  EXPECT_TRUE(untilRows(first, "race", names, noticeBound));
}

TEST(DatabaseOutage, CommandsFailDuringItAndTheServerServesAgainWithoutARestart) {
  if (testPostgresUrl().empty()) GTEST_SKIP() << "no PostgreSQL: SHARDFALL_TEST_POSTGRES is not set";
  // A cluster of this test's own: stopping the shared one would fail the
  // tests running beside it.
  TempDir pgDir(PgCluster::parent());
  PgCluster pg(pgDir);
  ASSERT_TRUE(pg.started()) << pg.error();
  ServerProcess server(pg.url(), {"--db-connections", "3", "--http", "0"});
  ASSERT_TRUE(server.started()) << server.log();

  Uploaders up(server.port(), 4, 20000);
  ASSERT_TRUE(up.waitFor(300, 60s)) << server.log();
  // As a crash would: whatever was acknowledged must have been committed.
  ASSERT_TRUE(pg.stop("immediate"));
  ASSERT_TRUE(up.waitFor(50, 60s, &Uploaders::failed)) << "uploads during the outage are answered, with Fail";
  TestClient reader = authorizedClient(server.port());
  EXPECT_EQ(answer(reader, downloadCommand("k0")), "Fail");
  auto page = fetch(server.httpPort(), "/api/levels/k0");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 503) << "the web pages say the scores are away";
  const int before = up.count();

  ASSERT_TRUE(pg.start()) << pg.error();
  EXPECT_TRUE(up.waitFor(before + 300, 60s)) << "no uploads acknowledged after the database came back\n"
                                               << server.log().substr(0, 4000);
  up.stop();
  up.join();
  EXPECT_TRUE(server.waitForLog("storage-connected"));
  expectAllKept(reader, up.acked());
  EXPECT_EQ(answer(reader, uploadCommand("after", "Ann", 1, 1)), "Success");
  EXPECT_EQ(table(reader, "after"), (std::vector<std::string>{"1,Ann,1.00000000"}));
  page = fetch(server.httpPort(), "/api/levels/after");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  RecordProperty("acknowledged", up.count());
  RecordProperty("failed", up.failed());
}

TEST(DatabaseHang, PlayersAreAnsweredInTimeAndDownloadsComeFromMemory) {
  if (testPostgresUrl().empty()) GTEST_SKIP() << "no PostgreSQL: SHARDFALL_TEST_POSTGRES is not set";
  // A cluster of this test's own: freezing the shared one would hold up the
  // tests running beside it.
  TempDir pgDir(PgCluster::parent());
  PgCluster pg(pgDir);
  ASSERT_TRUE(pg.started()) << pg.error();
  const auto deadline = 500ms;
  const std::vector<std::string> args = {"--db-deadline", "500", "--http", "0", "--shutdown-grace", "1000"};
  ServerProcess a(pg.url(), args), b(pg.url(), args);
  ASSERT_TRUE(a.started()) << a.log();
  ASSERT_TRUE(b.started()) << b.log();
  TestClient ca = authorizedClient(a.port()), cb = authorizedClient(b.port());
  ASSERT_TRUE(ca.connected() && cb.connected());
  ASSERT_EQ(answer(ca, uploadCommand("warm", "Ann", 20, 5)), "Success");
  ASSERT_EQ(table(ca, "warm").size(), 1u);
  ASSERT_TRUE(untilRows(cb, "warm", 1, noticeBound));
  ASSERT_EQ(answer(ca, uploadCommand("warm", "Bob", 10, 5)), "Success");
  ASSERT_TRUE(untilRows(cb, "warm", 2, noticeBound));
  ASSERT_EQ(table(ca, "warm").size(), 2u);
  const std::vector<std::string> warm = table(cb, "warm");

  PgPause pause(pg);
  ASSERT_TRUE(pause.paused());
  // Downloads of levels in memory go on as if nothing happened, through
  // both servers.
  for (TestClient* c : {&ca, &cb}) {
    auto began = Clock::now();
    auto r = c->command(downloadCommand("warm"));
    ASSERT_TRUE(r && r->ok());
    EXPECT_EQ(r->items, warm);
    EXPECT_LT(Clock::now() - began, deadline) << "a download waited for the frozen database";
  }
  // What needs the database is answered Fail once the deadline has passed,
  // well before the game gives up (4 s), and the server says so.
  struct Case {
    const char* what;
    std::string command;
  };
  for (const Case& c : {Case{"upload", uploadCommand("warm", "Cid", 5, 5)},
                        Case{"download of a level not in memory", downloadCommand("cold")},
                        Case{"new account", createAccountCommand("Dora", "pw")}}) {
    auto began = Clock::now();
    EXPECT_EQ(answer(ca, c.command), "Fail") << c.what;
    auto took = Clock::now() - began;
    EXPECT_GE(took, deadline) << c.what;
    EXPECT_LT(took, 3s) << c.what;
  }
  EXPECT_TRUE(a.waitForLog("storage-timeout"));
  // The gauge of the oldest request shows the hang while it lasts (the
  // upload above still waits in a worker).
  auto oldest = [&] { return scrape(a.httpPort())["shardfall_storage_oldest_request_seconds"]; };
  auto until = Clock::now() + 10s;
  while (oldest() < 1.0 && Clock::now() < until) std::this_thread::sleep_for(20ms);
  EXPECT_GE(oldest(), 1.0);

  pause.resume();
  until = Clock::now() + 30s;
  std::string after;
  while ((after = answer(ca, uploadCommand("warm", "Eve", 1, 5))) != "Success" && Clock::now() < until)
    std::this_thread::sleep_for(20ms);
  EXPECT_EQ(after, "Success") << a.log().substr(0, 4000);
  // The upload that was answered Fail may still land now, through a: both
  // servers come to show the same table, whichever it is.
  until = Clock::now() + 10s;
  while (table(ca, "warm") != table(cb, "warm") && Clock::now() < until) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(table(ca, "warm"), table(cb, "warm")) << "the servers agree again";
  until = Clock::now() + 10s;
  while (oldest() > 0 && Clock::now() < until) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(oldest(), 0);

  // Stopped while the database hangs with an upload in hand, a server
  // waits one grace for it, then leaves it.
  PgPause again(pg);
  ASSERT_TRUE(again.paused());
  EXPECT_EQ(answer(cb, uploadCommand("warm", "Fay", 1, 9)), "Fail");
  auto stopping = Clock::now();
  EXPECT_EQ(b.stop(SIGINT, 20s), 1);
  EXPECT_LT(Clock::now() - stopping, 10s);
  EXPECT_TRUE(b.waitForLog("stop-forced what=storage"));
}

}  // namespace
