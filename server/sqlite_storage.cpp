/*
 * Keeps accounts, sessions, scores, recorded runs and shared levels in one SQLite file, used
 * through a single connection. open() makes that connection, locks the file against a second
 * server, switches it to WAL, creates or migrates the schema in one transaction, prepares the
 * long-lived statements and starts the workers. runBatch() puts every write job of a batch into
 * one transaction, commits it, brings the held score tables up to date, and only then answers each
 * job. Score tables read for downloads are kept in cache_ under cacheMutex_. backupSqlite() stands
 * apart: it copies a database file, possibly while a server writes to it, into a finished file.
 */
#include "sqlite_storage.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <set>

#include "core/protocol.h"
#include "log.h"
#include "metrics.h"

namespace server {

namespace {

// Names use COLLATE NOCASE, so differently cased spellings are one account and one score row.
// Scores are keyed by (level, name), so each player has one row per level. The scores_rank index
// follows the ORDER BY of bestSql. The scores table made here has no verified or run column;
// migrate() in prepare() adds them.
const char* const schema =
    "CREATE TABLE IF NOT EXISTS accounts ("
    "  name TEXT NOT NULL PRIMARY KEY COLLATE NOCASE,"
    "  hash TEXT NOT NULL,"
    "  created INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS scores ("
    "  level TEXT NOT NULL,"
    "  name TEXT NOT NULL COLLATE NOCASE,"
    "  time REAL NOT NULL,"
    "  score INTEGER NOT NULL,"
    "  seq INTEGER NOT NULL,"
    "  PRIMARY KEY (level, name));"
    "CREATE INDEX IF NOT EXISTS scores_rank ON scores (level, time, score DESC, seq);"
    // A session is kept by the digest of its token, never the token itself:
    // a copy of the database lets nobody log in.
    "CREATE TABLE IF NOT EXISTS sessions ("
    "  digest TEXT NOT NULL PRIMARY KEY,"
    "  name TEXT NOT NULL COLLATE NOCASE,"
    "  expires INTEGER NOT NULL,"
    "  created INTEGER NOT NULL);"
    "CREATE INDEX IF NOT EXISTS sessions_name ON sessions (name, expires);"
    // Every verified result's recording, which anyone may download.
    "CREATE TABLE IF NOT EXISTS runs ("
    "  id INTEGER PRIMARY KEY,"
    "  level TEXT NOT NULL,"
    "  name TEXT NOT NULL COLLATE NOCASE,"
    "  time REAL NOT NULL,"
    "  score INTEGER NOT NULL,"
    "  recording BLOB NOT NULL,"
    "  created INTEGER NOT NULL);"
    // Levels players share, named by their identity.
    "CREATE TABLE IF NOT EXISTS shared_levels ("
    "  id TEXT NOT NULL PRIMARY KEY,"
    "  title TEXT NOT NULL,"
    "  author TEXT NOT NULL COLLATE NOCASE,"
    "  bytes BLOB NOT NULL,"
    "  picture TEXT NOT NULL,"
    "  bricks INTEGER NOT NULL,"
    "  published INTEGER NOT NULL,"
    "  downloads INTEGER NOT NULL DEFAULT 0);"
    "CREATE INDEX IF NOT EXISTS shared_levels_author ON shared_levels (author, published);"
    "CREATE INDEX IF NOT EXISTS shared_levels_published ON shared_levels (published);"
    // Each account's publications of the last day, withdrawn levels too, so
    // that withdrawing and publishing again does not get round the limit.
    "CREATE TABLE IF NOT EXISTS level_publications ("
    "  author TEXT NOT NULL COLLATE NOCASE,"
    "  published INTEGER NOT NULL);"
    "CREATE INDEX IF NOT EXISTS level_publications_author ON level_publications (author, published);";

// A shared level as the lists show it: ?1 asks for its picture, ?3 for its
// bytes; the query goes on with its own WHERE or ORDER BY (?2).
const char* const sharedLevelSql =
    "SELECT l.id, l.title, l.author, CASE WHEN ?1 THEN l.picture ELSE '' END, l.bricks, l.published, l.downloads, "
    "(SELECT count(*) FROM scores s WHERE s.level = l.id), "
    "(SELECT min(s.time) FROM scores s WHERE s.level = l.id AND s.verified = 1), "
    "CASE WHEN ?3 THEN l.bytes ELSE x'' END FROM shared_levels l ";

// Databases from before verified results gain their columns.
const char* const hasVerifiedSql = "SELECT 1 FROM pragma_table_info('scores') WHERE name = 'verified'";
// Run through sqlite3_exec, which runs both statements in turn. Rows already stored get verified 0
// and a NULL run.
const char* const addVerifiedSql =
    "ALTER TABLE scores ADD COLUMN verified INTEGER NOT NULL DEFAULT 0;"
    "ALTER TABLE scores ADD COLUMN run INTEGER";
// created is Unix seconds from SQLite's clock; the id SQLite assigns becomes the score row's run,
// read with sqlite3_last_insert_rowid() in write().
const char* const insertRunSql =
    "INSERT INTO runs (level, name, time, score, recording, created) "
    "VALUES (?1, ?2, ?3, ?4, ?5, strftime('%s','now'))";
// A verified result replaces an unverified one whatever its time.
const char* const upsertVerifiedSql =
    "INSERT INTO scores (level, name, time, score, seq, verified, run) VALUES (?1, ?2, ?3, ?4, ?5, 1, ?6) "
    "ON CONFLICT (level, name) DO UPDATE SET name = excluded.name, time = excluded.time, "
    "score = excluded.score, seq = excluded.seq, verified = 1, run = excluded.run "
    "WHERE scores.verified = 0 OR excluded.time < scores.time "
    "OR (excluded.time = scores.time AND excluded.score > scores.score)";

// Because of NOCASE, any casing finds the account, and the stored spelling of the name comes back.
const char* const findAccountSql = "SELECT name, hash FROM accounts WHERE name = ?1";
// ?2 is the current time; sessions whose expiry is at or before it go.
const char* const purgeSessionsSql = "DELETE FROM sessions WHERE name = ?1 AND expires <= ?2";
// The INSERT … SELECT writes nothing when no account has name ?3, which write() reports as
// Missing. The stored name comes from the accounts row, so the session carries its spelling; a
// digest already present violates the key and comes back as Taken.
const char* const openSessionSql =
    "INSERT INTO sessions (digest, name, expires, created) "
    "SELECT ?1, name, ?2, strftime('%s','now') FROM accounts WHERE name = ?3";
// Deleting no row (an unknown or already closed digest) becomes Missing in write().
const char* const closeSessionSql = "DELETE FROM sessions WHERE digest = ?1";
// The join drops sessions whose account no longer exists, and expires must be strictly later than
// ?2, the boundary purgeSessionsSql uses from the other side.
const char* const findSessionSql =
    "SELECT a.name FROM sessions s JOIN accounts a ON a.name = s.name WHERE s.digest = ?1 AND s.expires > ?2";

// A better result replaces the stored one; an equal or worse one leaves it,
// and so does any unverified one a verified one.
const char* const upsertSql =
    "INSERT INTO scores (level, name, time, score, seq) VALUES (?1, ?2, ?3, ?4, ?5) "
    "ON CONFLICT (level, name) DO UPDATE SET name = excluded.name, time = excluded.time, "
    "score = excluded.score, seq = excluded.seq "
    "WHERE scores.verified = 0 AND "
    "(excluded.time < scores.time OR (excluded.time = scores.time AND excluded.score > scores.score))";

// Fastest first, then higher score, then lower seq. For two times of 12.5 with scores 900 and 950,
// the 950 comes first; with equal scores, the one stored earlier (smaller seq) ranks higher.
const char* const bestSql =
    "SELECT name, time, score, verified, run FROM scores WHERE level = ?1 ORDER BY time, score DESC, seq LIMIT ?2";
// Chosen in prepare() instead of bestSql when options_.verifiedOnly is set; the choice holds for
// the connection's life.
const char* const bestVerifiedSql =
    "SELECT name, time, score, verified, run FROM scores WHERE level = ?1 AND verified = 1 "
    "ORDER BY time, score DESC, seq LIMIT ?2";
// Finds a run's recording by the id stored in a score row's run column.
const char* const recordingSql = "SELECT recording FROM runs WHERE id = ?1";
// A shared level's table goes by its title and author, as on its own page.
const char* const levelsSql =
    "SELECT s.level, count(*) AS players, coalesce(l.title || ' by ' || l.author, '') FROM scores s"
    " LEFT JOIN shared_levels l ON l.id = s.level GROUP BY s.level, l.title, l.author"
    " ORDER BY players DESC, s.level LIMIT ?1";
// Counts every level with at least one score, while levelsSql lists only up to its limit; board()
// reports both.
const char* const countLevelsSql = "SELECT count(DISTINCT level) FROM scores";

// SQLite's messages say what failed, not where or why ("unable to open
// database file", "disk I/O error"): what stands in the way, and what to do.
std::string whatToDo(const std::string& path) {
  namespace fs = std::filesystem;
  // error_code overloads are used so that a path the process cannot inspect gives a false check,
  // not an exception.
  std::error_code ec;
  fs::path file(path);
  // A bare file name such as "game.db" has an empty parent, so the checks look at the working
  // folder.
  fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
  const std::string f = folder.string();
  if (!fs::exists(folder, ec))
    return "the folder " + f + " does not exist: create it (mkdir -p " + f + ") or give --db a file in a folder that does";
  if (!fs::is_directory(folder, ec)) return f + " is not a folder: give --db a file in a folder";
  if (fs::is_directory(file, ec)) return path + " is a folder: give --db the path of a database file";
  // Zero-initialised; f_flag is only looked at when statvfs succeeds.
  struct statvfs vfs{};
  if (::statvfs(f.c_str(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY))
    return "the file system of " + f + " is read-only: put the database on a writable one";
  // Only an existing file is checked: a missing one is created by SQLite if the folder allows it.
  if (fs::exists(file, ec) && ::access(path.c_str(), R_OK | W_OK) != 0)
    return "this user cannot write " + path + ": make it writable for the user the server runs as (chown, chmod u+rw)";
  // SQLite creates its -wal and -shm files next to the database, so the folder needs write and
  // search permission even when the file itself is writable.
  if (::access(f.c_str(), W_OK | X_OK) != 0)
    return "this user cannot write in the folder " + f + ", where the database keeps its journal (" +
           file.filename().string() + "-wal) beside it: make the folder writable for the user the server runs as";
  // No hint: open() then reports SQLite's message alone.
  return {};
}

}  // namespace

// Either a storage ready for jobs, or null with `error` set. Example error: "cannot use the
// database /data/g.db: unable to open database file; the folder /data does not exist: create it
// …".
std::unique_ptr<SqliteStorage> SqliteStorage::open(const std::string& path, const StorageOptions& options,
                                                   asio::io_context& loop, Log& log,
                                                   Metrics& metrics, std::string& error) {
  // On every failure path this unique_ptr is destroyed, and the destructor closes whatever
  // prepare() had opened.
  std::unique_ptr<SqliteStorage> s(new SqliteStorage(options, loop, log, metrics));
  if (!s->prepare(path, error)) {
    error = "cannot use the database " + path + ": " + error;
    // The hint is looked for only after failure, so a path that works never pays for the
    // file-system checks.
    if (std::string hint = whatToDo(path); !hint.empty()) error += "; " + hint;
    return nullptr;
  }
  // Counted only once prepare() has fully succeeded.
  metrics.storageConnectionUp();
  // Passes 1: the connection was opened with SQLITE_OPEN_NOMUTEX, so it must not be used from two
  // threads at once.
  s->startWorkers(1);
  return s;
}

// Workers stop first, so no batch can be using a statement or db_ while they are finalized and
// closed.
SqliteStorage::~SqliteStorage() {
  stopWorkers();
  // Finalizing a null statement does nothing, so this also holds after prepare() failed part way.
  for (sqlite3_stmt* st : {insertAccount_, upsertScore_, selectBest_, selectLevels_, countLevels_, findAccount_,
                           purgeSessions_, openSession_, closeSession_, findSession_, insertRun_, upsertVerified_,
                           selectRecording_, countDownload_})
    sqlite3_finalize(st);
  // Closed after the statements: sqlite3_close refuses to close while prepared statements remain.
  sqlite3_close(db_);
  // Closing this descriptor drops the flock; it is closed only after SQLite's own connection is
  // closed.
  if (lockFd_ >= 0) ::close(lockFd_);
}

// Runs one or more statements; the result says only whether all succeeded, and the reason must be
// read from sqlite3_errmsg(db_) before another call replaces it.
bool SqliteStorage::exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// Fills db_, lockFd_, every prepared statement and seq_; false with SQLite's or the system's
// reason in `error`.
bool SqliteStorage::prepare(const std::string& path, std::string& error) {
  // The connection is made here, on the starting thread, so that a bad path
  // stops start-up with a clear message; from then on only run() uses it.
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    // db_ stays null only when SQLite could not allocate a connection; otherwise it is set even on
    // failure and carries the message.
    error = db_ ? sqlite3_errmsg(db_) : "out of memory";
    return false;
  }
  // Needed by write(): with extended codes, a duplicate key is reported as
  // SQLITE_CONSTRAINT_PRIMARYKEY or SQLITE_CONSTRAINT_UNIQUE; without them both would be plain
  // SQLITE_CONSTRAINT and no write would ever be answered Taken.
  sqlite3_extended_result_codes(db_, 1);
  // A second server on the same file is refused instead of serving from a
  // stale cache. The lock is one SQLite does not use, so that the file
  // stays readable for a backup while we run; the descriptor stays open to
  // the end, since closing one would drop SQLite's own locks on the file.
  // An operator's command may write beside the server for a moment (see
  // besideServer): the server waits that out rather than fail a batch.
  sqlite3_busy_timeout(db_, options_.besideServer ? 10'000 : 500);
  // O_CLOEXEC keeps the descriptor, and so the lock, out of any child process.
  if (!options_.besideServer) lockFd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // LOCK_NB makes a held lock fail at once with EWOULDBLOCK instead of waiting. When the open
  // itself failed, errno is still the open's, so its reason is reported.
  if (!options_.besideServer && (lockFd_ < 0 || ::flock(lockFd_, LOCK_EX | LOCK_NB) != 0)) {
    error = lockFd_ >= 0 && errno == EWOULDBLOCK ? "it is in use by another process" : std::strerror(errno);
    return false;
  }
  // With `expect`, the first column of the first row must equal it, ignoring case (journal_mode
  // answers with the mode actually in force); without it, any completed step counts.
  auto pragma = [this](const char* sql, const char* expect) {
    sqlite3_stmt* st = nullptr;
    bool ok = sqlite3_prepare_v2(db_, sql, -1, &st, nullptr) == SQLITE_OK;
    int rc = ok ? sqlite3_step(st) : SQLITE_ERROR;
    if (ok && expect) ok = rc == SQLITE_ROW && sqlite3_stricmp(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), expect) == 0;
    else if (ok) ok = rc == SQLITE_DONE || rc == SQLITE_ROW;
    sqlite3_finalize(st);
    return ok;
  };
  // WAL lets readers such as backupSqlite() read while this connection commits; synchronous=FULL
  // makes each commit wait until it is on disk.
  if (!pragma("PRAGMA journal_mode=WAL", "wal") ||
      !pragma("PRAGMA synchronous=FULL", nullptr)) {
    // A BUSY here means another connection holds the file, for example an operator's command when
    // besideServer skipped the flock.
    error = sqlite3_errcode(db_) == SQLITE_BUSY ? "it is in use by another process" : sqlite3_errmsg(db_);
    return false;
  }
  auto migrate = [this] {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, hasVerifiedSql, -1, &st, nullptr) != SQLITE_OK) return false;
    int rc = sqlite3_step(st);
    sqlite3_finalize(st);
    if (rc == SQLITE_ROW) return true;
    return rc == SQLITE_DONE && exec(addVerifiedSql);
  };
  // The schema and the migration run in one IMMEDIATE transaction, which takes the write lock
  // before reading, so two processes cannot both find the column missing and both add it.
  if (!exec("BEGIN IMMEDIATE") || !exec(schema) || !migrate() || !exec("COMMIT")) {
    error = sqlite3_errcode(db_) == SQLITE_BUSY ? "it is in use by another process" : sqlite3_errmsg(db_);
    return false;
  }
  // PERSISTENT tells SQLite these statements live long; they are reset after each use rather than
  // prepared again.
  if (sqlite3_prepare_v3(db_, "INSERT INTO accounts (name, hash, created) VALUES (?1, ?2, strftime('%s','now'))", -1,
                         SQLITE_PREPARE_PERSISTENT, &insertAccount_, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v3(db_, upsertSql, -1, SQLITE_PREPARE_PERSISTENT, &upsertScore_, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v3(db_, options_.verifiedOnly ? bestVerifiedSql : bestSql, -1, SQLITE_PREPARE_PERSISTENT,
                         &selectBest_, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v3(db_, recordingSql, -1, SQLITE_PREPARE_PERSISTENT, &selectRecording_, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v3(db_, levelsSql, -1, SQLITE_PREPARE_PERSISTENT, &selectLevels_, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v3(db_, countLevelsSql, -1, SQLITE_PREPARE_PERSISTENT, &countLevels_, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v3(db_, findAccountSql, -1, SQLITE_PREPARE_PERSISTENT, &findAccount_, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v3(db_, purgeSessionsSql, -1, SQLITE_PREPARE_PERSISTENT, &purgeSessions_, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v3(db_, openSessionSql, -1, SQLITE_PREPARE_PERSISTENT, &openSession_, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v3(db_, closeSessionSql, -1, SQLITE_PREPARE_PERSISTENT, &closeSession_, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v3(db_, findSessionSql, -1, SQLITE_PREPARE_PERSISTENT, &findSession_, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v3(db_, insertRunSql, -1, SQLITE_PREPARE_PERSISTENT, &insertRun_, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v3(db_, upsertVerifiedSql, -1, SQLITE_PREPARE_PERSISTENT, &upsertVerified_, nullptr) !=
          SQLITE_OK ||
      sqlite3_prepare_v3(db_, "UPDATE shared_levels SET downloads = downloads + 1 WHERE id = ?1", -1,
                         SQLITE_PREPARE_PERSISTENT, &countDownload_, nullptr) != SQLITE_OK) {
    // One message covers all statements: the first failure stops the chain, so sqlite3_errmsg
    // still describes it.
    error = sqlite3_errmsg(db_);
    return false;
  }
  // coalesce gives 0 for an empty table.
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db_, "SELECT coalesce(max(seq), 0) FROM scores", -1, &st, nullptr) != SQLITE_OK ||
      sqlite3_step(st) != SQLITE_ROW) {
    error = sqlite3_errmsg(db_);
    sqlite3_finalize(st);
    return false;
  }
  // Numbering continues from the highest stored seq, so ties keep their order across restarts:
  // with seq up to 41 stored, the next score gets 42.
  seq_ = sqlite3_column_int64(st, 0);
  sqlite3_finalize(st);
  return true;
}

// Null when the level is not held; the lock is shared with cache() and recover(), which change
// cache_.
std::shared_ptr<const ScoreTable> SqliteStorage::cachedScores(std::string_view level) {
  std::lock_guard<std::mutex> lock(cacheMutex_);
  auto it = cache_.find(level);
  return it == cache_.end() ? nullptr : it->second;
}

// results start as Failed, so a write the loop never reaches (after an early break or a failed
// BEGIN) is answered Failed.
void SqliteStorage::runBatch(int, std::vector<Job>& batch, Completions& done) {
  std::vector<StoreResult> results(batch.size(), StoreResult::Failed);
  std::set<std::string> changedLevels;
  bool anyWrite = false;
  // A batch of reads only takes no write lock and opens no transaction.
  for (const Job& j : batch) anyWrite |= j.writes();

  if (anyWrite) {
    auto began = std::chrono::steady_clock::now();
    // IMMEDIATE takes the write lock at once, waiting for the busy timeout set in prepare(); if
    // that fails, no write is tried and the else branch below answers them all Failed.
    bool inTransaction = exec("BEGIN IMMEDIATE");
    if (inTransaction) {
      for (std::size_t i = 0; i < batch.size(); ++i) {
        if (!batch[i].writes()) continue;
        bool changed = false;
        // changed is true only for a Score or Run write that actually altered a row, so only those
        // levels are refreshed.
        results[i] = write(batch[i], changed);
        if (changed) changedLevels.insert(batch[i].level);
        // Some errors (a full disk, an I/O error) end the transaction by
        // themselves; then nothing of this batch is kept.
        if (sqlite3_get_autocommit(db_)) break;
      }
    }
    // The autocommit check catches a transaction SQLite already ended on its own; COMMIT is not
    // tried then.
    bool committed = inTransaction && !sqlite3_get_autocommit(db_) && exec("COMMIT");
    if (committed) {
      // The time counts from BEGIN, so it includes waiting for the lock and every write of the
      // batch.
      metrics_.commitTook(std::chrono::steady_clock::now() - began);
    } else {
      // Taken before ROLLBACK, whose own result would replace the message.
      std::string why = sqlite3_errmsg(db_);
      if (!sqlite3_get_autocommit(db_)) exec("ROLLBACK");
      log_.repeating("storage-error", "during=commit error=" + Log::quoted(why));
      metrics_.commitFailed();
      // After a rollback, writes that each returned Done are lost too, so every write job is
      // answered Failed; reads are still answered below.
      for (std::size_t i = 0; i < batch.size(); ++i)
        if (batch[i].writes()) results[i] = StoreResult::Failed;
      // Nothing was kept, so no held table needs reading again.
      changedLevels.clear();
    }
    // The tables in memory follow the commit before anyone is told of it, so
    // that a download after an acknowledged upload always shows it. A level
    // nobody has downloaded is read when someone does.
    for (const std::string& level : changedLevels) {
      // The lock covers only the lookup; query() runs without it, since db_ is used on this thread
      // alone.
      bool held;
      {
        std::lock_guard<std::mutex> lock(cacheMutex_);
        held = cache_.find(level) != cache_.end();
      }
      // If the query fails it returns null and cache() erases the entry, so a table from before
      // the commit is not served.
      if (held) cache(level, query(level));
    }
  }

  // Runs after the commit and the cache refresh, so no job is answered before its write is on disk
  // and visible.
  for (std::size_t i = 0; i < batch.size(); ++i) {
    Job& j = batch[i];
    if (j.sharedLevels()) {
      StoreResult r = StoreResult::Failed;
      // Shared-level jobs are answered from levelWork(), which opens its own transactions when it
      // writes.
      std::shared_ptr<const SharedLevels> levels = levelWork(0, j, r);
      done.answer(j, r, std::move(levels));
      continue;
    }
    switch (j.kind) {
      // Through table(), so the cache answers when it can.
      case Job::Kind::Read: done.answer(j, table(j.level)); break;
      case Job::Kind::Board: done.answer(j, board(j.maxLevels)); break;
      case Job::Kind::Recording: done.answer(j, findRecording(j.runId)); break;
      case Job::Kind::FindAccount:
      case Job::Kind::FindSession: {
        AccountRow row;
        StoreResult r = findRow(j, row);
        done.answer(j, r, std::move(row));
        break;
      }
      // Write jobs get the result write() gave them, or Failed after a lost commit.
      default: done.answer(j, results[i]); break;
    }
  }
}

// Null only when the query failed; an empty table for an unknown level is returned but not kept.
std::shared_ptr<const ScoreTable> SqliteStorage::table(const std::string& level) {
  if (std::shared_ptr<const ScoreTable> held = cachedScores(level)) return held;
  std::shared_ptr<const ScoreTable> t = query(level);
  // Only levels that exist are kept: downloads of made-up names must not
  // crowd out the real ones.
  if (t && !t->rows.empty()) cache(level, t);
  // The caller gets the table either way; an empty one is simply asked for again next time.
  return t;
}

// Builds the front-page list: the total number of scored levels, then up to maxLevels levels, most
// players first, each with its table. Null on any read error.
std::shared_ptr<const Leaderboard> SqliteStorage::board(std::size_t maxLevels) {
  auto b = std::make_shared<Leaderboard>();
  bool ok = sqlite3_step(countLevels_) == SQLITE_ROW;
  if (ok) b->totalLevels = static_cast<std::size_t>(sqlite3_column_int64(countLevels_, 0));
  sqlite3_reset(countLevels_);
  // ?1 is the LIMIT of levelsSql.
  sqlite3_bind_int64(selectLevels_, 1, static_cast<sqlite3_int64>(maxLevels));
  int rc = SQLITE_DONE;
  // The list is read only when the count succeeded; rc stays SQLITE_DONE if the loop never starts.
  while (ok && (rc = sqlite3_step(selectLevels_)) == SQLITE_ROW) {
    const unsigned char* name = sqlite3_column_text(selectLevels_, 0);
    Leaderboard::Level level;
    // Copied with the byte count from SQLite, so the name is not cut at an embedded zero byte.
    level.name.assign(reinterpret_cast<const char*>(name),
                      static_cast<std::size_t>(sqlite3_column_bytes(selectLevels_, 0)));
    level.players = static_cast<std::size_t>(sqlite3_column_int64(selectLevels_, 1));
    // coalesce in levelsSql gives '' for a level that is not a shared one, and also when its title
    // or author is NULL.
    level.title.assign(reinterpret_cast<const char*>(sqlite3_column_text(selectLevels_, 2)),
                       static_cast<std::size_t>(sqlite3_column_bytes(selectLevels_, 2)));
    b->levels.push_back(std::move(level));
  }
  // A step that ended with an error rather than SQLITE_DONE fails the whole board.
  ok = ok && rc == SQLITE_DONE;
  sqlite3_reset(selectLevels_);
  // This thread is the only writer, so the tables read next are of the same
  // moment as the list.
  for (Leaderboard::Level& level : b->levels)
    if (ok) ok = (level.table = table(level.name)) != nullptr;
  // One failure drops the whole board: a partial list is never answered.
  if (!ok) {
    log_.repeating("storage-error", "during=leaderboard error=" + Log::quoted(sqlite3_errmsg(db_)));
    return nullptr;
  }
  return b;
}

namespace {

// SQLITE_STATIC: SQLite keeps a pointer to s, so s must stay alive and unchanged until the
// statement has been stepped and its bindings cleared, as each caller here does before returning.
void bindText(sqlite3_stmt* st, int i, const std::string& s) {
  // The length is cast to int, so strings must stay below INT_MAX bytes.
  sqlite3_bind_text(st, i, s.data(), static_cast<int>(s.size()), SQLITE_STATIC);
}

}  // namespace

// Parameters 1 to 4 have the same meaning in upsertSql, upsertVerifiedSql and insertRunSql, so all
// three share this.
void SqliteStorage::bindResult(sqlite3_stmt* st, const Job& j) {
  bindText(st, 1, j.level);
  bindText(st, 2, j.name);
  sqlite3_bind_double(st, 3, j.time);
  sqlite3_bind_int64(st, 4, j.score);
}

// For the first of two statements in one job: it is reset and cleared at once, so the second can
// run. Only SQLITE_DONE counts; a returned row or any error is logged and gives false, so a
// constraint failure here becomes Failed, not Taken.
bool SqliteStorage::stepFirst(sqlite3_stmt* st, const char* during) {
  const int rc = sqlite3_step(st);
  sqlite3_reset(st);
  sqlite3_clear_bindings(st);
  if (rc == SQLITE_DONE) return true;
  log_.repeating("storage-error", std::string("during=") + during + " error=" + Log::quoted(sqlite3_errmsg(db_)));
  return false;
}

// Binds and steps the statement for one write job inside the batch's transaction; `changed` tells
// runBatch() whether the level's score table moved.
StoreResult SqliteStorage::write(Job& j, bool& changed) {
  sqlite3_stmt* st = nullptr;
  switch (j.kind) {
    case Job::Kind::Account:
      // A name already taken, in any casing, fails the NOCASE primary key and comes back as Taken.
      st = insertAccount_;
      bindText(st, 1, j.name);
      bindText(st, 2, j.hash);
      break;
    case Job::Kind::Score:
      st = upsertScore_;
      bindResult(st, j);
      // seq_ is not wound back when the stored row is kept or the batch rolls back; it only has to
      // keep growing, so gaps leave the order unchanged.
      sqlite3_bind_int64(st, 5, ++seq_);
      break;
    case Job::Kind::Run: {
      // The recording first: the row names it.
      bindResult(insertRun_, j);
      // The recording is bound without copying, so j.recording must stay unchanged until
      // stepFirst() clears the binding.
      sqlite3_bind_blob64(insertRun_, 5, j.recording.data(), j.recording.size(), SQLITE_STATIC);
      // A failed insert stops the job before any score is written.
      if (!stepFirst(insertRun_, "run")) return StoreResult::Failed;
      st = upsertVerified_;
      bindResult(st, j);
      sqlite3_bind_int64(st, 5, ++seq_);
      // The id of the row just inserted by insertRun_, since nothing else inserts between the two
      // steps on this connection.
      sqlite3_bind_int64(st, 6, sqlite3_last_insert_rowid(db_));
      break;
    }
    // j.hash carries the session's token digest, j.now the current time and j.expires the new
    // expiry.
    case Job::Kind::OpenSession: {
      // The account's ended sessions go as it opens a new one.
      bindText(purgeSessions_, 1, j.name);
      sqlite3_bind_int64(purgeSessions_, 2, j.now);
      if (!stepFirst(purgeSessions_, "login")) return StoreResult::Failed;
      // Purging first means a login also clears the account's expired rows, so they do not build
      // up.
      st = openSession_;
      bindText(st, 1, j.hash);
      sqlite3_bind_int64(st, 2, j.expires);
      bindText(st, 3, j.name);
      break;
    }
    case Job::Kind::CloseSession:
      st = closeSession_;
      bindText(st, 1, j.hash);
      break;
    // Counts one download of a shared level; an unknown id updates nothing and still returns Done,
    // since only the session jobs turn no change into Missing.
    case Job::Kind::LevelFile:
      st = countDownload_;
      bindText(st, 1, j.level);
      break;
    default: return StoreResult::Failed;
  }
  // One step is enough: none of these statements returns rows.
  int rc = sqlite3_step(st);
  StoreResult r = StoreResult::Done;
  if (rc == SQLITE_DONE) {
    // An upsert whose WHERE rejected the new result changes 0 rows: the job is still Done, but
    // changed stays false and no table is refreshed.
    bool touched = sqlite3_changes(db_) > 0;
    changed = (j.kind == Job::Kind::Score || j.kind == Job::Kind::Run) && touched;
    // For sessions, no change means no such account (open) or no such session (close).
    if (!touched && (j.kind == Job::Kind::OpenSession || j.kind == Job::Kind::CloseSession)) r = StoreResult::Missing;
  } else if (rc == SQLITE_CONSTRAINT_PRIMARYKEY || rc == SQLITE_CONSTRAINT_UNIQUE) {
    r = StoreResult::Taken;
  } else {
    // Names the job in the log entry; the two session kinds share "session".
    const char* during = j.kind == Job::Kind::Account   ? "account"
                         : j.kind == Job::Kind::Score     ? "score"
                         : j.kind == Job::Kind::Run       ? "run"
                         : j.kind == Job::Kind::LevelFile ? "level-file"
                                                          : "session";
    log_.repeating("storage-error", std::string("during=") + during +
                                   " error=" + Log::quoted(sqlite3_errmsg(db_)));
    r = StoreResult::Failed;
  }
  // Reset and cleared on every path, so the next job neither inherits this job's bindings nor
  // points into its strings.
  sqlite3_reset(st);
  sqlite3_clear_bindings(st);
  return r;
}

// Three outcomes: found with bytes, not found (found stays false, pointer non-null), or null after
// a read error.
std::shared_ptr<const Recording> SqliteStorage::findRecording(std::int64_t id) {
  sqlite3_bind_int64(selectRecording_, 1, id);
  auto r = std::make_shared<Recording>();
  int rc = sqlite3_step(selectRecording_);
  if (rc == SQLITE_ROW) {
    r->found = true;
    const void* blob = sqlite3_column_blob(selectRecording_, 0);
    // Copies the blob before the reset, which would invalidate SQLite's pointer.
    r->bytes.assign(static_cast<const char*>(blob),
                    static_cast<std::size_t>(sqlite3_column_bytes(selectRecording_, 0)));
  } else if (rc != SQLITE_DONE) {
    log_.repeating("storage-error", "during=read error=" + Log::quoted(sqlite3_errmsg(db_)));
    r = nullptr;
  }
  sqlite3_reset(selectRecording_);
  sqlite3_clear_bindings(selectRecording_);
  return r;
}

// FindAccount looks up j.name and returns name and hash; FindSession looks up the digest in
// j.hash, valid at j.now, and returns the account name. Missing when there is no such row, Failed
// on error.
StoreResult SqliteStorage::findRow(const Job& j, AccountRow& row) {
  const bool account = j.kind == Job::Kind::FindAccount;
  sqlite3_stmt* st = account ? findAccount_ : findSession_;
  bindText(st, 1, account ? j.name : j.hash);
  if (!account) sqlite3_bind_int64(st, 2, j.now);
  // Copies a text column by its byte count; the pointer is valid only until the next step or
  // reset.
  auto column = [st](int i) {
    return std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, i)),
                       static_cast<std::size_t>(sqlite3_column_bytes(st, i)));
  };
  int rc = sqlite3_step(st);
  StoreResult r = StoreResult::Missing;
  if (rc == SQLITE_ROW) {
    row.name = column(0);
    // A session lookup fills only the name: findSessionSql selects no hash.
    if (account) row.hash = column(1);
    r = StoreResult::Done;
  } else if (rc != SQLITE_DONE) {
    log_.repeating("storage-error", "during=read error=" + Log::quoted(sqlite3_errmsg(db_)));
    r = StoreResult::Failed;
  }
  sqlite3_reset(st);
  sqlite3_clear_bindings(st);
  return r;
}

// The best rows of one level, capped at protocol::tableRows, straight from the database; null on a
// read error.
std::shared_ptr<const ScoreTable> SqliteStorage::query(const std::string& level) {
  sqlite3_bind_text(selectBest_, 1, level.data(), static_cast<int>(level.size()), SQLITE_STATIC);
  sqlite3_bind_int(selectBest_, 2, static_cast<int>(protocol::tableRows));
  std::vector<ScoreRow> rows;
  int rc;
  while ((rc = sqlite3_step(selectBest_)) == SQLITE_ROW) {
    ScoreRow r;
    const unsigned char* name = sqlite3_column_text(selectBest_, 0);
    r.name.assign(reinterpret_cast<const char*>(name), static_cast<std::size_t>(sqlite3_column_bytes(selectBest_, 0)));
    r.time = sqlite3_column_double(selectBest_, 1);
    // Narrowed to 32 bits; scores outside that range would not survive.
    r.score = static_cast<std::int32_t>(sqlite3_column_int64(selectBest_, 2));
    r.verified = sqlite3_column_int(selectBest_, 3) != 0;
    // A result with no run has a NULL column, which sqlite3_column_int64 reads as 0.
    r.run = sqlite3_column_int64(selectBest_, 4);
    rows.push_back(std::move(r));
  }
  bool ok = rc == SQLITE_DONE;
  if (!ok) log_.repeating("storage-error", "during=read error=" + Log::quoted(sqlite3_errmsg(db_)));
  sqlite3_reset(selectBest_);
  sqlite3_clear_bindings(selectBest_);
  // Rows arrive already in rank order from the statement's ORDER BY.
  return ok ? ScoreTable::make(std::move(rows)) : nullptr;
}

namespace {

// A statement made for one use.
struct Statement {
  // Null when preparing failed; every user checks it before binding.
  sqlite3_stmt* st = nullptr;
  // The SQL is built at run time, so no prepared statement can be kept.
  Statement(sqlite3* db, const std::string& sql) { sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr); }
  // Finalizing null is a no-op, so a failed prepare is fine to destroy.
  ~Statement() { sqlite3_finalize(st); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
};

// Uses the blob accessor so TEXT and BLOB columns alike come back as raw bytes, without
// conversion; NULL and a zero-length value both give an empty string.
std::string columnText(sqlite3_stmt* st, int i) {
  const void* p = sqlite3_column_blob(st, i);
  return p ? std::string(static_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(st, i)))
           : std::string();
}

}  // namespace

// Appends `rest` (WHERE or ORDER BY … LIMIT) to sharedLevelSql and adds each row to `out`. ?2 is
// `key` as text, or `number` when key is empty, so a list passes its limit and a lookup passes an
// id or author.
bool SqliteStorage::selectLevels(const std::string& rest, bool pictures, bool bytes, const std::string& key,
                                 std::int64_t number, SharedLevels& out) {
  Statement q(db_, sharedLevelSql + rest);
  if (!q.st) return false;
  sqlite3_bind_int(q.st, 1, pictures ? 1 : 0);
  // For a list, ?2 is the LIMIT: with maxLevels 20, at most 20 rows.
  if (key.empty()) sqlite3_bind_int64(q.st, 2, number);
  else bindText(q.st, 2, key);
  sqlite3_bind_int(q.st, 3, bytes ? 1 : 0);
  int rc;
  while ((rc = sqlite3_step(q.st)) == SQLITE_ROW) {
    SharedLevel l;
    l.id = columnText(q.st, 0);
    l.title = columnText(q.st, 1);
    l.author = columnText(q.st, 2);
    l.picture = columnText(q.st, 3);
    l.bricks = sqlite3_column_int64(q.st, 4);
    l.published = sqlite3_column_int64(q.st, 5);
    l.downloads = sqlite3_column_int64(q.st, 6);
    l.players = sqlite3_column_int64(q.st, 7);
    // min() over no verified results is NULL, so hasBest separates "no best yet" from a best of 0.
    l.hasBest = sqlite3_column_type(q.st, 8) != SQLITE_NULL;
    l.best = sqlite3_column_double(q.st, 8);
    // Empty unless bytes was asked for, since the query then selects x''.
    l.bytes = columnText(q.st, 9);
    out.push_back(std::move(l));
  }
  // False on a step error even if some rows were added; callers treat that as failure.
  return rc == SQLITE_DONE;
}

// Serves list, file, publish and removal jobs; r says the outcome, and levels are returned only
// when r is Done.
std::shared_ptr<const SharedLevels> SqliteStorage::levelWork(int, Job& j, StoreResult& r) {
  auto levels = std::make_shared<SharedLevels>();
  r = StoreResult::Failed;
  const char* during = "levels";
  // Prepares, binds and steps one statement once; only SQLITE_DONE counts as success.
  auto step = [this](const std::string& sql, auto&& bind) {
    Statement st(db_, sql);
    if (!st.st) return false;
    bind(st.st);
    return sqlite3_step(st.st) == SQLITE_DONE;
  };
  bool ok = false;
  switch (j.kind) {
    case Job::Kind::LevelList:
      during = "level-list";
      // "ORDER BY 8" sorts by the eighth selected column, the player count; newer levels, then
      // later rowids, break ties.
      ok = selectLevels(j.order == LevelOrder::Newest
                            ? "ORDER BY l.published DESC, l.rowid DESC LIMIT ?2"
                            : "ORDER BY 8 DESC, l.published DESC, l.rowid DESC LIMIT ?2",
                        j.flag, false, {}, static_cast<std::int64_t>(j.maxLevels), *levels);
      if (ok) r = StoreResult::Done;
      break;
    case Job::Kind::LevelFile:
      during = "level-file";
      // The bytes are fetched but not the picture; no row gives Missing.
      ok = selectLevels("WHERE l.id = ?2", false, true, j.level, 0, *levels);
      if (ok) r = levels->empty() ? StoreResult::Missing : StoreResult::Done;
      break;
    case Job::Kind::Publish: {
      during = "publish";
      SharedLevel& l = j.shared;
      // The existence check, the limit counts and the inserts all run under one write lock, so
      // nothing can publish in between.
      if (!exec("BEGIN IMMEDIATE")) break;
      // When the id already exists, nothing is inserted and r is still Failed here; the lines
      // below then commit the empty transaction and answer Done with the stored level, added left
      // as selectLevels gave it.
      ok = selectLevels("WHERE l.id = ?2", false, false, l.id, 0, *levels);
      if (ok && levels->empty()) {
        Statement count(db_,
                        "SELECT (SELECT count(*) FROM shared_levels WHERE author = ?1), "
                        "(SELECT count(*) FROM level_publications WHERE author = ?1 AND published > ?2)");
        ok = count.st != nullptr;
        if (ok) {
          bindText(count.st, 1, l.author);
          // The day is the 86,400 seconds before publication: for published 100000, rows with
          // published above 13600 count.
          sqlite3_bind_int64(count.st, 2, l.published - 86'400);
          ok = sqlite3_step(count.st) == SQLITE_ROW;
        }
        const std::int64_t total = ok ? sqlite3_column_int64(count.st, 0) : 0;
        const std::int64_t today = ok ? sqlite3_column_int64(count.st, 1) : 0;
        // The total limit is checked before the daily one. Either result leaves r not Failed, so
        // COMMIT is skipped and the ROLLBACK below ends the transaction.
        if (ok && total >= j.limits.total) r = StoreResult::TooManyLevels;
        else if (ok && today >= j.limits.perDay) r = StoreResult::TooManyToday;
        else if (ok) {
          ok = step("INSERT INTO shared_levels (id, title, author, bytes, picture, bricks, published) "
                    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                    [&](sqlite3_stmt* st) {
                      bindText(st, 1, l.id);
                      bindText(st, 2, l.title);
                      bindText(st, 3, l.author);
                      sqlite3_bind_blob64(st, 4, l.bytes.data(), l.bytes.size(), SQLITE_STATIC);
                      bindText(st, 5, l.picture);
                      sqlite3_bind_int64(st, 6, l.bricks);
                      sqlite3_bind_int64(st, 7, l.published);
                    });
          // The day's count: this one in, those older than a day out.
          ok = ok &&
               step("DELETE FROM level_publications WHERE author = ?1 AND published <= ?2",
                    [&](sqlite3_stmt* st) {
                      bindText(st, 1, l.author);
                      sqlite3_bind_int64(st, 2, l.published - 86'400);
                    }) &&
               step("INSERT INTO level_publications (author, published) VALUES (?1, ?2)", [&](sqlite3_stmt* st) {
                 bindText(st, 1, l.author);
                 sqlite3_bind_int64(st, 2, l.published);
               });
          if (ok) {
            // j.shared itself is emptied of its bytes before being copied into the answer, so the
            // answer does not carry the level file.
            l.bytes.clear();
            l.added = true;
            levels->push_back(l);
          }
        }
      }
      // Commits only on the path with no limit result; a failed COMMIT fails the job.
      if (ok && r == StoreResult::Failed && !exec("COMMIT")) ok = false;
      if (ok && r == StoreResult::Failed) r = StoreResult::Done;
      // Ends any transaction still open: after a limit result, a failed step or a failed COMMIT.
      if (!sqlite3_get_autocommit(db_)) exec("ROLLBACK");
      break;
    }
    // An empty id removes every level of w.author; otherwise just the level with that id.
    case Job::Kind::RemoveLevels: {
      during = "remove-levels";
      const LevelRemoval& w = j.removal;
      const bool byAuthor = w.id.empty();
      if (!exec("BEGIN IMMEDIATE")) break;
      ok = selectLevels(byAuthor ? "WHERE l.author = ?2" : "WHERE l.id = ?2", false, false,
                        byAuthor ? w.author : w.id, 0, *levels);
      // Only a removal by id reports Missing; removing by an author with no levels deletes nothing
      // and is answered Done.
      if (ok && !byAuthor && levels->empty()) r = StoreResult::Missing;
      else if (ok && !w.requester.empty() && nameKey(levels->front().author) != nameKey(w.requester))
        r = StoreResult::NotYours;
      else if (ok)
        ok = step(byAuthor ? "DELETE FROM shared_levels WHERE author = ?1" : "DELETE FROM shared_levels WHERE id = ?1",
                  [&](sqlite3_stmt* st) { bindText(st, 1, byAuthor ? w.author : w.id); }) &&
             exec("COMMIT");
      // The removed levels, as read before deleting, are the answer.
      if (ok && r == StoreResult::Failed) r = StoreResult::Done;
      // Reached with a transaction open after Missing, NotYours or a failed step.
      if (!sqlite3_get_autocommit(db_)) exec("ROLLBACK");
      break;
    }
    default: break;
  }
  // Every failure path ends here, logged under the job's own label.
  if (!ok) {
    r = StoreResult::Failed;
    log_.repeating("storage-error", std::string("during=") + during + " error=" + Log::quoted(sqlite3_errmsg(db_)));
  }
  // Any result other than Done returns no levels.
  if (r != StoreResult::Done) levels = nullptr;
  return levels;
}

// Called with the worker's number, which is ignored here; ends any open transaction and empties
// the whole cache.
void SqliteStorage::recover(int) {
  // A batch cut short may have committed without its tables in memory
  // following: they are read afresh.
  if (!sqlite3_get_autocommit(db_)) exec("ROLLBACK");
  std::lock_guard<std::mutex> lock(cacheMutex_);
  // Emptied whole, since which levels a cut-short batch changed is not known; each is read again
  // when next asked for.
  cache_.clear();
}

// A null table erases the level, so no stale table is served after a failed read.
void SqliteStorage::cache(const std::string& level, std::shared_ptr<const ScoreTable> table) {
  std::lock_guard<std::mutex> lock(cacheMutex_);
  if (!table) {
    cache_.erase(level);
    return;
  }
  // When the cache is full and the level is new, the entry at cache_.begin() is dropped, chosen by
  // its place in the map rather than by use; replacing a held level drops nothing.
  if (cache_.size() >= maxCachedLevels && cache_.find(level) == cache_.end()) cache_.erase(cache_.begin());
  cache_[level] = std::move(table);
}

// Copies the database at `from` into `to` through SQLite's backup API; false with the reason in
// `error`. `to` appears only once the copy is complete.
bool backupSqlite(const std::string& from, const std::string& to, std::string& error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // Checked first so that a wrong path is not created as a new, empty database by the open below.
  if (!fs::is_regular_file(from, ec)) {
    error = "there is no database file " + from;
    return false;
  }
  // The copy is built under this name and renamed at the end, so `to` never names a half-written
  // file.
  const std::string partial = to + ".partial";
  sqlite3* src = nullptr;
  sqlite3* dst = nullptr;
  // Closes both handles (closing null is a no-op) and removes the partial file on every failure.
  auto fail = [&](const std::string& what) {
    error = what;
    sqlite3_close(src);
    sqlite3_close(dst);
    fs::remove(partial, ec);
    return false;
  };
  // Read-write only for WAL's shared-memory index; nothing is written.
  if (sqlite3_open_v2(from.c_str(), &src, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
    return fail("cannot open the database " + from + ": " + (src ? sqlite3_errmsg(src) : "out of memory"));
  // A partial file left by an earlier failed copy is removed, so the copy starts from an empty
  // file.
  fs::remove(partial, ec);
  if (sqlite3_open_v2(partial.c_str(), &dst, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
    return fail("cannot write the copy " + partial + ": " + (dst ? sqlite3_errmsg(dst) : "out of memory"));
  // Busy steps are also retried by the loop below, up to its deadline.
  sqlite3_busy_timeout(src, 100);
  // Copies the main database of src into the main database of dst.
  sqlite3_backup* b = sqlite3_backup_init(dst, "main", src, "main");
  if (!b) return fail(std::string("cannot start the copy: ") + sqlite3_errmsg(dst));
  // Every page in one step: one read transaction, so the copy is of one
  // moment. The server's commits go on meanwhile (WAL lets them); a
  // checkpoint that holds the file for a moment is waited out.
  int rc = SQLITE_OK;
  // The loop gives up after 30 seconds of SQLITE_BUSY or SQLITE_LOCKED.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  do {
    // -1 copies every remaining page in this step.
    rc = sqlite3_backup_step(b, -1);
  } while ((rc == SQLITE_BUSY || rc == SQLITE_LOCKED) && std::chrono::steady_clock::now() < until);
  // Called on every outcome, releasing the backup's hold on both databases; rc from the last step
  // decides success.
  sqlite3_backup_finish(b);
  if (rc != SQLITE_DONE) {
    // Both lock codes are reported as the deadline passing; anything else gets SQLite's text for
    // the code.
    std::string why = rc == SQLITE_BUSY || rc == SQLITE_LOCKED ? "the database stayed locked for 30 s"
                                                                 : std::string(sqlite3_errstr(rc));
    return fail("the copy of " + from + " failed: " + why);
  }
  // The copy on disk whole before it takes the name.
  if (sqlite3_exec(dst, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr) != SQLITE_OK)
    return fail(std::string("cannot finish the copy: ") + sqlite3_errmsg(dst));
  // src has only been read; its close result is not needed.
  sqlite3_close(src);
  src = nullptr;
  // Errors while closing dst are reported, since unflushed data would mean an incomplete copy.
  if (sqlite3_close(dst) != SQLITE_OK) return fail("cannot finish the copy " + partial);
  dst = nullptr;
  // rename replaces an existing `to`, so a previous backup stays in place until the new one is
  // complete.
  fs::rename(partial, to, ec);
  // On a failed rename the partial copy is removed too.
  if (ec) return fail("cannot name the copy " + to + ": " + ec.message());
  return true;
}

}  // namespace server
