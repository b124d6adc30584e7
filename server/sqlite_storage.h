// SQLite in WAL mode with synchronous=FULL: a commit is on disk before it is
// acknowledged. One thread of its own owns the database and does all of its
// work, gathering what arrives while it commits into the next transaction.
// One server holds the file while it runs (a lock of its own that a second
// server is refused by), which lets it keep each level's best rows in
// memory: a download of a level it has seen needs no database work at all.
// Readers that take no such lock, such as a backup, may still read it.
#pragma once

#include <unordered_map>

#include "queued_storage.h"

struct sqlite3;
struct sqlite3_stmt;

namespace server {

class SqliteStorage : public QueuedStorage {
 public:
  static std::unique_ptr<SqliteStorage> open(const std::string& path, const StorageOptions& options,
                                             asio::io_context& loop, Log& log,
                                             Metrics& metrics, std::string& error);
  ~SqliteStorage() override;

  std::shared_ptr<const ScoreTable> cachedScores(std::string_view level) override;

  static constexpr std::size_t maxBatch = 1024;
  static constexpr std::size_t maxCachedLevels = 1024;

 private:
  SqliteStorage(const StorageOptions& options, asio::io_context& loop, Log& log, Metrics& metrics)
      : QueuedStorage(options, loop, log, metrics, maxBatch) {}
  bool prepare(const std::string& path, std::string& error);
  void runBatch(int worker, std::vector<Job>& batch, Completions& done) override;
  void recover(int worker) override;
  std::shared_ptr<const SharedLevels> levelWork(int worker, Job& job, StoreResult& r) override;
  // Appends the shared levels the query's `rest` (WHERE or ORDER BY, with
  // ?2 bound to `key`, or to `number` when `key` is empty) finds.
  bool selectLevels(const std::string& rest, bool pictures, bool bytes, const std::string& key, std::int64_t number,
                    SharedLevels& out);
  StoreResult write(Job& job, bool& changed);
  // Binds level, name, time and score as ?1 to ?4.
  static void bindResult(sqlite3_stmt* st, const Job& job);
  // Runs a statement that comes before a write's own; false (logged) if it
  // failed.
  bool stepFirst(sqlite3_stmt* st, const char* during);
  StoreResult findRow(const Job& job, AccountRow& row);
  std::shared_ptr<const Recording> findRecording(std::int64_t id);
  std::shared_ptr<const ScoreTable> table(const std::string& level);
  std::shared_ptr<const ScoreTable> query(const std::string& level);
  std::shared_ptr<const Leaderboard> board(std::size_t maxLevels);
  void cache(const std::string& level, std::shared_ptr<const ScoreTable> table);
  bool exec(const char* sql);

  sqlite3* db_ = nullptr;
  int lockFd_ = -1;  // the file, locked against a second server
  sqlite3_stmt* insertAccount_ = nullptr;
  sqlite3_stmt* upsertScore_ = nullptr;
  sqlite3_stmt* selectBest_ = nullptr;
  sqlite3_stmt* selectLevels_ = nullptr;
  sqlite3_stmt* countLevels_ = nullptr;
  sqlite3_stmt* findAccount_ = nullptr;
  sqlite3_stmt* purgeSessions_ = nullptr;
  sqlite3_stmt* openSession_ = nullptr;
  sqlite3_stmt* closeSession_ = nullptr;
  sqlite3_stmt* findSession_ = nullptr;
  sqlite3_stmt* insertRun_ = nullptr;
  sqlite3_stmt* upsertVerified_ = nullptr;
  sqlite3_stmt* selectRecording_ = nullptr;
  std::int64_t seq_ = 0;  // order of arrival: the earlier of two equal results ranks first

  std::mutex cacheMutex_;
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };
  std::unordered_map<std::string, std::shared_ptr<const ScoreTable>, Hash, std::equal_to<>> cache_;
};

// A consistent copy of the SQLite database at `from` in the file `to`, taken
// while a server may be writing it (the copy is written beside `to` and
// renamed, so a failure never leaves half a file there). False with the
// reason in `error`.
bool backupSqlite(const std::string& from, const std::string& to, std::string& error);

}  // namespace server
