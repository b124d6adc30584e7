// What the server's tests share: the fixture that starts the real server on
// a database of each backend (the suite runs once per backend), and a load
// of uploads from several connections that remembers what was acknowledged.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "server_process.h"
#include "test_client.h"
#include "test_database.h"

namespace servertest {

// The rows of a level as "position,name,time".
inline std::vector<std::string> table(TestClient& c, std::string_view level) {
  auto r = c.command(protocol::downloadCommand(level));
  EXPECT_TRUE(r && r->ok()) << level;
  return r ? r->items : std::vector<std::string>{};
}

// Every acknowledged upload ("name,time" per level) is in the tables.
inline void expectAllKept(TestClient& c, const std::map<std::string, std::set<std::string>>& acked) {
  for (const auto& [level, rows] : acked) {
    std::set<std::string> found;
    for (const std::string& row : table(c, level)) found.insert(row.substr(row.find(',') + 1));
    for (const std::string& row : rows) EXPECT_TRUE(found.count(row)) << level << ": lost " << row;
  }
}

// The answer to one command, or "(closed)".
inline std::string answer(TestClient& c, std::string_view command) {
  auto r = c.command(command);
  return r ? r->answer : "(closed)";
}

// One request to the server's web pages.
inline httplib::Result fetch(int port, const std::string& path) {
  httplib::Client http("127.0.0.1", port);
  http.set_connection_timeout(20);
  http.set_read_timeout(20);
  return http.Get(path.c_str());
}

// Every sample of the text format by its name and labels.
inline std::map<std::string, double> scrape(int port) {
  std::map<std::string, double> samples;
  auto r = fetch(port, "/metrics");
  EXPECT_TRUE(r && r->status == 200);
  if (!r) return samples;
  EXPECT_EQ(r->get_header_value("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
  std::istringstream lines(r->body);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::size_t space = line.rfind(' ');
    samples[line.substr(0, space)] = std::stod(line.substr(space + 1));
  }
  return samples;
}

inline ServerProcess::Launch launch(std::vector<std::string> args) {
  ServerProcess::Launch how;
  how.args = std::move(args);
  return how;
}

class ServerTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    db_ = std::make_unique<TestDatabase>(GetParam(), dir_);
    if (!db_->unavailable().empty()) GTEST_SKIP() << db_->unavailable();
  }
  void start(std::vector<std::string> args = {}) {
    server_.reset();
    server_ = std::make_unique<ServerProcess>(db_->where(), args);
    ASSERT_TRUE(server_->started()) << server_->log();
  }
  ServerProcess& server() { return *server_; }
  TestDatabase& db() { return *db_; }
  int port() const { return server_->port(); }
  TestClient client() {
    TestClient c = authorizedClient(port());
    EXPECT_TRUE(c.connected()) << "handshake failed\n" << server_->log();
    return c;
  }
  TempDir dir_;
  std::unique_ptr<TestDatabase> db_;
  std::unique_ptr<ServerProcess> server_;
};

// Test names end in /SQLite or /PostgreSQL.
inline std::string backendParamName(const ::testing::TestParamInfo<Backend>& info) {
  return backendName(info.param);
}

// Uploads from several connections until each has sent `perConnection`, the
// server goes, or stop(); remembers each one the server acknowledged. After
// a "Fail" a connection pauses a moment, so that an outage does not turn
// into a flood.
class Uploaders {
 public:
  Uploaders(int port, int connections, int perConnection) {
    for (int t = 0; t < connections; ++t)
      threads_.emplace_back([=, this] {
        TestClient c = authorizedClient(port);
        for (int i = 0; i < perConnection && c.connected() && !stop_; ++i) {
          int n = t * perConnection + i;
          // 25 names per level, every upload a row of its own.
          std::string level = "k" + std::to_string(n / 25), name = "p" + std::to_string(n);
          auto r = c.command(protocol::uploadCommand(level, name, n + 1, n));
          if (!r) break;
          {
            std::lock_guard<std::mutex> lock(mutex_);
            if (r->ok()) acked_[level].insert(name + "," + protocol::formatTime(n + 1));
            ++(r->ok() ? count_ : failed_);
          }
          if (!r->ok()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
      });
  }
  ~Uploaders() {
    stop();
    join();
  }
  void stop() { stop_ = true; }
  void join() {
    for (auto& t : threads_)
      if (t.joinable()) t.join();
  }
  int count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
  }
  int failed() {
    std::lock_guard<std::mutex> lock(mutex_);
    return failed_;
  }
  std::map<std::string, std::set<std::string>> acked() {
    std::lock_guard<std::mutex> lock(mutex_);
    return acked_;
  }
  // Waits until `what` (count, failed) reaches n.
  bool waitFor(int n, std::chrono::seconds timeout, int (Uploaders::*what)() = &Uploaders::count) {
    auto until = Clock::now() + timeout;
    while ((this->*what)() < n && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return (this->*what)() >= n;
  }

 private:
  std::vector<std::thread> threads_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::map<std::string, std::set<std::string>> acked_;
  int count_ = 0;
  int failed_ = 0;
};

}  // namespace servertest
