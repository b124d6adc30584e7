// The game's wire protocol, written once for the game client and the server:
// the text cipher and its built-in keys, the handshake texts, the command
// words and their fields, and the framing of answers and item messages.
// Plain C++ only: no sockets, no game or media headers, so that the client,
// the server, the fuzzers and the tests all share exactly these bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace protocol {

inline constexpr int defaultPort = 2001;

// ---------------------------------------------------------------- cipher
// Key 1 enciphers the greeting, key 2 the connection key; 3 to 5 are spare.
inline constexpr std::array<std::string_view, 5> cipherKeys = {
    "DqgJQcZsT3K0lKHKZWuioYDzCiH",
    "FbvdOHwXUvf88LDIFkUV3QwZ1NA",
    "aII694w1zBU2xE4DqNTwi5hbuaK",
    "4jZKmhEnLmJpDfArtZ0jVDwvRYo",
    "LcCaSveOTIOyhPQXGTKoNCXErUCfQnvLKYi",
};

// A stream cipher over one text with a fresh state per call, so applying it
// twice with the same key gives the text back. The key "0" with a key number
// of 1 to 5 stands for that built-in key; any other key is used as it stands.
std::string cipherText(std::string_view text, std::string_view key, int keyNumber = 0);

// ---------------------------------------------------------------- handshake
// The client writes the greeting under key 1; the server answers with a fresh
// connection key under key 2; the client writes the version line under the
// connection key; the server answers with the confirmation under it. No
// terminators: each side knows how many bytes to expect.
inline constexpr std::string_view greeting = "Excad?";
inline constexpr std::string_view versionLine = "Pendulite version 0.61";
inline constexpr std::string_view confirmation = "Access granted, you may now use this server...";
inline constexpr int greetingKeyNumber = 1;
inline constexpr int connectionKeyNumber = 2;
inline constexpr std::size_t connectionKeyLength = 40;

std::string encipheredGreeting();
// Enciphers and deciphers alike: the cipher is its own inverse.
std::string encipherConnectionKey(std::string_view connectionKey);
std::string encipheredVersion(std::string_view connectionKey);
std::string encipheredConfirmation(std::string_view connectionKey);

// ---------------------------------------------------------------- commands
inline constexpr std::string_view createAccountWord = "!USR";  // name,password
inline constexpr std::string_view uploadWord = "!PUT";         // level,name,time,score
inline constexpr std::string_view downloadWord = "!GET";       // level
// Sessions. A login answers with an item message of the session token and
// the account's name as stored, then "Success"; a refusal answers with one
// of the words below instead of "Fail", so the game can say why.
inline constexpr std::string_view loginWord = "!LOG";    // name,password
inline constexpr std::string_view logoutWord = "!OUT";   // token
inline constexpr std::string_view sessionWord = "!WHO";  // token: the account it belongs to
// A recorded run for the account of a session: token,level,time,score,bytes;
// then, after the terminator, exactly `bytes` bytes of the recording. The
// server replays it and keeps the result, marked verified, only if the
// replay backs every field; else it answers why (the words below).
inline constexpr std::string_view verifiedUploadWord = "!RUN";
// Shared levels. Publishing: token,title,bytes; then, after the terminator,
// exactly `bytes` bytes of the level file. The server reads the level with
// the game's own reader; it answers an item message of the level's identity
// and "Success" (the same bytes published twice are one level), or an item
// message of the reason and "refused" for a level the game would refuse, or
// one of the words below.
inline constexpr std::string_view publishWord = "!PUB";
inline constexpr std::string_view withdrawWord = "!WDR";     // token,level: the author takes it back
// The shared levels: "newest" or "played". Answers an item message, one
// item per level: level,title,author,players,best ("-" without a verified
// time), at most levelListRows of them, then "Success".
inline constexpr std::string_view levelListWord = "!LVS";
// One shared level's file: answers an item message with the file's size,
// then exactly that many bytes of the file (raw: no reply framing inside),
// then "Success"; or "unknown-level".
inline constexpr std::string_view levelFileWord = "!LVF";
// The best verified run of a level (named as for !GET), to race against:
// answers an item message "name,time,bytes" (the account, the verified time
// as the tables print it, the recording's size), then exactly `bytes` bytes
// of the recording (raw, as for !LVF), then "Success"; or "no-run" when the
// level has no verified result with a kept recording.
inline constexpr std::string_view bestRunWord = "!GHO";
inline constexpr std::string_view newestOrder = "newest";
inline constexpr std::string_view playedOrder = "played";
inline constexpr std::string_view terminator = "!&";
inline constexpr char fieldSeparator = ',';

