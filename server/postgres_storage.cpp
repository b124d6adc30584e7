#include "postgres_storage.h"

#include <libpq-fe.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "core/protocol.h"
#include "log.h"
#include "metrics.h"

namespace server {

namespace {

using Clock = std::chrono::steady_clock;

// Names are kept twice: as shown, and folded (name_key) for the comparison
// without regard to case, which then needs no collation of the database's.
const char* const schemaSql =
    "BEGIN;"
    // Two servers starting together must not both create the tables.
    "SELECT pg_advisory_xact_lock(7312049813);"
    "CREATE TABLE IF NOT EXISTS accounts ("
    "  name_key TEXT PRIMARY KEY,"
    "  name TEXT NOT NULL,"
    "  hash TEXT NOT NULL,"
    "  created TIMESTAMPTZ NOT NULL DEFAULT now());"
    "CREATE TABLE IF NOT EXISTS scores ("
    "  level TEXT NOT NULL,"
    "  name_key TEXT NOT NULL,"
    "  name TEXT NOT NULL,"
    "  time DOUBLE PRECISION NOT NULL,"
    "  score INTEGER NOT NULL,"
    "  seq BIGSERIAL NOT NULL,"  // order of arrival: the earlier of two equal results ranks first
    "  PRIMARY KEY (level, name_key));"
    "CREATE INDEX IF NOT EXISTS scores_rank ON scores (level, time, score DESC, seq);"
    // A session is kept by the digest of its token, never the token itself:
    // a copy of the database lets nobody log in.
    "CREATE TABLE IF NOT EXISTS sessions ("
    "  digest TEXT PRIMARY KEY,"
    "  name_key TEXT NOT NULL REFERENCES accounts (name_key) ON DELETE CASCADE,"
    "  expires BIGINT NOT NULL,"
    "  created TIMESTAMPTZ NOT NULL DEFAULT now());"
    "CREATE INDEX IF NOT EXISTS sessions_name ON sessions (name_key, expires);"
    // Databases from before verified results gain their columns. Looked up
    // first: an ALTER TABLE locks the table even when it changes nothing.
    "DO $$ BEGIN IF NOT EXISTS (SELECT 1 FROM information_schema.columns WHERE table_schema = current_schema() "
    "  AND table_name = 'scores' AND column_name = 'verified') THEN "
    "ALTER TABLE scores ADD COLUMN verified BOOLEAN NOT NULL DEFAULT false, ADD COLUMN run BIGINT; "
    "END IF; END $$;"
    // Every verified result's recording, which anyone may download.
    "CREATE TABLE IF NOT EXISTS runs ("
    "  id BIGSERIAL PRIMARY KEY,"
    "  level TEXT NOT NULL,"
    "  name_key TEXT NOT NULL,"
    "  name TEXT NOT NULL,"
    "  time DOUBLE PRECISION NOT NULL,"
    "  score INTEGER NOT NULL,"
    "  recording BYTEA NOT NULL,"
    "  created TIMESTAMPTZ NOT NULL DEFAULT now());"
    // Levels players share, named by their identity.
    "CREATE TABLE IF NOT EXISTS shared_levels ("
    "  id TEXT PRIMARY KEY,"
    "  title TEXT NOT NULL,"
    "  author_key TEXT NOT NULL,"
    "  author TEXT NOT NULL,"
    "  bytes BYTEA NOT NULL,"
    "  picture TEXT NOT NULL,"
    "  bricks INTEGER NOT NULL,"
    "  published BIGINT NOT NULL,"
    "  downloads BIGINT NOT NULL DEFAULT 0,"
    "  seq BIGSERIAL NOT NULL);"
    "CREATE INDEX IF NOT EXISTS shared_levels_author ON shared_levels (author_key, published);"
    "CREATE INDEX IF NOT EXISTS shared_levels_published ON shared_levels (published, seq);"
    // Each account's publications of the last day, withdrawn levels too, so
    // that withdrawing and publishing again does not get round the limit.
    "CREATE TABLE IF NOT EXISTS level_publications ("
    "  author_key TEXT NOT NULL,"
    "  published BIGINT NOT NULL);"
    "CREATE INDEX IF NOT EXISTS level_publications_author ON level_publications (author_key, published);"
    "COMMIT";

// A shared level as the lists show it: $1 asks for its picture, $3 for its
// bytes; the query goes on with its own WHERE or ORDER BY ($2).
const char* const sharedLevelSql =
    "SELECT l.id, l.title, l.author, CASE WHEN $1::boolean THEN l.picture ELSE '' END, l.bricks, l.published, "
    "l.downloads, (SELECT count(*) FROM scores s WHERE s.level = l.id) AS players, "
    "(SELECT min(s.time) FROM scores s WHERE s.level = l.id AND s.verified), "
    "CASE WHEN $3::boolean THEN l.bytes ELSE ''::bytea END FROM shared_levels l ";

struct Statement {
  const char* name;
  const char* sql;
};
const Statement statements[] = {
    {"account", "INSERT INTO accounts (name_key, name, hash) VALUES ($1, $2, $3) ON CONFLICT (name_key) DO NOTHING"},
    // The comparison sits in the upsert itself: the database locks the
    // stored row and compares with what is committed, so of two uploads for
    // one name at the same moment, through any servers, the better stays.
    // A row that changed tells every server listening (at the commit) to
    // forget the level's table.
    {"score",
     "WITH changed AS (INSERT INTO scores AS s (level, name_key, name, time, score) VALUES ($1, $2, $3, $4, $5) "
     "ON CONFLICT (level, name_key) DO UPDATE SET name = excluded.name, time = excluded.time, "
     "score = excluded.score, seq = excluded.seq "
     "WHERE NOT s.verified AND (excluded.time < s.time OR (excluded.time = s.time AND excluded.score > s.score)) "
     "RETURNING level) "
     "SELECT pg_notify('shardfall_scores', level) FROM changed"},
    // A verified result, its recording kept; it replaces an unverified one
    // whatever its time.
    {"run",
     "WITH kept AS (INSERT INTO runs (level, name_key, name, time, score, recording) "
     "VALUES ($1, $2, $3, $4, $5, $6) RETURNING id), "
     "changed AS (INSERT INTO scores AS s (level, name_key, name, time, score, verified, run) "
     "SELECT $1, $2, $3, $4, $5, true, id FROM kept "
     "ON CONFLICT (level, name_key) DO UPDATE SET name = excluded.name, time = excluded.time, "
     "score = excluded.score, seq = excluded.seq, verified = true, run = excluded.run "
     "WHERE NOT s.verified OR excluded.time < s.time OR (excluded.time = s.time AND excluded.score > s.score) "
     "RETURNING level) "
     "SELECT pg_notify('shardfall_scores', level) FROM changed"},
    {"best",
     "SELECT name, time, score, verified, run FROM scores WHERE level = $1 ORDER BY time, score DESC, seq LIMIT $2"},
    {"best_verified",
     "SELECT name, time, score, verified, run FROM scores WHERE level = $1 AND verified "
     "ORDER BY time, score DESC, seq LIMIT $2"},
    {"recording", "SELECT recording FROM runs WHERE id = $1"},
    // A shared level's table goes by its title and author, as on its own page.
    {"levels",
     "SELECT s.level, count(*) AS players, coalesce(l.title || ' by ' || l.author, '') FROM scores s"
     " LEFT JOIN shared_levels l ON l.id = s.level GROUP BY s.level, l.title, l.author"
     " ORDER BY players DESC, s.level LIMIT $1"},
    {"level_count", "SELECT count(DISTINCT level) FROM scores"},
    {"find_account", "SELECT name, hash FROM accounts WHERE name_key = $1"},
    // The account's ended sessions go as it opens a new one.
    {"open_session",
     "WITH ended AS (DELETE FROM sessions WHERE name_key = $3 AND expires <= $4) "
     "INSERT INTO sessions (digest, name_key, expires) SELECT $1, name_key, $2 FROM accounts WHERE name_key = $3"},
    {"close_session", "DELETE FROM sessions WHERE digest = $1"},
    {"count_download", "UPDATE shared_levels SET downloads = downloads + 1 WHERE id = $1"},
    {"find_session",
     "SELECT a.name FROM sessions s JOIN accounts a USING (name_key) WHERE s.digest = $1 AND s.expires > $2"},
};

// libpq's messages run over several lines, indented with tabs: one line
// for the log.
std::string oneLine(std::string_view message) {
  std::string out;
  for (char ch : message) {
    bool space = ch == '\n' || ch == '\t' || ch == '\r' || ch == ' ';
    if (!space) out += ch;
    else if (!out.empty() && out.back() != ' ') out += ' ';
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string errorOf(PGconn* c) { return oneLine(c ? PQerrorMessage(c) : "out of memory"); }

bool execOk(PGconn* c, const char* sql, ExecStatusType want = PGRES_COMMAND_OK) {
  PGresult* r = PQexec(c, sql);
  bool ok = PQresultStatus(r) == want;
  PQclear(r);
  return ok;
}

std::string text(const PGresult* r, int row, int col) {
  return std::string(PQgetvalue(r, row, col), static_cast<std::size_t>(PQgetlength(r, row, col)));
}

}  // namespace

std::string PostgresStorage::describe(const std::string& url) {
  char* err = nullptr;
  PQconninfoOption* opts = PQconninfoParse(url.c_str(), &err);
  if (!opts) {
    PQfreemem(err);
    return "postgresql (an unreadable URL)";
  }
  std::string out = "postgresql";
  for (PQconninfoOption* o = opts; o->keyword; ++o) {
    if (!o->val || !*o->val || std::strcmp(o->keyword, "password") == 0) continue;
    out += ' ';
    out += o->keyword;
    out += '=';
    out += o->val;
  }
  PQconninfoFree(opts);
  return out;
}

std::unique_ptr<PostgresStorage> PostgresStorage::open(const std::string& url, const StorageOptions& options,
                                                       asio::io_context& loop, Log& log, Metrics& metrics,
                                                       std::string& error) {
  std::unique_ptr<PostgresStorage> s(new PostgresStorage(url, options, loop, log, metrics));
  // One connection now, so that a wrong URL or an unreachable database stops
  // the start with a clear message; the other workers connect when they
  // first have work.
  PGconn* first = s->connect(error);
  if (!first) {
    error = "cannot use the database " + describe(url) + ": " + error;
    return nullptr;
  }
  s->links_[0].conn = first;
  metrics.storageConnectionUp();
  if (::pipe2(s->wakeListener_, O_CLOEXEC) != 0) {
    error = std::string("cannot make a pipe: ") + std::strerror(errno);
    return nullptr;
  }
  s->startWorkers(options.connections);
  s->listener_ = std::thread([p = s.get()] { p->listen(); });
  return s;
}

PostgresStorage::~PostgresStorage() {
  if (listener_.joinable()) {
    char stop = 1;
    while (::write(wakeListener_[1], &stop, 1) < 0 && errno == EINTR) {
    }
    listener_.join();
  }
  stopWorkers();
  for (Link& l : links_) PQfinish(l.conn);
  for (int fd : wakeListener_)
    if (fd >= 0) ::close(fd);
}

std::shared_ptr<const ScoreTable> PostgresStorage::cachedScores(std::string_view level) {
  std::lock_guard<std::mutex> lock(cacheMutex_);
  if (!listening_) return nullptr;
  auto it = cache_.find(level);
  return it == cache_.end() ? nullptr : it->second.table;
}

std::uint64_t PostgresStorage::now() {
  std::lock_guard<std::mutex> lock(cacheMutex_);
  return events_;
}

void PostgresStorage::forget(const std::string& level) {
  std::lock_guard<std::mutex> lock(cacheMutex_);
  // Kept even without a table: a read under way must not keep what it
  // read before this notice.
  if (cache_.size() >= maxCachedLevels && cache_.find(level) == cache_.end()) {
    cache_.clear();
    clearedAt_ = ++events_;
  }
  Cached& c = cache_[level];
  c.table = nullptr;
  c.changedAt = ++events_;
}

void PostgresStorage::forgetAll() {
  std::lock_guard<std::mutex> lock(cacheMutex_);
  cache_.clear();
  clearedAt_ = ++events_;
}

void PostgresStorage::keep(const std::string& level, std::uint64_t readAfter,
                           std::shared_ptr<const ScoreTable> table) {
  std::lock_guard<std::mutex> lock(cacheMutex_);
  if (!listening_ || clearedAt_ > readAfter) return;
  auto it = cache_.find(level);
  if (it != cache_.end() && it->second.changedAt > readAfter) return;
  if (it == cache_.end()) {
    if (cache_.size() >= maxCachedLevels) return;
    it = cache_.emplace(level, Cached{}).first;
  }
  it->second.table = std::move(table);
}

void PostgresStorage::listen() {
  PGconn* c = nullptr;
  bool announcedDown = false;
  auto lose = [&](const std::string& why) {
    {
      std::lock_guard<std::mutex> lock(cacheMutex_);
      listening_ = false;
    }
    forgetAll();
    if (!announcedDown) log_.repeating("storage-error", "during=listen error=" + Log::quoted(why));
    announcedDown = true;
    PQfinish(c);
    c = nullptr;
  };
  for (;;) {
    // Nothing may end this thread but the destructor: whatever fails, the
    // tables are let go and the connection made again.
    try {
      if (!c) {
        std::string error;
        c = connect(error);
        if (c && !execOk(c, "LISTEN shardfall_scores")) {
          error = errorOf(c);
          PQfinish(c);
          c = nullptr;
        }
        if (c) {
          // Notices sent while nobody listened are lost: start afresh.
          forgetAll();
          std::lock_guard<std::mutex> lock(cacheMutex_);
          listening_ = true;
        } else {
          if (!announcedDown) log_.repeating("storage-error", "during=listen error=" + Log::quoted(error));
          announcedDown = true;
        }
        if (c && announcedDown) log_.line("storage-listening", "database=" + Log::quoted(describe(url_)));
        if (c) announcedDown = false;
      }
      pollfd p[2] = {{wakeListener_[0], POLLIN, 0}, {c ? PQsocket(c) : -1, POLLIN, 0}};
      int wait = c ? -1 : static_cast<int>(retryAfter.count());
      if (::poll(p, 2, wait) < 0 && errno != EINTR) throw std::runtime_error(std::strerror(errno));
      if (p[0].revents) break;
      if (c && p[1].revents) {
        if (!PQconsumeInput(c) || PQstatus(c) != CONNECTION_OK) {
          lose(errorOf(c));
          continue;
        }
        while (PGnotify* n = PQnotifies(c)) {
          std::string level = n->extra;
          PQfreemem(n);
          forget(level);
        }
      }
    } catch (const std::exception& e) {
      log_.line("internal-error", "thread=listen error=" + Log::quoted(e.what()));
      if (c) lose(e.what());
    }
  }
  PQfinish(c);
}

PGconn* PostgresStorage::connect(std::string& error) {
  // Defaults first: what the URL says overrides them. A database behind a
  // network that drops everything must not hold a worker for the minutes
  // TCP takes to notice: keepalives and a limit on unacknowledged data end
  // such a connection within seconds, and its commands are answered Fail.
  const char* keys[] = {"application_name", "connect_timeout", "keepalives_idle", "keepalives_interval",
                        "keepalives_count", "tcp_user_timeout", "dbname", nullptr};
  const char* values[] = {"shardfall-server", "5", "5", "2", "3", "10000", url_.c_str(), nullptr};
  PGconn* c = PQconnectdbParams(keys, values, 1);
  if (!c || PQstatus(c) != CONNECTION_OK) {
    error = errorOf(c);
    PQfinish(c);
    return nullptr;
  }
  // Notices (such as "already exists, skipping") would go to standard error
  // and break the log's one-event-a-line form.
  PQsetNoticeProcessor(c, [](void*, const char*) {}, nullptr);
  // "Success" means committed to disk, whatever the database's default. A
  // statement stuck behind someone else's lock is given up after a while
  // (the game stops waiting for an answer sooner), unless the database sets
  // a limit of its own. Floats travel exactly.
  bool ok = execOk(c,
                   "SELECT set_config('synchronous_commit', 'on', false) "
                   "WHERE current_setting('synchronous_commit') = 'off'",
                   PGRES_TUPLES_OK) &&
            execOk(c,
                   "SELECT set_config('statement_timeout', '10s', false) "
                   "WHERE current_setting('statement_timeout') = '0'",
                   PGRES_TUPLES_OK) &&
            execOk(c, "SET extra_float_digits = 3") && execOk(c, schemaSql);
  for (const Statement& st : statements) {
    if (!ok) break;
    PGresult* r = PQprepare(c, st.name, st.sql, 0, nullptr);
    ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
  }
  if (!ok) {
    error = errorOf(c);
    PQfinish(c);
    return nullptr;
  }
  return c;
}

bool PostgresStorage::ready(Link& l) {
  if (l.conn) {
    // A database that restarted has ended our session, with a message we
    // have not read yet: find out before handing this connection a batch.
    pollfd p{PQsocket(l.conn), POLLIN, 0};
    if (::poll(&p, 1, 0) > 0) PQconsumeInput(l.conn);
    if (PQstatus(l.conn) == CONNECTION_OK) return true;
    drop(l, errorOf(l.conn));
  }
  Clock::time_point now = Clock::now();
  if (now < l.nextTry) return false;
  std::string error;
  l.conn = connect(error);
  if (!l.conn) {
    l.nextTry = now + retryAfter;
    if (!l.announcedDown) log_.repeating("storage-error", "during=connect error=" + Log::quoted(error));
    l.announcedDown = true;
    return false;
  }
  metrics_.storageConnectionUp();
  if (l.announcedDown) log_.line("storage-connected", "database=" + Log::quoted(describe(url_)));
  l.announcedDown = false;
  return true;
}

void PostgresStorage::drop(Link& l, const std::string& why) {
  if (!l.announcedDown) log_.repeating("storage-error", "during=connection error=" + Log::quoted(why));
  l.announcedDown = true;
  PQfinish(l.conn);
  l.conn = nullptr;
  l.nextTry = {};  // the first try again is at once
  metrics_.storageConnectionDown();
}

void PostgresStorage::failed(PGconn* c, const char* during) {
  // A broken connection is logged once, when it is dropped.
  if (PQstatus(c) == CONNECTION_OK)
    log_.repeating("storage-error", std::string("during=") + during + " error=" + Log::quoted(errorOf(c)));
}

void PostgresStorage::recover(int worker) {
  // The connection may be anywhere in a pipeline or a transaction.
  Link& link = links_[static_cast<std::size_t>(worker)];
  if (link.conn) drop(link, "the batch was abandoned");
}

void PostgresStorage::runBatch(int worker, std::vector<Job>& batch, Completions& done) {
  Link& link = links_[static_cast<std::size_t>(worker)];
  std::vector<StoreResult> results(batch.size(), StoreResult::Failed);
  bool up = ready(link);
  bool anyWrite = std::any_of(batch.begin(), batch.end(), [](const Job& j) { return j.writes(); });
  if (up && anyWrite && !writeBatch(link.conn, batch, results)) {
    drop(link, errorOf(link.conn));
    up = false;
  }
  // This server's own upload shows in the next download through it: the
  // table is forgotten before the upload is acknowledged.
  for (std::size_t i = 0; i < batch.size(); ++i)
    if ((batch[i].kind == Job::Kind::Score || batch[i].kind == Job::Kind::Run) && results[i] == StoreResult::Done)
      forget(batch[i].level);
  // Every download of this batch was asked for before the batch began, so
  // one query per level, made now, shows each of them every upload that was
  // acknowledged before it was asked.
  std::map<std::string, std::shared_ptr<const ScoreTable>, std::less<>> tables;
  auto dropIfBroken = [&](bool answered) {
    if (!answered && up && PQstatus(link.conn) != CONNECTION_OK) {
      drop(link, errorOf(link.conn));
      up = false;
    }
  };
  for (std::size_t i = 0; i < batch.size(); ++i) {
    Job& j = batch[i];
    if (j.sharedLevels()) {
      StoreResult r = StoreResult::Failed;
      std::shared_ptr<const SharedLevels> levels = up ? levelWork(worker, j, r) : nullptr;
      up = links_[static_cast<std::size_t>(worker)].conn != nullptr;
      done.answer(j, r, std::move(levels));
    } else if (j.kind == Job::Kind::Read) {
      auto it = tables.find(j.level);
      if (it == tables.end()) {
        std::uint64_t readAfter = now();
        std::shared_ptr<const ScoreTable> t = up ? query(link.conn, j.level) : nullptr;
        dropIfBroken(t != nullptr);
        if (t) keep(j.level, readAfter, t);
        it = tables.emplace(j.level, std::move(t)).first;
      }
      done.answer(j, it->second);
    } else if (j.kind == Job::Kind::Board) {
      std::shared_ptr<const Leaderboard> b = up ? board(link.conn, j.maxLevels) : nullptr;
      dropIfBroken(b != nullptr);
      done.answer(j, std::move(b));
    } else if (j.kind == Job::Kind::Recording) {
      std::shared_ptr<const Recording> rec = up ? findRecording(link.conn, j.runId) : nullptr;
      dropIfBroken(rec != nullptr);
      done.answer(j, std::move(rec));
    } else if (j.kind == Job::Kind::FindAccount || j.kind == Job::Kind::FindSession) {
      AccountRow row;
      StoreResult r = up ? findRow(link.conn, j, row) : StoreResult::Failed;
      dropIfBroken(r != StoreResult::Failed);
      done.answer(j, r, std::move(row));
    } else {
      done.answer(j, results[i]);
    }
  }
}

bool PostgresStorage::writeBatch(PGconn* c, std::vector<Job>& batch, std::vector<StoreResult>& results) {
  Clock::time_point began = Clock::now();
  // Rows are written in key order, accounts first (kinds in their order): two servers writing some
  // of the same rows at once take their locks in the same order and so
  // cannot deadlock each other. (Equal keys keep their order of arrival.)
  std::vector<std::size_t> order;
  std::vector<std::string> keys(batch.size());
  for (std::size_t i = 0; i < batch.size(); ++i) {
    if (!batch[i].writes()) continue;
    order.push_back(i);
    keys[i] = nameKey(batch[i].name);
  }
  std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
    const Job &a = batch[x], &b = batch[y];
    if (a.kind != b.kind) return a.kind < b.kind;
    if (a.level != b.level) return a.level < b.level;
    return keys[x] < keys[y];
  });
  // One statement that fails (a row the database refuses) fails its own
  // command: the others are sent again without it.
  for (int attempt = 1;; ++attempt) {
    std::size_t failedAt = 0;
    bool retry = false;
    std::string error;
    Sent sent = sendWrites(c, batch, order, results, failedAt, retry, error);
    if (sent == Sent::Committed) {
      metrics_.commitTook(Clock::now() - began);
      return true;
    }
    bool again = sent == Sent::StatementFailed && attempt < maxAttempts;
    if (sent != Sent::Broken)
      log_.repeating("storage-error", std::string("during=") + (again ? "write" : "commit") +
                                          " error=" + Log::quoted(error.empty() ? errorOf(c) : oneLine(error)));
    if (!again) {
      for (std::size_t i : order) results[i] = StoreResult::Failed;
      metrics_.commitFailed();
      return sent != Sent::Broken;
    }
    // A deadlock or a conflict is the transaction's misfortune, not the
    // statement's: all of them go again.
    if (!retry) {
      results[order[failedAt]] = StoreResult::Failed;
      order.erase(order.begin() + static_cast<std::ptrdiff_t>(failedAt));
    }
    if (order.empty()) return true;
  }
}

PostgresStorage::Sent PostgresStorage::sendWrites(PGconn* c, std::vector<Job>& batch,
                                                  const std::vector<std::size_t>& order,
                                                  std::vector<StoreResult>& results, std::size_t& failedAt,
                                                  bool& retry, std::string& error) {
  // The whole batch goes out as one pipeline, BEGIN to COMMIT: one round
  // trip to the database, one commit.
  bool ok = PQenterPipelineMode(c) && PQsendQueryParams(c, "BEGIN", 0, nullptr, nullptr, nullptr, nullptr, 0);
  for (std::size_t k = 0; ok && k < order.size(); ++k) {
    Job& j = batch[order[k]];
    std::string key = nameKey(j.name);
    if (j.kind == Job::Kind::Account) {
      const char* values[] = {key.c_str(), j.name.c_str(), j.hash.c_str()};
      ok = PQsendQueryPrepared(c, "account", 3, values, nullptr, nullptr, 0);
    } else if (j.kind == Job::Kind::OpenSession) {
      std::string expires = std::to_string(j.expires), now = std::to_string(j.now);
      const char* values[] = {j.hash.c_str(), expires.c_str(), key.c_str(), now.c_str()};
      ok = PQsendQueryPrepared(c, "open_session", 4, values, nullptr, nullptr, 0);
    } else if (j.kind == Job::Kind::CloseSession) {
      const char* values[] = {j.hash.c_str()};
      ok = PQsendQueryPrepared(c, "close_session", 1, values, nullptr, nullptr, 0);
    } else if (j.kind == Job::Kind::LevelFile) {
      const char* values[] = {j.level.c_str()};
      ok = PQsendQueryPrepared(c, "count_download", 1, values, nullptr, nullptr, 0);
    } else {
      char time[32];
      std::snprintf(time, sizeof time, "%.17g", j.time);  // exact
      std::string score = std::to_string(j.score);
      const char* values[] = {j.level.c_str(), key.c_str(), j.name.c_str(), time, score.c_str(), j.recording.data()};
      // The recording goes as it is, in binary.
      const int lengths[] = {0, 0, 0, 0, 0, static_cast<int>(j.recording.size())};
      const int formats[] = {0, 0, 0, 0, 0, 1};
      if (j.kind == Job::Kind::Run) ok = PQsendQueryPrepared(c, "run", 6, values, lengths, formats, 0);
      else ok = PQsendQueryPrepared(c, "score", 5, values, nullptr, nullptr, 0);
    }
  }
  ok = ok && PQsendQueryParams(c, "COMMIT", 0, nullptr, nullptr, nullptr, nullptr, 0) && PQpipelineSync(c);
  if (!ok) {
    failed(c, "commit");
    return Sent::Broken;  // the pipeline is in an unknown state: this connection goes
  }

  // One result per statement, each followed by a null; then the sync.
  const std::size_t total = order.size() + 2;
  std::vector<StoreResult> got(order.size(), StoreResult::Failed);
  bool committed = false, statementFailed = false;
  for (std::size_t q = 0; q < total; ++q) {
    PGresult* r = PQgetResult(c);
    if (!r) {
      ok = false;  // the connection went
      break;
    }
    ExecStatusType st = PQresultStatus(r);
    if (st == PGRES_FATAL_ERROR && error.empty()) {
      error = PQresultErrorMessage(r);
      if (q > 0 && q < total - 1) {
        statementFailed = true;
        failedAt = q - 1;
        const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
        retry = state && std::strncmp(state, "40", 2) == 0;
      }
    }
    if (q == total - 1) {
      // A transaction that failed on the way ends with ROLLBACK here.
      committed = st == PGRES_COMMAND_OK && std::strcmp(PQcmdStatus(r), "COMMIT") == 0;
    } else if (q > 0 && (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK)) {
      // An account whose name was there already inserts nothing; an upload
      // that is no better than the stored one changes nothing, and is done;
      // a session of no account, or no session to end, is missing.
      Job::Kind kind = batch[order[q - 1]].kind;
      bool none = std::strcmp(PQcmdTuples(r), "0") == 0;
      got[q - 1] = !none || kind == Job::Kind::Score || kind == Job::Kind::Run || kind == Job::Kind::LevelFile
                       ? StoreResult::Done
                   : kind == Job::Kind::Account       ? StoreResult::Taken
                                                      : StoreResult::Missing;
    }
    PQclear(r);
    while ((r = PQgetResult(c)) != nullptr) PQclear(r);
  }
  if (ok) {
    PGresult* r = PQgetResult(c);
    ok = r && PQresultStatus(r) == PGRES_PIPELINE_SYNC;
    PQclear(r);
  }
  ok = ok && PQexitPipelineMode(c);
  if (committed && ok) {
    for (std::size_t k = 0; k < order.size(); ++k) results[order[k]] = got[k];
    return Sent::Committed;
  }
  // A failed statement leaves the transaction open and aborted.
  if (ok && PQtransactionStatus(c) != PQTRANS_IDLE) ok = execOk(c, "ROLLBACK");
  if (!ok) return Sent::Broken;
  return statementFailed ? Sent::StatementFailed : Sent::Failed;
}

std::shared_ptr<const ScoreTable> PostgresStorage::query(PGconn* c, const std::string& level) {
  std::string limit = std::to_string(protocol::tableRows);
  const char* values[] = {level.c_str(), limit.c_str()};
  PGresult* r = PQexecPrepared(c, options_.verifiedOnly ? "best_verified" : "best", 2, values, nullptr, nullptr, 0);
  if (PQresultStatus(r) != PGRES_TUPLES_OK) {
    PQclear(r);
    failed(c, "read");
    return nullptr;
  }
  std::vector<ScoreRow> rows(static_cast<std::size_t>(PQntuples(r)));
  for (int i = 0; i < PQntuples(r); ++i) {
    ScoreRow& row = rows[static_cast<std::size_t>(i)];
    row.name = text(r, i, 0);
    row.time = std::strtod(PQgetvalue(r, i, 1), nullptr);
    row.score = static_cast<std::int32_t>(std::strtol(PQgetvalue(r, i, 2), nullptr, 10));
    row.verified = PQgetvalue(r, i, 3)[0] == 't';
    row.run = std::strtoll(PQgetvalue(r, i, 4), nullptr, 10);
  }
  PQclear(r);
  return ScoreTable::make(std::move(rows));
}

std::shared_ptr<const Recording> PostgresStorage::findRecording(PGconn* c, std::int64_t id) {
  std::string key = std::to_string(id);
  const char* values[] = {key.c_str()};
  // In binary: the bytes as they were kept.
  PGresult* r = PQexecPrepared(c, "recording", 1, values, nullptr, nullptr, 1);
  if (PQresultStatus(r) != PGRES_TUPLES_OK) {
    PQclear(r);
    failed(c, "read");
    return nullptr;
  }
  auto rec = std::make_shared<Recording>();
  if (PQntuples(r) > 0) {
    rec->found = true;
    rec->bytes = text(r, 0, 0);
  }
  PQclear(r);
  return rec;
}

StoreResult PostgresStorage::findRow(PGconn* c, const Job& j, AccountRow& row) {
  const bool account = j.kind == Job::Kind::FindAccount;
  std::string key = account ? nameKey(j.name) : j.hash, now = std::to_string(j.now);
  const char* values[] = {key.c_str(), now.c_str()};
  PGresult* r = PQexecPrepared(c, account ? "find_account" : "find_session", account ? 1 : 2, values, nullptr,
                               nullptr, 0);
  if (PQresultStatus(r) != PGRES_TUPLES_OK) {
    PQclear(r);
    failed(c, "read");
    return StoreResult::Failed;
  }
  StoreResult result = StoreResult::Missing;
  if (PQntuples(r) > 0) {
    row.name = text(r, 0, 0);
    if (account) row.hash = text(r, 0, 1);
    result = StoreResult::Done;
  }
  PQclear(r);
  return result;
}

namespace {

// One statement with text parameters (a null length: a C string); the
// result in binary when `binary`, so bytes come back as they were kept.
struct Result {
  PGresult* r;
  Result(PGconn* c, const std::string& sql, const std::vector<std::string>& params, int binaryParam = -1,
         bool binary = false) {
    std::vector<const char*> values;
    std::vector<int> lengths, formats;
    for (std::size_t i = 0; i < params.size(); ++i) {
      values.push_back(params[i].data());
      lengths.push_back(static_cast<int>(params[i].size()));
      formats.push_back(static_cast<int>(i) == binaryParam ? 1 : 0);
    }
    r = PQexecParams(c, sql.c_str(), static_cast<int>(params.size()), nullptr, values.data(), lengths.data(),
                     formats.data(), binary ? 1 : 0);
  }
  ~Result() { PQclear(r); }
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  bool rows() const { return PQresultStatus(r) == PGRES_TUPLES_OK; }
  bool done() const { return PQresultStatus(r) == PGRES_COMMAND_OK || rows(); }
};

std::int64_t bigEndian(const char* p, int length) {
  std::uint64_t v = 0;
  for (int i = 0; i < length; ++i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  // Two's complement of the same width.
  if (length < 8 && length > 0 && (static_cast<unsigned char>(p[0]) & 0x80)) v |= ~0ULL << (8 * length);
  return static_cast<std::int64_t>(v);
}

// The levels a query of sharedLevelSql found, read in binary.
bool readLevels(const Result& q, SharedLevels& out) {
  if (!q.rows()) return false;
  for (int i = 0; i < PQntuples(q.r); ++i) {
    SharedLevel l;
    auto num = [&](int col) { return bigEndian(PQgetvalue(q.r, i, col), PQgetlength(q.r, i, col)); };
    l.id = text(q.r, i, 0);
    l.title = text(q.r, i, 1);
    l.author = text(q.r, i, 2);
    l.picture = text(q.r, i, 3);
    l.bricks = num(4);
    l.published = num(5);
    l.downloads = num(6);
    l.players = num(7);
    l.hasBest = !PQgetisnull(q.r, i, 8);
    if (l.hasBest) {
      const std::uint64_t bits = static_cast<std::uint64_t>(num(8));
      std::memcpy(&l.best, &bits, sizeof l.best);
    }
    l.bytes = text(q.r, i, 9);
    out.push_back(std::move(l));
  }
  return true;
}

}  // namespace

std::shared_ptr<const SharedLevels> PostgresStorage::levelWork(int worker, Job& j, StoreResult& r) {
  Link& link = links_[static_cast<std::size_t>(worker)];
  r = StoreResult::Failed;
  if (!ready(link)) return nullptr;
  PGconn* c = link.conn;
  auto levels = std::make_shared<SharedLevels>();
  auto select = [&](const std::string& rest, bool pictures, bool bytes, const std::string& key) {
    Result q(c, sharedLevelSql + rest, {pictures ? "t" : "f", key, bytes ? "t" : "f"}, -1, true);
    return readLevels(q, *levels);
  };
  const char* during = "levels";
  bool ok = false;
  switch (j.kind) {
    case Job::Kind::LevelList:
      during = "level-list";
      ok = select(j.order == LevelOrder::Newest ? "ORDER BY l.published DESC, l.seq DESC LIMIT $2::bigint"
                                                : "ORDER BY 8 DESC, l.published DESC, l.seq DESC LIMIT $2::bigint",
                  j.flag, false, std::to_string(j.maxLevels));
      if (ok) r = StoreResult::Done;
      break;
    case Job::Kind::LevelFile:
      during = "level-file";
      ok = select("WHERE l.id = $2", false, true, j.level);
      if (ok) r = levels->empty() ? StoreResult::Missing : StoreResult::Done;
      break;
    case Job::Kind::Publish: {
      during = "publish";
      SharedLevel& l = j.shared;
      const std::string key = nameKey(l.author);
      // One account's publications one at a time, whichever server takes
      // them, so that two at once cannot both slip under a limit.
      ok = execOk(c, "BEGIN") &&
           Result(c, "SELECT pg_advisory_xact_lock(731204981, hashtext($1))", {key}).rows() &&
           select("WHERE l.id = $2", false, false, l.id);
      if (ok && levels->empty()) {
        Result count(c,
                     "SELECT (SELECT count(*) FROM shared_levels WHERE author_key = $1), "
                     "(SELECT count(*) FROM level_publications WHERE author_key = $1 AND published > $2::bigint)",
                     {key, std::to_string(l.published - 86'400)});
        ok = count.rows() && PQntuples(count.r) == 1;
        const std::int64_t total = ok ? std::strtoll(PQgetvalue(count.r, 0, 0), nullptr, 10) : 0;
        const std::int64_t today = ok ? std::strtoll(PQgetvalue(count.r, 0, 1), nullptr, 10) : 0;
        if (ok && total >= j.limits.total) r = StoreResult::TooManyLevels;
        else if (ok && today >= j.limits.perDay) r = StoreResult::TooManyToday;
        else if (ok) {
          // Another author's same bytes at the same moment: theirs stays.
          Result insert(c,
                      "INSERT INTO shared_levels (id, title, author_key, author, bytes, picture, bricks, published) "
                      "VALUES ($1, $2, $3, $4, $5, $6, $7::integer, $8::bigint) ON CONFLICT (id) DO NOTHING",
                      {l.id, l.title, key, l.author, l.bytes, l.picture, std::to_string(l.bricks),
                       std::to_string(l.published)},
                      4);
          ok = insert.done() && select("WHERE l.id = $2", false, false, l.id);
          const bool added = ok && !levels->empty() && std::strcmp(PQcmdTuples(insert.r), "1") == 0;
          if (added) levels->front().added = true;
          // The day's count: this one in, those older than a day out.
          if (added)
            ok = Result(c, "DELETE FROM level_publications WHERE author_key = $1 AND published <= $2::bigint",
                        {key, std::to_string(l.published - 86'400)})
                     .done() &&
                 Result(c, "INSERT INTO level_publications (author_key, published) VALUES ($1, $2::bigint)",
                        {key, std::to_string(l.published)})
                     .done();
        }
      }
      if (ok && r == StoreResult::Failed) ok = execOk(c, "COMMIT");
      if (ok && r == StoreResult::Failed) r = StoreResult::Done;
      break;
    }
    case Job::Kind::RemoveLevels: {
      during = "remove-levels";
      const LevelRemoval& w = j.removal;
      const bool byAuthor = w.id.empty();
      const std::string key = byAuthor ? nameKey(w.author) : w.id;
      const char* where = byAuthor ? "WHERE l.author_key = $2" : "WHERE l.id = $2";
      ok = execOk(c, "BEGIN") && select(where, false, false, key);
      if (ok && !byAuthor && levels->empty()) r = StoreResult::Missing;
      else if (ok && !w.requester.empty() && nameKey(levels->front().author) != nameKey(w.requester))
        r = StoreResult::NotYours;
      else if (ok)
        ok = Result(c, byAuthor ? "DELETE FROM shared_levels WHERE author_key = $1" : "DELETE FROM shared_levels WHERE id = $1",
                    {key})
                 .done() &&
             execOk(c, "COMMIT");
      if (ok && r == StoreResult::Failed) r = StoreResult::Done;
      break;
    }
    default: break;
  }
  if (!ok) {
    r = StoreResult::Failed;
    failed(c, during);
  }
  if (PQstatus(c) != CONNECTION_OK) drop(link, errorOf(c));
  else if (PQtransactionStatus(c) != PQTRANS_IDLE) execOk(c, "ROLLBACK");
  if (r != StoreResult::Done) levels = nullptr;
  return levels;
}

std::shared_ptr<const Leaderboard> PostgresStorage::board(PGconn* c, std::size_t maxLevels) {
  // One snapshot for the list and every table in it.
  if (!execOk(c, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY")) {
    failed(c, "leaderboard");
    return nullptr;
  }
  auto b = std::make_shared<Leaderboard>();
  PGresult* r = PQexecPrepared(c, "level_count", 0, nullptr, nullptr, nullptr, 0);
  bool ok = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1;
  if (ok) b->totalLevels = static_cast<std::size_t>(std::strtoull(PQgetvalue(r, 0, 0), nullptr, 10));
  PQclear(r);
  std::string limit = std::to_string(maxLevels);
  const char* values[] = {limit.c_str()};
  r = ok ? PQexecPrepared(c, "levels", 1, values, nullptr, nullptr, 0) : nullptr;
  ok = ok && PQresultStatus(r) == PGRES_TUPLES_OK;
  for (int i = 0; ok && i < PQntuples(r); ++i)
    b->levels.push_back(
        {text(r, i, 0), static_cast<std::size_t>(std::strtoull(PQgetvalue(r, i, 1), nullptr, 10)), {}, text(r, i, 2)});
  PQclear(r);
  for (Leaderboard::Level& level : b->levels)
    if (ok) ok = (level.table = query(c, level.name)) != nullptr;
  if (!ok) failed(c, "leaderboard");
  if (PQstatus(c) == CONNECTION_OK) execOk(c, ok ? "COMMIT" : "ROLLBACK");
  return ok ? b : nullptr;
}

}  // namespace server
