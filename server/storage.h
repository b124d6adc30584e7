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
    std::string title;  // a shared level's page: its title, shown instead of its name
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

// A level players share: its identity (levelIdentity of its bytes), who
// published it and what the lists show of it.
struct SharedLevel {
  std::string id, title, author;
  std::string picture;       // the drawing of its bricks for the web pages, made when published
  std::string bytes;         // the file: only when asked for
  std::int64_t bricks = 0;
  std::int64_t published = 0;  // seconds since 1970
  std::int64_t downloads = 0;
  std::int64_t players = 0;    // names with a result on it
  bool hasBest = false;        // a verified result exists
  double best = 0;             // the best verified time
  bool added = false;          // published: stored just now (not the same bytes shared before)
};
using SharedLevels = std::vector<SharedLevel>;

enum class LevelOrder { Newest, Played };

// How many levels one account may publish in any 24 hours, and in all.
struct PublishLimits {
  std::int64_t perDay = 10;
  std::int64_t total = 100;
};

// Which shared levels go: with `requester`, the level `id` if its author is
// the requester (a withdrawal); else the level `id`, or every level of
// `author` (an operator's removal).
struct LevelRemoval {
  std::string id, author, requester;
};

// Missing: no such account, or no such session (or one that has expired),
// or no such level. NotYours: the level is another account's. TooManyToday,
// TooManyLevels: the account has published its fill.
enum class StoreResult { Done, Taken, Missing, Failed, NotYours, TooManyToday, TooManyLevels };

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
  // Done with the levels asked for (or touched); any other result with none.
  using LevelsDone = std::function<void(StoreResult, std::shared_ptr<const SharedLevels>)>;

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
  // Shares a checked level (id, title, author, picture, bytes, bricks) at
  // `now`. The same bytes shared before are that level, as it was kept
  // (its first author too): Done with it, without counting against the
  // limits. Otherwise TooManyToday or TooManyLevels once the author has
  // published `limits` (withdrawn levels no longer count). Done once
  // committed, with the level as kept (no bytes).
  virtual void publishLevel(SharedLevel level, PublishLimits limits, LevelsDone done) = 0;
  // Removes levels (see LevelRemoval): Done with those removed (none is
  // Missing for a withdrawal or an id), NotYours for someone else's.
  virtual void removeLevels(LevelRemoval which, LevelsDone done) = 0;
  // At most `max` shared levels, newest first or those with the most
  // players first (then newest), without their bytes.
  // With `pictures`, each with its picture.
  virtual void sharedLevels(LevelOrder order, std::size_t max, bool pictures, LevelsDone done) = 0;
  // One level with its bytes (Missing if it is not there); a download
  // counted when `counted`.
  virtual void sharedLevelFile(std::string id, bool counted, LevelsDone done) = 0;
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
  // An operator's command beside a running server: SQLite's file is not
  // locked against the server (nothing this process keeps in memory can
  // go stale), and a moment's lock of the server's is waited out.
  bool besideServer = false;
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
