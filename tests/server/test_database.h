// The databases the server's tests run against. SQLite: a file in a folder of
// the test's own. PostgreSQL: a schema of the test's own in the cluster that
// scripts/test starts (its URL in SHARDFALL_TEST_POSTGRES), so that tests
// running side by side never see each other's rows; without that variable
// the PostgreSQL tests are skipped. PgCluster starts a cluster of a test's
// own, for a test that stops and starts the database.
#pragma once

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>
#include <ostream>
#include <random>
#include <string>

#include "server_process.h"

#ifndef SF_PG_CLUSTER_SCRIPT
#error "SF_PG_CLUSTER_SCRIPT must name scripts/pg-cluster"
#endif

namespace servertest {

enum class Backend { Sqlite, Postgres };

inline const char* backendName(Backend b) { return b == Backend::Sqlite ? "SQLite" : "PostgreSQL"; }
inline void PrintTo(Backend b, std::ostream* os) { *os << backendName(b); }

// The shared test cluster's URL, or "" when there is none.
inline std::string testPostgresUrl() {
  const char* url = std::getenv("SHARDFALL_TEST_POSTGRES");
  return url ? url : "";
}

inline std::string withQuery(const std::string& url, const std::string& parameter) {
  return url + (url.find('?') == std::string::npos ? "?" : "&") + parameter;
}

// Runs one SQL text on `url`; "" on success, else the error. `first` gets
// the first column of the first row, if any.
inline std::string runSql(const std::string& url, const std::string& sql, std::string* first = nullptr) {
  PGconn* c = PQconnectdb(url.c_str());
  std::string error;
  if (PQstatus(c) != CONNECTION_OK) {
    error = PQerrorMessage(c);
  } else {
    PGresult* r = PQexec(c, sql.c_str());
    if (PQresultStatus(r) != PGRES_COMMAND_OK && PQresultStatus(r) != PGRES_TUPLES_OK) error = PQerrorMessage(c);
    else if (first && PQntuples(r) > 0) *first = PQgetvalue(r, 0, 0);
    PQclear(r);
  }
  PQfinish(c);
  return error;
}

class TestDatabase {
 public:
  TestDatabase(Backend backend, const TempDir& dir) {
    if (backend == Backend::Sqlite) {
      where_ = dir.file("scores.db");
      sqlite_ = true;
      return;
    }
    base_ = testPostgresUrl();
    if (base_.empty()) {
      unavailable_ = "no test cluster: SHARDFALL_TEST_POSTGRES is not set (scripts/test sets it)";
      return;
    }
    std::random_device rd;
    schema_ = "t" + std::to_string(rd()) + std::to_string(rd());
    if (std::string e = runSql(base_, "CREATE SCHEMA " + schema_); !e.empty()) {
      unavailable_ = "cannot make a schema in the test cluster: " + e;
      schema_.clear();
      return;
    }
    // The server makes its tables in the first schema of the search path.
    where_ = withQuery(base_, "options=-csearch_path%3D" + schema_);
  }
  ~TestDatabase() {
    if (!schema_.empty()) runSql(base_, "DROP SCHEMA " + schema_ + " CASCADE");
  }
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  // Why the database cannot be had ("" when it can).
  const std::string& unavailable() const { return unavailable_; }
  // The server's --db.
  const std::string& where() const { return where_; }
  // Runs SQL in the test's own schema, or in the SQLite file (beside a
  // server that has it open: SQLite lets a second writer wait its turn).
  std::string sql(const std::string& text) const { return run(text, nullptr); }
  // The first column of the first row a query gives ("" for none).
  std::string value(const std::string& query) const {
    std::string out;
    std::string error = run(query, &out);
    EXPECT_EQ(error, "") << query;
    return out;
  }

