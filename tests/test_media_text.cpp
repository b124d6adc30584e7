// Text streams, line rules, files and directories, strings and numbers.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "media/headless.h"
#include "media/media.h"
#include "media_fixture.h"

namespace {

// Every test works in its own fresh directory below the system's temporary
// directory, reached through the media layer itself.
class MediaFiles : public ::testing::Test {
 protected:
  // Each test starts from a headless Media and moves it into its own temporary directory. Every
  // relative path the test uses then lands there. The ASSERT stops the test if the move fails, so
  // nothing is written where the test started.
  void SetUp() override {
    m = std::make_unique<media::Media>(media::makeHeadlessBackend());
    m->setEcho(false);
    home = m->currentDir();
    dir = temp.path();
    ASSERT_TRUE(m->changeDir(dir));
  }
  // Goes back to the directory remembered in SetUp before the fixture and its temp member are
  // destroyed.
  void TearDown() override { m->changeDir(home); }
  // Writes the bytes exactly as given through writeBytes, so unlike writeLine no CR LF is added.
  // ok() is checked after closeStream so that an error reported only on closing also fails. A
  // fatal ASSERT here leaves only this helper, and the calling test goes on.
  void writeRaw(const std::string& path, const std::string& bytes) {
    media::StreamPtr s = m->writeFile(path);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(s->writeBytes(bytes));
    media::closeStream(s);
    ASSERT_TRUE(s->ok());
  }
  // Reads lines until eof. The s guard ends the loop at once for a file that could not be opened,
  // and an empty vector comes back. The EXPECT records that failure without stopping the test.
  std::vector<std::string> readAllLines(const std::string& path) {
    std::vector<std::string> lines;
    media::StreamPtr s = m->readFile(path);
    EXPECT_NE(s, nullptr);
    while (s && !media::eof(s)) lines.push_back(media::readLine(s));
    media::closeStream(s);
    return lines;
  }
  TempDir temp;
  std::unique_ptr<media::Media> m;
  std::string home, dir;
};

TEST_F(MediaFiles, CrLfAndLfFilesReadAsTheSameLines) {
  writeRaw("crlf.txt", "first\r\nsecond line\r\n\r\nlast");
  writeRaw("lf.txt", "first\nsecond line\n\nlast");
  // A lone CR inside a line is dropped rather than ending the line, so "fi\rrst" reads as "first".
  // A final "last\r" gives "last" with no extra empty line after it.
  writeRaw("mixed.txt", "fi\rrst\nsecond line\r\n\nlast\r");
  const std::vector<std::string> want = {"first", "second line", "", "last"};
  EXPECT_EQ(readAllLines("crlf.txt"), want);
  EXPECT_EQ(readAllLines("lf.txt"), want);
  EXPECT_EQ(readAllLines("mixed.txt"), want);
}

TEST_F(MediaFiles, LineRulesAtTheEdges) {
  // The length 6 is passed explicitly because the literal would otherwise stop at the embedded
  // NUL, leaving only "ab".
  writeRaw("nul.txt", std::string("ab\0cd\n", 6));
  media::StreamPtr s = m->readFile("nul.txt");
  EXPECT_EQ(media::readLine(s), "ab");  // NUL ends a line
  EXPECT_EQ(media::readLine(s), "cd");
  EXPECT_TRUE(media::eof(s));
  // Once eof is reached, each further readLine keeps returning an empty string instead of failing.
  EXPECT_EQ(media::readLine(s), "");    // past the end: empty lines
  EXPECT_EQ(media::readLine(s), "");
  // 8-bit characters survive.
  writeRaw("latin.txt", "caf\xe9\r\n");
  // Byte 0xE9 passes through readLine unchanged; only the CR LF is taken off.
  EXPECT_EQ(readAllLines("latin.txt"), std::vector<std::string>{"caf\xe9"});
  // Null streams are harmless.
  EXPECT_EQ(media::readLine(nullptr), "");
  EXPECT_TRUE(media::eof(nullptr));
  EXPECT_FALSE(media::writeLine(nullptr, "x"));
  media::closeStream(nullptr);
}

TEST_F(MediaFiles, LinesAreWrittenWithCrLfAndBackslashPathsWork) {
  ASSERT_TRUE(m->createDir("profiles"));
  // createDir on a directory that already exists still reports success.
  EXPECT_TRUE(m->createDir("profiles"));  // already there is fine
  media::StreamPtr w = m->writeFile("profiles\\anna.pro");
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(media::writeLine(w, "Anna"));
  EXPECT_TRUE(media::writeLine(w, ""));
  EXPECT_TRUE(media::writeLine(w, "1.50000000"));
  media::closeStream(w);
  EXPECT_TRUE(w->ok());
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(m->readAllBytes("profiles/anna.pro", bytes));
  // The file written with a backslash path is read back here with a forward slash, so both
  // separators reach the same file. Each writeLine appends CR LF, including the empty line.
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "Anna\r\n\r\n1.50000000\r\n");
  // fileType codes as used here: 1 is a file, 2 is a directory, 0 is nothing there.
  EXPECT_EQ(m->fileType("profiles\\anna.pro"), 1);
  EXPECT_EQ(m->fileType("profiles"), 2);
  EXPECT_EQ(m->fileType("nothing"), 0);
  // Writing empties an existing file.
  media::closeStream(m->writeFile("profiles\\anna.pro"));
  // Reopening for writing and closing at once truncates the file to zero bytes.
  ASSERT_TRUE(m->readAllBytes("profiles\\anna.pro", bytes));
  EXPECT_TRUE(bytes.empty());
}

