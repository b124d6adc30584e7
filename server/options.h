// The server's command line. Every limit has a flag so that tests can
// shorten it; the defaults are what a public server runs with.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace server {

struct Options {
  std::string db;
  std::string bind = "0.0.0.0";
  int port = 2001;
  int dbConnections = 4;     // PostgreSQL's pool
  // A command that waits this long for the database is answered Fail: the
  // game gives up after about 4 s, and a hung database must not hang players.
  std::chrono::milliseconds dbDeadline{1'500};
  // Set by the tests alone (SHARDFALL_TEST_FAULTS in the environment): some
  // level names and a password make a thread fail, to try its recovery.
  bool testFaults = false;
  int httpPort = -1;         // -1: no web pages
  std::string httpBind;      // empty: the same as `bind`
  int httpThreads = 4;
  std::chrono::milliseconds handshakeTimeout{10'000};
  std::chrono::milliseconds idleTimeout{600'000};
  std::size_t maxCommand = 1024;
  std::size_t maxConnections = 1024;
  std::size_t maxOutput = 1 << 20;
  std::size_t accountsPerMinute = 10;
  // Logins that fail (or are under way) per account and per address in
  // any 15 minutes; more are refused without a look at the password.
  std::size_t loginFailuresPerAccount = 10;
  std::size_t loginFailuresPerAddress = 30;
  int sessionDays = 30;  // a session token expires this long after its login
  // Shared levels one account may publish in any 24 hours, and keep at once.
  std::int64_t publishPerDay = 10;
  std::int64_t levelsPerAccount = 100;
  // Recorded runs: replayed by this many threads (0: one per core), at
  // most this many waiting, each at most this large and this long.
  // Tables (the game's downloads and the web pages) show verified results
  // only; off, old clients' unverified uploads still show.
  bool verifiedOnly = false;
  int verifyWorkers = 0;
  std::size_t verifyQueue = 16;
  std::size_t maxRecording = 8 << 20;
  // Recordings held in memory at once, all connections together: more are
  // answered busy (a flood of large uploads must not exhaust the memory).
  std::size_t recordingMemory = 256 << 20;
  std::chrono::milliseconds verifyCpu{20'000};
  std::chrono::milliseconds verifyDelay{0};  // holds each finished check (tests)
  int hashWorkers = 2;
  std::size_t hashQueue = 16;
  std::chrono::milliseconds hashDelay{0};
  std::chrono::milliseconds httpTimeout{10'000};
  // Connections of one address at once (behind a trusted balancer, of one
  // player's address).
  std::size_t maxPerAddress = 32;
  // The idle limit when every place is taken; from half full on it shrinks
  // from `idleTimeout` towards this.
  std::chrono::milliseconds busyIdleTimeout{10'000};
  // Balancers whose PROXY protocol header names the player's address.
  std::vector<std::string> trustedProxies;
  std::string logFile;          // empty: standard error
  bool logWarningsOnly = false;  // --log-level warning
  std::size_t logBuffer = 1 << 20;
  // Refusals and repeated errors are summarised once per this interval.
  std::chrono::milliseconds summaryInterval{10'000};
  // After SIGTERM, with the web port on: /ready answers 503 at once while
  // the game port keeps serving this long, so that a balancer's health
  // check takes the server out before its listener closes.
  std::chrono::milliseconds drain{3'000};
  // The longest a stop waits for the commands under way and for clients to
  // take the answers already made; then the rest are closed.
  std::chrono::milliseconds shutdownGrace{10'000};
};

// Reads the arguments (without the program name). On a mistake returns
// nothing and says what is wrong in `error`; "--help" gives nothing and an
// empty `error`.
std::optional<Options> parseOptions(int argc, const char* const* argv, std::string& error);
std::string usage();
// The name of every setting: each is a flag ("--name") and a key of the
// configuration file (--config).
std::vector<std::string> settingNames();

}  // namespace server
