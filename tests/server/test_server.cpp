// The real shardfall-server, started on a free loopback port and driven with
// the protocol client the game's code is built on; every test runs once with
// each storage backend.
#include <filesystem>
#include <fstream>

#include "server_fixture.h"

namespace {

using namespace servertest;
using protocol::createAccountCommand;
using protocol::downloadCommand;
using protocol::uploadCommand;

// ---------------------------------------------------------------- handshake

TEST_P(ServerTest, HandshakeWholeOrInPieces) {
  start();
  TestClient whole = client();
  ASSERT_TRUE(whole.connected());
  EXPECT_EQ(answer(whole, downloadCommand("000001")), "Success");

  // TCP may split anything: a byte at a time must do as well.
  TestClient pieces(port());
  for (char c : protocol::encipheredGreeting()) ASSERT_TRUE(pieces.send(std::string(1, c)));
  std::string key = protocol::encipherConnectionKey(pieces.receive(protocol::connectionKeyLength));
  ASSERT_EQ(key.size(), protocol::connectionKeyLength);
  for (char c : key) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << key;
  EXPECT_NE(key, whole.connectionKey()) << "every connection gets a fresh key";
  std::string version = protocol::encipheredVersion(key);
  ASSERT_TRUE(pieces.send(version.substr(0, 5)));
  ASSERT_TRUE(pieces.send(version.substr(5, 16)));
  // The last byte of the version line and a first command in one piece.
  ASSERT_TRUE(pieces.send(version.substr(21) + downloadCommand("000001")));
  EXPECT_EQ(protocol::cipherText(pieces.receive(protocol::confirmation.size()), key), protocol::confirmation);
  auto r = pieces.reply();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->answer, "Success");
  EXPECT_TRUE(server().waitForLog("handshake conn=2 result=ok"));
}

TEST_P(ServerTest, WrongGreetingOrVersionIsClosed) {
  start();
  std::string plainGreeting(protocol::greeting);
  struct Case {
    const char* what;
    bool greetingRight;
    std::function<std::string(const std::string& key)> version;
    const char* reason;
  };
  const Case cases[] = {
      {"greeting not enciphered", false, nullptr, "reason=bad-greeting"},
      {"version not enciphered", true, [](const std::string&) { return std::string(protocol::versionLine); },
       "reason=bad-version"},
      {"another version", true,
       [](const std::string& key) { return protocol::cipherText("Pendulite version 0.62", key); },
       "reason=bad-version"},
      {"version under key 2 instead of the connection key", true,
       [](const std::string&) { return protocol::cipherText(protocol::versionLine, "0", 2); }, "reason=bad-version"},
  };
  std::map<std::string, std::size_t> closes;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestClient t(port());
    if (!c.greetingRight) {
      ASSERT_TRUE(t.send(plainGreeting));
      EXPECT_TRUE(t.waitClosed());
    } else {
      ASSERT_TRUE(t.send(protocol::encipheredGreeting()));
      std::string key = protocol::encipherConnectionKey(t.receive(protocol::connectionKeyLength));
      ASSERT_TRUE(t.send(c.version(key)));
      EXPECT_TRUE(t.waitClosed()) << "no confirmation may follow a wrong version line";
    }
    EXPECT_TRUE(server().waitForLog(c.reason, ++closes[c.reason]));
  }
  EXPECT_EQ(server().count("reason=bad-greeting"), 1u);
  EXPECT_EQ(server().count("reason=bad-version"), 3u);
}

// ---------------------------------------------------------------- commands

TEST_P(ServerTest, AccountNamesAreTakenWithoutRegardToCase) {
  start();
  TestClient c = client();
  EXPECT_EQ(answer(c, createAccountCommand("Ann", "hunter2-secret")), "Success");
  EXPECT_EQ(answer(c, createAccountCommand("aNN", "other-secret")), "Fail");
  EXPECT_EQ(answer(c, createAccountCommand("Bob", "p,w,with,commas")), "Success");
  ASSERT_TRUE(server().waitForLog("reason=name-taken"));
  std::string log = server().log();
  EXPECT_EQ(log.find("hunter2"), std::string::npos) << "a password reached the log";
  EXPECT_EQ(log.find("other-secret"), std::string::npos) << "a password reached the log";
  EXPECT_NE(log.find("cmd=USR name=\"Ann\" result=Success"), std::string::npos) << log;
}

