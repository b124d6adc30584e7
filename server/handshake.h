// The server's side of the handshake, without sockets: bytes in, bytes out.
// The client's messages may arrive in any number of pieces; each byte is
// compared as it comes, so a wrong one ends the handshake at once and nothing
// is buffered.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace server {

class ServerHandshake {
 public:
  enum class Status { NeedMore, Done, BadGreeting, BadVersion };

  // `connectionKey` is the fresh random key of this connection (40 bytes).
  explicit ServerHandshake(std::string connectionKey);

  // Reads as many bytes of `in` as the handshake needs and sets `used` to
  // their count; appends what the server must send to `out`. Bytes after the
  // version line are not the handshake's: they stay for the command reader.
  Status feed(std::string_view in, std::size_t& used, std::string& out);

 private:
  enum class Stage { Greeting, Version, Finished };
  Stage stage_ = Stage::Greeting;
  std::string key_;
  std::string expected_;  // the enciphered bytes the client must send now
  std::size_t matched_ = 0;
};

}  // namespace server
