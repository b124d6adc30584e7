// PostgreSQL through libpq, for several servers sharing one database. A pool
// of connections, each owned by a worker thread of its own, so the event loop
// never waits for the database. Best-per-name is decided by the database in
// one upsert statement, so two servers uploading for the same name at the
// same moment leave the better.
//
// Downloads are served from each level's table kept in memory, so that a
// slow or hung database does not stop them. Every upload that changes a
// table tells every server through the database (NOTIFY), and a thread of
// each server's own listens and forgets the tables named: the next download
// of such a level reads the database again. A server's own upload forgets
// its level before it is acknowledged; another server's shows as soon as its
// notice arrives (milliseconds while the database answers). While the
// listening connection is down, notices may be missed: nothing is kept then,
// and every download reads the database.
//
// A worker whose connection breaks answers its batch "Fail" and connects
// again for the next one; while the database is away, commands are answered
// "Fail" at once, and nothing is acknowledged before its commit.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "queued_storage.h"

struct pg_conn;

namespace server {

class PostgresStorage : public QueuedStorage {
 public:
  static std::unique_ptr<PostgresStorage> open(const std::string& url, const StorageOptions& options,
                                               asio::io_context& loop, Log& log, Metrics& metrics,
                                               std::string& error);
  ~PostgresStorage() override;

  std::shared_ptr<const ScoreTable> cachedScores(std::string_view level) override;

  // The URL as it may be logged: no password.
  static std::string describe(const std::string& url);

  // A batch is sent as one pipeline; a bounded one cannot fill the socket
  // buffers both ways and stall.
  static constexpr std::size_t maxBatch = 256;
  // How soon a worker tries again after failing to connect.
  static constexpr std::chrono::milliseconds retryAfter{250};
  static constexpr std::size_t maxCachedLevels = 4096;
  // A batch whose statements fail one after another is sent again without
  // each failed one this many times at most; then the rest fail too.
  static constexpr int maxAttempts = 8;

 private:
  struct Link {
    pg_conn* conn = nullptr;
    std::chrono::steady_clock::time_point nextTry{};
    bool announcedDown = false;  // the outage is in the log already
  };

  PostgresStorage(std::string url, const StorageOptions& options, asio::io_context& loop, Log& log,
                  Metrics& metrics)
      : QueuedStorage(options, loop, log, metrics, maxBatch),
        url_(std::move(url)),
        links_(static_cast<std::size_t>(options.connections)) {}
  pg_conn* connect(std::string& error);
  bool ready(Link& link);
  void drop(Link& link, const std::string& why);
  void runBatch(int worker, std::vector<Job>& batch, Completions& done) override;
  void recover(int worker) override;
  std::shared_ptr<const SharedLevels> levelWork(int worker, Job& job, StoreResult& r) override;
  // Commits the batch's writes, their results in `results`; false when the
  // connection cannot be used any more.
  bool writeBatch(pg_conn* c, std::vector<Job>& batch, std::vector<StoreResult>& results);
  enum class Sent { Committed, StatementFailed, Failed, Broken };
  // One try at the writes `order` (indexes into `batch`) in one
  // transaction; on StatementFailed, `failedAt` is the position in `order`
  // of the statement that failed and `retry` says whether the failure was
  // the transaction's rather than the statement's (a deadlock).
  Sent sendWrites(pg_conn* c, std::vector<Job>& batch, const std::vector<std::size_t>& order,
                  std::vector<StoreResult>& results, std::size_t& failedAt, bool& retry, std::string& error);
  std::shared_ptr<const ScoreTable> query(pg_conn* c, const std::string& level);
  StoreResult findRow(pg_conn* c, const Job& job, AccountRow& row);
  std::shared_ptr<const Recording> findRecording(pg_conn* c, std::int64_t id);
  std::shared_ptr<const Leaderboard> board(pg_conn* c, std::size_t maxLevels);
  void failed(pg_conn* c, const char* during);

  // The listening thread: keeps a connection that LISTENs, and forgets
  // the tables that notices name.
  void listen();
  void forget(const std::string& level);
  void forgetAll();
  // A table read after now() is kept unless a notice for its level (or the
  // loss of the listening connection) came since.
  std::uint64_t now();
  void keep(const std::string& level, std::uint64_t readAfter, std::shared_ptr<const ScoreTable> table);

  const std::string url_;
  std::vector<Link> links_;  // links_[i] belongs to worker i alone

  // Under cacheMutex_, counted in one sequence of events (forgets).
  struct Cached {
    std::shared_ptr<const ScoreTable> table;  // null: forgotten
    std::uint64_t changedAt = 0;              // its latest notice
  };
  std::mutex cacheMutex_;
  std::map<std::string, Cached, std::less<>> cache_;
  std::uint64_t events_ = 0;
  std::uint64_t clearedAt_ = 0;  // the latest forgetAll
  bool listening_ = false;       // notices arrive: what is kept may be served
  std::thread listener_;
  int wakeListener_[2] = {-1, -1};  // a pipe: a byte ends the listening thread
};

}  // namespace server