TEST_P(ServerTest, UploadsKeepTheBestPerNameAndDownloadsListTheBest40) {
  start();
  TestClient c = client();
  auto put = [&](std::string_view level, std::string_view name, double time, int score) {
    EXPECT_EQ(answer(c, uploadCommand(level, name, time, score)), "Success") << name;
  };
  put("000001", "Ann", 12.5, 300);
  put("000001", "Bob", 11.25, 100);
  put("000001", "Cid", 30, 900);
  EXPECT_EQ(table(c, "000001"),
            (std::vector<std::string>{"1,Bob,11.2500000", "2,Ann,12.5000000", "3,Cid,30.0000000"}));

  put("000001", "Ann", 13, 999);     // slower: kept out
  put("000001", "Cid", 30, 800);     // same time, lower score: kept out
  put("000001", "Bob", 11.25, 150);  // same time, higher score: replaces (ranks no differently)
  put("000001", "cid", 10, 1);       // faster, name in other case: the same player
  EXPECT_EQ(table(c, "000001"),
            (std::vector<std::string>{"1,cid,10.0000000", "2,Bob,11.2500000", "3,Ann,12.5000000"}));
  // Equal time: the higher score ranks first.
  put("tie", "Low", 5, 10);
  put("tie", "High", 5, 20);
  EXPECT_EQ(table(c, "tie"), (std::vector<std::string>{"1,High,5.00000000", "2,Low,5.00000000"}));

  // Only the best 40 rows travel; another level is a table of its own.
  for (int i = 0; i < 45; ++i) put("many", "p" + std::to_string(i), 100 - i, 0);
  std::vector<std::string> many = table(c, "many");
  ASSERT_EQ(many.size(), 40u);
  EXPECT_EQ(many.front(), "1,p44,56.0000000");
  EXPECT_EQ(many.back(), "40,p5,95.0000000");
  EXPECT_EQ(table(c, "000001").size(), 3u);

  // An unknown level: an empty message, then Success.
  ASSERT_TRUE(c.send(downloadCommand("nothing-here")));
  EXPECT_EQ(c.receive(11), "!&@Success&");
}

TEST_P(ServerTest, MalformedCommandsFailAndChangeNothing) {
  start();
  TestClient c = client();
  ASSERT_EQ(answer(c, uploadCommand("lvl", "Ann", 12.5, 300)), "Success");
  const std::vector<std::string> before = table(c, "lvl");
  const std::string tooLong(33, 'n');
  const std::string bad[] = {
      "!USRann!&", "!USR,pw!&", "!USRann,!&", "!USR" + tooLong + ",pw!&", "!USRa@b,pw!&", "!USRa\x01" "b,pw!&",
      "!USRann," + std::string(129, 'p') + "!&",
      "!PUTlvl,Ann,1,1,1!&", "!PUTlvl,Ann,1!&", "!PUT,Ann,1,1!&", "!PUTlvl,,1,1!&", "!PUTlvl,Bob@x,1,1!&",
      "!PUTlvl,Ann,-1,1!&", "!PUTlvl,Ann,1000001,1!&", "!PUTlvl,Ann,nan,1!&", "!PUTlvl,Ann,inf,1!&",
      "!PUTlvl,Ann,1e999,1!&", "!PUTlvl,Ann,abc,1!&", "!PUTlvl,Ann,1,99999999999!&", "!PUTlvl,Ann,1,x!&",
      "!PUT" + tooLong + ",Ann,1,1!&",
      "!GET!&", "!GETa,b!&", "!GET" + tooLong + "!&",
      "!XYZ!&", "!&", "hello!&", "!get000001!&", "!USR\rann,pw!&",
  };
  for (const std::string& command : bad) EXPECT_EQ(answer(c, command), "Fail") << command;
  EXPECT_EQ(table(c, "lvl"), before);
  // None of the refused account requests made an account.
  for (const char* name : {"ann", "a"}) EXPECT_EQ(answer(c, createAccountCommand(name, "pw")), "Success");
  ASSERT_TRUE(server().waitForLog("reason=unknown-command", 4));
  EXPECT_GE(server().count("reason=bad-time"), 5u);
}