TEST_F(MediaFiles, FailuresAreReported) {
  EXPECT_EQ(m->readFile("missing.txt"), nullptr);
  EXPECT_EQ(m->writeFile("no_dir\\x.txt"), nullptr);
  ASSERT_TRUE(m->createDir("adir"));
  EXPECT_EQ(m->readFile("adir"), nullptr);  // a directory is not a text file
  // A failed readDir returns handle 0.
  EXPECT_EQ(m->readDir("no_dir"), 0);
  EXPECT_FALSE(m->changeDir("no_dir"));
  EXPECT_EQ(m->deleteFile("adir"), 0);      // directories are not deleted as files
  // deleteFile returns 0 for a directory and 1 for a file that does not exist.
  EXPECT_EQ(m->deleteFile("missing.txt"), 1);
  // A write that cannot reach the disk turns ok() false (a full device).
  if (m->fileType("/dev/full") != 0) {
    // /dev/full opens for writing but every write to it fails. Checking ok() only after
    // closeStream also catches a failure that shows up only when the data is flushed.
    media::StreamPtr s = m->writeFile("/dev/full");
    ASSERT_NE(s, nullptr);
    media::writeLine(s, std::string(100, 'x'));
    media::closeStream(s);
    EXPECT_FALSE(s->ok());
  }
}

TEST_F(MediaFiles, DirectoriesListDeleteAndRename) {
  writeRaw("a.pro", "A\r\n");
  writeRaw("b.pro", "B\r\n");
  int h = m->readDir(".");
  ASSERT_NE(h, 0);
  std::vector<std::string> names;
  // nextFile signals the end with an empty name, and calling it again after the end still gives an
  // empty name.
  for (std::string n = m->nextFile(h); !n.empty(); n = m->nextFile(h)) names.push_back(n);
  EXPECT_EQ(m->nextFile(h), "");
  m->closeDir(h);
  EXPECT_EQ(m->nextFile(h), "");  // a closed handle lists nothing
  // The names are sorted before comparing because the order a directory lists its entries in is
  // not fixed. The listing includes "." and "..".
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "a.pro", "b.pro"}));

  EXPECT_TRUE(m->renameFile("a.pro", "b.pro"));  // replaces the target
  EXPECT_EQ(m->fileType("a.pro"), 0);
  EXPECT_EQ(readAllLines("b.pro"), std::vector<std::string>{"A"});
  EXPECT_EQ(m->deleteFile("b.pro"), 1);
  EXPECT_EQ(m->fileType("b.pro"), 0);

  const std::string here = m->currentDir();
  EXPECT_EQ(here.front(), '/');
  ASSERT_TRUE(m->createDir("sub"));
  ASSERT_TRUE(m->changeDir("sub"));
  // currentDir is an absolute path, and changing into "sub" appends "/sub" to it.
  EXPECT_EQ(m->currentDir(), here + "/sub");
  ASSERT_TRUE(m->changeDir(".."));
  EXPECT_EQ(m->currentDir(), here);
}

