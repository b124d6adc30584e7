// Logging in and out on the real server, on each backend: a session token
// for the right password, a word naming why otherwise, failed attempts
// limited, and tokens that stop working when revoked or expired.
#include <filesystem>
#include <fstream>
#include <iterator>

#include "server_fixture.h"

namespace {

using namespace servertest;
using protocol::createAccountCommand;
using protocol::loginCommand;
using protocol::logoutCommand;
using protocol::sessionCommand;

class SessionTest : public ServerTest {
 protected:
  void account(TestClient& c, std::string_view name, std::string_view password) {
    ASSERT_EQ(answer(c, createAccountCommand(name, password)), "Success") << name;
  }
  // The token of a login that worked, or "" (the answer said why).
  std::string login(TestClient& c, std::string_view name, std::string_view password) {
    auto r = c.command(loginCommand(name, password));
    EXPECT_TRUE(r && r->ok()) << name << ": " << (r ? r->answer : "(closed)");
    if (!r || !r->ok() || r->items.size() != 2) return {};
    return r->items[0];
  }
};

TEST_P(SessionTest, LogInAskWhoAndLogOut) {
  start();
  TestClient c = client();
  account(c, "Ann", "hunter2-secret");

  // Names without regard to case; the answer gives the name as created.
  auto r = c.command(loginCommand("aNN", "hunter2-secret"));
  ASSERT_TRUE(r && r->ok()) << (r ? r->answer : "(closed)");
  ASSERT_EQ(r->items.size(), 2u);
  const std::string first = r->items[0];
  EXPECT_TRUE(protocol::isValidToken(first)) << first;
  EXPECT_EQ(r->items[1], "Ann");

  // A second login is a session of its own, with a token of its own.
  const std::string second = login(c, "Ann", "hunter2-secret");
  ASSERT_FALSE(second.empty());
  EXPECT_NE(second, first);
  for (const std::string& token : {first, second}) {
    auto who = c.command(sessionCommand(token));
    ASSERT_TRUE(who && who->ok());
    EXPECT_EQ(who->items, std::vector<std::string>{"Ann"});
  }

  // Logging out ends that session only, once.
  EXPECT_EQ(answer(c, logoutCommand(first)), "Success");
  EXPECT_EQ(answer(c, sessionCommand(first)), "bad-token");
  EXPECT_EQ(answer(c, logoutCommand(first)), "bad-token");
  EXPECT_EQ(answer(c, sessionCommand(second)), "Success");

  // Neither the password nor a token reaches the log or the database.
  ASSERT_TRUE(server().waitForLog("cmd=OUT result=Fail reason=bad-token"));
  std::string log = server().log();
  EXPECT_NE(log.find("cmd=LOG name=\"aNN\" result=Success"), std::string::npos) << log;
  for (const std::string& secret : {std::string("hunter2"), first, second})
    EXPECT_EQ(log.find(secret), std::string::npos) << "in the log: " << secret;
  if (GetParam() == Backend::Sqlite) {
    std::string stored;
    for (const char* suffix : {"", "-wal"}) {
      std::ifstream f(db().where() + suffix, std::ios::binary);
      stored.append(std::istreambuf_iterator<char>(f), {});
    }
    EXPECT_EQ(stored.find(second), std::string::npos) << "a token is kept as it is";
  }
}

TEST_P(SessionTest, RefusalsNameTheirReason) {
  start();
  TestClient c = client();
  account(c, "Ann", "right");
  const std::string unknownToken(64, '0');
  struct Case {
    std::string command, answer;
  };
  const Case cases[] = {
      {loginCommand("Ann", "wrong"), "wrong-password"},
      {loginCommand("Ann", "Right"), "wrong-password"},
      {loginCommand("Nobody", "right"), "unknown-name"},
      {sessionCommand(unknownToken), "bad-token"},
      {logoutCommand(unknownToken), "bad-token"},
      // Not a token at all, or not a login: what the protocol refuses.
      {sessionCommand("zz"), "Fail"},
      {loginCommand("A@nn", "right"), "Fail"},
  };
  for (const Case& k : cases) EXPECT_EQ(answer(c, k.command), k.answer) << protocol::loggableCommand(k.command);
}

TEST_P(SessionTest, FailedAttemptsAreLimitedPerAccountAndPerAddress) {
  start({"--login-failures-per-account", "2", "--login-failures-per-address", "3"});
  TestClient c = client();
  for (const char* name : {"Ann", "Bob", "Cid"}) account(c, name, "pw");

  // Logins that work count against nothing.
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(login(c, "Ann", "pw").empty());
  // Two failures for Ann: then even her right password is not looked at.
  EXPECT_EQ(answer(c, loginCommand("Ann", "x")), "wrong-password");
  EXPECT_EQ(answer(c, loginCommand("ann", "y")), "wrong-password");
  EXPECT_EQ(answer(c, loginCommand("Ann", "pw")), "too-many-attempts");
  // Another account from here still logs in, until the address has had
  // its three failures.
  EXPECT_FALSE(login(c, "Bob", "pw").empty());
  EXPECT_EQ(answer(c, loginCommand("Bob", "x")), "wrong-password");
  EXPECT_EQ(answer(c, loginCommand("Cid", "pw")), "too-many-attempts");
  EXPECT_EQ(answer(c, loginCommand("Nobody", "pw")), "too-many-attempts");
  // From another address, Cid is let in; Ann's account stays held.
  TestClient other = authorizedClient(port(), "127.0.0.2");
  ASSERT_TRUE(other.connected());
  EXPECT_FALSE(login(other, "Cid", "pw").empty());
  EXPECT_EQ(answer(other, loginCommand("Ann", "pw")), "too-many-attempts");
  EXPECT_TRUE(server().waitForLog("cmd=LOG name=\"Ann\" result=Fail reason=too-many-attempts"));
}

TEST_P(SessionTest, AnExpiredTokenIsRefusedAndADatabaseWithoutSessionsGetsThem) {
  start();
  {
    TestClient c = client();
    account(c, "Ann", "pw");
  }
  // A database from before sessions existed: they are added at the start.
  server_.reset();
  ASSERT_EQ(db().sql("DROP TABLE sessions"), "");
  start();
  TestClient c = client();
  const std::string token = login(c, "Ann", "pw");
  ASSERT_FALSE(token.empty());
  EXPECT_EQ(answer(c, sessionCommand(token)), "Success");
  ASSERT_EQ(db().sql("UPDATE sessions SET expires = 1000"), "");
  EXPECT_EQ(answer(c, sessionCommand(token)), "bad-token");
}

INSTANTIATE_TEST_SUITE_P(Backends, SessionTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         backendParamName);

}  // namespace