TEST_P(ServerTest, PipelinedCommandsAreAnsweredInOrder) {
  start();
  TestClient c = client();
  // Line ends between commands are skipped; the unknown one still gets its Fail
  // in its place.
  ASSERT_TRUE(c.send(uploadCommand("p", "Ann", 5, 1) + "\r\n" + downloadCommand("p") + "!BAD!&" +
                     uploadCommand("p", "Bob", 4, 1) + "\n" + downloadCommand("p")));
  std::vector<Reply> replies;
  for (int i = 0; i < 5; ++i) {
    auto r = c.reply();
    ASSERT_TRUE(r) << i;
    replies.push_back(*r);
  }
  EXPECT_EQ(replies[0].answer, "Success");
  EXPECT_EQ(replies[1].items, (std::vector<std::string>{"1,Ann,5.00000000"}));
  EXPECT_EQ(replies[2].answer, "Fail");
  EXPECT_EQ(replies[3].answer, "Success");
  EXPECT_EQ(replies[4].items, (std::vector<std::string>{"1,Bob,4.00000000", "2,Ann,5.00000000"}));
  EXPECT_FALSE(c.readableNow()) << "a line end must not be answered";
}

// ---------------------------------------------------------------- limits

TEST_P(ServerTest, SilentAndIdleConnectionsAreClosedAfterTheirDeadlines) {
  start({"--handshake-timeout", "300", "--idle-timeout", "600"});
  TestClient silent(port());
  TestClient halfGreeting(port());
  ASSERT_TRUE(halfGreeting.send(protocol::encipheredGreeting().substr(0, 3)));
  TestClient idle = client();
  ASSERT_TRUE(idle.connected());
  EXPECT_TRUE(silent.waitClosed());
  EXPECT_TRUE(halfGreeting.waitClosed());
  EXPECT_TRUE(server().waitForLog("reason=handshake-timeout", 2));
  EXPECT_TRUE(idle.waitClosed());
  EXPECT_TRUE(server().waitForLog("reason=idle-timeout"));
}

TEST_P(ServerTest, ACommandWithoutItsTerminatorIsCutOffAtTheLimit) {
  start();
  TestClient c = client();
  // The longest command the server takes, terminator included, is 1 KB.
  EXPECT_EQ(answer(c, "!GET" + std::string(1018, 'x') + "!&"), "Fail");
  ASSERT_TRUE(c.send("!GET" + std::string(2044, 'x')));
  EXPECT_TRUE(c.waitClosed());
  // One byte longer, even with its terminator in the same piece.
  TestClient d = client();
  ASSERT_TRUE(d.send("!GET" + std::string(1019, 'x') + "!&"));
  EXPECT_TRUE(d.waitClosed());
  EXPECT_TRUE(server().waitForLog("reason=command-too-long", 2));
}

