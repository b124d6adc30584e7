/*
 * Implements the wire protocol shared by the game client and the server. Client-side helpers build
 * command lines, and ReplyReader turns the server's byte stream into answers and item lists. On
 * the server side, CommandReader splits a connection's bytes into command lines and bodies, and
 * parseCommand checks each line's fields. The cipher functions cover the handshake, each
 * enciphering with a fresh state per call. The field validators and parsers are shared by both
 * directions, so a value one side writes is the value the other accepts.
 */
#include "core/protocol.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace protocol {

std::string cipherText(std::string_view text, std::string_view key, int keyNumber) {
  // The key "0" is only a selector: with key numbers 1 to 5 it picks a built-in key, while with
  // any other number the text "0" itself becomes the key.
  if (key == "0" && keyNumber >= 1 && keyNumber <= static_cast<int>(cipherKeys.size()))
    key = cipherKeys[static_cast<std::size_t>(keyNumber - 1)];
  if (key.empty()) return std::string(text);  // no key: nothing to schedule with

  // Key schedule: s starts as the identity permutation of 0..255 and is shuffled by the key's
  // bytes, cycled with i % key.size(), so keys of any length fill all 256 steps.
  unsigned char s[256];
  for (int i = 0; i < 256; ++i) s[i] = static_cast<unsigned char>(i);
  unsigned j = 0;
  for (std::size_t i = 0; i < 256; ++i) {
    j = (j + s[i] + static_cast<unsigned char>(key[i % key.size()])) & 255u;
    std::swap(s[i], s[j]);
  }
  // Each output byte is the input XORed with the next keystream byte. The keystream depends only
  // on the key, so a second call with the same key restores the text.
  std::string out(text);
  unsigned a = 0;
  j = 0;
  for (char& c : out) {
    a = (a + 1) & 255u;
    j = (j + s[a]) & 255u;
    std::swap(s[a], s[j]);
    c = static_cast<char>(static_cast<unsigned char>(c) ^ s[(s[a] + s[j]) & 255u]);
  }
  return out;
}

// The handshake texts are fixed, so these four results depend only on the built-in keys or on the
// connection key passed in.
std::string encipheredGreeting() { return cipherText(greeting, "0", greetingKeyNumber); }

std::string encipherConnectionKey(std::string_view connectionKey) {
  return cipherText(connectionKey, "0", connectionKeyNumber);
}

std::string encipheredVersion(std::string_view connectionKey) { return cipherText(versionLine, connectionKey); }

std::string encipheredConfirmation(std::string_view connectionKey) {
  return cipherText(confirmation, connectionKey);
}

// ---------------------------------------------------------------- commands

std::string formatTime(double seconds) {
  char buf[64];
  // The # flag keeps the decimal point and trailing zeros, and .9g gives nine significant digits;
  // 3 becomes "3.00000000".
  std::snprintf(buf, sizeof buf, "%#.9g", seconds);
  return buf;
}

namespace {

// The word is followed directly by the first field, with no separator; loginCommand("p1", "pw")
// gives "!LOGp1,pw!&".
std::string joined(std::string_view word, std::initializer_list<std::string_view> fields) {
  std::string out(word);
  bool first = true;
  for (std::string_view f : fields) {
    if (!first) out += fieldSeparator;
    out += f;
    first = false;
  }
  out += terminator;
  return out;
}

bool isNameChar(unsigned char c) {
  // Accepts printable ASCII (0x20 to 0x7E) minus the four framing characters, so a name can never
  // end a field, a command or a reply early.
  return c >= 0x20 && c <= 0x7E && c != ',' && c != '!' && c != '&' && c != '@';
}

bool allNameChars(std::string_view s, std::size_t maxLength) {
  // An empty string, or one over the limit, fails before any character is looked at.
  if (s.empty() || s.size() > maxLength) return false;
  for (char c : s)
    if (!isNameChar(static_cast<unsigned char>(c))) return false;
  return true;
}

}  // namespace

std::string createAccountCommand(std::string_view name, std::string_view password) {
  return joined(createAccountWord, {name, password});
}

std::string uploadCommand(std::string_view level, std::string_view name, double time, std::int32_t score) {
  return joined(uploadWord, {level, name, formatTime(time), std::to_string(score)});
}

