// The player's data folder: where it is, its first start with the shipped
// level, a later start that keeps the player's level, and the command
// line's paths taken from the folder the player started in.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "app/data_folder.h"
#include "app/options.h"
#include "media/embedded.h"
#include "media/headless.h"

namespace fs = std::filesystem;

namespace {

std::string readAll(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Sets or removes an environment variable for the test's length.
class EnvVar {
 public:
  // Keeps any earlier value so the destructor can put it back. A null value unsets the variable.
  EnvVar(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~EnvVar() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }
 private:
  // Only the pointer is kept, so the name must outlive the object; here every name is a string
  // literal.
  const char* name_;
  std::optional<std::string> old_;
};

class DataFolder : public ::testing::Test {
 protected:
  // mkdtemp fills in the XXXXXX with a fresh unique folder. Each test then runs from its empty
  // "start" subfolder, so relative paths resolve there.
  void SetUp() override {
    char tmpl[] = "/tmp/sf-data-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root = tmpl;
    startDir = fs::current_path();
    fs::create_directory(root / "start");
    fs::current_path(root / "start");
    files.setEcho(false);
    media::registerEmbeddedFiles(files);
  }
  // The working folder goes back first, because it may lie inside root, which is removed next.
  void TearDown() override {
    fs::current_path(startDir);
    fs::remove_all(root);
  }
  // Command-line paths are made absolute against the start folder before the data folder is
  // entered. If the first step fails, the second is not run.
  bool enter(Options& o, std::string& folder, bool& put, std::string& error) {
    return takePathsFromStartFolder(files, o, error) && enterDataFolder(files, o, folder, put, error);
  }
  fs::path root, startDir;
  media::Media files{media::makeHeadlessBackend()};
};

// An absolute XDG_DATA_HOME wins. An unset, empty or relative one falls back to
// HOME/.local/share/shardfall, and a trailing slash on HOME does not double. Without any usable
// HOME the folder cannot be told, and entering fails with an error that names --data.
TEST_F(DataFolder, FoundFromTheEnvironment) {
  struct Case {
    const char* xdg;
    const char* home;
    std::string want;  // empty: cannot be told
  };
  const Case cases[] = {
      {"/srv/xdg", "/home/p", "/srv/xdg/shardfall"},
      {nullptr, "/home/p", "/home/p/.local/share/shardfall"},
      {"", "/home/p/", "/home/p/.local/share/shardfall"},
      // A relative XDG_DATA_HOME does not count.
      {"xdg", "/home/p", "/home/p/.local/share/shardfall"},
      {nullptr, nullptr, ""},
      {nullptr, "", ""},
  };
  for (const Case& c : cases) {
    // Each guard restores its variable at the end of its own loop pass.
    EnvVar xdg("XDG_DATA_HOME", c.xdg);
    EnvVar home("HOME", c.home);
    EXPECT_EQ(defaultDataFolder(), c.want) << (c.xdg ? c.xdg : "(unset)") << " " << (c.home ? c.home : "(unset)");
  }
  EnvVar xdg("XDG_DATA_HOME", nullptr);
  EnvVar home("HOME", nullptr);
  Options o;
  std::string folder, error;
  bool put = false;
  EXPECT_FALSE(enter(o, folder, put, error));
  EXPECT_NE(error.find("--data"), std::string::npos) << error;
}

// The first start creates both missing folder levels, puts the shipped level in byte for byte and
// reports put as true. It leaves no .part file behind and moves the working folder into the data
// folder.
TEST_F(DataFolder, FirstStartMakesTheFolderWithTheShippedLevelAndLaterStartsKeepIt) {
  const fs::path xdgHome = root / "home" / "share";  // neither exists yet
  EnvVar xdg("XDG_DATA_HOME", xdgHome.c_str());
  const std::string shipped = readAll(std::string(SF_SOURCE_DIR) + "/assets/default.lvl");
  Options o;
  std::string folder, error;
  bool put = false;
  ASSERT_TRUE(enter(o, folder, put, error)) << error;
  EXPECT_EQ(folder, (xdgHome / "shardfall").string());
  EXPECT_TRUE(put);
  EXPECT_EQ(readAll(xdgHome / "shardfall" / "default.lvl"), shipped);
  EXPECT_FALSE(fs::exists(xdgHome / "shardfall" / "default.lvl.part"));
  // The game's relative paths now land in the data folder.
  EXPECT_EQ(fs::current_path(), xdgHome / "shardfall");
  ASSERT_TRUE(files.createDir("profiles"));
  EXPECT_TRUE(fs::is_directory(xdgHome / "shardfall" / "profiles"));

  // The player's own level is the player's: never replaced, and one the
  // player removed is not put back.
  std::ofstream(xdgHome / "shardfall" / "default.lvl", std::ios::binary | std::ios::trunc) << "edited";
  // Returning to the start folder makes the next enter behave like a fresh launch.
  fs::current_path(root / "start");
  Options again;
  ASSERT_TRUE(enter(again, folder, put, error)) << error;
  EXPECT_FALSE(put);
  EXPECT_EQ(readAll(xdgHome / "shardfall" / "default.lvl"), "edited");
  fs::remove(xdgHome / "shardfall" / "default.lvl");
  ASSERT_TRUE(enter(again, folder, put, error)) << error;
  EXPECT_FALSE(put);
  EXPECT_FALSE(fs::exists(xdgHome / "shardfall" / "default.lvl"));
}

// A relative --record, --replay or --data value is resolved against the start folder, while an
// absolute one is left as it is. An option not given stays empty, and the --data=value form is
// accepted too.
TEST_F(DataFolder, CommandLinePathsAreTakenFromTheStartFolder) {
  // XDG_DATA_HOME points at a folder that must never be made while --data is given.
  EnvVar xdg("XDG_DATA_HOME", (root / "unused").c_str());
  const std::string start = (root / "start").string();
  struct Case {
    std::vector<std::string> args;
    std::string record, replay, data;
  };
  const Case cases[] = {
      {{"--record", "game.sfr", "--data", "mine"}, start + "/game.sfr", "", start + "/mine"},
      {{"--replay", "sub/old.sfr", "--data=/abs/dir"}, "", start + "/sub/old.sfr", "/abs/dir"},
      {{"--record", "/abs/game.sfr"}, "/abs/game.sfr", "", ""},
  };
  for (const Case& c : cases) {
    Options o;
    std::string error;
    ASSERT_TRUE(parseOptions(c.args, o, error)) << error;
    ASSERT_TRUE(takePathsFromStartFolder(files, o, error)) << error;
    EXPECT_EQ(o.record, c.record);
    EXPECT_EQ(o.replay, c.replay);
    EXPECT_EQ(o.data, c.data);
  }
  // --data chooses the folder, made on the way; the default one is left alone.
  Options o;
  std::string folder, error;
  bool put = false;
  // The trailing slash of a/b/ is dropped. Both nested folders are created and the shipped level
  // is put there. "--data" without a value and an empty "--data=" are both rejected.
  ASSERT_TRUE(parseOptions({"--data", "a/b/"}, o, error)) << error;
  ASSERT_TRUE(enter(o, folder, put, error)) << error;
  EXPECT_EQ(folder, start + "/a/b");
  EXPECT_TRUE(fs::is_regular_file(root / "start" / "a" / "b" / "default.lvl"));
  EXPECT_FALSE(fs::exists(root / "unused"));
  for (const std::vector<std::string>& bad : {std::vector<std::string>{"--data"}, {"--data="}}) {
    Options b;
    EXPECT_FALSE(parseOptions(bad, b, error)) << bad[0];
  }
}

// A plain file named where the data folder should be makes entering fail. The error names it, and
// the working folder stays at the start folder.
TEST_F(DataFolder, AFileWhereTheFolderShouldBeIsAnError) {
  std::ofstream(root / "start" / "taken") << "x";
  Options o;
  o.data = "taken";
  std::string folder, error;
  bool put = false;
  EXPECT_FALSE(enter(o, folder, put, error));
  EXPECT_NE(error.find("taken"), std::string::npos) << error;
  EXPECT_EQ(fs::current_path(), root / "start");
}

}  // namespace