TEST_P(ServerTest, BeyondTheConnectionLimitNewConnectionsAreClosedAndTheRestServed) {
  raiseDescriptorLimit();
  // All from one address, which may hold them all here.
  start({"--max-per-address", "2000", "--summary-interval", "2000"});
  TestClient player = client();
  ASSERT_TRUE(player.connected());
  std::vector<TestClient> others;
  others.reserve(1029);
  for (int i = 0; i < 1029; ++i) {
    others.emplace_back(port());
    ASSERT_TRUE(others.back().connected()) << "connection " << i << " (descriptor limit?)";
  }
  // 1024 are served: the player and 1023 others; six are closed at once,
  // and logged in two lines: the first, then the count of the rest.
  ASSERT_TRUE(server().waitForLog("reason=too-many-connections repeated=5")) << server().log().substr(0, 2000);
  for (int i = 1023; i < 1029; ++i) EXPECT_TRUE(others[static_cast<size_t>(i)].waitClosed()) << i;
  EXPECT_EQ(answer(player, uploadCommand("crowd", "Ann", 9, 9)), "Success");
  EXPECT_EQ(table(player, "crowd"), (std::vector<std::string>{"1,Ann,9.00000000"}));
  EXPECT_FALSE(others[0].readableNow()) << "a held connection was closed";
  // A freed place takes a new player.
  others.resize(1000);
  ASSERT_TRUE(server().waitForLog("reason=peer-closed", 23));
  TestClient late = client();
  EXPECT_EQ(answer(late, downloadCommand("crowd")), "Success");
  EXPECT_EQ(server().count("reason=too-many-connections"), 2u);
}

TEST_P(ServerTest, AccountRequestsPerAddressAreLimited) {
  start({"--accounts-per-minute", "3"});
  TestClient a = client(), b = client();
  EXPECT_EQ(answer(a, createAccountCommand("u1", "pw")), "Success");
  EXPECT_EQ(answer(b, createAccountCommand("u2", "pw")), "Success");
  EXPECT_EQ(answer(a, createAccountCommand("u1", "pw")), "Fail");  // taken, and counted
  EXPECT_EQ(answer(b, createAccountCommand("u3", "pw")), "Fail");
  EXPECT_TRUE(server().waitForLog("reason=rate-limit"));
  EXPECT_EQ(answer(a, uploadCommand("l", "u3", 1, 1)), "Success") << "other commands are not limited";
}

TEST_P(ServerTest, AFullHashingQueueFailsAtOnceAndTheLoopGoesOn) {
  // One worker that holds each hash for two seconds, one place in the
  // queue: two requests are taken, the others refused at once.
  start({"--hash-workers", "1", "--hash-queue", "1", "--hash-delay", "2000"});
  std::vector<TestClient> clients;
  for (int i = 0; i < 4; ++i) clients.push_back(client());
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(clients[i].send(createAccountCommand("q" + std::to_string(i), "pw")));
  TestClient reader = client();
  // Replies in the order they come: both refusals and a download on another
  // connection are answered while the first hash is still held.
  std::vector<std::string> order;
  std::vector<bool> done(4, false);
  auto until = Clock::now() + 60s;
  bool downloaded = false;
  while (order.size() < 5 && Clock::now() < until) {
    if (!downloaded && order.size() == 2) {
      auto r = reader.command(downloadCommand("x"));
      ASSERT_TRUE(r);
      order.push_back("GET " + r->answer);
      downloaded = true;
    }
    std::vector<pollfd> fds;
    for (int i = 0; i < 4; ++i) fds.push_back({clients[i].fd(), static_cast<short>(done[i] ? 0 : POLLIN), 0});
    if (::poll(fds.data(), fds.size(), 1000) <= 0) continue;
    for (int i = 0; i < 4; ++i) {
      if (done[i] || !(fds[i].revents & POLLIN)) continue;
      auto r = clients[i].reply();
      ASSERT_TRUE(r);
      order.push_back(r->answer);
      done[i] = true;
    }
  }
  EXPECT_EQ(order, (std::vector<std::string>{"Fail", "Fail", "GET Success", "Success", "Success"}));
  EXPECT_EQ(server().count("reason=queue-full"), 2u);
}