std::string downloadCommand(std::string_view level) { return joined(downloadWord, {level}); }
std::string loginCommand(std::string_view name, std::string_view password) {
  return joined(loginWord, {name, password});
}
std::string logoutCommand(std::string_view token) { return joined(logoutWord, {token}); }
std::string sessionCommand(std::string_view token) { return joined(sessionWord, {token}); }
std::string verifiedUploadCommand(std::string_view token, std::string_view level, double time, std::int32_t score,
                                  std::string_view recording) {
  // The last field is the recording's byte count. After parsing it, the server's
  // CommandReader::takeBody knows how many raw bytes follow the terminator.
  std::string out = joined(verifiedUploadWord, {token, level, formatTime(time), std::to_string(score),
                                                std::to_string(recording.size())});
  out += recording;
  return out;
}

std::string publishCommand(std::string_view token, std::string_view title, std::string_view levelFile) {
  // As for a recording, the size field tells the reader how many bytes of level file follow the
  // terminator.
  std::string out = joined(publishWord, {token, title, std::to_string(levelFile.size())});
  out += levelFile;
  return out;
}
std::string withdrawCommand(std::string_view token, std::string_view level) {
  return joined(withdrawWord, {token, level});
}
std::string levelListCommand(std::string_view order) { return joined(levelListWord, {order}); }
std::string levelFileCommand(std::string_view level) { return joined(levelFileWord, {level}); }
std::string bestRunCommand(std::string_view level) { return joined(bestRunWord, {level}); }

std::string bestRunItem(std::string_view name, double time, std::size_t bytes) {
  // Writes name, time and size, comma-separated, with no terminator. It is sent as one item of an
  // item message.
  std::string item(name);
  item += fieldSeparator;
  item += formatTime(time);
  item += fieldSeparator;
  item += std::to_string(bytes);
  return item;
}