inline constexpr std::size_t maxNameLength = 32;
inline constexpr std::size_t maxLevelNameLength = 32;
inline constexpr std::size_t maxPasswordLength = 128;
// A session token: 32 random bytes in lower-case hexadecimal.
inline constexpr std::size_t tokenLength = 64;
inline constexpr double maxTime = 1e6;
inline constexpr std::size_t tableRows = 40;          // rows in a downloaded table
inline constexpr std::size_t maxCommandLength = 1024;  // terminator included
// A shared level: its title (1 to 40 characters, as a name), the file's
// size (a level of 2000 bricks takes some 120 KB) and its bricks.
inline constexpr std::size_t maxTitleLength = 40;
inline constexpr std::size_t maxLevelFileBytes = 256 * 1024;
inline constexpr std::size_t maxLevelBricks = 4000;
inline constexpr std::size_t levelListRows = 30;

// Times travel with nine significant digits and the decimal point always
// present: 12.5 is "12.5000000".
std::string formatTime(double seconds);

std::string createAccountCommand(std::string_view name, std::string_view password);
std::string uploadCommand(std::string_view level, std::string_view name, double time, std::int32_t score);
std::string downloadCommand(std::string_view level);
std::string loginCommand(std::string_view name, std::string_view password);
std::string logoutCommand(std::string_view token);
std::string sessionCommand(std::string_view token);
// The command line and the recording after it.
std::string verifiedUploadCommand(std::string_view token, std::string_view level, double time, std::int32_t score,
                                  std::string_view recording);
// The command line and the level file after it.
std::string publishCommand(std::string_view token, std::string_view title, std::string_view levelFile);
std::string withdrawCommand(std::string_view token, std::string_view level);
std::string levelListCommand(std::string_view order);
std::string levelFileCommand(std::string_view level);
std::string bestRunCommand(std::string_view level);

// The item that announces a best run: "name,time,bytes".
struct BestRunItem {
  std::string name;
  double time = 0;
  std::uint64_t bytes = 0;
};
std::string bestRunItem(std::string_view name, double time, std::size_t bytes);
// Nothing unless every field is well formed.
std::optional<BestRunItem> parseBestRunItem(std::string_view item);
// The size of a body that follows a command or an item: plain decimal
// digits, at most twelve of them (a reader caps what it accepts far below).
std::optional<std::uint64_t> parseBodySize(std::string_view text);

// A command as a log may show it: the password of an account or login
// command (all after the name, commas and any "!&" inside it included), and
// the token of a session command, become a fixed row of stars, so that
// neither a secret nor its length reaches a log. Other commands come back
// unchanged.
std::string loggableCommand(std::string_view command);

// ---------------------------------------------------------------- fields
// A player or level name: 1 to 32 printable ASCII characters, none of the
// protocol's own , ! & @.
bool isValidName(std::string_view name);
bool isValidLevelName(std::string_view level);
// A shared level's title: 1 to 40 printable ASCII characters, none of
// , ! & @ (markup such as < is allowed: pages show it as text), not all blanks.
bool isValidTitle(std::string_view title);
// 1 to 128 bytes of any value (a password is only ever hashed).
bool isValidPassword(std::string_view password);
// Exactly 64 lower-case hexadecimal digits.
bool isValidToken(std::string_view token);
// A finite decimal number from 0 to 10^6; nothing else (no sign, hex or spaces).
std::optional<double> parseTime(std::string_view text);
// A decimal integer that fits 32 signed bits, with an optional minus sign.
std::optional<std::int32_t> parseScore(std::string_view text);