TEST_P(ServerTest, AClientThatDoesNotReadIsClosed) {
  start({"--max-output", "65536"});
  TestClient writer = client();
  for (int i = 0; i < 40; ++i)
    ASSERT_EQ(answer(writer, uploadCommand("big", std::string(30, 'a') + std::to_string(i), i, i)), "Success");
  // A small receive window, and downloads of ~2 KB each that are never read.
  TestClient sink(port(), 4096);
  ASSERT_TRUE(sink.handshake());
  std::string burst;
  for (int i = 0; i < 100; ++i) burst += downloadCommand("big");
  bool refused = false;
  for (int i = 0; i < 400 && !refused; ++i) refused = !sink.send(burst);  // at most 40000 downloads
  EXPECT_TRUE(server().waitForLog("reason=output-limit"));
  EXPECT_TRUE(sink.waitClosed());
  EXPECT_EQ(answer(writer, downloadCommand("big")), "Success") << "the others are still served";
}

// ---------------------------------------------------------------- stop and restart

TEST_P(ServerTest, ARestartKeepsEveryAccountAndRow) {
  start();
  {
    TestClient c = client();
    EXPECT_EQ(answer(c, createAccountCommand("Keeper", "pw")), "Success");
    EXPECT_EQ(answer(c, uploadCommand("k", "Keeper", 7.25, 70)), "Success");
    EXPECT_EQ(answer(c, uploadCommand("k", "Other", 8, 80)), "Success");
  }
  EXPECT_EQ(server().stop(SIGINT), 0);  // Ctrl+C stops it as cleanly as SIGTERM
  EXPECT_TRUE(server().log().find("stop signal=SIGINT") != std::string::npos);
  EXPECT_TRUE(server().log().find("stopped") != std::string::npos);
  start();
  TestClient c = client();
  EXPECT_EQ(table(c, "k"), (std::vector<std::string>{"1,Keeper,7.25000000", "2,Other,8.00000000"}));
  EXPECT_EQ(answer(c, createAccountCommand("KEEPER", "pw")), "Fail");
}

TEST_P(ServerTest, KilledInTheMiddleOfUploadsItKeepsEveryAcknowledgedOne) {
  start();
  Uploaders up(port(), 8, 125);  // 1000 uploads
  ASSERT_TRUE(up.waitFor(300, 60s));
  server().kill();
  up.join();
  int acknowledged = up.count();
  EXPECT_LT(acknowledged, 1000) << "the kill came too late to test anything";
  start();
  TestClient c = client();
  expectAllKept(c, up.acked());
  RecordProperty("acknowledged_before_kill", acknowledged);
}

TEST_P(ServerTest, StoppedBySignalItFinishesTheCommandsUnderWayAndExitsCleanly) {
  start();
  Uploaders up(port(), 8, 125);
  ASSERT_TRUE(up.waitFor(300, 60s));
  EXPECT_EQ(server().stop(), 0);
  up.join();
  EXPECT_TRUE(server().log().find("stop signal=SIGTERM") != std::string::npos);
  TestClient late(port());
  EXPECT_FALSE(late.connected() && late.handshake()) << "no new connections after the stop";
  start();
  TestClient c = client();
  expectAllKept(c, up.acked());
}

// Answers made before a stop but not yet taken by a slow reader are sent
// whole; a client that takes nothing is closed after the grace.
TEST_P(ServerTest, OnAStopAnswersUnderWayAreSentWholeWithinTheGrace) {
  start({"--max-output", "67108864", "--shutdown-grace", "5000"});
  TestClient writer = client();
  for (int i = 0; i < 40; ++i)
    ASSERT_EQ(answer(writer, uploadCommand("big", std::string(30, 'a') + std::to_string(i), i, i)), "Success");
  // Small receive windows and ~2 KB downloads, more than the socket buffers
  // hold, so that much of the answers is still in the server when it stops.
  constexpr int downloads = 4000;
  std::string burst;
  for (int i = 0; i < downloads; ++i) burst += downloadCommand("big");
  burst += downloadCommand("last");
  TestClient slow(port(), 4096), stalled(port(), 4096);
  ASSERT_TRUE(slow.handshake() && stalled.handshake());
  ASSERT_TRUE(slow.send(burst) && stalled.send(burst));
  ASSERT_TRUE(server().waitForLog("level=\"last\" rows=0", 2));
  ::kill(server().pid(), SIGTERM);
  ASSERT_TRUE(server().waitForLog("stop signal=SIGTERM"));
  int whole = 0;
  for (std::optional<Reply> r; whole <= downloads && (r = slow.reply()) && r->ok();) ++whole;
  EXPECT_EQ(whole, downloads + 1) << "answers lost in the stop";
  EXPECT_TRUE(slow.waitClosed());
  EXPECT_EQ(server().wait(std::chrono::seconds(30)), 0);
  EXPECT_EQ(server().count("reason=shutdown-forced"), 1u) << server().log();
}

