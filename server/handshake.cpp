/*
 * Compares the client's bytes one at a time with the enciphered greeting, then the enciphered
 * version. Each complete match appends the server's reply to `out` and moves on to the next stage.
 */
#include "handshake.h"

#include "core/protocol.h"

namespace server {

ServerHandshake::ServerHandshake(std::string connectionKey)
    : key_(std::move(connectionKey)), expected_(protocol::encipheredGreeting()) {}

ServerHandshake::Status ServerHandshake::feed(std::string_view in, std::size_t& used, std::string& out) {
  used = 0;
  while (stage_ != Stage::Finished) {
    if (used == in.size()) return Status::NeedMore;
    // A wrong byte stops the handshake at once, and it is not counted in `used`.
    if (in[used] != expected_[matched_]) return stage_ == Stage::Greeting ? Status::BadGreeting : Status::BadVersion;
    ++used;
    if (++matched_ < expected_.size()) continue;
    matched_ = 0;
    if (stage_ == Stage::Greeting) {
      out += protocol::encipherConnectionKey(key_);
      expected_ = protocol::encipheredVersion(key_);
      stage_ = Stage::Version;
    } else {
      out += protocol::encipheredConfirmation(key_);
      stage_ = Stage::Finished;
    }
  }
  return Status::Done;
}

}  // namespace server
