/*
 * Plays scripted peers back to the game as connections. ScriptedPeer methods append events (bytes
 * or a close, due at a time after the connect or at a poll count) and set a read speed.
 * ScriptedNetwork::open wraps the next peer in a ScriptedConnection, which keeps its own start
 * time and a done flag for each event. Every read, wait and write call first runs release(), so
 * events happen only inside calls; waiting only advances the backend clock.
 */
#include "media/scripted_network.h"

#include <algorithm>

namespace media {

ScriptedPeer& ScriptedPeer::sendAfter(uint32_t ms, std::string bytes) {
  events_.push_back({false, ms, false, std::move(bytes)});
  return *this;
}

ScriptedPeer& ScriptedPeer::sendAtPoll(int poll, std::string bytes) {
  // A negative poll is clamped to 0, which is due at once, before any poll.
  events_.push_back({true, static_cast<uint32_t>(std::max(poll, 0)), false, std::move(bytes)});
  return *this;
}

ScriptedPeer& ScriptedPeer::sendForever(uint32_t ms, std::string pattern) {
  if (!pattern.empty()) events_.push_back({false, ms, false, std::move(pattern), true});
  return *this;
}

ScriptedPeer& ScriptedPeer::closeAfter(uint32_t ms) {
  events_.push_back({false, ms, true, {}});
  return *this;
}

ScriptedPeer& ScriptedPeer::closeAtPoll(int poll) {
  events_.push_back({true, static_cast<uint32_t>(std::max(poll, 0)), true, {}});
  return *this;
}

ScriptedPeer& ScriptedPeer::takeSlowly(size_t bytesPerMs) {
  bytesPerMs_ = bytesPerMs;
  return *this;
}

class ScriptedConnection : public Connection {
 public:
  // The start time is taken at open, so every ms in the script counts from the connect. done_ is
  // sized now, so events scripted after the open are never played.
  ScriptedConnection(std::shared_ptr<ScriptedPeer> peer, Backend& clock, bool silent)
      : peer_(std::move(peer)), clock_(clock), start_(clock.millisecs()), done_(peer_->events_.size(), false),
        silent_(silent) {}

  // A silent host never opens; time spent waiting for it passes on the clock.
  Link link() override { return !open_ ? Link::Failed : silent_ ? Link::Connecting : Link::Open; }
  bool waitForLink(uint32_t ms) override {
    if (link() == Link::Connecting) clock_.sleepMs(ms);
    return link() == Link::Open;
  }

  int available() override {
    if (!open_ || silent_) return 0;
    // The count goes up before release(), so an event at poll 1 is readable in the first poll's
    // own answer.
    ++peer_->polls_;
    release();
    return static_cast<int>(waiting_.size() - pos_);
  }

  int readByte() override {
    if (!open_ || silent_) return -1;
    release();
    if (pos_ >= waiting_.size()) return -1;
    return static_cast<unsigned char>(waiting_[pos_++]);
  }

  Wait waitForByte(uint32_t ms) override {
    if (!open_) return Wait::Closed;
    if (silent_) {
      clock_.sleepMs(ms);
      return Wait::TimedOut;
    }
    release();
    if (pos_ < waiting_.size()) return Wait::Ready;
    if (peerClosed_) return Wait::Closed;
    // The next event due by time within the wait; events due by poll come
    // only with a poll.
    const uint32_t now = elapsed();
    // Example: now is 10, with time events at 15 and 40, and ms is 20. The event at 40 is 30 away,
    // more than 20, so it is skipped; the clock sleeps 5 and the bytes at 15 are released.
    bool found = false;
    uint32_t due = 0;
    for (size_t i = 0; i < done_.size(); ++i) {
      const ScriptedPeer::Event& e = peer_->events_[i];
      if (done_[i] || e.byPoll || e.at - now > ms) continue;
      if (!found || e.at < due) due = e.at, found = true;
    }
    if (!found) {
      clock_.sleepMs(ms);
      return Wait::TimedOut;
    }
    // Sleeps only until the first due event, not for the whole wait.
    if (due > now) clock_.sleepMs(due - now);
    release();
    if (pos_ < waiting_.size()) return Wait::Ready;
    return peerClosed_ ? Wait::Closed : Wait::TimedOut;
  }

