/*
 * Builds one Prometheus registry and keeps pointers to the metrics registered in it, so each event
 * method does a single increment or observation on the thread that reports the event. Families
 * with a fixed set of label values are added up front into arrays indexed by a flag or an enum,
 * and the verification and publication families get their series by label on each call. Queue
 * lengths, storage age and log drops are not pushed. Probes set after construction supply them,
 * and render() reads the probes on each scrape to refresh those gauges and the drop counter before
 * serialising the whole registry as Prometheus text.
 */
#include "metrics.h"

#include <prometheus/counter.h>
#include <prometheus/gauge.h>
#include <prometheus/histogram.h>
#include <prometheus/registry.h>
#include <prometheus/text_serializer.h>

namespace server {

namespace {

// The order matters: command() finds a kind by its position here and uses that position to index
// commands_. "unknown" must stay last, because every kind not in the list lands on it.
constexpr const char* commandKinds[] = {"USR", "PUT", "GET", "LOG", "OUT", "WHO", "RUN", "PUB", "WDR", "LVS", "LVF", "GHO",
                                         "unknown"};
// There are twelve known kinds, so index 12 is "unknown".
constexpr std::size_t knownKinds = std::size(commandKinds) - 1;

}  // namespace

Metrics::Metrics() : registry_(std::make_shared<prometheus::Registry>()) {
  using namespace prometheus;
  Registry& r = *registry_;
  open_ = &BuildGauge().Name("shardfall_connections_open").Help("Game connections open now").Register(r).Add({});
  accepted_ = &BuildCounter()
                   .Name("shardfall_connections_accepted_total")
                   .Help("Game connections accepted and served")
                   .Register(r)
                   .Add({});
  auto& refused = BuildCounter()
                     .Name("shardfall_connections_refused_total")
                     .Help("Game connections closed at once, by the limit reached: the server's or the address's")
                     .Register(r);
  // The label values use underscores, while connectionRefused() compares against the hyphenated
  // reason it is given.
  refused_ = &refused.Add({{"reason", "too_many_connections"}});
  refusedAddress_ = &refused.Add({{"reason", "too_many_from_address"}});
  completed_ = &BuildCounter()
                    .Name("shardfall_handshakes_completed_total")
                    .Help("Handshakes that a client finished")
                    .Register(r)
                    .Add({});
  auto& failed = BuildCounter()
                     .Name("shardfall_handshakes_failed_total")
                     .Help("Handshakes that ended without a finished client, by reason")
                     .Register(r);
  // handshake() indexes this array with the Handshake value minus one, so these four must follow
  // that enum's order after Completed.
  failed_ = {&failed.Add({{"reason", "bad_greeting"}}), &failed.Add({{"reason", "bad_version"}}),
             &failed.Add({{"reason", "timeout"}}), &failed.Add({{"reason", "closed"}})};
  auto& commands = BuildCounter()
                       .Name("shardfall_commands_total")
                       .Help("Commands answered, by command and answer")
                       .Register(r);
  // Each kind has two slots: success at the even index and failure at the odd one after it.
  static_assert(std::tuple_size_v<decltype(commands_)> == std::size(commandKinds) * 2);
  // The <= includes the "unknown" slot.
  for (std::size_t k = 0; k <= knownKinds; ++k) {
    commands_[k * 2] = &commands.Add({{"command", commandKinds[k]}, {"result", "success"}});
    commands_[k * 2 + 1] = &commands.Add({{"command", commandKinds[k]}, {"result", "fail"}});
  }
  // The buckets run from half a millisecond to 5 s. A slower commit is counted only in the
  // implicit +Inf bucket.
  commit_ = &BuildHistogram()
                 .Name("shardfall_storage_commit_seconds")
                 .Help("Time of each storage transaction that committed uploads or accounts, from its start to its "
                       "durable commit")
                 .Register(r)
                 .Add({}, Histogram::BucketBoundaries{0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25,
                                                      0.5, 1, 2.5, 5});
  commitFailures_ = &BuildCounter()
                         .Name("shardfall_storage_commit_failures_total")
                         .Help("Storage transactions that failed; their commands were answered Fail")
                         .Register(r)
                         .Add({});
  storageConnections_ = &BuildGauge()
                             .Name("shardfall_storage_connections")
                             .Help("Database connections up (SQLite: the open file)")
                             .Register(r)
                             .Add({});
  storageOldest_ = &BuildGauge()
                       .Name("shardfall_storage_oldest_request_seconds")
                       .Help("Age of the oldest command waiting for the database (0: none waits); it grows "
                             "while the database hangs")
                       .Register(r)
                       .Add({});
  hashQueue_ = &BuildGauge()
                    .Name("shardfall_hash_queue_length")
                    .Help("Account requests waiting for a password hashing thread")
                    .Register(r)
                    .Add({});
  verifyQueue_ = &BuildGauge()
                      .Name("shardfall_verify_queue_length")
                      .Help("Recorded runs waiting for a verification thread")
                      .Register(r)
                      .Add({});
  // Only the family is made here; verification() adds one series per distinct result string.
  verifications_ = &BuildCounter()
                        .Name("shardfall_verifications_total")
                        .Help("Recorded runs replayed, by result: verified, or the reason for the refusal")
                        .Register(r);
  verifySeconds_ = &BuildHistogram()
                        .Name("shardfall_verify_seconds")
                        .Help("Time of each recorded run's replay, from its start on a thread to its result")
                        .Register(r)
                        .Add({}, Histogram::BucketBoundaries{0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10, 30});
  // A gauge moved both ways by the signed changes passed to recordingBytes().
  recordingBytes_ = &BuildGauge()
                        .Name("shardfall_recording_bytes")
                        .Help("Bytes of uploaded recordings held in memory: arriving, waiting for a check, "
                              "checked or being stored")
                        .Register(r)
                        .Add({});
  publications_ = &BuildCounter()
                       .Name("shardfall_level_publications_total")
                       .Help("Shared levels offered, by result: published, known (the same bytes were shared "
                             "before), refused (the level), or the limit or failure that stopped it")
                       .Register(r);
  auto& downloads = BuildCounter()
                        .Name("shardfall_level_downloads_total")
                        .Help("Shared level files sent, by where: the game or the web")
                        .Register(r);
  // Index 0 is the game and index 1 is the web, the same choice levelDownload() and runDownload()
  // make.
  levelDownloads_ = {&downloads.Add({{"via", "game"}}), &downloads.Add({{"via", "web"}})};
  auto& runs = BuildCounter()
                   .Name("shardfall_run_downloads_total")
                   .Help("Recordings of verified runs sent, by where: the game (a level's best, to race) or the web")
                   .Register(r);
  runDownloads_ = {&runs.Add({{"via", "game"}}), &runs.Add({{"via", "web"}})};
  logDropped_ = &BuildCounter()
                     .Name("shardfall_log_lines_dropped_total")
                     .Help("Log lines left out because the log was not being written fast enough")
                     .Register(r)
                     .Add({});
}

Metrics::~Metrics() = default;

void Metrics::connectionOpened() {
  accepted_->Increment();
  open_->Increment();
}
void Metrics::connectionClosed() { open_->Decrement(); }
// Any reason other than too-many-from-address is counted as too_many_connections.
void Metrics::connectionRefused(std::string_view reason) {
  (reason == "too-many-from-address" ? refusedAddress_ : refused_)->Increment();
}

void Metrics::handshake(Handshake how) {
  // Every other Handshake value goes to failed_, at its value minus one.
  if (how == Handshake::Completed) completed_->Increment();
  else failed_[static_cast<std::size_t>(how) - 1]->Increment();
}

void Metrics::command(std::string_view kind, bool success) {
  // A linear search. "GET" stops at k = 2 and increments commands_[4] on success or commands_[5]
  // on failure. A kind not in the list stops at k = 12 and uses slots 24 and 25.
  std::size_t k = 0;
  while (k < knownKinds && kind != commandKinds[k]) ++k;
  commands_[k * 2 + (success ? 0 : 1)]->Increment();
}

void Metrics::commitTook(std::chrono::steady_clock::duration d) {
  commit_->Observe(std::chrono::duration<double>(d).count());
}
void Metrics::commitFailed() { commitFailures_->Increment(); }
void Metrics::storageConnectionUp() { storageConnections_->Increment(); }
void Metrics::storageConnectionDown() { storageConnections_->Decrement(); }

void Metrics::setHashQueueProbe(std::function<std::size_t()> waiting) { hashQueueProbe_ = std::move(waiting); }

void Metrics::setVerifyQueueProbe(std::function<std::size_t()> waiting) { verifyQueueProbe_ = std::move(waiting); }

void Metrics::verification(std::string_view result, std::chrono::steady_clock::duration took) {
  // Adding the same label set again returns the series already there, so the number of series
  // grows only with distinct result strings.
  verifications_->Add({{"result", std::string(result)}}).Increment();
  verifySeconds_->Observe(std::chrono::duration<double>(took).count());
}

void Metrics::publication(std::string_view result) {
  publications_->Add({{"result", std::string(result)}}).Increment();
}

void Metrics::levelDownload(bool web) { levelDownloads_[web ? 1 : 0]->Increment(); }
void Metrics::runDownload(bool web) { runDownloads_[web ? 1 : 0]->Increment(); }

void Metrics::setStorageAgeProbe(std::function<double()> oldest) { storageAgeProbe_ = std::move(oldest); }

// A negative change lowers the gauge. Callers must report each byte freed as well as each byte
// taken for the gauge to return to zero.
void Metrics::recordingBytes(std::int64_t change) { recordingBytes_->Increment(static_cast<double>(change)); }

void Metrics::setLogDroppedProbe(std::function<std::uint64_t()> dropped) { logDroppedProbe_ = std::move(dropped); }

std::string Metrics::render() {
  // Probes run on the scraping thread at render time; an unset probe leaves its gauge at its last
  // value.
  if (hashQueueProbe_) hashQueue_->Set(static_cast<double>(hashQueueProbe_()));
  if (verifyQueueProbe_) verifyQueue_->Set(static_cast<double>(verifyQueueProbe_()));
  if (storageAgeProbe_) storageOldest_->Set(storageAgeProbe_());
  if (logDroppedProbe_) {
    // Scrapes come from the web threads one at a time or together: the
    // counter takes each new drop once.
    std::lock_guard<std::mutex> lock(probeMutex_);
    std::uint64_t now = logDroppedProbe_();
    // Adds only the growth since the last scrape. If 5 drops were seen and the probe now says 8,
    // the counter gains 3, and a reading that did not grow adds nothing.
    if (now > logDroppedSeen_) logDropped_->Increment(static_cast<double>(now - logDroppedSeen_));
    logDroppedSeen_ = now;
  }
  // Serialises every family in the registry, including the probe values refreshed just above.
  return prometheus::TextSerializer().Serialize(registry_->Collect());
}

}  // namespace server