TEST(MediaEmbeddedStream, ReadsLinesAndRefusesWrites) {
  media::Media m(media::makeHeadlessBackend());
  static const char kText[] = "one\r\ntwo";
  // sizeof minus one drops the literal's terminating NUL. Since NUL ends a line, keeping it would
  // add bytes past "two". Reads use the incbin:: prefix followed by the registered name.
  m.registerResource("t\\x.txt", reinterpret_cast<const uint8_t*>(kText), sizeof kText - 1);
  media::StreamPtr s = m.readFile("incbin::t\\x.txt");
  ASSERT_NE(s, nullptr);
  EXPECT_FALSE(s->writeBytes("no"));
  EXPECT_EQ(media::readLine(s), "one");
  // eof stays false after "one" because "two" is still unread. It turns true after "two" even
  // though no newline follows it.
  EXPECT_FALSE(media::eof(s));
  EXPECT_EQ(media::readLine(s), "two");
  EXPECT_TRUE(media::eof(s));
  EXPECT_EQ(m.fileType("incbin::t\\x.txt"), 1);
}

// ---------------------------------------------------------------- strings and numbers
TEST(MediaStrings, ToIntTable) {
  struct Case { const char* in; int out; };
  // toInt skips leading whitespace and reads an optional sign, then digits until the first one
  // that does not fit. $ starts hex and % starts binary, so "%102" stops at the 2 and gives binary
  // 10 = 2. Decimal input past the int range saturates, but "$FFFFFFFF" takes the 32-bit pattern
  // and gives -1.
  const Case cases[] = {
      {"42", 42},        {"  -17abc", -17}, {"+5", 5},          {"\t 8", 8},
      {"abc", 0},        {"", 0},           {"-", 0},           {" - 3", 0},
      {"3.9", 3},        {"-3.9", -3},      {"$ff", 255},       {"$1F", 31},
      {"-$10", -16},     {"$", 0},          {"$g", 0},          {"%101", 5},
      {"%102", 2},       {"12 34", 12},     {"007", 7},         {"2147483647", INT_MAX},
      {"99999999999", INT_MAX},            {"-2147483648", INT_MIN},
      {"$FFFFFFFF", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(media::toInt(c.in), c.out) << '"' << c.in << '"';
}

TEST(MediaStrings, ToDoubleAndFormatting) {
  EXPECT_DOUBLE_EQ(media::toDouble(""), 0);
  EXPECT_DOUBLE_EQ(media::toDouble("abc"), 0);
  EXPECT_DOUBLE_EQ(media::toDouble(" 1.5x"), 1.5);
  EXPECT_DOUBLE_EQ(media::toDouble("-2e3"), -2000);
  EXPECT_DOUBLE_EQ(media::toDouble(".25"), 0.25);
  // Only decimal notation is read: nothing that is not a number comes out.
  struct Text { const char* in; double out; };
  // An exponent with no digits is ignored, so "1e" gives 1. "0x10" stops after its leading zero.
  const Text texts[] = {
      {"nan", 0},      {"-inf", 0},       {"infinity", 0},   {"0x10", 0},
      {"1e", 1},       {"2.5e+", 2.5},    {"-.5", -0.5},     {"+3.", 3},
      {"1e+2x", 100},  {".", 0},          {"-", 0},          {"\t 7", 7},
  };
  for (const Text& t : texts) EXPECT_DOUBLE_EQ(media::toDouble(t.in), t.out) << '"' << t.in << '"';
  // An overflowing exponent still gives a finite value, of very large size, with the input's sign.
  EXPECT_TRUE(std::isfinite(media::toDouble("1e999")));
  EXPECT_GT(media::toDouble("1e999"), 1e300);
  EXPECT_LT(media::toDouble("-1e999"), -1e300);
  struct Case { double in; const char* out; };
  // fmtFloat keeps nine significant digits, trailing zeros included, and leading zeros do not
  // count. So 0.0015 gives "0.00150000000" and 123456789 gives "123456789." with a bare point.
  // 0.1f shows its float error once widened to double.
  const Case cases[] = {
      {0.0, "0.00000000"},      {1.0, "1.00000000"},         {-1.5, "-1.50000000"},
      {0.0015, "0.00150000000"}, {100.0, "100.000000"},       {1234567.0, "1234567.00"},
      {123456789.0, "123456789."}, {1e10, "1.00000000e+10"}, {0.1f, "0.100000001"},
      {1.0 / 3.0, "0.333333333"},
  };
  for (const Case& c : cases) EXPECT_EQ(media::fmtFloat(c.in), c.out) << c.in;
  EXPECT_EQ(media::str(-12), "-12");
}

TEST(MediaStrings, PositionsAreOneBased) {
  EXPECT_EQ(media::left("hello", 2), "he");
  EXPECT_EQ(media::left("hello", 0), "");
  EXPECT_EQ(media::left("hello", 9), "hello");
  EXPECT_EQ(media::right("hello", 3), "llo");
  EXPECT_EQ(media::right("hello", -1), "");
  EXPECT_EQ(media::right("hello", 9), "hello");
  EXPECT_EQ(media::mid("hello", 2), "ello");
  EXPECT_EQ(media::mid("hello", 2, 3), "ell");
  // A negative length for mid means the rest of the string. A start of 0 covers positions 0 and 1,
  // and only position 1 exists, so mid("hello", 0, 2) is "h".
  EXPECT_EQ(media::mid("hello", 2, -5), "ello");
  EXPECT_EQ(media::mid("hello", 5, 10), "o");
  EXPECT_EQ(media::mid("hello", 6), "");
  EXPECT_EQ(media::mid("hello", 0, 2), "h");
  EXPECT_EQ(media::mid("hello", -3, 2), "");
  EXPECT_EQ(media::instr("a,b,c", ","), 2);
  EXPECT_EQ(media::instr("a,b,c", ",", 3), 4);
  EXPECT_EQ(media::instr("a,b,c", ";"), 0);
  EXPECT_EQ(media::instr("a,b,c", ",", 99), 0);
  EXPECT_EQ(media::replace("a b  c", " ", "_"), "a_b__c");
  // replace scans left to right without overlaps: "aaa" gives "ba".
  EXPECT_EQ(media::replace("aaa", "aa", "b"), "ba");
  EXPECT_EQ(media::replace("abc", "", "x"), "abc");
  // Only ASCII letters change case; byte 0xC9 stays as it is.
  EXPECT_EQ(media::lower("AbC\xc9"), "abc\xc9");
  EXPECT_EQ(media::upper("abc"), "ABC");
  EXPECT_EQ(media::trim(" \t x y \r\n"), "x y");
  EXPECT_EQ(media::chr(65), "A");
  EXPECT_EQ(media::chr(233), "\xe9");
}

TEST(MediaStrings, DegreesAndAddresses) {
  EXPECT_NEAR(media::sinDeg(90), 1.0f, 1e-6);
  EXPECT_NEAR(media::cosDeg(180), -1.0f, 1e-6);
  EXPECT_NEAR(media::sinDeg(30), 0.5f, 1e-6);
  EXPECT_EQ(media::dottedIP(0x7F000001u), "127.0.0.1");
  // The most significant byte comes first: C0 A8 0A FF gives 192.168.10.255.
  EXPECT_EQ(media::dottedIP(0xC0A80AFFu), "192.168.10.255");
}

}  // namespace