  bool write(std::string_view bytes) override {
    // As a blocking socket would: wait on the clock until the peer took it all.
    for (;;) {
      const long n = writeSome(bytes);
      if (n < 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
      if (bytes.empty()) return true;
      // Each pass advances the clock by a millisecond, which widens a slow peer's room by
      // bytesPerMs.
      clock_.sleepMs(1);
    }
  }

  long writeSome(std::string_view bytes) override {
    if (!open_ || silent_) return -1;
    release();
    if (peerClosed_) return -1;
    size_t n = bytes.size();
    if (peer_->bytesPerMs_ > 0) {
      // At 4 bytes per ms with 2 ms elapsed, the peer holds at most 12 bytes; with 10 already
      // taken, only 2 more are accepted.
      const size_t room = peer_->bytesPerMs_ * (size_t{elapsed()} + 1);
      const size_t taken = peer_->written_.size();
      n = std::min(n, room > taken ? room - taken : 0);
    }
    peer_->written_.append(bytes.substr(0, n));
    return static_cast<long>(n);
  }

  bool stillConnected() override {
    if (!open_) return false;
    if (silent_) return true;
    release();
    // Once the peer has closed and every waiting byte has been read, the connection closes itself,
    // which also sets closedByGame_.
    if (pos_ < waiting_.size() || !peerClosed_) return true;
    close();
    return false;
  }

  uint32_t peerIp() override { return open_ && !silent_ ? peer_->ip : 0; }

  void close() override {
    if (!open_) return;
    open_ = false;
    peer_->closedByGame_ = true;
  }

  bool isOpen() const override { return open_; }

 protected:
  uint32_t nowMs() override { return clock_.millisecs(); }

 private:
  uint32_t elapsed() { return clock_.millisecs() - start_; }

  // Everything that is due by now, in script order. An event scripted
  // before one that is not due yet still comes when it is due itself.
  void release() {
    const uint32_t now = elapsed();
    for (size_t i = 0; i < done_.size(); ++i) {
      if (done_[i]) continue;
      const ScriptedPeer::Event& e = peer_->events_[i];
      // Poll events are compared with the poll count, and time events with the milliseconds since
      // the connect.
      const bool due = e.byPoll ? static_cast<uint32_t>(peer_->polls_) >= e.at : now >= e.at;
      if (!due) continue;
      done_[i] = true;
      // After a close, later bytes are dropped. Several events due in one pass are taken in script
      // order, not in time order.
      if (e.close) peerClosed_ = true;
      else if (e.forever) endless_ = e.bytes;
      else if (!peerClosed_) waiting_ += e.bytes;
    }
    // An endless sender always has its next bytes waiting; what was read
    // is let go, so a test can run it for as long as the game reads.
    if (!endless_.empty() && !peerClosed_ && pos_ >= waiting_.size()) {
      waiting_ = endless_;
      pos_ = 0;
    }
  }

  std::shared_ptr<ScriptedPeer> peer_;
  Backend& clock_;
  uint32_t start_;
  std::vector<bool> done_;
  // The bytes released so far; pos_ marks the next one to read.
  std::string waiting_;
  std::string endless_;
  size_t pos_ = 0;
  bool peerClosed_ = false;
  bool open_ = true;
  bool silent_;
};

ScriptedPeer& ScriptedNetwork::expectConnection() {
  peers_.push_back(std::make_shared<ScriptedPeer>());
  return *peers_.back();
}

ConnectionPtr ScriptedNetwork::open(uint32_t ip, int port) {
  attempts_.push_back({ip, port});
  // Every attempt is recorded, including refused ones and ones beyond the scripted peers. A
  // refused peer is still used up.
  if (next_ >= peers_.size()) return nullptr;
  std::shared_ptr<ScriptedPeer> peer = peers_[next_++];
  if (peer->connect == ScriptedPeer::Connect::Refuse) return nullptr;
  return std::make_shared<ScriptedConnection>(peer, clock_, peer->connect == ScriptedPeer::Connect::Silent);
}

}  // namespace media
