/*
 * Turns the game server's answers to shared-level requests into a SharedLevelOutcome: an ok flag,
 * one line for the screen and, for publishing, the new level's id. Each outcome function first
 * checks the answers only its own request can get, then asks commonOutcome, which covers an
 * unknown level, a token the server no longer knows and whatever requestProblem reports. Only when
 * none of these applies is the answer's shape checked and ok set. List rows are split into fields,
 * and a malformed row is dropped rather than shown.
 */
#include "online/shared_levels.h"

#include <string_view>

#include "core/protocol.h"

namespace {

// Always yields at least one field: an empty row gives one empty field, and two separators in a
// row give an empty field between them.
std::vector<std::string> splitFields(const std::string& row) {
  std::vector<std::string> out(1);
  for (char c : row) {
    if (c == protocol::fieldSeparator) out.emplace_back();
    else out.back() += c;
  }
  return out;
}

bool countField(const std::string& s, int& out) {
  // At most nine digits keeps the value below 1,000,000,000, so v * 10 cannot overflow an int; a
  // sign, a blank or an empty text is refused.
  if (s.empty() || s.size() > 9) return false;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  out = v;
  return true;
}

// Words every shared-level request may be answered with, or the client's
// own reason when it never got an answer.
bool commonOutcome(const ServerRequest& r, SharedLevelOutcome& o) {
  const bool answered = r.state == ServerRequest::Done;
  if (answered && r.answer == protocol::unknownLevel) {
    o.message = "The server has no such level (it may have been withdrawn).";
    return true;
  }
  // Set before the message, so the flag travels with whatever requestProblem says about the same
  // answer.
  o.loginExpired = answered && r.answer == protocol::badToken;
  o.message = requestProblem(r);
  return !o.message.empty();
}

}  // namespace

std::vector<CommunityLevel> parseSharedLevelRows(const std::vector<std::string>& items) {
  std::vector<CommunityLevel> out;
  for (const std::string& row : items) {
    const std::vector<std::string> f = splitFields(row);
    // A row with fewer or more than five fields is skipped whole.
    if (f.size() != 5) continue;
    CommunityLevel l;
    l.id = f[0];
    l.title = f[1];
    l.author = f[2];
    if (!isLevelIdentity(l.id) || !protocol::isValidTitle(l.title) || !protocol::isValidName(l.author) ||
        !countField(f[3], l.players))
      continue;
    // "-" means no best time yet; best then keeps its default.
    if (f[4] != "-") {
      const std::optional<double> t = protocol::parseTime(f[4]);
      if (!t) continue;
      l.best = *t;
    }
    out.push_back(std::move(l));
  }
  return out;
}

SharedLevelOutcome publishOutcome(const ServerRequest& r) {
  SharedLevelOutcome o;
  if (r.state == ServerRequest::Done) {
    if (r.answer == protocol::levelRefused) {
      // The server's reason is cut to 120 characters so the message stays one line.
      o.message = "Refused: " + (r.items.empty() ? std::string("the server gave no reason") : r.items.front().substr(0, 120));
      return o;
    }
    if (r.answer == protocol::tooLarge) {
      o.message = "Refused: the level is larger than the server takes.";
      return o;
    }
    if (r.answer == protocol::tooManyToday) {
      o.message = "Refused: the server's limit of levels a day is reached.";
      return o;
    }
    if (r.answer == protocol::tooManyLevels) {
      o.message = "Refused: your limit of levels is reached; withdraw one first.";
      return o;
    }
  }
  // Reached also for answers other than the four refusals; only when commonOutcome finds no
  // problem is the answer read as a success, and its single item must then be a level identity.
  if (commonOutcome(r, o)) return o;
  if (r.items.size() != 1 || !isLevelIdentity(r.items.front())) {
    o.message = "The server's answer made no sense.";
    return o;
  }
  o.ok = true;
  o.level = r.items.front();
  o.message = "Published as level " + o.level + ".";
  return o;
}

SharedLevelOutcome withdrawOutcome(const ServerRequest& r) {
  SharedLevelOutcome o;
  if (r.state == ServerRequest::Done && r.answer == protocol::notYours) {
    o.message = "That level is someone else's.";
    return o;
  }
  if (commonOutcome(r, o)) return o;
  o.ok = true;
  o.message = "Withdrawn.";
  return o;
}

SharedLevelOutcome levelFileOutcome(const ServerRequest& r) {
  SharedLevelOutcome o;
  if (commonOutcome(r, o)) return o;
  int size = -1;
  // The announced size must equal the received body exactly: "512" announced with 500 bytes
  // received fails, and so does a non-numeric size.
  if (r.items.size() != 1 || !countField(r.items.front(), size) || static_cast<std::size_t>(size) != r.body.size()) {
    o.message = "The server's answer made no sense.";
    return o;
  }
  o.ok = true;
  return o;
}

SharedLevelOutcome levelListOutcome(const ServerRequest& r, std::vector<CommunityLevel>& levels) {
  SharedLevelOutcome o;
  if (commonOutcome(r, o)) return o;
  // Malformed rows are dropped without notice, so ok can come with fewer levels than rows, or
  // none.
  levels = parseSharedLevelRows(r.items);
  o.ok = true;
  return o;
}
