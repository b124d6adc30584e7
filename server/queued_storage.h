// The part both backends share: calls (from the loop or any thread) become
// jobs in one queue, and worker threads of the backend's own take every job
// waiting, up to a batch, at once. The writes of a batch go into one
// transaction, so one disk flush acknowledges many uploads (group commit);
// the batch's completions go back to the loop in one hand-over.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "storage.h"

namespace server {

class QueuedStorage : public Storage {
 public:
  void createAccount(std::string name, std::string passwordHash, Done done) override;
  void recordScore(std::string level, ScoreRow row, Done done) override;
  void recordRun(std::string level, ScoreRow row, std::string recording, Done done) override;
  void recording(std::int64_t id, RecordingDone done) override;
  void findAccount(std::string name, AccountDone done) override;
  void openSession(std::string name, std::string tokenDigest, std::int64_t now, std::int64_t expires,
                   Done done) override;
  void closeSession(std::string tokenDigest, Done done) override;
  void findSession(std::string tokenDigest, std::int64_t now, AccountDone done) override;
  std::shared_ptr<const ScoreTable> cachedScores(std::string_view) override { return nullptr; }
  void bestScores(std::string level, TableDone done) override;
  void leaderboard(std::size_t maxLevels, BoardDone done) override;
  void publishLevel(SharedLevel level, PublishLimits limits, LevelsDone done) override;
  void removeLevels(LevelRemoval which, LevelsDone done) override;
  void sharedLevels(LevelOrder order, std::size_t max, bool pictures, LevelsDone done) override;
  void sharedLevelFile(std::string id, bool counted, LevelsDone done) override;
  void close(std::function<void()> done) override;
  double oldestRequestAge() override;

 protected:
  using Clock = std::chrono::steady_clock;

  struct Job {
    enum class Kind {
      Account, Score, Run, OpenSession, CloseSession, Read, Board, FindAccount, FindSession, Recording,
      // Shared levels: each done on its own (see levelWork).
      Publish, RemoveLevels, LevelList, LevelFile
    } kind;
    std::string level{}, name{}, hash{};  // hash: a password's, or a token's digest
    std::string recording{};
    double time = 0;
    std::int32_t score = 0;
    std::size_t maxLevels = 0;
    std::int64_t now = 0, expires = 0;  // sessions: seconds since 1970
    std::int64_t runId = 0;
    Done done{};
    TableDone tableDone{};
    BoardDone boardDone{};
    AccountDone accountDone{};
    RecordingDone recordingDone{};
    SharedLevel shared{};
    PublishLimits limits{};
    LevelRemoval removal{};
    LevelOrder order = LevelOrder::Newest;
    bool flag = false;  // LevelList: with pictures; LevelFile: a counted download
    LevelsDone levelsDone{};
    Clock::time_point queued{};

    bool sharedLevels() const { return kind >= Kind::Publish; }

    bool writes() const {
      return kind == Kind::Account || kind == Kind::Score || kind == Kind::Run || kind == Kind::OpenSession ||
             kind == Kind::CloseSession;
    }
  };
  // What a batch hands back to the loop once it is done.
  class Completions {
   public:
    // Each takes the job's completion, so that a job is answered once.
    void answer(Job& j, StoreResult r) {
      list_.push_back([d = std::exchange(j.done, nullptr), r] { d(r); });
    }
    void answer(Job& j, std::shared_ptr<const ScoreTable> t) {
      list_.push_back([d = std::exchange(j.tableDone, nullptr), t = std::move(t)] { d(t); });
    }
    void answer(Job& j, std::shared_ptr<const Leaderboard> b) {
      list_.push_back([d = std::exchange(j.boardDone, nullptr), b = std::move(b)] { d(b); });
    }
    void answer(Job& j, std::shared_ptr<const Recording> rec) {
      list_.push_back([d = std::exchange(j.recordingDone, nullptr), rec = std::move(rec)] { d(rec); });
    }
    void answer(Job& j, StoreResult r, std::shared_ptr<const SharedLevels> levels) {
      list_.push_back([d = std::exchange(j.levelsDone, nullptr), r, l = std::move(levels)] { d(r, l); });
    }
    void answer(Job& j, StoreResult r, AccountRow a) {
      list_.push_back([d = std::exchange(j.accountDone, nullptr), r, a = std::move(a)]() mutable { d(r, std::move(a)); });
    }
    // Fails every job not answered yet.
    void fail(std::vector<Job>& jobs) {
      for (Job& j : jobs) {
        if (j.done) answer(j, StoreResult::Failed);
        else if (j.tableDone) answer(j, std::shared_ptr<const ScoreTable>());
        else if (j.boardDone) answer(j, std::shared_ptr<const Leaderboard>());
        else if (j.accountDone) answer(j, StoreResult::Failed, AccountRow{});
        else if (j.recordingDone) answer(j, std::shared_ptr<const Recording>());
        else if (j.levelsDone) answer(j, StoreResult::Failed, nullptr);
      }
    }
    std::vector<std::function<void()>> take() { return std::move(list_); }

   private:
    std::vector<std::function<void()>> list_;
  };

  QueuedStorage(const StorageOptions& options, asio::io_context& loop, Log& log, Metrics& metrics,
                std::size_t maxBatch)
      : loop_(loop), log_(log), metrics_(metrics), options_(options), maxBatch_(maxBatch) {}
  // Starts `count` workers; worker i always calls runBatch with i.
  void startWorkers(int count);
  // Lets the workers finish the queue and joins them: a backend calls it
  // first thing in its destructor, while what runBatch uses still exists.
  void stopWorkers();
  // Does every job of the batch and puts one answer per job in `done`.
  virtual void runBatch(int worker, std::vector<Job>& batch, Completions& done) = 0;
  // One job of shared levels, in a transaction of its own; `r` is its
  // result, the levels are null unless it is Done.
  virtual std::shared_ptr<const SharedLevels> levelWork(int worker, Job& job, StoreResult& r) = 0;
  // After runBatch threw: puts the worker's backend back in a known state
  // (a transaction left open is rolled back, a connection in an unknown
  // state is dropped). Must not throw.
  virtual void recover(int worker) = 0;

  asio::io_context& loop_;
  Log& log_;
  Metrics& metrics_;
  const StorageOptions options_;

 private:
  void enqueue(Job job);
  void work(int worker);

  const std::size_t maxBatch_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<Job> queue_;
  bool closing_ = false;
  int running_ = 0;
  std::function<void()> closed_;
  std::vector<std::thread> threads_;
  // Per worker: when the oldest job of its batch was handed over (zero:
  // idle). Under mutex_.
  std::vector<Clock::time_point> busySince_;
};

}  // namespace server
