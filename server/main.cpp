// shardfall-server: accounts and highscores for the game, over the game's own
// protocol. See README.md, "Running a server".
#include <sodium.h>
#include <sys/resource.h>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/signal_set.hpp>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <thread>

#include "hash_pool.h"
#include "log.h"
#include "metrics.h"
#include "options.h"
#include "server.h"
#include "verify_pool.h"
#include "sqlite_storage.h"
#include "storage.h"
#include "web.h"

namespace {

// Every connection is a descriptor; the usual soft limit of 1024 would be
// spent before the connection limit is reached.
std::string raiseDescriptorLimit(std::size_t wanted) {
  rlimit rl{};
  if (getrlimit(RLIMIT_NOFILE, &rl) != 0) return "unknown";
  if (rl.rlim_cur < rl.rlim_max) {
    rl.rlim_cur = rl.rlim_max;
    setrlimit(RLIMIT_NOFILE, &rl);
    getrlimit(RLIMIT_NOFILE, &rl);
  }
  std::string limit = rl.rlim_cur == RLIM_INFINITY ? "unlimited" : std::to_string(rl.rlim_cur);
  if (rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur < wanted) limit += " (too few for every connection)";
  return limit;
}

// `shardfall-server backup --db PATH OUT`: a copy of the SQLite database,
// whether or not a server is using it.
int backup(int argc, char** argv) {
  std::string db, out, error;
  for (int i = 0; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--db" && i + 1 < argc) db = argv[++i];
    else if (arg.substr(0, 5) == "--db=") db = arg.substr(5);
    else if (out.empty() && !arg.empty() && arg[0] != '-') out = arg;
    else error = "unknown argument \"" + std::string(arg) + "\"";
  }
  if (error.empty() && (db.empty() || out.empty())) error = "backup needs --db PATH and the file to write";
  if (error.empty() && db.rfind("postgresql:", 0) == 0)
    error = "a PostgreSQL database is backed up with pg_dump (see the README)";
  if (!error.empty()) {
    std::fprintf(stderr, "shardfall-server: %s\nusage: shardfall-server backup --db PATH OUT\n", error.c_str());
    return 2;
  }
  if (!server::backupSqlite(db, out, error)) {
    std::fprintf(stderr, "shardfall-server: %s\n", error.c_str());
    return 1;
  }
  std::fprintf(stderr, "shardfall-server: %s copied to %s\n", db.c_str(), out.c_str());
  return 0;
}

// `shardfall-server remove-level ID ...` and `remove-levels-of NAME ...`:
// an operator takes shared levels down, with the database settings the
// server runs with (flags or --config); the levels' results stay.
int removeLevels(std::string_view command, int argc, char** argv) {
  const char* const usage =
      "usage: shardfall-server remove-level ID [--config FILE] --db PATH|URL\n"
      "       shardfall-server remove-levels-of NAME [--config FILE] --db PATH|URL\n";
  const bool byId = command == "remove-level";
  if (argc < 1 || argv[0][0] == '-') {
    std::fprintf(stderr, "shardfall-server: %s needs %s\n%s", std::string(command).c_str(),
                 byId ? "the level's ID" : "the account's name", usage);
    return 2;
  }
  const std::string which = argv[0];
  std::string error;
  std::optional<server::Options> parsed = server::parseOptions(argc - 1, argv + 1, error);
  if (!parsed) {
    std::fprintf(stderr, "shardfall-server: %s\n%s", error.empty() ? "" : error.c_str(), usage);
    return 2;
  }
  asio::io_context loop(1);
  server::Log::Settings logSettings;  // standard error: an operator's command says what it did there
  logSettings.warningsOnly = true;
  server::Log log(logSettings);
  if (!log.open(error)) {
    std::fprintf(stderr, "shardfall-server: %s\n", error.c_str());
    return 1;
  }
  server::Metrics metrics;
  server::StorageOptions storageOptions;
  storageOptions.connections = 1;
  storageOptions.besideServer = true;
  // Nobody waits for an answer here but the operator.
  storageOptions.deadline = std::chrono::minutes(1);
  std::unique_ptr<server::Storage> storage = server::openStorage(parsed->db, storageOptions, loop, log, metrics, error);
  if (!storage) {
    log.flush();
    std::fprintf(stderr, "shardfall-server: %s\n", error.c_str());
    return 1;
  }
  server::StoreResult result = server::StoreResult::Failed;
  std::shared_ptr<const server::SharedLevels> removed;
  server::LevelRemoval removal;
  (byId ? removal.id : removal.author) = which;
  // The answer comes back through the loop, which has nothing else to do.
  auto busy = asio::make_work_guard(loop);
  storage->removeLevels(removal, [&](server::StoreResult r, std::shared_ptr<const server::SharedLevels> levels) {
    result = r;
    removed = std::move(levels);
    storage->close([&busy] { busy.reset(); });
  });
  loop.run();
  storage.reset();
  log.flush();
  if (result == server::StoreResult::Missing) {
    std::fprintf(stderr, "shardfall-server: there is no shared level %s\n", which.c_str());
    return 1;
  }
  if (result != server::StoreResult::Done || !removed) {
    std::fprintf(stderr, "shardfall-server: the database failed; nothing was removed\n");
    return 1;
  }
  for (const server::SharedLevel& l : *removed)
    std::fprintf(stderr, "shardfall-server: removed %s \"%s\" by %s\n", l.id.c_str(), l.title.c_str(),
                 l.author.c_str());
  std::fprintf(stderr, "shardfall-server: %zu shared level%s removed\n", removed->size(),
               removed->size() == 1 ? "" : "s");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "backup") return backup(argc - 2, argv + 2);
  if (argc > 1 && (std::string_view(argv[1]) == "remove-level" || std::string_view(argv[1]) == "remove-levels-of"))
    return removeLevels(argv[1], argc - 2, argv + 2);
  std::string error;
  std::optional<server::Options> parsed = server::parseOptions(argc - 1, argv + 1, error);
  if (!parsed) {
    if (error.empty()) {
      std::fputs(server::usage().c_str(), stdout);
      return 0;
    }
    std::fprintf(stderr, "shardfall-server: %s\n%s", error.c_str(), server::usage().c_str());
    return 2;
  }
  // The tests' way to make a thread fail on purpose; never set in service.
  parsed->testFaults = std::getenv("SHARDFALL_TEST_FAULTS") != nullptr;
  const server::Options& options = *parsed;
  // A log reader that goes away must not take the server with it.
  std::signal(SIGPIPE, SIG_IGN);
  if (sodium_init() < 0) {
    std::fputs("shardfall-server: the crypto library cannot start\n", stderr);
    return 1;
  }

