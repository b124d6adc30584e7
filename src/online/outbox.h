// The outbox: a logged-in player's cleared run that could not be sent (the
// server away or busy) waits in the data folder, one file per run, and goes
// out when the server answers again: at the next login, or at the next
// start once the kept login is accepted. A run leaves the outbox once the
// server has stored it or refused it for good; one that met a busy or
// absent server stays.
#pragma once

#include <cstdint>
#include <string>

class Game;

inline constexpr const char* kOutboxFolder = "outbox";

// One waiting run: its claim, the account it was played under, and the
// game's recording.
struct OutboxRun {
  std::string account, level;
  double time = 0;
  std::int32_t score = 0;
  std::string recording;
};
std::string formatOutboxRun(const OutboxRun& run);
bool parseOutboxRun(const std::string& bytes, OutboxRun& run);

// Keeps the run in the outbox; false (and a log line) when it could not be
// written.
bool keepInOutbox(Game& g, const OutboxRun& run);
// Sends the runs of the logged-in account, one after another; the first
// that meets a busy or absent server ends the round.
void sendOutbox(Game& g);
// How many runs wait (counted from the folder when first asked, then kept
// up to date).
int outboxCount(Game& g);
// An answer after which a run is not sent again: stored, or refused for a
// reason that sending again would not change.
bool answeredForGood(const std::string& answer);
