// The server's log as an operator meets it: a reader that stops reading, a
// log rotation that sends SIGHUP, the quieter level, and floods of one error.
#include <fstream>
#include <sstream>

#include "server_fixture.h"

namespace {

using namespace servertest;
using protocol::downloadCommand;
using protocol::uploadCommand;

std::string contents(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Waits until the file holds `text`.
bool waitForFile(const std::string& path, std::string_view text, std::chrono::seconds timeout = 20s) {
  auto until = Clock::now() + timeout;
  while (contents(path).find(text) == std::string::npos) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

TEST(ServerLog, AReaderThatStopsReadingHoldsUpNoPlayer) {
  TempDir dir;
  ServerProcess::Launch how = launch({"--db", dir.file("scores.db"), "--bind", "127.0.0.1", "--port", "0", "--http", "0"});
  how.unreadLog = true;  // a paused terminal: standard error on a pipe nobody reads
  ServerProcess server(how);
  ASSERT_TRUE(server.started());
  TestClient c = authorizedClient(server.port());
  ASSERT_TRUE(c.connected());
  // Each command is a log line of some 85 bytes: 20,000 of them are far
  // more than the pipe (64 KB) and the queue (1 MB) hold.
  const int batches = 100, perBatch = 200;
  std::string batch;
  for (int i = 0; i < perBatch; ++i) batch += downloadCommand("quiet");
  int answered = 0;
  auto began = Clock::now();
  for (int b = 0; b < batches; ++b) {
    ASSERT_TRUE(c.send(batch));
    int got = 0;
    for (; got < perBatch; ++got) {
      auto r = c.reply(5s);
      if (!r || !r->ok()) break;
    }
    answered += got;
    if (got < perBatch) break;
  }
  double seconds = std::chrono::duration<double>(Clock::now() - began).count();
  RecordProperty("answered", answered);
  RecordProperty("seconds", std::to_string(seconds));
  EXPECT_EQ(answered, batches * perBatch) << "answered " << answered << " in " << seconds << " s";
  TestClient late = authorizedClient(server.port());
  EXPECT_TRUE(late.connected()) << "a new player's handshake was not answered";
  EXPECT_GT(scrape(server.httpPort())["shardfall_log_lines_dropped_total"], 0);
  // Once the log is read again it says how many lines it left out.
  server.readLogNow();
  EXPECT_TRUE(server.waitForLog("log-dropped lines="));
  EXPECT_EQ(server.stop(), 0);
}

TEST(ServerLog, SighupReopensTheLogFileAndIsOtherwiseIgnored) {
  TempDir dir;
  {
    ServerProcess server(dir.file("a.db"));
    ASSERT_TRUE(server.started());
    ::kill(server.pid(), SIGHUP);
    EXPECT_TRUE(server.waitForLog("sighup action=ignored"));
    TestClient c = authorizedClient(server.port());
    EXPECT_EQ(answer(c, downloadCommand("x")), "Success");
    EXPECT_EQ(server.stop(), 0);
  }
  // A rotation: the file is moved away, then HUP. The old file keeps what
  // came before, a new one at the same path what comes after.
  const std::string file = dir.file("server.log"), rotated = file + ".1";
  ServerProcess server(launch({"--db", dir.file("b.db"), "--bind", "127.0.0.1", "--port", "0", "--log", file}));
  ASSERT_TRUE(server.started()) << contents(file);
  TestClient c = authorizedClient(server.port());
  EXPECT_EQ(answer(c, uploadCommand("before", "Ann", 1, 1)), "Success");
  ASSERT_TRUE(waitForFile(file, "level=\"before\""));
  ASSERT_EQ(std::rename(file.c_str(), rotated.c_str()), 0);
  ::kill(server.pid(), SIGHUP);
  ASSERT_TRUE(waitForFile(file, "log-reopened"));
  EXPECT_EQ(answer(c, uploadCommand("after", "Ann", 1, 1)), "Success");
  EXPECT_TRUE(waitForFile(file, "level=\"after\""));
  EXPECT_EQ(server.stop(), 0);
  EXPECT_NE(contents(file).find("stopped"), std::string::npos) << contents(file);
  EXPECT_NE(contents(rotated).find("start "), std::string::npos);
  EXPECT_EQ(contents(rotated).find("level=\"after\""), std::string::npos);
}

TEST(ServerLog, AtWarningLevelPerCommandLinesAreLeftOutAndFloodsSummarised) {
  TempDir dir;
  ServerProcess::Launch how = launch({"--db", dir.file("scores.db"), "--bind", "127.0.0.1", "--port", "0",
                                      "--log-level", "warning", "--summary-interval", "1000"});
  // Too few descriptors for the connections to come: every try to accept
  // one fails the same way, again and again.
  how.maxFiles = 40;
  ServerProcess server(how);
  ASSERT_TRUE(server.started()) << server.log();
  {
    TestClient c = authorizedClient(server.port());
    EXPECT_EQ(answer(c, uploadCommand("w", "Ann", 1, 1)), "Success");
    EXPECT_EQ(answer(c, downloadCommand("w")), "Success");
  }
  std::vector<TestClient> many;
  for (int i = 0; i < 60; ++i) many.emplace_back(server.port());
  ASSERT_TRUE(server.waitForLog(" repeated=")) << server.log();
  std::string log = server.log();
  std::size_t at = log.find(" repeated=");
  EXPECT_GE(std::stoi(log.substr(at + 10)), 3) << log;
  EXPECT_LE(server.count("accept-error"), 3u) << log;
  for (const char* detail : {"Z open ", "Z handshake ", "Z command ", "Z close "})
    EXPECT_EQ(server.count(detail), 0u) << detail << "\n" << log;
  many.clear();
  EXPECT_EQ(server.stop(), 0);
  EXPECT_NE(server.log().find("stopped"), std::string::npos);
}

}  // namespace