// A balancer's health check asks /ready: it must fail before the game port
// closes, and players who still arrive in the meantime must be served.
TEST_P(ServerTest, OnSigtermReadyFailsAtOnceAndPlayersAreServedThroughTheDrain) {
  start({"--http", "0", "--drain", "600000"});
  int web = server().httpPort();
  auto ready = [web] {
    auto r = fetch(web, "/ready");
    return r ? r->status : -1;
  };
  EXPECT_EQ(ready(), 200);
  TestClient playing = client();
  ::kill(server().pid(), SIGTERM);
  ASSERT_TRUE(server().waitForLog("drain signal=SIGTERM"));
  EXPECT_EQ(ready(), 503);
  TestClient late = client();
  EXPECT_EQ(answer(late, uploadCommand("d", "Late", 5, 5)), "Success");
  EXPECT_EQ(table(playing, "d"), (std::vector<std::string>{"1,Late,5.00000000"}));
  EXPECT_EQ(server().count("stop signal="), 0u);
  // Someone who will not wait out the drain sends the signal again.
  EXPECT_EQ(server().stop(SIGTERM, 20s), 0);
  EXPECT_NE(server().log().find("stop signal=SIGTERM"), std::string::npos);
  TestClient after(port());
  EXPECT_FALSE(after.connected() && after.handshake());
}

TEST_P(ServerTest, TheDrainEndsByItselfAndOnlyAServerWithAWebPortDrains) {
  struct Case {
    std::vector<std::string> args;
    bool drains;
  };
  const Case cases[] = {{{"--http", "0", "--drain", "300"}, true}, {{"--http", "0", "--drain", "0"}, false}, {{}, false}};
  for (const Case& k : cases) {
    start(k.args);
    TestClient c = client();
    EXPECT_EQ(answer(c, downloadCommand("d")), "Success");
    EXPECT_EQ(server().stop(), 0);
    std::string log = server().log();
    std::size_t drain = log.find("drain signal=SIGTERM ms=300"), stop = log.find("stop signal=SIGTERM");
    EXPECT_EQ(drain != std::string::npos, k.drains) << log;
    EXPECT_NE(stop, std::string::npos) << log;
    if (k.drains) {
      EXPECT_LT(drain, stop) << log;
    }
    EXPECT_NE(log.find("stopped"), std::string::npos) << log;
  }
}