std::optional<BestRunItem> parseBestRunItem(std::string_view item) {
  // A name holds no comma: the first two commas end the name and the time.
  const std::size_t first = item.find(fieldSeparator);
  // For "p1,12.5000000,900" the commas fall at 2 and 13, giving the name "p1", the time text
  // "12.5000000" and the size "900".
  const std::size_t second = first == std::string_view::npos ? first : item.find(fieldSeparator, first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const std::string_view name = item.substr(0, first);
  const std::optional<double> time = parseTime(item.substr(first + 1, second - first - 1));
  const std::optional<std::uint64_t> bytes = parseBodySize(item.substr(second + 1));
  // The name is checked with the same rules as a player name, so an item with a stray comma or
  // framing character is refused whole.
  if (!isValidName(name) || !time || !bytes) return std::nullopt;
  return BestRunItem{std::string(name), *time, *bytes};
}

std::string loggableCommand(std::string_view command) {
  // Commands shorter than four bytes give a shorter word that matches nothing and come back
  // unchanged.
  const std::string_view word = command.substr(0, 4);
  const bool withPassword = word == createAccountWord || word == loginWord;
  if (word == verifiedUploadWord || word == publishWord || word == withdrawWord) {
    // The token is the first field; the rest of the line is no secret, and
    // the recording or level file after it is no text for a log.
    std::string_view rest = command.substr(word.size());
    const std::size_t comma = rest.find(fieldSeparator);
    // Without a comma the whole rest is treated as token and hidden. Otherwise the fields keep
    // their leading comma: "!RUN<token>,lvl,12.5000000,300,5!&<data>" logs as
    // "!RUN********,lvl,12.5000000,300,5!&".
    std::string_view fields = comma == std::string_view::npos ? std::string_view() : rest.substr(comma);
    if (std::size_t end = fields.find(terminator); end != std::string_view::npos)
      fields = fields.substr(0, end + terminator.size());
    return std::string(word) + "********" + std::string(fields);
  }
  if (!withPassword && word != logoutWord && word != sessionWord) return std::string(command);
  std::string_view rest = command.substr(word.size());
  const bool terminated = rest.size() >= terminator.size() && rest.substr(rest.size() - terminator.size()) == terminator;
  if (terminated) rest.remove_suffix(terminator.size());
  // Without a comma there is no telling name from password: hide it all. A
  // token is all secret.
  const std::size_t comma = withPassword ? rest.find(fieldSeparator) : std::string_view::npos;
  // The kept name includes its comma, so "!LOGp1,pw!&" logs as "!LOGp1,********!&".
  const std::string_view name = comma == std::string_view::npos ? std::string_view() : rest.substr(0, comma + 1);
  std::string out(word);
  out += name;
  out += "********";
  if (terminated) out += terminator;
  return out;
}

// ---------------------------------------------------------------- fields

bool isValidName(std::string_view name) { return allNameChars(name, maxNameLength); }
bool isValidLevelName(std::string_view level) { return allNameChars(level, maxLevelNameLength); }
bool isValidTitle(std::string_view title) {
  // A title of blanks would show as nothing on the list and the pages.
  return allNameChars(title, maxTitleLength) && title.find_first_not_of(' ') != std::string_view::npos;
}
bool isValidPassword(std::string_view password) {
  return !password.empty() && password.size() <= maxPasswordLength;
}

bool isValidToken(std::string_view token) {
  if (token.size() != tokenLength) return false;
  for (char c : token)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::optional<double> parseTime(std::string_view text) {
  // from_chars also reads "inf", "nan" and a leading minus; the checks below
  // and the character set keep only plain decimal numbers.
  if (text.empty() || text.size() > 64) return std::nullopt;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-')) return std::nullopt;
  double v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::general);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (!std::isfinite(v) || v < 0 || v > maxTime) return std::nullopt;
  // Negative zero compares equal to 0, so it takes this branch and is stored as plain 0.0.
  return v == 0 ? 0.0 : v;  // no negative zero in the tables
}

std::optional<std::int32_t> parseScore(std::string_view text) {
  // The 16-character cap only bounds the scan. A value beyond the int32 range makes from_chars
  // report result_out_of_range and is refused.
  if (text.empty() || text.size() > 16) return std::nullopt;
  std::int32_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 10);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

// ---------------------------------------------------------------- replies

void appendAnswer(std::string& out, std::string_view text) {
  // An answer is '@', the text, then '&'. The text is copied as it stands, so it must not contain
  // '&'.
  out += answerStart;
  out += text;
  out += replyEnd;
}

void appendItemMessage(std::string& out, const std::vector<std::string>& items) {
  out += messageStart;
  // Every item, the last included, is followed by itemEnd: {"a","b"} becomes "!a!b!&".
  for (const std::string& item : items) {
    out += item;
    out += itemEnd;
  }
  out += replyEnd;
}

std::string tableRow(std::size_t position, std::string_view name, double time) {
  std::string row = std::to_string(position);
  row += fieldSeparator;
  row += name;
  row += fieldSeparator;
  row += formatTime(time);
  return row;
}

ReplyReader::Completed ReplyReader::feed(unsigned char byte) {
  switch (state_) {
    case State::Outside:
      // Any byte outside a reply that opens none is dropped, which resynchronises the reader after
      // garbage.
      if (byte == static_cast<unsigned char>(answerStart)) {
        state_ = State::InAnswer;
        partial_.clear();
      } else if (byte == static_cast<unsigned char>(messageStart)) {
        state_ = State::InMessage;
        partial_.clear();
      }
      return Completed::Nothing;
    case State::InAnswer:
      if (ignoredInReply(byte)) return Completed::Nothing;
      if (byte == static_cast<unsigned char>(replyEnd)) {
        state_ = State::Outside;
        // The finished text moves into answer_, and partial_ then drops the previous answer it
        // received in the swap.
        answer_.swap(partial_);
        partial_.clear();
        return Completed::Answer;
      }
      // Bytes past maxText are dropped but the reply still ends normally at '&', so an oversized
      // answer arrives truncated.
      if (partial_.size() < maxText) partial_ += static_cast<char>(byte);
      return Completed::Nothing;
    case State::InMessage:
      if (ignoredInReply(byte)) return Completed::Nothing;
      // messageStart and itemEnd are the same character, so inside a message every '!' closes an
      // item.
      if (byte == static_cast<unsigned char>(itemEnd)) {
        // Items past maxItems are discarded; items_ keeps growing across messages until
        // takeItems() empties it.
        if (items_.size() < maxItems) items_.push_back(partial_);
        partial_.clear();
        return Completed::Nothing;
      }
      if (byte == static_cast<unsigned char>(replyEnd)) {
        state_ = State::Outside;
        partial_.clear();  // text after the last item is not an item
        return Completed::Message;
      }
      if (partial_.size() < maxText) partial_ += static_cast<char>(byte);
      return Completed::Nothing;
  }
  return Completed::Nothing;
}

std::vector<std::string> ReplyReader::takeItems() {
  std::vector<std::string> out;
  // Swapping hands over the items and leaves the reader with an empty list for the next message.
  out.swap(items_);
  return out;
}

// ---------------------------------------------------------------- server side

void CommandReader::append(std::string_view bytes) {
  if (pos_ > 0) {
    // The consumed prefix is erased only here, before new bytes arrive. This is why a view from
    // next() dies at the next append, and why scan_ has to shift by the same amount.
    buf_.erase(0, pos_);
    scan_ -= pos_;
    pos_ = 0;
  }
  buf_.append(bytes);
}

void CommandReader::skipNoise() {
  while (pos_ < buf_.size() && (buf_[pos_] == 0 || buf_[pos_] == 10 || buf_[pos_] == 13)) ++pos_;
  if (scan_ < pos_) scan_ = pos_;
}

std::optional<std::string_view> CommandReader::next() {
  if (overlong_) return std::nullopt;
  skipNoise();
  // Resume one byte early: the "!" of a terminator may have been the last
  // byte of the previous piece.
  std::size_t from = scan_ > pos_ ? scan_ - 1 : pos_;
  std::size_t at = buf_.find(terminator, from);
  if (at == std::string::npos) {
    // Remembering the end of the buffer avoids rescanning bytes already searched when the rest of
    // a command arrives.
    scan_ = buf_.size();
    return std::nullopt;
  }
  // The length counted here includes the terminator, matching maxCommandLength. Once set,
  // overlong_ stops next() for good.
  if (at + terminator.size() - pos_ > max_) {
    overlong_ = true;  // the end came in the same piece as the overflow
    return std::nullopt;
  }
  std::string_view command(buf_.data() + pos_, at - pos_);
  pos_ = at + terminator.size();
  scan_ = pos_;
  return command;
}

// It also reports true when the unterminated bytes already reach the limit, before any terminator
// has arrived.
bool CommandReader::overlong() const { return overlong_ || buffered() >= max_; }

std::size_t CommandReader::takeBody(std::string& out, std::size_t want) {
  // Takes at most what is buffered, so a body arriving in pieces needs repeated calls until the
  // returned counts add up to the size announced.
  const std::size_t n = std::min(want, buf_.size() - pos_);
  out.append(buf_, pos_, n);
  pos_ += n;
  // Moves the terminator search past the body, so bytes of a body are never scanned as a command.
  if (scan_ < pos_) scan_ = pos_;
  return n;
}

void CommandReader::release() {
  // Does nothing while unread bytes remain; swapping with an empty string gives up the buffer's
  // capacity as well as its contents.
  if (pos_ < buf_.size()) return;
  std::string().swap(buf_);
  pos_ = scan_ = 0;
}

std::optional<std::uint64_t> parseBodySize(std::string_view text) {
  // Twelve digits stay far below the uint64 limit, so the value cannot overflow. Unsigned
  // from_chars also refuses a sign.
  if (text.empty() || text.size() > 12) return std::nullopt;
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n, 10);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

Command parseCommand(std::string_view text) {
  // The string_views in the result point into text, which must outlive the Command.
  Command c;
  // Text shorter than a word is left Unknown, with error None; ok() is still false.
  if (text.size() < 4) return c;
  std::string_view word = text.substr(0, 4);
  std::string_view args = text.substr(4);
  // Each call takes the text up to the next comma and consumes it. Whatever remains after the last
  // call is the final field, commas included.
  auto field = [&args](std::string_view& out) {
    std::size_t comma = args.find(fieldSeparator);
    if (comma == std::string_view::npos) return false;
    out = args.substr(0, comma);
    args.remove_prefix(comma + 1);
    return true;
  };

  if (word == createAccountWord || word == loginWord) {
    c.kind = word == loginWord ? CommandKind::Login : CommandKind::CreateAccount;
    if (!field(c.name)) {
      c.error = FieldError::Missing;
      return c;
    }
    c.password = args;
    if (!isValidName(c.name)) c.error = FieldError::Name;
    else if (!isValidPassword(c.password)) c.error = FieldError::Password;
  } else if (word == uploadWord) {
    c.kind = CommandKind::Upload;
    std::string_view time, score;
    if (!field(c.level) || !field(c.name) || !field(time)) {
      c.error = FieldError::Missing;
      return c;
    }
    score = args;  // a further comma makes it an invalid number
    std::optional<double> t = parseTime(time);
    std::optional<std::int32_t> s = parseScore(score);
    // Checks run in field order and the first failure is the one reported. Time and score are
    // copied only when every check passes.
    if (!isValidLevelName(c.level)) c.error = FieldError::Level;
    else if (!isValidName(c.name)) c.error = FieldError::Name;
    else if (!t) c.error = FieldError::Time;
    else if (!s) c.error = FieldError::Score;
    else {
      c.time = *t;
      c.score = *s;
    }
  } else if (word == downloadWord) {
    c.kind = CommandKind::Download;
    c.level = args;
    if (!isValidLevelName(c.level)) c.error = FieldError::Level;
  } else if (word == verifiedUploadWord) {
    c.kind = CommandKind::VerifiedUpload;
    std::string_view time, score, size;
    if (!field(c.token) || !field(c.level) || !field(time) || !field(score)) {
      c.error = FieldError::Missing;
      return c;
    }
    size = args;
    std::optional<double> t = parseTime(time);
    std::optional<std::int32_t> s = parseScore(score);
    const std::optional<std::uint64_t> bytes = parseBodySize(size);
    if (!isValidToken(c.token)) c.error = FieldError::Token;
    else if (!isValidLevelName(c.level)) c.error = FieldError::Level;
    else if (!t) c.error = FieldError::Time;
    else if (!s) c.error = FieldError::Score;
    else if (!bytes) c.error = FieldError::Size;
    else {
      c.time = *t;
      c.score = *s;
      c.bodySize = *bytes;
    }
  } else if (word == publishWord) {
    c.kind = CommandKind::Publish;
    std::string_view size;
    if (!field(c.token) || !field(c.title)) {
      c.error = FieldError::Missing;
      return c;
    }
    size = args;
    const std::optional<std::uint64_t> bytes = parseBodySize(size);
    if (!isValidToken(c.token)) c.error = FieldError::Token;
    else if (!isValidTitle(c.title)) c.error = FieldError::Title;
    else if (!bytes) c.error = FieldError::Size;
    else c.bodySize = *bytes;
  } else if (word == withdrawWord) {
    c.kind = CommandKind::Withdraw;
    if (!field(c.token)) {
      c.error = FieldError::Missing;
      return c;
    }
    c.level = args;
    if (!isValidToken(c.token)) c.error = FieldError::Token;
    else if (!isValidLevelName(c.level)) c.error = FieldError::Level;
  } else if (word == levelListWord) {
    c.kind = CommandKind::LevelList;
    c.order = args;
    // The order must match one of the two words exactly; case and surrounding blanks are not
    // forgiven.
    if (c.order != newestOrder && c.order != playedOrder) c.error = FieldError::Order;
  } else if (word == levelFileWord) {
    c.kind = CommandKind::LevelFile;
    c.level = args;
    if (!isValidLevelName(c.level)) c.error = FieldError::Level;
  } else if (word == bestRunWord) {
    c.kind = CommandKind::BestRun;
    c.level = args;
    if (!isValidLevelName(c.level)) c.error = FieldError::Level;
  } else if (word == logoutWord || word == sessionWord) {
    c.kind = word == logoutWord ? CommandKind::Logout : CommandKind::Session;
    // The token takes the whole rest, so any comma after it fails the token check.
    c.token = args;
    if (!isValidToken(c.token)) c.error = FieldError::Token;
  }
  return c;
}

const char* commandName(CommandKind kind) {
  switch (kind) {
    case CommandKind::CreateAccount: return "USR";
    case CommandKind::Upload: return "PUT";
    case CommandKind::Download: return "GET";
    case CommandKind::Login: return "LOG";
    case CommandKind::Logout: return "OUT";
    case CommandKind::Session: return "WHO";
    case CommandKind::VerifiedUpload: return "RUN";
    case CommandKind::Publish: return "PUB";
    case CommandKind::Withdraw: return "WDR";
    case CommandKind::LevelList: return "LVS";
    case CommandKind::LevelFile: return "LVF";
    case CommandKind::BestRun: return "GHO";
    case CommandKind::Unknown: break;
  }
  // Unknown, and any value outside the enum, give "?".
  return "?";
}

const char* fieldErrorName(FieldError error) {
  switch (error) {
    case FieldError::None: return "";
    case FieldError::Missing: return "missing-field";
    case FieldError::Name: return "bad-name";
    case FieldError::Level: return "bad-level";
    case FieldError::Time: return "bad-time";
    case FieldError::Score: return "bad-score";
    case FieldError::Password: return "bad-password";
    case FieldError::Token: return "bad-token";
    case FieldError::Size: return "bad-size";
    case FieldError::Title: return "bad-title";
    case FieldError::Order: return "bad-order";
  }
  // Reached only for a value outside the enum, which reads the same as None.
  return "";
}

}  // namespace protocol
