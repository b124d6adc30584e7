/*
 * Turns a finished best-run request into a BestRunOutcome. A "no run" answer and any request
 * problem become the message. Only a single parsed item whose byte count matches the body yields a
 * playable recording.
 */
#include "online/best_runs.h"

#include <cstdio>
#include <optional>

#include "core/protocol.h"

BestRunOutcome bestRunOutcome(ServerRequest& r) {
  BestRunOutcome o;
  if (r.state == ServerRequest::Done && r.answer == protocol::noRun) {
    o.message = "No verified run of this level yet.";
    return o;
  }
  o.message = requestProblem(r);
  if (!o.message.empty()) return o;
  const std::optional<protocol::BestRunItem> item =
      r.items.size() == 1 ? protocol::parseBestRunItem(r.items.front()) : std::nullopt;
  if (!item || item->bytes != r.body.size()) {
    o.message = "The server's answer made no sense.";
    return o;
  }
  o.ok = true;
  o.name = item->name;
  o.time = item->time;
  o.recording = std::move(r.body);
  // A moved-from string is left in an unspecified state, so the body is cleared to leave the
  // request empty.
  r.body.clear();
  char line[96];
  std::snprintf(line, sizeof line, "The best verified run: %s, %.2f s.", o.name.c_str(), o.time);
  o.message = line;
  return o;
}
