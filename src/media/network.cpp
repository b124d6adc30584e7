// What every connection shares: the bounded fixed-length read and the byte
// stream over a connection.
#include "media/network.h"

namespace media {

bool Connection::readExactly(size_t n, uint32_t ms, std::string& out) {
  out.clear();
  // A length announced by a peer may be absurd: grow with what arrives.
  out.reserve(n < 65536 ? n : 65536);
  const uint32_t start = nowMs();
  while (out.size() < n) {
    const int c = readByte();
    if (c >= 0) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    const uint32_t spent = nowMs() - start;
    if (spent >= ms) return false;
    if (waitForByte(ms - spent) != Wait::Ready) return false;
  }
  return true;
}

ConnectionPtr Network::connect(uint32_t ip, int port, uint32_t timeoutMs) {
  ConnectionPtr c = open(ip, port);
  if (!c || !c->waitForLink(timeoutMs)) return nullptr;
  return c;
}

namespace {

class ConnectionStream : public TStream {
 public:
  explicit ConnectionStream(ConnectionPtr c) : c_(std::move(c)) {}
  int readByte() override { return c_->readByte(); }
  bool eof() override { return c_->waitForByte(0) == Wait::Closed; }
  bool writeBytes(const std::string& s) override {
    if (!c_->write(s)) ok_ = false;
    return ok_;
  }
  void close() override { c_->close(); }
  bool ok() const override { return ok_; }

 private:
  ConnectionPtr c_;
  bool ok_ = true;
};

}  // namespace

StreamPtr connectionStream(const ConnectionPtr& c) {
  if (!c) return nullptr;
  return std::make_shared<ConnectionStream>(c);
}

}  // namespace media
