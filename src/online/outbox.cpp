/*
 * Keeps verified runs the server could not take as .run files in the outbox folder, and sends them
 * later one at a time. keepInOutbox writes a file in formatOutboxRun's header-plus-recording form.
 * sendOutbox lists the files in name order, and sendNext uploads the first one that parses and
 * belongs to the logged-in account. The next file goes out from the request's onFinish, and only
 * after a final answer. The session caches the file count, which is reset to -1 whenever a file is
 * written or removed.
 */
#include "online/outbox.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/game.h"
#include "core/protocol.h"
#include "online/server_client.h"
#include "online/session.h"

namespace {

const char* const kSuffix = ".run";

std::string runPath(const std::string& name) { return std::string(kOutboxFolder) + "\\" + name; }

// The name needs at least one character before ".run" and no path separator, so each match is a
// plain file directly in the folder.
bool isRunFile(const std::string& name) {
  return name.size() > 4 && name.compare(name.size() - 4, 4, kSuffix) == 0 &&
         name.find_first_of("\\/") == std::string::npos;
}

// The waiting runs' file names, oldest name first.
std::vector<std::string> runFiles(Game& g) {
  media::TapPause untapped(g.media);
  std::vector<std::string> names, runs;
  if (g.media.fileType(kOutboxFolder) == 2 && g.media.listFolder(kOutboxFolder, names))
    for (const std::string& n : names)
      if (isRunFile(n)) runs.push_back(n);
  // The sort is by whole name, and names begin with the level name, so the level name orders files
  // before the clock stamp does.
  std::sort(runs.begin(), runs.end());
  return runs;
}

void removeRun(Game& g, const std::string& path) {
  media::TapPause untapped(g.media);
  g.media.deleteFile(path);
  g.session->outboxRuns = -1;   // counted again
}

// Sends the first of `files` that belongs to the logged-in account; the
// next goes once it is answered for good.
void sendNext(Game& g, std::vector<std::string> files) {
  TSession& s = *g.session;
  // Without an accepted login nothing goes out; the files wait for a later sendOutbox.
  if (!s.loggedIn() || s.unchecked) return;
  while (!files.empty()) {
    const std::string path = runPath(files.front());
    // The list is taken by value and shrinks as files are tried. Unreadable files, damaged files
    // and other accounts' runs are skipped and stay on disk.
    files.erase(files.begin());
    std::string bytes;
    {
      media::TapPause untapped(g.media);
      std::vector<uint8_t> raw;
      if (!g.media.readAllBytes(path, raw)) continue;
      bytes.assign(raw.begin(), raw.end());
    }
    OutboxRun run;
    if (!parseOutboxRun(bytes, run)) {
      g.logLine("outbox: " + path + " is damaged: left as it is");
      continue;
    }
    if (run.account != s.account) continue;  // waits for its own player
    s.outboxSending = g.serverClient->request(
        protocol::verifiedUploadCommand(s.token, run.level, run.time, run.score, run.recording));
    // The callback keeps the rest of the list. A final answer removes this file and moves on; any
    // other answer or failure ends the round with the remaining files in place.
    s.outboxSending->onFinish = [&g, path, files](const ServerRequest& r) {
      g.session->outboxSending = nullptr;
      if (r.state == ServerRequest::Done && answeredForGood(r.answer)) {
        g.logLine("outbox: a waiting run was answered " + r.answer + ": removed");
        removeRun(g, path);
        sendNext(g, files);
      } else {
        g.logLine("outbox: the server did not take the waiting runs now (" +
                  (r.state == ServerRequest::Failed ? r.error : r.answer) + "); they wait");
      }
    };
    return;
  }
}

// Returns the rest of the first line that starts with `name:`, or an empty string when no line
// does. Keys match only at line starts.
std::string field(const std::string& head, const std::string& name) {
  const std::string key = name + ":";
  std::size_t at = 0;
  while (at < head.size()) {
    std::size_t end = head.find('\n', at);
    if (end == std::string::npos) end = head.size();
    if (head.compare(at, key.size(), key) == 0) return head.substr(at + key.size(), end - at - key.size());
    at = end + 1;
  }
  return {};
}

}  // namespace

// For account ann, level lv1, score 7 and a 3-byte recording, the header is "Account:ann",
// "Level:lv1", "Time:" with the formatted time, "Score:7" and "Bytes:3", one per line, then a
// blank line and the raw bytes.
std::string formatOutboxRun(const OutboxRun& run) {
  return "Account:" + run.account + "\nLevel:" + run.level + "\nTime:" + protocol::formatTime(run.time) +
         "\nScore:" + std::to_string(run.score) + "\nBytes:" + std::to_string(run.recording.size()) + "\n\n" +
         run.recording;
}

// The header ends at the first blank line, and everything after it is the recording, whose length
// must equal Bytes. Time and score are stored only when every check passes, but account, level and
// recording are written to `run` even on failure.
bool parseOutboxRun(const std::string& bytes, OutboxRun& run) {
  const std::size_t end = bytes.find("\n\n");
  if (end == std::string::npos) return false;
  const std::string head = bytes.substr(0, end + 1);
  run.account = field(head, "Account");
  run.level = field(head, "Level");
  const auto time = protocol::parseTime(field(head, "Time"));
  const auto score = protocol::parseScore(field(head, "Score"));
  const std::string size = field(head, "Bytes");
  run.recording = bytes.substr(end + 2);
  return protocol::isValidName(run.account) && protocol::isValidLevelName(run.level) && time && score &&
         size == std::to_string(run.recording.size()) && (run.time = *time, run.score = *score, true);
}

bool keepInOutbox(Game& g, const OutboxRun& run) {
  media::TapPause untapped(g.media);
  media::Media& m = g.media;
  if (m.fileType(kOutboxFolder) != 2) m.createDir(kOutboxFolder);
  // Named by the clock so the oldest goes first; a number keeps names apart.
  std::string path;
  // Tries counters 0, 1, … with the zero-padded millisecond stamp until the path does not exist,
  // so two runs in one millisecond get different names.
  for (int n = 0; path.empty() || m.fileType(path) != 0; ++n)
  {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%010u-%03d", static_cast<unsigned>(m.millisecs()), n);
    path = runPath(run.level + "-" + stamp + kSuffix);
  }
  if (!media::replaceFile(m, path, formatOutboxRun(run))) {
    g.logLine("outbox: could not write " + path + ": the run is lost");
    return false;
  }
  // Setting -1 makes outboxCount list the folder again.
  g.session->outboxRuns = -1;
  g.logLine("outbox: the run waits in " + path);
  return true;
}

void sendOutbox(Game& g) {
  // A call while an upload is still pending does nothing.
  if (g.session->outboxSending && g.session->outboxSending->waiting()) return;  // a round is under way
  sendNext(g, runFiles(g));
}

int outboxCount(Game& g) {
  TSession& s = *g.session;
  if (s.outboxRuns < 0) s.outboxRuns = static_cast<int>(runFiles(g).size());
  return s.outboxRuns;
}

// Success and the listed refusals remove the run. busy, bad-token, a plain Fail and transport
// failures leave it to be sent again.
bool answeredForGood(const std::string& a) {
  static constexpr const char* kFinal[] = {"too-large", "damaged", "other-version", "other-level", "forged",
                                           "too-long",  "edited",  "shortcut",      "incomplete"};
  if (a == protocol::success) return true;
  return std::find(std::begin(kFinal), std::end(kFinal), a) != std::end(kFinal);
}