TEST_P(ServerTest, StartUpMistakesAreReportedClearly) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;
  };
  TempDir dir;
  const std::string& db = this->db().where();
  // A database that cannot be used: a file in a missing folder, or a
  // database that does not exist (with a password, which must stay out of
  // the log).
  const std::string unusable = GetParam() == Backend::Sqlite
                                   ? dir.file("missing/a.db")
                                   : withQuery(db, "dbname=no_such_database&password=hunter2-secret");
  const Case cases[] = {
      {{"--port", "0"}, 2, "is required"},
      {{"--db", db, "--port", "70000"}, 2, "--port wants a whole number"},
      {{"--db", db, "--what"}, 2, "unknown argument"},
      {{"--db", db, "--http", "http"}, 2, "--http wants a whole number"},
      {{"--db", db, "--bind", "not-an-address", "--port", "0"}, 1, "cannot read the address"},
      {{"--db", db, "--trust-proxy", "10.0.0.0/40", "--port", "0"}, 1, "10.0.0.0/40\\\" of --trust-proxy"},
      {{"--db", db, "--log-level", "debug"}, 2, "--log-level is info or warning"},
      {{"--db", db, "--log", "/no/such/folder/x.log"}, 1, "cannot open the log file /no/such/folder/x.log"},
      {{"--db", unusable, "--port", "0"}, 1, "cannot use the database"},
  };
  for (const Case& c : cases) {
    ServerProcess p(launch(c.args));
    EXPECT_EQ(p.wait(), c.status) << c.says;
    EXPECT_NE(p.log().find(c.says), std::string::npos) << p.log();
    EXPECT_EQ(p.log().find("hunter2"), std::string::npos) << p.log();
  }
  if (GetParam() == Backend::Sqlite) {
    // Two servers on one database file: the second is refused (several
    // servers share a PostgreSQL database instead).
    start();
    ServerProcess second(launch({"--db", db, "--bind", "127.0.0.1", "--port", "0"}));
    EXPECT_EQ(second.wait(), 1);
    EXPECT_NE(second.log().find("in use by another process"), std::string::npos) << second.log();
  }
}

// A database file the server cannot use: the message names the path and
// says what to do, rather than SQLite's bare "unable to open database file"
// or "disk I/O error". The read-only cases need a user whom permissions
// bind: under root the server runs as nobody.
// A copy taken while players upload holds every upload acknowledged before
// it began, and a server of its own serves it.
TEST(SqliteBackup, ACopyTakenWhileUploadsArriveHoldsTheAcknowledgedRows) {
  TempDir dir;
  const std::string db = dir.file("scores.db"), copy = dir.file("copy.db");
  ServerProcess server(db);
  ASSERT_TRUE(server.started()) << server.log();
  Uploaders up(server.port(), 8, 250);
  ASSERT_TRUE(up.waitFor(300, 60s));
  auto acked = up.acked();
  ServerProcess backup(launch({"backup", "--db", db, copy}));
  EXPECT_EQ(backup.wait(), 0) << backup.log();
  int uploaded = up.count();
  up.stop();
  up.join();
  EXPECT_LT(uploaded, 2000) << "the copy was not taken while uploads arrived";
  EXPECT_FALSE(std::filesystem::exists(copy + ".partial"));

  ServerProcess restored(copy);
  ASSERT_TRUE(restored.started()) << restored.log();
  TestClient c = authorizedClient(restored.port());
  ASSERT_TRUE(c.connected());
  expectAllKept(c, acked);

  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;
  };
  const Case cases[] = {
      {{"backup", "--db", dir.file("none.db"), copy}, 1, "there is no database file"},
      {{"backup", "--db", db, dir.file("missing/copy.db")}, 1, "cannot write the copy"},
      {{"backup", "--db", "postgresql://localhost/shardfall", copy}, 2, "pg_dump"},
      {{"backup", copy}, 2, "needs --db PATH"},
  };
  for (const Case& k : cases) {
    ServerProcess p(launch(k.args));
    EXPECT_EQ(p.wait(), k.status) << k.args.back();
    EXPECT_NE(p.log().find(k.says), std::string::npos) << p.log();
  }
}