// ---------------------------------------------------------------- replies
// An answer is "@" text "&"; an item message is "!" then each item followed
// by "!", then "&". Inside either, the bytes 0, 10 and 13 are noise.
inline constexpr char answerStart = '@';
inline constexpr char messageStart = '!';
inline constexpr char itemEnd = '!';
inline constexpr char replyEnd = '&';
inline constexpr std::string_view success = "Success";
inline constexpr std::string_view failure = "Fail";
// Why a session command was refused (any other failure is "Fail").
inline constexpr std::string_view unknownName = "unknown-name";
inline constexpr std::string_view wrongPassword = "wrong-password";
inline constexpr std::string_view tooManyAttempts = "too-many-attempts";
inline constexpr std::string_view badToken = "bad-token";  // unknown, revoked or expired
inline constexpr std::string_view busy = "busy";            // the server's checking queue is full
// A recorded run refused: too-large (beyond the server's cap; the
// connection is closed after the answer, its body unread), damaged,
// other-version, other-level, forged, too-long, edited, shortcut,
// incomplete.
inline constexpr std::string_view tooLarge = "too-large";
// Shared levels refused: the level itself (with its reason as an item), a
// level that is not there, one that is someone else's, and the operator's
// limits on how many levels an account may publish in a day and in all.
inline constexpr std::string_view levelRefused = "refused";
inline constexpr std::string_view unknownLevel = "unknown-level";
inline constexpr std::string_view notYours = "not-yours";
inline constexpr std::string_view tooManyToday = "too-many-today";
inline constexpr std::string_view tooManyLevels = "too-many-levels";
// A best run asked for where the level has no verified run kept.
inline constexpr std::string_view noRun = "no-run";

inline bool ignoredInReply(unsigned char c) { return c == 0 || c == 10 || c == 13; }

void appendAnswer(std::string& out, std::string_view text);
void appendItemMessage(std::string& out, const std::vector<std::string>& items);
// One row of a downloaded table: position,name,time.
std::string tableRow(std::size_t position, std::string_view name, double time);

// Reads replies a byte at a time. Unlike the game's own receiver it has no
// notion of pauses: a reply may arrive in any number of pieces. Text beyond
// the caps is dropped, so a hostile peer cannot grow it without bound.
class ReplyReader {
 public:
  enum class Completed { Nothing, Answer, Message };
  static constexpr std::size_t maxText = 4096;
  static constexpr std::size_t maxItems = 4096;

  Completed feed(unsigned char byte);
  // The text of the last completed answer.
  const std::string& answer() const { return answer_; }
  // Items of every completed message, oldest first, until taken.
  std::vector<std::string> takeItems();
  bool inReply() const { return state_ != State::Outside; }

 private:
  enum class State { Outside, InAnswer, InMessage };
  State state_ = State::Outside;
  std::string answer_, partial_;
  std::vector<std::string> items_;
};

// ---------------------------------------------------------------- server side
// Splits the byte stream of one connection into commands. Bytes 0, 10 and 13
// between commands are skipped (a client that ends its lines is still
// understood); inside a command they are ordinary bytes.
class CommandReader {
 public:
  explicit CommandReader(std::size_t maxCommand = maxCommandLength) : max_(maxCommand) {}

  void append(std::string_view bytes);
  // The next complete command without its terminator. The view stays valid
  // until the next append or release.
  std::optional<std::string_view> next();
  // A command has reached the limit (terminator included) without its
  // terminator, or ended beyond it: whoever sends it is not speaking the
  // protocol. Nothing more comes out of the reader then.
  bool overlong() const;
  std::size_t buffered() const { return buf_.size() - pos_; }
  // Moves up to `want` bytes that follow the last command (a body) into
  // `out`; how many it moved.
  std::size_t takeBody(std::string& out, std::size_t want);
  // Gives the buffer's memory back once everything has been read.
  void release();

 private:
  void skipNoise();
  std::size_t max_;
  std::string buf_;
  std::size_t pos_ = 0;   // start of the next command
  std::size_t scan_ = 0;  // where the terminator search resumes
  bool overlong_ = false;
};

enum class CommandKind {
  CreateAccount, Upload, Download, Login, Logout, Session, VerifiedUpload,
  Publish, Withdraw, LevelList, LevelFile, BestRun, Unknown
};
enum class FieldError { None, Missing, Name, Level, Time, Score, Password, Token, Size, Title, Order };

struct Command {
  CommandKind kind = CommandKind::Unknown;
  FieldError error = FieldError::None;
  std::string_view name, password, level, token, title, order;  // views into the parsed text
  double time = 0;
  std::int32_t score = 0;
  std::uint64_t bodySize = 0;  // bytes that follow the command
  bool ok() const { return kind != CommandKind::Unknown && error == FieldError::None; }
};

// Parses one command without its terminator. A user name ends at the first
// comma; the password is the rest, commas included.
Command parseCommand(std::string_view text);
// Short words for logs: "USR", "PUT", "GET", "LOG", "OUT", "WHO", "RUN",
// "PUB", "WDR", "LVS", "LVF", "GHO", "?".
const char* commandName(CommandKind kind);
// "missing-field", "bad-name" and so on; "" for None.
const char* fieldErrorName(FieldError error);

}  // namespace protocol
