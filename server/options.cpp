#include "options.h"

#include <charconv>
#include <cstdint>
#include <string_view>
#include <algorithm>

namespace server {

std::string usage() {
  return "usage: shardfall-server --db PATH|URL [--port 2001] [--bind ADDRESS] [--http PORT] [limits]\n"
         "       shardfall-server backup --db PATH OUT   (a copy of a SQLite database, while a server runs)\n"
         "  --db PATH                  the SQLite database file (created if missing)\n"
         "  --db postgresql://...      a PostgreSQL database, which several servers may share\n"
         "  --port N                   TCP port; 0 picks a free one (printed on standard output)\n"
         "  --bind ADDRESS             address to listen on (default 0.0.0.0)\n"
         "  --db-connections N         PostgreSQL connections of this server [4]\n"
         "  --db-deadline MS           a command that waits this long for the database is answered Fail [1500]\n"
         "  --http PORT                serve the leaderboard page, /api/levels/LEVEL and /metrics on\n"
         "                             this port; 0 picks a free one (printed as a second line)\n"
         "  --http-bind ADDRESS        address of the web pages (default: that of --bind)\n"
         "  --http-threads N           threads answering web requests [4]\n"
         "  --drain MS                 with --http: after SIGTERM, /ready answers 503 at once while players\n"
         "                             are still served this long, then the server stops [3000]\n"
         "limits (defaults in brackets):\n"
         "  --handshake-timeout MS     close a connection that has not finished the handshake [10000]\n"
         "  --idle-timeout MS          close a connection that sends no command for this long [600000]\n"
         "  --max-command BYTES        close a connection whose command grows this long unfinished [1024]\n"
         "  --max-connections N        connections served at once; more are closed at once [1024]\n"
         "  --max-output BYTES         close a client that leaves this much of its replies unread [1048576]\n"
         "  --accounts-per-minute N    account requests per address and minute [10]\n"
         "  --hash-workers N           password hashing threads, 1 or 2 [2]\n"
         "  --hash-queue N             account requests waiting for a hashing thread [16]\n"
         "  --hash-delay MS            hold each finished hash this long (for tests) [0]\n"
         "  --max-per-address N        connections of one address at once; more are closed at once [32]\n"
         "  --busy-idle-timeout MS     the idle limit when the server is full; from half full on the\n"
         "                             idle limit shrinks towards it [10000]\n"
         "  --trust-proxy LIST         addresses or networks (10.0.0.0/8) of load balancers that open each\n"
         "                             connection with a PROXY protocol header (v1 or v2) naming the player\n"
         "  --http-timeout MS          a web client's time to send a whole request and to take the answer [10000]\n"
         "  --shutdown-grace MS        on a stop, the longest the server waits for the commands under way\n"
         "                             and for clients to take the answers already made [10000]\n"
         "logging:\n"
         "  --log FILE                 append the log to FILE instead of standard error; SIGHUP reopens it\n"
         "  --log-level LEVEL          info (every event) or warning (no line per connection, command or\n"
         "                             web request) [info]\n"
         "  --log-buffer BYTES         log lines waiting to be written; more are dropped and counted [1048576]\n"
         "  --summary-interval MS      refusals and repeated errors are summarised once per interval [10000]\n";
}

namespace {

bool number(std::string_view text, std::uint64_t lo, std::uint64_t hi, std::uint64_t& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, 10);
  return ec == std::errc() && end == text.data() + text.size() && !text.empty() && out >= lo && out <= hi;
}

}  // namespace

