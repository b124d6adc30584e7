// The command line's online settings: which server, and the highscore
// switch; a value that cannot be read is a mistake before anything starts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/options.h"
#include "harness.h"
#include "online/server_client.h"

namespace {

// Sets SHARDFALL_SERVER for one test (unset when `value` is null) and puts
// back what was there.
class ServerVariable {
 public:
  // Saves any existing value before changing it, so the destructor can put it back; a null `value`
  // runs the case with the variable absent.
  explicit ServerVariable(const char* value) {
    if (const char* old = std::getenv("SHARDFALL_SERVER")) saved_ = old, had_ = true;
    if (value) ::setenv("SHARDFALL_SERVER", value, 1);
    else ::unsetenv("SHARDFALL_SERVER");
  }
  ~ServerVariable() {
    if (had_) ::setenv("SHARDFALL_SERVER", saved_.c_str(), 1);
    else ::unsetenv("SHARDFALL_SERVER");
  }

 private:
  std::string saved_;
  // Tells the destructor whether to set or unset, since `saved_` alone cannot show that the
  // variable existed.
  bool had_ = false;
};

}  // namespace

TEST(OnlineOptions, ServerAndHighscoreSwitch) {
  struct Case {
    std::vector<std::string> args;
    const char* variable;
    uint32_t ip;
    int port;
    bool highscores;
  };
  const Case cases[] = {
      {{}, nullptr, 0x7F000001u, 2001, false},
      {{"--highscores"}, nullptr, 0x7F000001u, 2001, true},
      {{"--server", "10.1.2.3:4000"}, nullptr, 0x0A010203u, 4000, false},
      {{"--server=10.0.0.7", "--highscores"}, nullptr, 0x0A000007u, 2001, true},
      {{"--server", "localhost:2002"}, nullptr, 0x7F000001u, 2002, false},
      {{}, "10.9.9.9:3000", 0x0A090909u, 3000, false},
      {{"--server", "10.1.1.1:5000"}, "10.9.9.9:3000", 0x0A010101u, 5000, false},  // the command line wins
  };
  for (const Case& c : cases) {
    // Labels each failure by its first argument, or "(none)" for an empty command line.
    SCOPED_TRACE(c.args.empty() ? std::string("(none)") : c.args[0]);
    // Made inside the loop, so each case's environment is restored before the next case starts.
    ServerVariable variable(c.variable);
    Options o;
    std::string error;
    // ASSERT rather than EXPECT: the field checks below mean nothing if parsing failed.
    ASSERT_TRUE(parseOptions(c.args, o, error)) << error;
    EXPECT_EQ(o.serverIp, c.ip);
    EXPECT_EQ(o.serverPort, c.port);
    EXPECT_EQ(o.highscores, c.highscores);
  }
}

TEST(OnlineOptions, AnUnreadableServerIsAClearMistake) {
  struct Case {
    std::vector<std::string> args;
    const char* variable;
    const char* mentions;
  };
  // Each case needs only its `mentions` text somewhere in the error. A bad variable shows up as a
  // message starting "SHARDFALL_SERVER: ".
  const Case cases[] = {
      {{"--server"}, nullptr, "--server needs HOST:PORT"},
      {{"--server", "1.2.3:2001"}, nullptr, "not an IPv4 address"},
      {{"--server", "300.1.1.1:2001"}, nullptr, "not an IPv4 address"},
      {{"--server", ":2001"}, nullptr, "names no host"},
      {{"--server", "10.0.0.1:"}, nullptr, "no port from 1 to 65535"},
      {{"--server", "10.0.0.1:0"}, nullptr, "no port from 1 to 65535"},
      {{"--server", "10.0.0.1:65536"}, nullptr, "no port from 1 to 65535"},
      {{"--server", "10.0.0.1:20x1"}, nullptr, "no port from 1 to 65535"},
      {{"--server", "no-such-host.invalid:2001"}, nullptr, "cannot find the host 'no-such-host.invalid'"},
      {{}, "10.0.0.1:http", "SHARDFALL_SERVER: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mentions);
    ServerVariable variable(c.variable);
    Options o;
    std::string error;
    EXPECT_FALSE(parseOptions(c.args, o, error));
    EXPECT_NE(error.find(c.mentions), std::string::npos) << error;
  }
}

TEST(OnlineOptions, TheGameTakesTheChoices) {
  harness::Harness h;
  Game& g = h.g();
  // Unless told otherwise: the player's own server, highscores off.
  EXPECT_EQ(g.serverClient->serverIp, parseDottedIp("127.0.0.1"));
  EXPECT_EQ(g.serverClient->serverPort, 2001);
  EXPECT_EQ(g.highscoresEnabled, 0);
  Options o;
  o.serverIp = 0x0A000001u;
  o.serverPort = 4242;
  o.highscores = true;
  // Copies the address into `serverClient` and turns `highscores` into the int flag, 1 for true.
  applyOptions(g, o);
  EXPECT_EQ(g.serverClient->serverIp, 0x0A000001u);
  EXPECT_EQ(g.serverClient->serverPort, 4242);
  EXPECT_EQ(g.highscoresEnabled, 1);
  // The help text has to name both switches checked above.
  EXPECT_NE(usageText().find("--server HOST:PORT"), std::string::npos);
  EXPECT_NE(usageText().find("--highscores"), std::string::npos);
}
