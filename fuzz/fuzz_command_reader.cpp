// The server's command reader and parser, and the client's reply reader, on
// arbitrary bytes cut into arbitrary pieces. Besides the sanitizers' checks:
// no command beyond the limit comes out, the buffer stays bounded, and a
// command that parses as valid is rebuilt into the same fields.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/protocol.h"

using namespace protocol;

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

void checkRoundTrip(const Command& c) {
  std::string text;
  switch (c.kind) {
    case CommandKind::CreateAccount: text = createAccountCommand(c.name, c.password); break;
    case CommandKind::Upload: text = uploadCommand(c.level, c.name, c.time, c.score); break;
    case CommandKind::Download: text = downloadCommand(c.level); break;
    case CommandKind::Login: text = loginCommand(c.name, c.password); break;
    case CommandKind::Logout: text = logoutCommand(c.token); break;
    case CommandKind::Session: text = sessionCommand(c.token); break;
    case CommandKind::VerifiedUpload:
      // The command line alone: the body it announces may be any size.
      text = verifiedUploadCommand(c.token, c.level, c.time, c.score, {});
      text.replace(text.size() - 3, 1, std::to_string(c.bodySize));
      break;
    case CommandKind::Publish:
      text = publishCommand(c.token, c.title, {});
      text.replace(text.size() - 3, 1, std::to_string(c.bodySize));
      break;
    case CommandKind::Withdraw: text = withdrawCommand(c.token, c.level); break;
    case CommandKind::LevelList: text = levelListCommand(c.order); break;
    case CommandKind::LevelFile: text = levelFileCommand(c.level); break;
    case CommandKind::BestRun: text = bestRunCommand(c.level); break;
    case CommandKind::Unknown: return;
  }
  require(text.size() >= terminator.size() && text.substr(text.size() - 2) == terminator);
  text.resize(text.size() - 2);
  Command again = parseCommand(text);
  require(again.ok() && again.kind == c.kind && again.name == c.name && again.level == c.level &&
          again.score == c.score && formatTime(again.time) == formatTime(c.time) && again.token == c.token &&
          again.bodySize == c.bodySize && again.title == c.title && again.order == c.order);
  if (c.kind == CommandKind::CreateAccount || c.kind == CommandKind::Login) require(again.password == c.password);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t piece = data[0] % 64 + 1;
  std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  constexpr std::size_t limit = 256;  // small, so the fuzzer reaches it

  CommandReader reader(limit);
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    reader.append(bytes.substr(at, piece));
    while (std::optional<std::string_view> text = reader.next()) {
      require(text->size() + terminator.size() <= limit);
      Command c = parseCommand(*text);
      if (c.ok()) {
        require(c.kind != CommandKind::Upload || (c.time >= 0 && c.time <= maxTime));
        require(c.name.empty() || isValidName(c.name));
        checkRoundTrip(c);
      }
    }
    if (reader.overlong()) break;  // where the server closes the connection
    require(reader.buffered() < limit);
    reader.release();
  }

  ReplyReader replies;
  for (char ch : bytes) replies.feed(static_cast<unsigned char>(ch));
  require(replies.answer().size() <= ReplyReader::maxText);
  require(replies.takeItems().size() <= ReplyReader::maxItems);
  return 0;
}
