// Where accounts and highscores live. The server talks to a backend only
// through this interface, and every answer comes back as a completion that
// runs on the event loop, so that a backend can do its work on threads of its
// own (SQLite, PostgreSQL) without the loop ever waiting for it. The calls
// themselves may come from any thread (the web pages read through them too).
#pragma once

#include <asio/io_context.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace server {

class Log;
class Metrics;

struct ScoreRow {
  std::string name;
  double time = 0;
  std::int32_t score = 0;
  bool verified = false;  // the server replayed its recorded run
  std::int64_t run = 0;   // verified: the number of its kept recording
};

// A kept recording, as /runs/ID.sfr serves it.
struct Recording {
  bool found = false;
  std::string bytes;
};

// One level's best rows in table order, with their wire form made once.
struct ScoreTable {
  std::vector<ScoreRow> rows;
  std::string message;  // the item message of "position,name,time" rows

  static std::shared_ptr<const ScoreTable> make(std::vector<ScoreRow> rows);
};

// The levels with the most players first, each with its best rows: what the
// leaderboard page shows.
struct Leaderboard {
  struct Level {
    std::string name;
    std::size_t players = 0;
    std::shared_ptr<const ScoreTable> table;
  };
  std::vector<Level> levels;
  std::size_t totalLevels = 0;  // also those left out
};

// An account as stored: its name as it was created, and its password hash
// (empty where only the name was asked for).
struct AccountRow {
  std::string name;
  std::string hash;
};

// Missing: no such account, or no such session (or one that has expired).
enum class StoreResult { Done, Taken, Missing, Failed };

const char* storeResultName(StoreResult r);

// Account names (and the names of a level's rows) compare without regard to
// case: both backends fold ASCII letters, all a name may hold.
std::string nameKey(std::string_view name);

class Storage {
 public:
  using Done = std::function<void(StoreResult)>;
  using TableDone = std::function<void(std::shared_ptr<const ScoreTable>)>;  // null: failed
  using BoardDone = std::function<void(std::shared_ptr<const Leaderboard>)>;  // null: failed
  using AccountDone = std::function<void(StoreResult, AccountRow)>;
  using RecordingDone = std::function<void(std::shared_ptr<const Recording>)>;  // null: failed

  virtual ~Storage() = default;

  // Account names compare without regard to case; a taken name gives Taken.
  // `done` runs only once the change is durably committed (or has failed).
  virtual void createAccount(std::string name, std::string passwordHash, Done done) = 0;
  // The account of that name (without regard to case), with its hash.
  virtual void findAccount(std::string name, AccountDone done) = 0;
  // Keeps a session of the account `name` under the digest of its token
  // until `expires` (seconds since 1970), and forgets the account's sessions
  // that ended by `now`. Missing if the account is not there. Done once
  // committed.
  virtual void openSession(std::string name, std::string tokenDigest, std::int64_t now, std::int64_t expires,
                           Done done) = 0;
  // Forgets a session; Missing if there was none. Done once committed.
  virtual void closeSession(std::string tokenDigest, Done done) = 0;
  // The account (its name only) of a session that has not expired by `now`.
  virtual void findSession(std::string tokenDigest, std::int64_t now, AccountDone done) = 0;
  // Keeps the best result of each level and name (names without regard to
  // case): the lowest time, then the highest score. Done once committed.
  virtual void recordScore(std::string level, ScoreRow row, Done done) = 0;
  // A verified result of the account `row.name`, with its recording: kept
  // like recordScore's (a verified result also replaces an unverified one,
  // which an unverified one never does to a verified), and the recording
  // kept beside it. Done once committed.
  virtual void recordRun(std::string level, ScoreRow row, std::string recording, Done done) = 0;
  // The recording kept with a verified result.
  virtual void recording(std::int64_t id, RecordingDone done) = 0;
  // The best rows of a level, when the backend has them at hand without
  // waiting and they are sure to be current; null otherwise.
  virtual std::shared_ptr<const ScoreTable> cachedScores(std::string_view level) = 0;
  // The best rows of a level (an unknown level has none).
  virtual void bestScores(std::string level, TableDone done) = 0;
  // At most `maxLevels` levels, those with the most players first.
  virtual void leaderboard(std::size_t maxLevels, BoardDone done) = 0;
  // Seconds since the oldest request still unanswered was handed over (0:
  // none); from any thread.
  virtual double oldestRequestAge() = 0;
  // Finishes everything already handed over, then calls `done` on the event
  // loop. Nothing may be handed over afterwards.
  virtual void close(std::function<void()> done) = 0;
};

struct StorageOptions {
  int connections = 4;  // PostgreSQL: connections in the pool
  // A request that has waited this long when a worker comes to it is
  // answered Failed without being done: its player was told Fail already.
  std::chrono::milliseconds deadline{1'500};
  bool testFaults = false;  // a level named "fault-storage" throws in a worker
  bool verifiedOnly = false;  // tables show verified results only
};

// A `where` that starts with postgresql:// or postgres:// names a PostgreSQL
// database; anything else is the path of an SQLite file.
bool isPostgresUrl(std::string_view where);
// `where` as it may be logged: a PostgreSQL URL without its password.
std::string describeStorage(const std::string& where);

// Opens the backend that `where` names. On failure returns null and says why
// in `error`.
std::unique_ptr<Storage> openStorage(const std::string& where, const StorageOptions& options, asio::io_context& loop,
                                     Log& log, Metrics& metrics, std::string& error);

}  // namespace server