std::optional<Options> parseOptions(int argc, const char* const* argv, std::string& error) {
  Options o;
  bool haveDb = false;
  for (int i = 0; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      error.clear();
      return std::nullopt;
    }
    std::string_view value;
    bool inlineValue = false;
    if (std::size_t eq = arg.find('='); arg.substr(0, 2) == "--" && eq != std::string_view::npos) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
      inlineValue = true;
    }
    auto take = [&]() -> bool {
      if (inlineValue) return true;
      if (i + 1 >= argc) {
        error = std::string(arg) + " needs a value";
        return false;
      }
      value = argv[++i];
      return true;
    };
    auto num = [&](std::uint64_t lo, std::uint64_t hi, auto& field) -> bool {
      if (!take()) return false;
      std::uint64_t v = 0;
      if (!number(value, lo, hi, v)) {
        error = std::string(arg) + " wants a whole number from " + std::to_string(lo) + " to " + std::to_string(hi) +
                ", not \"" + std::string(value) + "\"";
        return false;
      }
      using T = std::decay_t<decltype(field)>;
      if constexpr (std::is_same_v<T, std::chrono::milliseconds>) field = std::chrono::milliseconds(v);
      else field = static_cast<T>(v);
      return true;
    };
    bool ok;
    if (arg == "--db") {
      ok = take();
      if (ok && value.empty()) {
        error = "--db needs a path or a postgresql:// URL";
        ok = false;
      }
      o.db = value;
      haveDb = true;
    } else if (arg == "--bind") {
      ok = take();
      o.bind = value;
    } else if (arg == "--http-bind") {
      ok = take();
      o.httpBind = value;
    } else if (arg == "--log") {
      ok = take();
      if (ok && value.empty()) {
        error = "--log needs a file";
        ok = false;
      }
      o.logFile = value;
    } else if (arg == "--log-level") {
      ok = take();
      if (ok && value != "info" && value != "warning") {
        error = "--log-level is info or warning, not \"" + std::string(value) + "\"";
        ok = false;
      }
      o.logWarningsOnly = value == "warning";
    } else if (arg == "--trust-proxy") {
      ok = take();
      o.trustedProxies.clear();
      for (std::size_t from = 0; ok && from <= value.size();) {
        std::size_t comma = std::min(value.find(',', from), value.size());
        std::string_view one = value.substr(from, comma - from);
        if (!one.empty()) o.trustedProxies.emplace_back(one);
        from = comma + 1;
      }
    } else if (arg == "--port") ok = num(0, 65535, o.port);
    else if (arg == "--http") ok = num(0, 65535, o.httpPort);
    else if (arg == "--http-threads") ok = num(1, 64, o.httpThreads);
    else if (arg == "--db-connections") ok = num(1, 64, o.dbConnections);
    else if (arg == "--db-deadline") ok = num(10, 600'000, o.dbDeadline);
    else if (arg == "--handshake-timeout") ok = num(1, 3'600'000, o.handshakeTimeout);
    else if (arg == "--idle-timeout") ok = num(1, 86'400'000, o.idleTimeout);
    else if (arg == "--max-command") ok = num(16, 1 << 20, o.maxCommand);
    else if (arg == "--max-connections") ok = num(1, 1'000'000, o.maxConnections);
    else if (arg == "--max-output") ok = num(1024, 1u << 30, o.maxOutput);
    else if (arg == "--accounts-per-minute") ok = num(0, 1'000'000, o.accountsPerMinute);
    else if (arg == "--hash-workers") ok = num(1, 2, o.hashWorkers);
    else if (arg == "--hash-queue") ok = num(0, 100'000, o.hashQueue);
    else if (arg == "--hash-delay") ok = num(0, 600'000, o.hashDelay);
    else if (arg == "--http-timeout") ok = num(1, 600'000, o.httpTimeout);
    else if (arg == "--max-per-address") ok = num(1, 1'000'000, o.maxPerAddress);
    else if (arg == "--busy-idle-timeout") ok = num(1, 86'400'000, o.busyIdleTimeout);
    else if (arg == "--log-buffer") ok = num(4096, 1u << 30, o.logBuffer);
    else if (arg == "--drain") ok = num(0, 600'000, o.drain);
    else if (arg == "--shutdown-grace") ok = num(1, 600'000, o.shutdownGrace);
    else if (arg == "--summary-interval") ok = num(10, 3'600'000, o.summaryInterval);
    else {
      error = "unknown argument \"" + std::string(arg) + "\"";
      ok = false;
    }
    if (!ok) return std::nullopt;
  }
  if (!haveDb) {
    error = "--db PATH or --db postgresql://... is required";
    return std::nullopt;
  }
  if (o.httpBind.empty()) o.httpBind = o.bind;
  return o;
}

}  // namespace server
