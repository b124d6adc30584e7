// The server's settings: a configuration file under the command line, one
// name for each setting as a flag and as a key, and mistakes in the file
// named by file and line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#include "options.h"

namespace {

// Writes `text` to server.conf in a folder of its own under /tmp, and the destructor removes the
// whole folder, so cases never see each other's files.
struct ConfigFile {
  explicit ConfigFile(const std::string& text) {
    // mkdtemp replaces the X's in place, so the template must be a writable array and not a string
    // literal.
    char tmpl[] = "/tmp/sf-conf-XXXXXX";
    path = mkdtemp(tmpl) + std::string("/server.conf");
    std::ofstream(path) << text;
  }
  ~ConfigFile() { std::filesystem::remove_all(std::filesystem::path(path).parent_path()); }
  std::string path;
};

// The pointers come from `args`, a copy that lives until parseOptions returns.
std::optional<server::Options> parse(std::vector<std::string> args, std::string& error) {
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  return server::parseOptions(static_cast<int>(argv.size()), argv.data(), error);
}

TEST(ServerConfig, TheFileSetsAndTheCommandLineWinsWhereverConfigStands) {
  ConfigFile conf(
      "# the service's settings\n"
      "db = /var/lib/shardfall/shardfall.db\n"
      "\n"
      "  port=3000  \n"
      "http = 8080\n"
      "trust-proxy = 10.0.0.0/8,192.168.1.1\n"
      "log-level = warning\n"
      "idle-timeout = 5000\n");
  // Both orders must give the same result: --config before the flags and --config= after them. The
  // command line wins each time, so port 3000 in the file gives 4000, and idle-timeout 5000 gives
  // 7. Both "--flag value" and "--flag=value" forms are covered.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--config", conf.path, "--port", "4000", "--idle-timeout=7"},
        {"--port", "4000", "--idle-timeout", "7", "--config=" + conf.path}}) {
    std::string error;
    std::optional<server::Options> o = parse(args, error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->db, "/var/lib/shardfall/shardfall.db");
    EXPECT_EQ(o->port, 4000);
    EXPECT_EQ(o->httpPort, 8080);
    EXPECT_EQ(o->idleTimeout.count(), 7);
    // The file's "log-level = warning" reaches the options as this flag.
    EXPECT_TRUE(o->logWarningsOnly);
    EXPECT_EQ(o->trustedProxies, (std::vector<std::string>{"10.0.0.0/8", "192.168.1.1"}));
  }
}

TEST(ServerConfig, MistakesNameTheFileAndLine) {
  struct Case {
    std::string text;
    const char* says;
  };
  const Case cases[] = {
      {"db = a.db\nprot = 1\n", ":2: unknown key \"prot\""},
      {"db = a.db\n\n# fine\nport = 70000\n", ":4: port wants a whole number from 0 to 65535"},
      {"db = a.db\nport\n", ":2: expected \"key = value\""},
      {"config = other.conf\n", ":1: unknown key \"config\""},
      {"db =\n", ":1: db needs a path"},
  };
  for (const Case& c : cases) {
    ConfigFile conf(c.text);
    std::string error;
    EXPECT_FALSE(parse({"--config", conf.path}, error)) << c.text;
    EXPECT_NE(error.find(conf.path + c.says), std::string::npos) << error;
  }
  // `error` is reused, so the last check compares the whole message and not a substring.
  std::string error;
  EXPECT_FALSE(parse({"--config", "/no/such/server.conf", "--db", "a.db"}, error));
  EXPECT_NE(error.find("cannot read the configuration file /no/such/server.conf"), std::string::npos) << error;
  EXPECT_FALSE(parse({"--db", "a.db", "--config"}, error));
  EXPECT_EQ(error, "--config needs a value");
}

// The flags --help lists are the settings (and --config), and
// every setting is a key of the file.
TEST(ServerConfig, EveryFlagIsAKey) {
  std::set<std::string> flags;
  const std::string help = server::usage();
  // Captures each flag name in the help text, and the set keeps each name once.
  const std::regex flag("--([a-z][a-z-]*)");
  for (auto it = std::sregex_iterator(help.begin(), help.end(), flag); it != std::sregex_iterator(); ++it)
    flags.insert((*it)[1]);
  std::set<std::string> names{"config"};
  for (const std::string& n : server::settingNames()) names.insert(n);
  EXPECT_EQ(flags, names);
  // Each setting gets the value 20, and only "unknown key" counts as a failure; any other
  // complaint about the value is ignored here.
  for (const std::string& n : server::settingNames()) {
    ConfigFile conf("db = a.db\n" + n + " = 20\n");
    std::string error;
    parse({"--config", conf.path}, error);
    EXPECT_EQ(error.find("unknown key"), std::string::npos) << n << ": " << error;
  }
}

}  // namespace