 private:
  std::string run(const std::string& text, std::string* first) const {
    if (!sqlite_) return runSql(where_, text, first);
    sqlite3* db = nullptr;
    std::string error;
    if (sqlite3_open_v2(where_.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
      error = db ? sqlite3_errmsg(db) : "out of memory";
    } else {
      sqlite3_busy_timeout(db, 10'000);
      char* message = nullptr;
      auto keepFirst = [](void* out, int columns, char** values, char**) {
        auto* s = static_cast<std::string*>(out);
        if (s && s->empty() && columns > 0 && values[0]) *s = values[0];
        return 0;
      };
      if (sqlite3_exec(db, text.c_str(), keepFirst, first, &message) != SQLITE_OK)
        error = message ? message : "failed";
      sqlite3_free(message);
    }
    sqlite3_close(db);
    return error;
  }

  std::string base_, schema_, where_, unavailable_;
  bool sqlite_ = false;
};

// A PostgreSQL cluster of the test's own in `dir`, through scripts/pg-cluster.
// Its server outlives a test that dies without its destructors, so under
// scripts/test its folder goes inside SHARDFALL_TEST_PG_DIR, whose clusters
// the script stops at the end.
class PgCluster {
 public:
  explicit PgCluster(const TempDir& dir) : dir_(dir.path().string()) { url_ = run("start"); }
  // The folder for a test's own cluster.
  static std::filesystem::path parent() {
    const char* dir = std::getenv("SHARDFALL_TEST_PG_DIR");
    return dir ? std::filesystem::path(dir) : std::filesystem::temp_directory_path();
  }
  ~PgCluster() { run("stop", "immediate"); }
  PgCluster(const PgCluster&) = delete;
  PgCluster& operator=(const PgCluster&) = delete;

  bool started() const { return !url_.empty(); }
  const std::string& url() const { return url_; }
  const std::string& error() const { return error_; }
  // "fast" ends the sessions and shuts down cleanly; "immediate" is a crash.
  bool stop(const char* mode) { return status("stop", mode) == 0; }
  bool start() { return !run("start").empty(); }
  // The cluster's processes: its postmaster and every child of it.
  std::vector<pid_t> processes() const {
    std::vector<pid_t> pids;
    std::ifstream pidFile(dir_ + "/data/postmaster.pid");
    pid_t master = 0;
    if (!(pidFile >> master) || master <= 0) return pids;
    pids.push_back(master);
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
      std::ifstream stat(e.path() / "stat");
      std::string line;
      if (!std::getline(stat, line)) continue;
      // pid (comm) state ppid ...: the name may hold spaces, the last ')' ends it.
      std::size_t close = line.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(line.substr(close + 1));
      char state;
      pid_t parent = 0;
      if (rest >> state >> parent && parent == master) pids.push_back(std::atoi(e.path().filename().c_str()));
    }
    return pids;
  }

 private:
  int status(const char* cmd, const char* mode) {
    std::string line = std::string(SF_PG_CLUSTER_SCRIPT) + " " + cmd + " " + dir_ + " " + mode + " >/dev/null 2>&1";
    int st = std::system(line.c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
  // The script's output (the URL), or "" with error_ set.
  std::string run(const char* cmd, const char* mode = "") {
    std::string line = std::string(SF_PG_CLUSTER_SCRIPT) + " " + cmd + " " + dir_ + " " + mode + " 2>&1";
    std::string out;
    if (FILE* p = ::popen(line.c_str(), "r")) {
      char buf[512];
      while (std::fgets(buf, sizeof buf, p)) out += buf;
      if (::pclose(p) != 0) {
        error_ = out;
        return "";
      }
    }
    // The URL is the script's last line; anything before it is a tool's
    // chatter on standard error.
    while (!out.empty() && out.back() == '\n') out.pop_back();
    if (std::size_t nl = out.rfind('\n'); nl != std::string::npos) out.erase(0, nl + 1);
    return out;
  }

  std::string dir_, url_, error_;
};

// The whole cluster frozen (SIGSTOP), as a hung machine or a stalled disk
// would leave it: connections stay open and nothing answers. Thawed by
// resume() or at the latest by the destructor, so that no test leaves it so.
class PgPause {
 public:
  explicit PgPause(const PgCluster& pg) : pids_(pg.processes()) {
    for (pid_t p : pids_) ::kill(p, SIGSTOP);
  }
  ~PgPause() { resume(); }
  PgPause(const PgPause&) = delete;
  PgPause& operator=(const PgPause&) = delete;
  bool paused() const { return !pids_.empty(); }
  void resume() {
    for (pid_t p : pids_) ::kill(p, SIGCONT);
    pids_.clear();
  }

 private:
  std::vector<pid_t> pids_;
};

}  // namespace servertest
