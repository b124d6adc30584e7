#include "postgres_storage.h"

#include <libpq-fe.h>
#include <poll.h>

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
    "COMMIT";

struct Statement {
  const char* name;
  const char* sql;
};
const Statement statements[] = {
    {"account", "INSERT INTO accounts (name_key, name, hash) VALUES ($1, $2, $3) ON CONFLICT (name_key) DO NOTHING"},
    // The comparison sits in the upsert itself: the database locks the
    // stored row and compares with what is committed, so of two uploads for
    // one name at the same moment, through any servers, the better stays.
    {"score",
     "INSERT INTO scores AS s (level, name_key, name, time, score) VALUES ($1, $2, $3, $4, $5) "
     "ON CONFLICT (level, name_key) DO UPDATE SET name = excluded.name, time = excluded.time, "
     "score = excluded.score, seq = excluded.seq "
     "WHERE excluded.time < s.time OR (excluded.time = s.time AND excluded.score > s.score)"},
    {"best", "SELECT name, time, score FROM scores WHERE level = $1 ORDER BY time, score DESC, seq LIMIT $2"},
    {"levels", "SELECT level, count(*) AS players FROM scores GROUP BY level ORDER BY players DESC, level LIMIT $1"},
    {"level_count", "SELECT count(DISTINCT level) FROM scores"},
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

std::unique_ptr<PostgresStorage> PostgresStorage::open(const std::string& url, int connections,
                                                       asio::io_context& loop, Log& log, Metrics& metrics,
                                                       std::string& error) {
  std::unique_ptr<PostgresStorage> s(new PostgresStorage(url, connections, loop, log, metrics));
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
  s->startWorkers(connections);
  return s;
}

PostgresStorage::~PostgresStorage() {
  stopWorkers();
  for (Link& l : links_) PQfinish(l.conn);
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

void PostgresStorage::runBatch(int worker, std::vector<Job>& batch, Completions& done) {
  Link& link = links_[static_cast<std::size_t>(worker)];
  std::vector<StoreResult> results(batch.size(), StoreResult::Failed);
  bool up = ready(link);
  bool anyWrite = std::any_of(batch.begin(), batch.end(), [](const Job& j) { return j.writes(); });
  if (up && anyWrite && !writeBatch(link.conn, batch, results)) {
    drop(link, errorOf(link.conn));
    up = false;
  }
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
    if (j.kind == Job::Kind::Read) {
      auto it = tables.find(j.level);
      if (it == tables.end()) {
        std::shared_ptr<const ScoreTable> t = up ? query(link.conn, j.level) : nullptr;
        dropIfBroken(t != nullptr);
        it = tables.emplace(j.level, std::move(t)).first;
      }
      done.answer(j, it->second);
    } else if (j.kind == Job::Kind::Board) {
      std::shared_ptr<const Leaderboard> b = up ? board(link.conn, j.maxLevels) : nullptr;
      dropIfBroken(b != nullptr);
      done.answer(j, std::move(b));
    } else {
      done.answer(j, results[i]);
    }
  }
}

bool PostgresStorage::writeBatch(PGconn* c, std::vector<Job>& batch, std::vector<StoreResult>& results) {
  Clock::time_point began = Clock::now();
  // The whole batch goes out as one pipeline, BEGIN to COMMIT: one round
  // trip to the database, one commit.
  std::vector<std::size_t> sent;
  bool ok = PQenterPipelineMode(c) && PQsendQueryParams(c, "BEGIN", 0, nullptr, nullptr, nullptr, nullptr, 0);
  for (std::size_t i = 0; ok && i < batch.size(); ++i) {
    Job& j = batch[i];
    if (!j.writes()) continue;
    std::string key = nameKey(j.name);
    if (j.kind == Job::Kind::Account) {
      const char* values[] = {key.c_str(), j.name.c_str(), j.hash.c_str()};
      ok = PQsendQueryPrepared(c, "account", 3, values, nullptr, nullptr, 0);
    } else {
      char time[32];
      std::snprintf(time, sizeof time, "%.17g", j.time);  // exact
      std::string score = std::to_string(j.score);
      const char* values[] = {j.level.c_str(), key.c_str(), j.name.c_str(), time, score.c_str()};
      ok = PQsendQueryPrepared(c, "score", 5, values, nullptr, nullptr, 0);
    }
    sent.push_back(i);
  }
  ok = ok && PQsendQueryParams(c, "COMMIT", 0, nullptr, nullptr, nullptr, nullptr, 0) && PQpipelineSync(c);
  if (!ok) {
    failed(c, "commit");
    metrics_.commitFailed();
    return false;  // the pipeline is in an unknown state: this connection goes
  }

  // One result per statement, each followed by a null; then the sync.
  const std::size_t total = sent.size() + 2;
  bool committed = false;
  std::string error;
  for (std::size_t q = 0; q < total; ++q) {
    PGresult* r = PQgetResult(c);
    if (!r) {
      ok = false;  // the connection went
      break;
    }
    ExecStatusType st = PQresultStatus(r);
    if (st == PGRES_FATAL_ERROR && error.empty()) error = PQresultErrorMessage(r);
    if (q == total - 1) {
      // A transaction that failed on the way ends with ROLLBACK here.
      committed = st == PGRES_COMMAND_OK && std::strcmp(PQcmdStatus(r), "COMMIT") == 0;
    } else if (q > 0 && st == PGRES_COMMAND_OK) {
      std::size_t i = sent[q - 1];
      bool inserted = std::strcmp(PQcmdTuples(r), "0") != 0;
      // An account whose name was there already inserts nothing; an upload
      // that is no better than the stored one updates nothing, and is done.
      results[i] = batch[i].kind == Job::Kind::Account && !inserted ? StoreResult::Taken : StoreResult::Done;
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
    metrics_.commitTook(Clock::now() - began);
    return true;
  }
  std::fill(results.begin(), results.end(), StoreResult::Failed);
  metrics_.commitFailed();
  if (PQstatus(c) == CONNECTION_OK)
    log_.repeating("storage-error", "during=commit error=" + Log::quoted(error.empty() ? errorOf(c) : oneLine(error)));
  // A failed statement leaves the transaction open and aborted.
  if (ok && PQtransactionStatus(c) != PQTRANS_IDLE) ok = execOk(c, "ROLLBACK");
  return ok;
}

std::shared_ptr<const ScoreTable> PostgresStorage::query(PGconn* c, const std::string& level) {
  std::string limit = std::to_string(protocol::tableRows);
  const char* values[] = {level.c_str(), limit.c_str()};
  PGresult* r = PQexecPrepared(c, "best", 2, values, nullptr, nullptr, 0);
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
  }
  PQclear(r);
  return ScoreTable::make(std::move(rows));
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
    b->levels.push_back({text(r, i, 0), static_cast<std::size_t>(std::strtoull(PQgetvalue(r, i, 1), nullptr, 10)), {}});
  PQclear(r);
  for (Leaderboard::Level& level : b->levels)
    if (ok) ok = (level.table = query(c, level.name)) != nullptr;
  if (!ok) failed(c, "leaderboard");
  if (PQstatus(c) == CONNECTION_OK) execOk(c, ok ? "COMMIT" : "ROLLBACK");
  return ok ? b : nullptr;
}

}  // namespace server
