// SQLite in WAL mode with synchronous=FULL: a commit is on disk before it is
// acknowledged. One thread of its own owns the database and does all of its
// work; uploads and new accounts that arrive while it commits are gathered
// into the next transaction (group commit), so one disk flush acknowledges
// many of them. The server holds the file exclusively while it runs, which
// lets it keep each level's best rows in memory: a download of a level it
// has seen needs no database work at all.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "storage.h"

struct sqlite3;
struct sqlite3_stmt;

namespace server {

class SqliteStorage : public Storage {
 public:
  static std::unique_ptr<SqliteStorage> open(const std::string& path, asio::io_context& loop, Log& log,
                                             std::string& error);
  ~SqliteStorage() override;

  void createAccount(std::string name, std::string passwordHash, Done done) override;
  void recordScore(std::string level, ScoreRow row, Done done) override;
  std::shared_ptr<const ScoreTable> cachedScores(std::string_view level) override;
  void bestScores(std::string level, TableDone done) override;
  void close(std::function<void()> done) override;

  static constexpr std::size_t maxBatch = 1024;
  static constexpr std::size_t maxCachedLevels = 1024;

 private:
  struct Job {
    enum class Kind { Account, Score, Read } kind;
    std::string level, name, hash;
    double time = 0;
    std::int32_t score = 0;
    Done done;
    TableDone tableDone;
  };

  SqliteStorage(asio::io_context& loop, Log& log) : loop_(loop), log_(log) {}
  bool prepare(const std::string& path, std::string& error);
  void enqueue(Job job);
  void run();
  void runBatch(std::vector<Job>& batch, std::vector<std::function<void()>>& completions);
  StoreResult write(Job& job, bool& changed);
  std::shared_ptr<const ScoreTable> query(const std::string& level);
  void cache(const std::string& level, std::shared_ptr<const ScoreTable> table);
  bool exec(const char* sql);

  asio::io_context& loop_;
  Log& log_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* insertAccount_ = nullptr;
  sqlite3_stmt* upsertScore_ = nullptr;
  sqlite3_stmt* selectBest_ = nullptr;
  std::int64_t seq_ = 0;  // order of arrival: the earlier of two equal results ranks first

  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<Job> queue_;
  bool closing_ = false;
  std::function<void()> closed_;
  std::thread thread_;

  std::mutex cacheMutex_;
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };
  std::unordered_map<std::string, std::shared_ptr<const ScoreTable>, Hash, std::equal_to<>> cache_;
};

}  // namespace server
