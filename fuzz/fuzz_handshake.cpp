// The server's handshake on arbitrary bytes in arbitrary pieces. The first
// byte chooses how much of a correct handshake comes before the fuzzer's own
// bytes, so that every stage is reached; the second chooses the piece size.
// What follows a completed handshake goes to the command reader, as in the
// server.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/protocol.h"
#include "handshake.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::string key = "Kq3ZPw8rTn0bXc5VyL2hMf7JdG4sRa9uEo1iNkWe";
  const std::string greeting = protocol::encipheredGreeting();
  const std::string version = protocol::encipheredVersion(key);
  std::string input;
  switch (data[0] % 4) {
    case 0: break;
    case 1: input = greeting; break;
    case 2: input = greeting + version; break;
    case 3: input = greeting + version.substr(0, data[0] % version.size()); break;
  }
  const std::size_t prefix = input.size();
  input.append(reinterpret_cast<const char*>(data + 2), size - 2);
  const std::size_t piece = data[1] % 32 + 1;

  server::ServerHandshake h(key);
  protocol::CommandReader commands;
  std::string out;
  bool done = false;
  std::size_t consumed = 0;
  for (std::size_t at = 0; at < input.size(); at += piece) {
    std::string_view chunk = std::string_view(input).substr(at, piece);
    if (done) {
      commands.append(chunk);
      while (auto c = commands.next()) protocol::parseCommand(*c);
      if (commands.overlong()) break;
      continue;
    }
    std::size_t used = 0;
    auto status = h.feed(chunk, used, out);
    require(used <= chunk.size());
    consumed += used;
    if (status == server::ServerHandshake::Status::BadGreeting ||
        status == server::ServerHandshake::Status::BadVersion)
      break;
    if (status == server::ServerHandshake::Status::Done) {
      // Only the exact greeting and version line complete it, and the server
      // then has sent exactly the key and the confirmation.
      require(consumed == greeting.size() + version.size());
      require(input.compare(0, consumed, greeting + version) == 0);
      require(out == protocol::encipherConnectionKey(key) + protocol::encipheredConfirmation(key));
      done = true;
      commands.append(chunk.substr(used));
    } else {
      require(used == chunk.size());
    }
  }
  // A correct prefix always earns the key; never the confirmation without
  // the whole version line.
  if (prefix >= greeting.size()) require(out.compare(0, protocol::connectionKeyLength, protocol::encipherConnectionKey(key)) == 0);
  if (!done) require(out.size() <= protocol::connectionKeyLength);
  return 0;
}
