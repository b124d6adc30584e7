// PostgreSQL through libpq, for several servers sharing one database. A pool
// of connections, each owned by a worker thread of its own, so the event loop
// never waits for the database. Nothing is kept in memory between commands:
// another server may have changed any table since, so every download reads
// the database (the downloads that wait together share one query per level).
// Best-per-name is decided by the database in one upsert statement, so two
// servers uploading for the same name at the same moment leave the better.
//
// A worker whose connection breaks answers its batch "Fail" and connects
// again for the next one; while the database is away, commands are answered
// "Fail" at once, and nothing is acknowledged before its commit.
#pragma once

#include <chrono>

#include "queued_storage.h"

struct pg_conn;

namespace server {

class PostgresStorage : public QueuedStorage {
 public:
  static std::unique_ptr<PostgresStorage> open(const std::string& url, int connections, asio::io_context& loop,
                                               Log& log, Metrics& metrics, std::string& error);
  ~PostgresStorage() override;

  // The URL as it may be logged: no password.
  static std::string describe(const std::string& url);

  // A batch is sent as one pipeline; a bounded one cannot fill the socket
  // buffers both ways and stall.
  static constexpr std::size_t maxBatch = 256;
  // How soon a worker tries again after failing to connect.
  static constexpr std::chrono::milliseconds retryAfter{250};

 private:
  struct Link {
    pg_conn* conn = nullptr;
    std::chrono::steady_clock::time_point nextTry{};
    bool announcedDown = false;  // the outage is in the log already
  };

  PostgresStorage(std::string url, int connections, asio::io_context& loop, Log& log, Metrics& metrics)
      : QueuedStorage(loop, log, metrics, maxBatch),
        url_(std::move(url)),
        links_(static_cast<std::size_t>(connections)) {}
  pg_conn* connect(std::string& error);
  bool ready(Link& link);
  void drop(Link& link, const std::string& why);
  void runBatch(int worker, std::vector<Job>& batch, Completions& done) override;
  // Commits the batch's writes, their results in `results`; false when the
  // connection cannot be used any more.
  bool writeBatch(pg_conn* c, std::vector<Job>& batch, std::vector<StoreResult>& results);
  std::shared_ptr<const ScoreTable> query(pg_conn* c, const std::string& level);
  std::shared_ptr<const Leaderboard> board(pg_conn* c, std::size_t maxLevels);
  void failed(pg_conn* c, const char* during);

  const std::string url_;
  std::vector<Link> links_;  // links_[i] belongs to worker i alone
};

}  // namespace server