  asio::io_context loop(1);
  // Until the loop watches for it, a hang-up must not end the server.
  std::signal(SIGHUP, SIG_IGN);
  server::Log::Settings logSettings;
  logSettings.file = options.logFile;
  logSettings.warningsOnly = options.logWarningsOnly;
  logSettings.buffer = options.logBuffer;
  logSettings.summaryInterval = options.summaryInterval;
  logSettings.testFaults = options.testFaults;
  server::Log log(logSettings);
  if (!log.open(error)) {
    std::fprintf(stderr, "shardfall-server: %s\n", error.c_str());
    return 1;
  }
  std::string files = raiseDescriptorLimit(options.maxConnections + 64);
  log.line("start", "db=" + server::Log::quoted(server::describeStorage(options.db)) + " bind=" + options.bind +
                        " port=" + std::to_string(options.port) +
                        " max-connections=" + std::to_string(options.maxConnections) + " files=" + files);

  auto fail = [&log](const std::string& what) {
    log.line("error", "what=" + server::Log::quoted(what));
    log.flush();
    return 1;
  };
  server::Metrics metrics;
  metrics.setLogDroppedProbe([&log] { return log.dropped(); });
  server::StorageOptions storageOptions;
  storageOptions.connections = options.dbConnections;
  storageOptions.deadline = options.dbDeadline;
  storageOptions.testFaults = options.testFaults;
  storageOptions.verifiedOnly = options.verifiedOnly;
  std::unique_ptr<server::Storage> storage = server::openStorage(options.db, storageOptions, loop, log, metrics, error);
  if (!storage) return fail(error);
  metrics.setStorageAgeProbe([&storage] { return storage->oldestRequestAge(); });
  server::HashPool hashes(loop, options.hashWorkers, options.hashQueue, options.hashDelay, log, options.testFaults);
  metrics.setHashQueueProbe([&hashes] { return hashes.waiting(); });
  server::Server srv(loop, options, log, metrics, *storage, hashes);
  RunLimits runLimits;
  runLimits.maxBytes = options.maxRecording;
  runLimits.cpuSeconds = std::chrono::duration<double>(options.verifyCpu).count();
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  server::VerifyPool verifier(loop, options.verifyWorkers > 0 ? options.verifyWorkers : cores, options.verifyQueue,
                              runLimits, options.verifyDelay, log, metrics);
  metrics.setVerifyQueueProbe([&verifier] { return verifier.waiting(); });
  srv.attachVerifier(verifier);
  if (!srv.listen(error)) return fail(error);
  std::unique_ptr<server::WebServer> web;
  if (options.httpPort >= 0) {
    web = std::make_unique<server::WebServer>(*storage, metrics, log, options.httpThreads, options.httpTimeout,
                                                options.dbDeadline, options.testFaults);
    if (!web->listen(options.httpBind, options.httpPort, error)) return fail(error);
  }
  // SIGHUP, which log rotation sends: a log file is reopened, so that the
  // rotated one is let go; without one there is nothing to do.
  asio::signal_set hangUp(loop, SIGHUP);
  std::function<void()> watchHangUp = [&] {
    hangUp.async_wait([&](const asio::error_code& ec, int) {
      if (ec) return;
      if (log.file().empty()) log.line("sighup", "action=ignored reason=\"no log file\"");
      else log.reopen();
      watchHangUp();
    });
  };
  watchHangUp();
  // The port alone on standard output, for whoever started us with --port 0;
  // the web port on a second line.
  std::printf("%u\n", static_cast<unsigned>(srv.port()));
  if (web) std::printf("%d\n", web->port());
  std::fflush(stdout);
  log.line("listen", "address=" + options.bind + " port=" + std::to_string(srv.port()));
  if (web) {
    log.line("http-listen", "address=" + options.httpBind + " port=" + std::to_string(web->port()));
    web->start();
    srv.attachWeb(*web);
  }
  srv.start();
  // The last line of defence: a handler that throws (each connection
  // catches its own commands' failures) is logged and the loop goes on.
  for (;;) {
    try {
      loop.run();
      break;
    } catch (const std::exception& e) {
      log.line("internal-error", "thread=loop error=" + server::Log::quoted(e.what()));
    }
  }
  if (srv.storageAbandoned()) {
    // Its threads wait on the database: joining them would wait as long.
    log.line("stopped", "storage=abandoned");
    log.flush();
    std::_Exit(1);
  }
  log.line("stopped");
  log.flush();
  return 0;
}