TEST(SqliteStartUp, AnUnusablePathIsNamedWithWhatToDo) {
  TempDir dir;
  std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
  const std::string roFile = dir.file("read-only.db"), roFolder = dir.file("ro"), inRoFolder = roFolder + "/a.db";
  std::ofstream(roFile).close();
  std::filesystem::permissions(roFile, std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                           std::filesystem::perms::others_read);
  std::filesystem::create_directory(roFolder);
  std::ofstream(inRoFolder).close();
  std::filesystem::permissions(inRoFolder, std::filesystem::perms::all);
  std::filesystem::permissions(roFolder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec |
                                             std::filesystem::perms::group_read | std::filesystem::perms::group_exec |
                                             std::filesystem::perms::others_read | std::filesystem::perms::others_exec);
  const bool root = ::geteuid() == 0;
  const char* const setpriv = "/usr/bin/setpriv";
  struct Case {
    std::string db;
    std::string says;
    bool needsUser;
  };
  const Case cases[] = {
      {dir.file("missing/a.db"), "the folder " + dir.file("missing") + " does not exist: create it", false},
      {dir.path().string(), dir.path().string() + " is a folder", false},
      {roFile, "this user cannot write " + roFile + ": make it writable", true},
      {inRoFolder, "this user cannot write in the folder " + roFolder + ", where the database keeps its journal", true},
  };
  for (const Case& c : cases) {
    ServerProcess::Launch how = launch({"--db", c.db, "--bind", "127.0.0.1", "--port", "0"});
    if (c.needsUser && root) {
      if (::access(setpriv, X_OK) != 0) continue;
      how.args.insert(how.args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", serverProgram()});
      how.program = setpriv;
    }
    ServerProcess p(how);
    EXPECT_EQ(p.wait(), 1) << c.db;
    EXPECT_NE(p.log().find(c.says), std::string::npos) << p.log();
  }
}

TEST_P(ServerTest, AFailureInAnyThreadFailsItsOwnWorkAndTheServerGoesOn) {
  // SHARDFALL_TEST_FAULTS makes some names throw where they are handled,
  // as running out of memory would.
  ServerProcess::Launch how =
      launch({"--db", db().where(), "--bind", "127.0.0.1", "--port", "0", "--http", "0", "--drain", "0"});
  how.env = {{"SHARDFALL_TEST_FAULTS", "1"}};
  server_ = std::make_unique<ServerProcess>(how);
  ASSERT_TRUE(server().started()) << server().log();
  TestClient c = client();
  ASSERT_EQ(answer(c, protocol::uploadCommand("before", "Ann", 3, 1)), "Success");

  struct Case {
    const char* thread;
    std::string command;  // on a connection of its own
    const char* answer;   // "(closed)": answered Fail, then closed
  };
  const Case cases[] = {
      {"storage", protocol::uploadCommand("fault-storage", "Ann", 3, 1), "Fail"},
      {"storage", protocol::downloadCommand("fault-storage"), "Fail"},
      {"hash", protocol::createAccountCommand("Faulty", "fault-hash"), "Fail"},
      {"loop", protocol::downloadCommand("fault-loop"), "Fail"},
      {"log", protocol::downloadCommand("fault-log"), "Success"},
  };
  std::size_t failures = 0;
  for (const Case& k : cases) {
    TestClient own = client();
    auto r = own.command(k.command);
    ASSERT_TRUE(r) << k.thread << ": no answer\n" << server().log();
    EXPECT_EQ(r->answer, k.answer) << k.thread;
    EXPECT_TRUE(server().waitForLog("internal-error thread=" + std::string(k.thread), 1)) << k.thread;
    EXPECT_TRUE(server().waitForLog("internal-error", ++failures)) << k.thread;
    // Every other connection, and the thread itself, go on serving.
    EXPECT_EQ(answer(c, protocol::uploadCommand("after", "Bob", 2, 1)), "Success") << k.thread;
    EXPECT_EQ(table(c, "before").size(), 1u) << k.thread;
  }
  auto page = fetch(server().httpPort(), "/api/levels/fault-web");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 500);
  EXPECT_TRUE(server().waitForLog("internal-error thread=web"));
  EXPECT_EQ(fetch(server().httpPort(), "/api/levels/before")->status, 200);
  EXPECT_EQ(answer(c, protocol::createAccountCommand("Carol", "pw")), "Success") << "the hashing thread still works";
  EXPECT_EQ(server().stop(), 0) << "and the server still stops cleanly";
  EXPECT_TRUE(server().waitForLog("stopped"));
}

INSTANTIATE_TEST_SUITE_P(Backends, ServerTest, ::testing::Values(Backend::Sqlite, Backend::Postgres), backendParamName);

}  // namespace
