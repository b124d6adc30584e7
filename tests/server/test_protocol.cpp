// The protocol code that the game client and the server share.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/protocol.h"

namespace {

using namespace protocol;

// Writes each byte as two uppercase hex digits, high half first, so enciphered bytes compare as
// readable text. For example, byte 187 gives 187 >> 4 = 11 and 187 & 15 = 11, which is "BB".
// Reading through unsigned char keeps bytes above 127 from shifting as negative values.
std::string hex(const std::string& s) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

TEST(Cipher, IsTheStandardStreamCipherAndItsOwnInverse) {
  // Published vectors of the cipher: a client written from its description
  // must produce the same bytes.
  EXPECT_EQ(hex(cipherText("Plaintext", "Key")), "BBF316E8D940AF0AD3");
  // Each vector's hex text is twice its input's length, so enciphering keeps the length: 9 input
  // bytes give 18 digits.
  EXPECT_EQ(hex(cipherText("pedia", "Wiki")), "1021BF0420");
  EXPECT_EQ(hex(cipherText("Attack at dawn", "Secret")), "459448701A190F4FA514250A38D4");

  // Every byte value from 0 to 255 appears once, including the zero byte and bytes above 127, so
  // the round trip covers all of them.
  std::string all;
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  // Enciphering twice with the same key and number must restore the input, so one call serves both
  // directions.
  EXPECT_EQ(cipherText(cipherText(all, "0", 2), "0", 2), all);
  EXPECT_EQ(cipherText("", "0", 1), "");
}

TEST(Cipher, KeyZeroStandsForABuiltInKeyOnlyWithItsNumber) {
  // The built-in key table holds five keys: four of 27 characters and a last one of 35. Only their
  // sizes are checked here, not their contents.
  ASSERT_EQ(cipherKeys.size(), 5u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(cipherKeys[i].size(), 27u);
  EXPECT_EQ(cipherKeys[4].size(), 35u);
  // For each n from 1 to 5, key "0" with number n must equal enciphering under cipherKeys[n - 1];
  // for example, n = 1 uses index 0.
  for (int n = 1; n <= 5; ++n)
    EXPECT_EQ(cipherText(greeting, "0", n), cipherText(greeting, cipherKeys[static_cast<size_t>(n - 1)]));
  // Any other number keeps the key "0" itself; any other key ignores the number.
  EXPECT_EQ(cipherText(greeting, "0", 0), cipherText(greeting, "0", 6));
  // Numbers 0 and 6 both lie outside 1 to 5, so both use the literal key "0", which must differ
  // from built-in key 1.
  EXPECT_NE(cipherText(greeting, "0", 6), cipherText(greeting, "0", 1));
  EXPECT_EQ(cipherText(greeting, "abc", 1), cipherText(greeting, "abc", 0));
}

// Each side reads exactly these counts before going on, so a length change breaks the handshake.
// The version and confirmation sizes are checked with a 40-character key.
TEST(Handshake, TextsHaveTheLengthsBothSidesCountOn) {
  EXPECT_EQ(encipheredGreeting().size(), 6u);
  EXPECT_EQ(encipheredVersion(std::string(40, 'k')).size(), 22u);
  EXPECT_EQ(encipheredConfirmation(std::string(40, 'k')).size(), 46u);
}

// Each command is a three-letter tag, its fields joined by commas as given, then "!&"; commas in a
// password are not escaped. Scores print as nine significant digits, so 12.5 becomes "12.5000000",
// while formatTime keeps two decimals and never switches to an exponent.
TEST(Commands, AreBuiltAsTheGameSendsThem) {
  EXPECT_EQ(createAccountCommand("Ann", "pa,ss"), "!USRAnn,pa,ss!&");
  EXPECT_EQ(uploadCommand("000001", "Ann", 12.5f, 300), "!PUT000001,Ann,12.5000000,300!&");
  EXPECT_EQ(downloadCommand("000001"), "!GET000001!&");
  EXPECT_EQ(loginCommand("Ann", "pa,ss"), "!LOGAnn,pa,ss!&");
  EXPECT_EQ(logoutCommand("ab12"), "!OUTab12!&");
  EXPECT_EQ(sessionCommand("ab12"), "!WHOab12!&");
  EXPECT_EQ(tableRow(3, "Ann", 12.5), "3,Ann,12.5000000");
  EXPECT_EQ(formatTime(1e6), "1000000.00");
}

// The item that announces a best run's recording: what the server writes,
// the game reads back; anything else is no announcement.
TEST(Commands, ABestRunItemReadsBackOnlyWhenWellFormed) {
  EXPECT_EQ(protocol::bestRunCommand("000001"), "!GHO000001!&");
  EXPECT_EQ(protocol::bestRunItem("Ann", 12.5, 5104), "Ann,12.5000000,5104");
  // Parsing what bestRunItem wrote must give back the same name, time and byte count.
  const auto item = protocol::parseBestRunItem(protocol::bestRunItem("Ann", 12.5, 5104));
  ASSERT_TRUE(item);
  EXPECT_EQ(item->name, "Ann");
  EXPECT_DOUBLE_EQ(item->time, 12.5);
  EXPECT_EQ(item->bytes, 5104u);
  // Each bad item is refused: a missing field, an empty or signed count, an extra field, an empty
  // name, a nan time, a name with '@', or a 13-digit count.
  for (const char* bad : {"Ann,12.5", "Ann,12.5,", "Ann,12.5,-1", "Ann,12.5,+1", "Ann,12.5,1,2", ",12.5,1",
                          "Ann,nan,1", "A@n,12.5,1", "Ann,12.5,1234567890123"})
    EXPECT_FALSE(protocol::parseBestRunItem(bad)) << bad;
}

// One row of the parser table: the input text, the command kind it must yield, and the field the
// parser must blame.
struct ParseCase {
  const char* text;
  CommandKind kind;
  FieldError error;
};

TEST(Commands, ParserChecksEveryField) {
  // These build each limit and the length just past it. Names and levels take up to 32 characters,
  // passwords up to 128, and tokens exactly 64 lowercase characters.
  const std::string name32(32, 'n'), name33(33, 'n'), pass128(128, 'p'), pass129(129, 'p');
  const std::string longName = "!USR" + name32 + ",pw", tooLongName = "!USR" + name33 + ",pw";
  const std::string longPass = "!USRann," + pass128, tooLongPass = "!USRann," + pass129;
  const std::string longLevel = "!GET" + name32, tooLongLevel = "!GET" + name33;
  const std::string token(64, 'a'), logout = "!OUT" + token, who = "!WHO" + token;
  const std::string publish = "!PUB" + token + ",<b>My level</b>,120", blankTitle = "!PUB" + token + ",   ,120",
                    longTitle = "!PUB" + token + "," + std::string(41, 't') + ",1",
                    noSize = "!PUB" + token + ",Title,", withdraw = "!WDR" + token + ",3fa9c01be2d4";
  const std::string shortToken = "!OUT" + token.substr(1), longToken = who + "0", upperToken = "!WHO" + std::string(64, 'A');
  using K = CommandKind;
  using E = FieldError;
  // Only the first field that fails is reported. A prefix that is short, lowercase or preceded by
  // line ends gives Unknown with no field error, because the parser does not skip bytes.
  const ParseCase cases[] = {
      {"!USRann,secret", K::CreateAccount, E::None},
      {"!USRann,a,b,c", K::CreateAccount, E::None},  // the password keeps its commas
      {"!USRAnn Lee_1.~,x", K::CreateAccount, E::None},
      {longName.c_str(), K::CreateAccount, E::None},
      {longPass.c_str(), K::CreateAccount, E::None},
      {"!USRann", K::CreateAccount, E::Missing},
      {"!USR,pw", K::CreateAccount, E::Name},
      {tooLongName.c_str(), K::CreateAccount, E::Name},
      {"!USRa@b,pw", K::CreateAccount, E::Name},
      {"!USRa&b,pw", K::CreateAccount, E::Name},
      {"!USRa!b,pw", K::CreateAccount, E::Name},
      {"!USRa\tb,pw", K::CreateAccount, E::Name},
      {"!USRa\xe9,pw", K::CreateAccount, E::Name},
      {"!USRann,", K::CreateAccount, E::Password},
      {tooLongPass.c_str(), K::CreateAccount, E::Password},
      {"!PUT000001,Ann,12.5000000,300", K::Upload, E::None},
      {"!PUTlvl,Ann,0,-2147483648", K::Upload, E::None},
      {"!PUTlvl,Ann,1000000,2147483647", K::Upload, E::None},
      {"!PUTlvl,Ann,1.5e2,0", K::Upload, E::None},
      {"!PUT3fa9c01be2d4,Ann,12.5000000,300", K::Upload, E::None},  // a level's identity
      {"!PUTlvl,Ann,12.5", K::Upload, E::Missing},
      {"!PUTlvl,Ann", K::Upload, E::Missing},
      {"!PUT,Ann,1,1", K::Upload, E::Level},
      {"!PUTlvl,,1,1", K::Upload, E::Name},
      {"!PUTlvl,Ann,-1,1", K::Upload, E::Time},
      {"!PUTlvl,Ann,1000000.1,1", K::Upload, E::Time},
      {"!PUTlvl,Ann,nan,1", K::Upload, E::Time},
      {"!PUTlvl,Ann,inf,1", K::Upload, E::Time},
      {"!PUTlvl,Ann,1e400,1", K::Upload, E::Time},
      {"!PUTlvl,Ann,0x10,1", K::Upload, E::Time},
      {"!PUTlvl,Ann, 12,1", K::Upload, E::Time},
      {"!PUTlvl,Ann,+12,1", K::Upload, E::Time},
      {"!PUTlvl,Ann,,1", K::Upload, E::Time},
      {"!PUTlvl,Ann,1,2147483648", K::Upload, E::Score},
      {"!PUTlvl,Ann,1,-2147483649", K::Upload, E::Score},
      {"!PUTlvl,Ann,1,1.5", K::Upload, E::Score},
      {"!PUTlvl,Ann,1,", K::Upload, E::Score},
      {"!PUTlvl,Ann,1,1,2", K::Upload, E::Score},
      {"!GET000001", K::Download, E::None},
      {"!GET3fa9c01be2d4", K::Download, E::None},
      {longLevel.c_str(), K::Download, E::None},
      {"!GET", K::Download, E::Level},
      {tooLongLevel.c_str(), K::Download, E::Level},
      {"!GETa,b", K::Download, E::Level},
      {"!LOGann,a,b", K::Login, E::None},
      {"!LOGann", K::Login, E::Missing},
      {"!LOGa@b,pw", K::Login, E::Name},
      {"!LOGann,", K::Login, E::Password},
      {logout.c_str(), K::Logout, E::None},
      {who.c_str(), K::Session, E::None},
      {shortToken.c_str(), K::Logout, E::Token},
      {longToken.c_str(), K::Session, E::Token},
      {upperToken.c_str(), K::Session, E::Token},
      {"!OUT", K::Logout, E::Token},
      {publish.c_str(), K::Publish, E::None},
      {blankTitle.c_str(), K::Publish, E::Title},
      {longTitle.c_str(), K::Publish, E::Title},
      {noSize.c_str(), K::Publish, E::Size},
      {"!PUBshort,Title,1", K::Publish, E::Token},
      {withdraw.c_str(), K::Withdraw, E::None},
      {"!WDRabc", K::Withdraw, E::Missing},
      {"!LVSnewest", K::LevelList, E::None},
      {"!LVSplayed", K::LevelList, E::None},
      {"!LVSoldest", K::LevelList, E::Order},
      {"!LVF3fa9c01be2d4", K::LevelFile, E::None},
      {"!LVFa,b", K::LevelFile, E::Level},
      {"!GHO3fa9c01be2d4", K::BestRun, E::None},
      {"!GHO", K::BestRun, E::Level},
      {"", K::Unknown, E::None},
      {"!US", K::Unknown, E::None},
      {"!get000001", K::Unknown, E::None},
      {"GET000001", K::Unknown, E::None},
      {"\r\n!GET000001", K::Unknown, E::None},
  };
  // ok() must be true only for a known kind with no field error, and the case table checks this
  // for every row.
  for (const ParseCase& c : cases) {
    Command got = parseCommand(c.text);
    EXPECT_EQ(got.kind, c.kind) << c.text;
    EXPECT_EQ(got.error, c.error) << c.text;
    EXPECT_EQ(got.ok(), c.kind != K::Unknown && c.error == E::None) << c.text;
  }
  // A successful parse fills the Command members; names keep the case they were sent in, and
  // everything after the name's comma stays in the password.
  Command put = parseCommand("!PUT000001,Ann,12.5000000,300");
  EXPECT_EQ(put.level, "000001");
  EXPECT_EQ(put.name, "Ann");
  EXPECT_DOUBLE_EQ(put.time, 12.5);
  EXPECT_EQ(put.score, 300);
  Command usr = parseCommand("!USRann,a,b,c");
  EXPECT_EQ(usr.name, "ann");
  EXPECT_EQ(usr.password, "a,b,c");
  Command log = parseCommand("!LOGann,a,b");
  EXPECT_EQ(log.name, "ann");
  EXPECT_EQ(log.password, "a,b");
  EXPECT_EQ(parseCommand(who).token, token);
  // "-0" is accepted but stored as positive zero, with its sign bit clear.
  EXPECT_FALSE(std::signbit(parseCommand("!PUTl,n,-0,1").time));
}

// next() yields one complete command at a time without its "!&", and returns an empty optional
// when only a fragment or nothing is left.
std::vector<std::string> readAll(CommandReader& r) {
  std::vector<std::string> out;
  while (auto c = r.next()) out.emplace_back(*c);
  return out;
}

TEST(CommandReader, SplitsPipelinedCommandsAndJoinsPieces) {
  CommandReader r;
  // Two whole commands come out, and the trailing "!GE" stays buffered until more bytes arrive.
  r.append("!GETa!&!PUTb,c,1,2!&!GE");
  EXPECT_EQ(readAll(r), (std::vector<std::string>{"!GETa", "!PUTb,c,1,2"}));
  // A '!' on its own does not end a command; only the '&' that follows it completes "!GETd".
  r.append("Td!");  // the terminator split between two pieces
  EXPECT_TRUE(readAll(r).empty());
  r.append("&");
  EXPECT_EQ(readAll(r), (std::vector<std::string>{"!GETd"}));
  EXPECT_EQ(r.buffered(), 0u);
}

TEST(CommandReader, SkipsLineEndsBetweenCommandsButNotInside) {
  CommandReader r;
  // The explicit length 22 keeps the embedded zero byte. CR, LF and NUL before a command are
  // dropped, but the LF inside "!GETb\nc" stays.
  r.append(std::string("\r\n\0!GETa!&\r\n!GETb\nc!&\n", 22));
  EXPECT_EQ(readAll(r), (std::vector<std::string>{"!GETa", "!GETb\nc"}));
  EXPECT_EQ(r.buffered(), 0u);
  EXPECT_FALSE(r.overlong());
}

TEST(CommandReader, AnUnfinishedCommandAtTheLimitIsOverlong) {
  CommandReader r(16);
  // The limit counts the terminator, so 14 bytes plus "!&" makes exactly 16 and is still taken.
  r.append(std::string(14, 'x') + "!&");  // exactly the limit, terminator included
  EXPECT_EQ(readAll(r).size(), 1u);
  // Fifteen pending bytes are under the limit, so the reader is not yet overlong; the next "!"
  // reaches 16 bytes with no complete terminator.
  r.append(std::string(15, 'x'));
  EXPECT_TRUE(readAll(r).empty());
  EXPECT_FALSE(r.overlong());
  r.append("!");
  EXPECT_TRUE(readAll(r).empty());
  EXPECT_TRUE(r.overlong());

  // One byte too long, with the terminator in the same piece: still too long.
  CommandReader whole(16);
  // Fifteen bytes plus "!&" makes 17 bytes, which is over the limit. The reader then returns
  // nothing, not even the well-formed "!GETa!&" that follows.
  whole.append(std::string(15, 'x') + "!&!GETa!&");
  EXPECT_TRUE(readAll(whole).empty());
  EXPECT_TRUE(whole.overlong());
}

TEST(ReplyReader, FollowsTheGameFraming) {
  ReplyReader r;
  std::vector<ReplyReader::Completed> events;
  // Feeds one byte at a time and records only the events that complete something.
  auto feed = [&](const std::string& bytes) {
    for (unsigned char c : bytes) {
      auto e = r.feed(c);
      if (e != ReplyReader::Completed::Nothing) events.push_back(e);
    }
  };
  // Noise outside a reply, CR LF inside one, and text after the last item.
  feed(std::string("xx@Succ\r\ness&!1,Ann,12.5!2,Bob,13.0!tail&", 41));
  EXPECT_EQ(r.answer(), "Success");
  EXPECT_EQ(r.takeItems(), (std::vector<std::string>{"1,Ann,12.5", "2,Bob,13.0"}));
  feed("!&@Fail&");
  // takeItems empties the list, so the later "!&" leaves nothing to take.
  EXPECT_TRUE(r.takeItems().empty());
  EXPECT_EQ(r.answer(), "Fail");
  using C = ReplyReader::Completed;
  EXPECT_EQ(events, (std::vector<C>{C::Answer, C::Message, C::Message, C::Answer}));
}

}  // namespace
