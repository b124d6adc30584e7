/*
 * Turns the server's arguments and an optional "key = value" configuration file into an Options
 * value. Both sources go through one table of settings, and each entry pairs a name with a setter
 * that parses the text and writes one field of Options or reports what is wrong. parseOptions
 * walks the arguments twice: the first round only reads any file named by --config, and the second
 * applies every other flag over it, so command-line values overwrite the file's. Errors come back
 * as text that starts with where the bad value came from.
 */
#include "options.h"

#include <charconv>
#include <cstdint>
#include <string_view>
#include <algorithm>
#include <fstream>
#include <type_traits>

namespace server {

// The bracketed defaults are written here by hand and are not read from Options, so a changed
// default in options.h needs the same change in this text.
std::string usage() {
  return "usage: shardfall-server [--config FILE] --db PATH|URL [--port 2001] [--bind ADDRESS] [--http PORT] [limits]\n"
         "       shardfall-server backup --db PATH OUT   (a copy of a SQLite database, while a server runs)\n"
         "       shardfall-server remove-level ID [--config FILE] --db PATH|URL   (a shared level)\n"
         "       shardfall-server remove-levels-of NAME [--config FILE] --db PATH|URL   (an account's levels)\n"
         "  --db PATH                  the SQLite database file (created if missing)\n"
         "  --db postgresql://...      a PostgreSQL database, which several servers may share\n"
         "  --port N                   TCP port; 0 picks a free one (printed on standard output)\n"
         "  --bind ADDRESS             address to listen on (default 0.0.0.0)\n"
         "  --config FILE              read settings from FILE: a \"key = value\" line per setting, the\n"
         "                             key a flag's name without \"--\" (db = /var/lib/x.db); flags given\n"
         "                             on the command line win\n"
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
         "  --login-failures-per-account N   failed logins of one account in any 15 minutes [10]\n"
         "  --login-failures-per-address N   failed logins from one address in any 15 minutes [30]\n"
         "  --session-days N           a login's session token expires after this many days [30]\n"
         "  --publish-per-day N        shared levels one account may publish in any 24 hours [10]\n"
         "  --levels-per-account N     shared levels one account may have at once [100]\n"
         "  --verified-only            tables show verified results only (recorded runs the server\n"
         "                             replayed); without it, unverified uploads of old clients show too\n"
         "  --verify-workers N         threads replaying recorded runs; 0: one per core [0]\n"
         "  --verify-queue N           recorded runs waiting for such a thread; more are answered busy [16]\n"
         "  --max-recording BYTES      the largest recorded run taken; a larger one is refused [8388608]\n"
         "  --recording-memory BYTES   recordings held in memory at once, all players together; more are\n"
         "                             answered busy [268435456]\n"
         "  --verify-delay MS          hold each finished check this long (for tests) [0]\n"
         "  --verify-cpu MS            processor time one replay may take before it is refused [20000]\n"
         "  --hash-workers N           password hashing and checking threads, 1 or 2 [2]\n"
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

// from_chars for an unsigned type takes no sign or leading space, so "-1" and " 5" fail. A value
// too large for 64 bits fails through the error code. The end check refuses trailing text such as
// "12ab". The range check then refuses, for example, "70000" for a port whose bound is 65535.
bool number(std::string_view text, std::uint64_t lo, std::uint64_t hi, std::uint64_t& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, 10);
  return ec == std::errc() && end == text.data() + text.size() && !text.empty() && out >= lo && out <= hi;
}

// Sets one option from its text; on a mistake says what is wrong in `error`,
// which the caller starts with where the value came from ("--port" or
// "server.conf:3: port").
using Setter = bool (*)(Options&, std::string_view, std::string&);

// Field is a pointer to a member of Options. The range is checked before the cast, so the cast
// cannot overflow as long as Hi fits the field's type. The message starts with a space because the
// caller puts the flag or key in front: "--port wants a whole number from 0 to 65535, not "x"".
template <auto Field, std::uint64_t Lo, std::uint64_t Hi>
bool wholeNumber(Options& o, std::string_view value, std::string& error) {
  std::uint64_t v = 0;
  if (!number(value, Lo, Hi, v)) {
    error = " wants a whole number from " + std::to_string(Lo) + " to " + std::to_string(Hi) + ", not \"" +
            std::string(value) + "\"";
    return false;
  }
  auto& field = o.*Field;
  using T = std::decay_t<decltype(field)>;
  // A duration field is built from the count as milliseconds. Any other field is cast, for example
  // to int or std::size_t.
  if constexpr (std::is_same_v<T, std::chrono::milliseconds>) field = std::chrono::milliseconds(v);
  else field = static_cast<T>(v);
  return true;
}

// Any text is taken, including an empty one. An empty http-bind is later replaced by bind.
template <auto Field>
bool text(Options& o, std::string_view value, std::string&) {
  o.*Field = value;
  return true;
}

// An empty value is refused, so "--db=" or "db =" cannot count as the required database.
bool db(Options& o, std::string_view value, std::string& error) {
  if (value.empty()) {
    error = " needs a path or a postgresql:// URL";
    return false;
  }
  o.db = value;
  return true;
}

bool logFile(Options& o, std::string_view value, std::string& error) {
  if (value.empty()) {
    error = " needs a file";
    return false;
  }
  o.logFile = value;
  return true;
}

// Only these two exact words are accepted, and the comparison is case-sensitive.
bool logLevel(Options& o, std::string_view value, std::string& error) {
  if (value != "info" && value != "warning") {
    error = " is info or warning, not \"" + std::string(value) + "\"";
    return false;
  }
  o.logWarningsOnly = value == "warning";
  return true;
}

bool trustProxy(Options& o, std::string_view value, std::string&) {
  // The list is cleared first, so a second trust-proxy, for example one from the command line
  // after one from the file, replaces the earlier list instead of adding to it.
  o.trustedProxies.clear();
  // The loop runs while from <= size so that the piece after the last comma is read. For "a,b":
  // from 0 finds the comma at 1 and takes "a"; from 2 finds no comma, takes "b", and from becomes
  // 4, which ends the loop. Empty pieces are skipped, so "a,,b," gives two entries and "" gives
  // none. The entries are not checked here.
  for (std::size_t from = 0; from <= value.size();) {
    std::size_t comma = std::min(value.find(',', from), value.size());
    std::string_view one = value.substr(from, comma - from);
    if (!one.empty()) o.trustedProxies.emplace_back(one);
    from = comma + 1;
  }
  return true;
}

// "--verified-only" alone arrives here as "true"; "--verified-only=no" turns the setting off.
bool yesNo(Options& o, std::string_view value, std::string& error) {
  if (value != "true" && value != "false" && value != "yes" && value != "no") {
    error = " is true or false, not \"" + std::string(value) + "\"";
    return false;
  }
  o.verifiedOnly = value == "true" || value == "yes";
  return true;
}

struct Setting {
  std::string_view name;  // the flag without its "--", and the key of the configuration file
  Setter set;
  // A flag marked alone never consumes the next argument. In "--verified-only no", the "no" is
  // therefore read as an unknown argument.
  bool alone = false;     // a flag that takes no value on the command line (it means "true")
};

// Every setting, once: the command line and the configuration file both
// read them from here, so a flag cannot lack its key or the other way round.
constexpr Setting kSettings[] = {
    {"db", db},
    {"bind", text<&Options::bind>},
    {"port", wholeNumber<&Options::port, 0, 65535>},
    {"db-connections", wholeNumber<&Options::dbConnections, 1, 64>},
    {"db-deadline", wholeNumber<&Options::dbDeadline, 10, 600'000>},
    {"http", wholeNumber<&Options::httpPort, 0, 65535>},
    {"http-bind", text<&Options::httpBind>},
    {"http-threads", wholeNumber<&Options::httpThreads, 1, 64>},
    {"drain", wholeNumber<&Options::drain, 0, 600'000>},
    {"handshake-timeout", wholeNumber<&Options::handshakeTimeout, 1, 3'600'000>},
    {"idle-timeout", wholeNumber<&Options::idleTimeout, 1, 86'400'000>},
    {"max-command", wholeNumber<&Options::maxCommand, 16, 1 << 20>},
    {"max-connections", wholeNumber<&Options::maxConnections, 1, 1'000'000>},
    {"max-output", wholeNumber<&Options::maxOutput, 1024, 1u << 30>},
    {"accounts-per-minute", wholeNumber<&Options::accountsPerMinute, 0, 1'000'000>},
    {"login-failures-per-account", wholeNumber<&Options::loginFailuresPerAccount, 1, 1'000'000>},
    {"login-failures-per-address", wholeNumber<&Options::loginFailuresPerAddress, 1, 1'000'000>},
    {"session-days", wholeNumber<&Options::sessionDays, 1, 3650>},
    {"publish-per-day", wholeNumber<&Options::publishPerDay, 0, 1'000'000>},
    {"levels-per-account", wholeNumber<&Options::levelsPerAccount, 0, 1'000'000>},
    {"verified-only", yesNo, true},
    {"verify-workers", wholeNumber<&Options::verifyWorkers, 0, 256>},
    {"verify-queue", wholeNumber<&Options::verifyQueue, 0, 100'000>},
    {"max-recording", wholeNumber<&Options::maxRecording, 1024, 128u << 20>},
    {"verify-cpu", wholeNumber<&Options::verifyCpu, 1, 3'600'000>},
    {"recording-memory", wholeNumber<&Options::recordingMemory, 1024, std::uint64_t{1} << 40>},
    {"verify-delay", wholeNumber<&Options::verifyDelay, 0, 600'000>},
    {"hash-workers", wholeNumber<&Options::hashWorkers, 1, 2>},
    {"hash-queue", wholeNumber<&Options::hashQueue, 0, 100'000>},
    {"hash-delay", wholeNumber<&Options::hashDelay, 0, 600'000>},
    {"max-per-address", wholeNumber<&Options::maxPerAddress, 1, 1'000'000>},
    {"busy-idle-timeout", wholeNumber<&Options::busyIdleTimeout, 1, 86'400'000>},
    {"trust-proxy", trustProxy},
    {"http-timeout", wholeNumber<&Options::httpTimeout, 1, 600'000>},
    {"shutdown-grace", wholeNumber<&Options::shutdownGrace, 1, 600'000>},
    {"log", logFile},
    {"log-level", logLevel},
    {"log-buffer", wholeNumber<&Options::logBuffer, 4096, 1u << 30>},
    {"summary-interval", wholeNumber<&Options::summaryInterval, 10, 3'600'000>},
};

// A linear search with an exact, case-sensitive match on the name without its dashes.
const Setting* findSetting(std::string_view name) {
  for (const Setting& s : kSettings)
    if (s.name == name) return &s;
  return nullptr;
}

// Carriage returns are stripped too, so files with CRLF line ends read the same. A line of only
// blanks gives an empty view.
std::string_view trimmed(std::string_view s) {
  const std::size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string_view::npos) return {};
  return s.substr(a, s.find_last_not_of(" \t\r") - a + 1);
}

// "key = value" lines; blank lines and lines starting with '#' say nothing.
bool readConfig(const std::string& path, Options& o, bool& haveDb, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot read the configuration file " + path;
    return false;
  }
  std::string line;
  // The count goes up for every line read, skipped ones too, so a message names the file's real
  // line.
  for (int number = 1; std::getline(in, line); ++number) {
    std::string_view l = trimmed(line);
    if (l.empty() || l[0] == '#') continue;
    const std::string where = path + ":" + std::to_string(number) + ": ";
    // The split is at the first '=', so a value may itself contain '=', as a postgresql URL with
    // "?sslmode=require" does.
    const std::size_t eq = l.find('=');
    if (eq == std::string_view::npos) {
      error = where + "expected \"key = value\", not \"" + std::string(l) + "\"";
      return false;
    }
    const std::string_view key = trimmed(l.substr(0, eq)), value = trimmed(l.substr(eq + 1));
    // "config" is not in the table, so a file cannot name another configuration file: that key is
    // reported as unknown.
    const Setting* s = findSetting(key);
    if (!s) {
      error = where + "unknown key \"" + std::string(key) + "\"";
      return false;
    }
    // The setter leaves only its suffix in error, and the file, line and key are put in front of
    // it.
    if (!s->set(o, value, error)) {
      error = where + std::string(key) + error;
      return false;
    }
    if (key == "db") haveDb = true;
  }
  return true;
}

}  // namespace

// The names come back in the table's order.
std::vector<std::string> settingNames() {
  std::vector<std::string> names;
  for (const Setting& s : kSettings) names.emplace_back(s.name);
  return names;
}

std::optional<Options> parseOptions(int argc, const char* const* argv, std::string& error) {
  Options o;
  bool haveDb = false;
  // Two rounds: the configuration file first, wherever --config stands,
  // then every other flag over it, so that the command line wins.
  for (int round = 0; round < 2; ++round) {
    // argv holds the arguments only. Both rounds walk the same arguments and consume values the
    // same way, so i stays in step.
    for (int i = 0; i < argc; ++i) {
      std::string_view arg = argv[i];
      // "--help" returns an empty error wherever it stands, unless an argument before it in the
      // first round has already failed.
      if (arg == "--help" || arg == "-h") {
        error.clear();
        return std::nullopt;
      }
      std::string_view value;
      bool inlineValue = false;
      // Only an argument that starts with "--" is split at its first '='. A bare "port=5" stays
      // whole and is reported as unknown.
      if (std::size_t eq = arg.find('='); arg.substr(0, 2) == "--" && eq != std::string_view::npos) {
        value = arg.substr(eq + 1);
        arg = arg.substr(0, eq);
        inlineValue = true;
      }
      const Setting* s = arg.substr(0, 2) == "--" ? findSetting(arg.substr(2)) : nullptr;
      if (arg != "--config" && !s) {
        error = "unknown argument \"" + std::string(arg) + "\"";
        return std::nullopt;
      }
      // Unknown flags and missing values are caught in the first round, before any file is read.
      // Bad values are reported only in the second round.
      if (!inlineValue && s && s->alone) {
        value = "true";
      } else if (!inlineValue) {
        if (i + 1 >= argc) {
          error = std::string(arg) + " needs a value";
          return std::nullopt;
        }
        // The value is consumed even if it starts with "--". Because of that, "--bind --port" sets
        // bind to "--port".
        value = argv[++i];
      }
      if (arg == "--config") {
        // Several --config flags are read in order, so a later file overrides an earlier one. In
        // the second round they are skipped.
        if (round == 0 && !readConfig(std::string(value), o, haveDb, error)) return std::nullopt;
        continue;
      }
      // The first round has already consumed this flag's value, so skipping here keeps the next
      // argument from being misread.
      if (round == 0) continue;
      if (!s->set(o, value, error)) {
        error = std::string(arg) + error;
        return std::nullopt;
      }
      if (s->name == "db") haveDb = true;
    }
  }
  // A db from either the file or the command line satisfies this check.
  if (!haveDb) {
    error = "--db PATH or --db postgresql://... is required";
    return std::nullopt;
  }
  // This runs after both rounds, so a bind from either source also becomes the web address when
  // http-bind was not given.
  if (o.httpBind.empty()) o.httpBind = o.bind;
  return o;
}

}  // namespace server
