// The figures /metrics shows, in the Prometheus text format. The event loop,
// the storage threads and the hashing pool update them as they go (every
// update is atomic or takes a short lock of the metrics library's own); the
// web threads read them when asked.
#pragma once

#include <array>
#include <cstdint>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace prometheus {
class Registry;
class Counter;
class Gauge;
class Histogram;
template <typename T>
class Family;
}  // namespace prometheus

namespace server {

class Metrics {
 public:
  enum class Handshake { Completed, BadGreeting, BadVersion, TimedOut, Abandoned };

  Metrics();
  ~Metrics();
  Metrics(const Metrics&) = delete;
  Metrics& operator=(const Metrics&) = delete;

  void connectionOpened();
  void connectionClosed();
  // `reason`: too-many-connections or too-many-from-address.
  void connectionRefused(std::string_view reason);
  void handshake(Handshake how);
  // `kind` is the command's word (USR, PUT, GET, LOG, OUT, WHO, RUN, PUB, WDR, LVS, LVF, GHO); anything else
  // counts as unknown, so no client text ever becomes a label.
  void command(std::string_view kind, bool success);
  void commitTook(std::chrono::steady_clock::duration d);
  void commitFailed();
  void storageConnectionUp();
  void storageConnectionDown();
  // Read at each scrape.
  void setHashQueueProbe(std::function<std::size_t()> waiting);
  void setVerifyQueueProbe(std::function<std::size_t()> waiting);
  // A recorded run checked: "verified" or the refusal's word (the checker's
  // own, never a client's text), and how long it took.
  void verification(std::string_view result, std::chrono::steady_clock::duration took);
  // A shared level offered: "published", "known", "refused", or the
  // limit's or failure's word (the server's own, never a client's text).
  void publication(std::string_view result);
  // A shared level's file sent to the game or from the web.
  void levelDownload(bool web);
  // A verified run's recording sent to the game or from the web.
  void runDownload(bool web);
  // Seconds since the oldest database request still unanswered was made.
  void setStorageAgeProbe(std::function<double()> oldest);
  void setLogDroppedProbe(std::function<std::uint64_t()> dropped);
  // Bytes of uploaded recordings held now (arriving, waiting, replayed or
  // being stored); from any thread.
  void recordingBytes(std::int64_t change);

  // Every figure, in the text format.
  std::string render();

 private:
  std::shared_ptr<prometheus::Registry> registry_;
  prometheus::Gauge* open_;
  prometheus::Counter* accepted_;
  prometheus::Counter* refused_;         // the server was full
  prometheus::Counter* refusedAddress_;  // the address had its fill
  prometheus::Counter* completed_;
  std::array<prometheus::Counter*, 4> failed_;  // by Handshake, less Completed
  std::array<prometheus::Counter*, 26> commands_;  // kind * 2 + fail
  prometheus::Family<prometheus::Counter>* publications_;
  std::array<prometheus::Counter*, 2> levelDownloads_;  // game, web
  std::array<prometheus::Counter*, 2> runDownloads_;    // game, web
  prometheus::Histogram* commit_;
  prometheus::Counter* commitFailures_;
  prometheus::Gauge* storageConnections_;
  prometheus::Gauge* storageOldest_;
  std::function<double()> storageAgeProbe_;
  prometheus::Gauge* hashQueue_;
  std::function<std::size_t()> hashQueueProbe_;
  prometheus::Gauge* verifyQueue_;
  std::function<std::size_t()> verifyQueueProbe_;
  prometheus::Family<prometheus::Counter>* verifications_;
  prometheus::Histogram* verifySeconds_;
  prometheus::Gauge* recordingBytes_;
  prometheus::Counter* logDropped_;
  std::function<std::uint64_t()> logDroppedProbe_;
  std::uint64_t logDroppedSeen_ = 0;
  std::mutex probeMutex_;
};

}  // namespace server
