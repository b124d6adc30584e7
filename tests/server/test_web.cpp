// The server's web pages: the leaderboard page and the JSON of a level (on
// both backends), /metrics, and the page as a browser shows it.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <regex>

#include "level/level_file.h"
#include "level/level_sets.h"
#include "server_fixture.h"

namespace {

using namespace servertest;
using protocol::createAccountCommand;
using protocol::downloadCommand;
using protocol::uploadCommand;

const std::string hostile = "<script>alert(1)</script>";

// Rows of two levels, a hostile name and a long one among them; the level
// with more players comes first on the page.
void uploadBoard(TestClient& c) {
  struct Row {
    const char* level;
    std::string name;
    double time;
    int score;
  };
  const Row rows[] = {
      {"000001", "Ann", 12.5, 300},       {"000001", "Bob", 11.25, 150}, {"000001", hostile, 13.75, 999},
      {"000001", "Cid", 30, 900},         {"000001", "Dora the Explorer of Far Levels", 45.125, 1200},
      {"000001", "eve", 61.0625, 80},     {"bonus-2", "Ann", 99.5, 10},  {"bonus-2", "Zed", 88.25, 12},
  };
  for (const Row& r : rows) ASSERT_EQ(answer(c, uploadCommand(r.level, r.name, r.time, r.score)), "Success");
}
const std::vector<std::string> boardNames = {"Bob", "Ann", hostile, "Cid", "Dora the Explorer of Far Levels",
                                             "eve", "Zed", "Ann"};

std::string unescapeHtml(std::string s) {
  static const std::pair<const char*, const char*> entities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&#39;", "'"}, {"&amp;", "&"}};
  for (const auto& [from, to] : entities)
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + 1))
      s.replace(at, std::strlen(from), to);
  return s;
}

// The text of every name cell, in the order of the page.
std::vector<std::string> nameCells(const std::string& html) {
  std::vector<std::string> names;
  static const std::regex cell(R"re(<td class="name">([^<]*)</td>)re");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), cell); it != std::sregex_iterator(); ++it)
    names.push_back(unescapeHtml((*it)[1].str()));
  return names;
}

TEST_P(ServerTest, WebPagesShowTheTablesWithEveryNameEscaped) {
  start({"--http", "0"});
  TestClient c = client();
  uploadBoard(c);
  const int web = server().httpPort();

  auto page = fetch(web, "/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(page->body.find("<h2><span>Level 000001</span> <small>6 players</small></h2>"), std::string::npos);
  EXPECT_LT(page->body.find("Level 000001"), page->body.find("Level bonus-2"));
  EXPECT_EQ(nameCells(page->body), boardNames);
  EXPECT_NE(page->body.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  EXPECT_EQ(page->body.find("<script"), std::string::npos) << "the page has no script, and a name makes none";
  EXPECT_NE(page->body.find(R"(<td class="time">11.2500000</td><td class="score">150</td>)"), std::string::npos);

  auto json = fetch(web, "/api/levels/000001");
  ASSERT_TRUE(json);
  EXPECT_EQ(json->status, 200);
  EXPECT_EQ(json->get_header_value("Content-Type"), "application/json");
  nlohmann::json level = nlohmann::json::parse(json->body);
  EXPECT_EQ(level["level"], "000001");
  ASSERT_EQ(level["rows"].size(), 6u);
  EXPECT_EQ(level["rows"][0], (nlohmann::json{{"position", 1}, {"name", "Bob"}, {"time", 11.25}, {"score", 150},
                                              {"verified", false}}));
  EXPECT_EQ(level["rows"][2]["name"], hostile);
  EXPECT_EQ(level["rows"][5]["time"], 61.0625);

  // A level name in the path is decoded first; odd ones are refused.
  struct Case {
    std::string path;
    int status;
    std::string body;
  };
  const Case cases[] = {
      {"/api/levels/bonus%2D2", 200, ""},
      {"/api/levels/nothing-here", 200, R"({"level":"nothing-here","rows":[]})"},
      {"/api/levels/a,b", 400, ""},
      {"/api/levels/" + std::string(33, 'x'), 400, ""},
      {"/api/levels/", 400, ""},
      {"/api/levels/%3Cscript%3E", 200, R"({"level":"<script>","rows":[]})"},
      {"/no-such-page", 404, ""},
  };
  for (const Case& k : cases) {
    auto r = fetch(web, k.path);
    ASSERT_TRUE(r) << k.path;
    EXPECT_EQ(r->status, k.status) << k.path;
    if (!k.body.empty()) {
      EXPECT_EQ(r->body, k.body) << k.path;
    }
  }

  // A web port that is taken stops the start with a clear message.
  ServerProcess other(launch({"--db", dir_.file("other.db"), "--bind", "127.0.0.1", "--port", "0", "--http",
                              std::to_string(web)}));
  EXPECT_EQ(other.wait(), 1);
  EXPECT_NE(other.log().find("cannot serve the web pages"), std::string::npos) << other.log();

  // A stop with a browser's connection still open ends cleanly all the same.
  httplib::Client browser("127.0.0.1", web);
  browser.set_keep_alive(true);
  auto r = browser.Get("/metrics");
  ASSERT_TRUE(r);
  EXPECT_EQ(server().stop(), 0);
  EXPECT_NE(server().log().find("stopped"), std::string::npos);
}

TEST_P(ServerTest, MetricsCountConnectionsHandshakesCommandsAndCommits) {
  // One hashing thread that holds each hash for a while: account requests
  // wait in its queue.
  start({"--http", "0", "--hash-workers", "1", "--hash-delay", "5000", "--accounts-per-minute", "100"});
  const int web = server().httpPort();
  TestClient bad(port());
  ASSERT_TRUE(bad.send(std::string(protocol::greeting)));  // not enciphered
  ASSERT_TRUE(bad.waitClosed());
  TestClient c = client();
  EXPECT_EQ(answer(c, uploadCommand("m", "Ann", 5, 5)), "Success");
  EXPECT_EQ(answer(c, uploadCommand("m", "Ann", -1, 5)), "Fail");
  EXPECT_EQ(answer(c, downloadCommand("m")), "Success");
  EXPECT_EQ(answer(c, "!WHAT!&"), "Fail");
  std::vector<TestClient> creators;
  for (int i = 0; i < 3; ++i) {
    creators.push_back(client());
    ASSERT_TRUE(creators.back().send(createAccountCommand("m" + std::to_string(i), "pw")));
  }
  // The first request is being hashed, the other two wait. On a busy
  // machine all three may be seen queued before the worker takes the first.
  std::map<std::string, double> m;
  auto until = Clock::now() + 30s;
  do m = scrape(web);
  while (m["shardfall_hash_queue_length"] != 2 && Clock::now() < until);

  EXPECT_EQ(m["shardfall_hash_queue_length"], 2);
  EXPECT_EQ(m["shardfall_connections_open"], 4);
  EXPECT_EQ(m["shardfall_connections_accepted_total"], 5);
  EXPECT_EQ(m["shardfall_handshakes_completed_total"], 4);
  EXPECT_EQ(m[R"(shardfall_handshakes_failed_total{reason="bad_greeting"})"], 1);
  EXPECT_EQ(m[R"(shardfall_commands_total{command="PUT",result="success"})"], 1);
  EXPECT_EQ(m[R"(shardfall_commands_total{command="PUT",result="fail"})"], 1);
  EXPECT_EQ(m[R"(shardfall_commands_total{command="GET",result="success"})"], 1);
  EXPECT_EQ(m[R"(shardfall_commands_total{command="unknown",result="fail"})"], 1);
  EXPECT_EQ(m[R"(shardfall_commands_total{command="USR",result="success"})"], 0);
  EXPECT_GE(m["shardfall_storage_commit_seconds_count"], 1);
  EXPECT_GT(m["shardfall_storage_commit_seconds_sum"], 0);
  EXPECT_EQ(m[R"(shardfall_storage_commit_seconds_bucket{le="+Inf"})"], m["shardfall_storage_commit_seconds_count"]);
  EXPECT_GE(m["shardfall_storage_connections"], 1);
}

// ---------------------------------------------------------------- hostile clients

// Requests the parser cannot read, too big, or never finished: each is
// answered (or cut off) and logged with the client's address.
TEST(WebPort, MalformedOversizedAndUnfinishedRequestsAreLoggedWithTheirPeer) {
  TempDir dir;
  ServerProcess server(dir.file("scores.db"), {"--http", "0", "--http-timeout", "500"});
  ASSERT_TRUE(server.started()) << server.log();
  struct Case {
    std::string request;
    std::string status;
  };
  const Case cases[] = {
      {"GARBAGE\r\n\r\n", "400"},
      {"GET /" + std::string(9000, 'a') + " HTTP/1.1\r\n\r\n", "431"},
      {"GET / HTTP/1.1\r\nX-Long: " + std::string(9000, 'b') + "\r\n\r\n", "431"},
      {"GET / HTTP/1.1\r\nHost: x\r\n", "408"},  // and then nothing
  };
  std::map<std::string, std::size_t> seen;
  for (const Case& k : cases) {
    TestClient c(server.httpPort());
    ASSERT_TRUE(c.send(k.request));
    std::string reply = c.receive(65536, 10s);
    EXPECT_EQ(reply.substr(0, 12), "HTTP/1.1 " + k.status) << k.status;
    EXPECT_TRUE(server.waitForLog(" status=" + k.status, ++seen[k.status], 10s)) << server.log();
  }
  EXPECT_EQ(server.count(" http "), std::size(cases)) << server.log();
  EXPECT_EQ(server.count(" http peer=127.0.0.1 method="), std::size(cases)) << server.log();
}

// Clients that trickle their headers, more of them than there are threads:
// /metrics still answers at once.
TEST(WebPort, SlowClientsDoNotHoldUpTheMetrics) {
  TempDir dir;
  ServerProcess server(dir.file("scores.db"), {"--http", "0", "--http-threads", "2"});
  ASSERT_TRUE(server.started()) << server.log();
  const int web = server.httpPort();
  std::vector<TestClient> slow;
  for (int i = 0; i < 8; ++i) {
    slow.emplace_back(web);
    ASSERT_TRUE(slow.back().send("GET /metrics HTTP/1.1\r\n"));
  }
  // A header line from each every 200 ms while /metrics is asked five times.
  std::atomic<bool> done{false};
  std::atomic<int> sent{0};
  std::thread trickle([&] {
    for (int line = 0; !done && line < 300; ++line, ++sent) {
      for (TestClient& c : slow) c.send("X-Slow-" + std::to_string(line) + ": 1\r\n");
      std::this_thread::sleep_for(200ms);
    }
  });
  struct Join {
    std::atomic<bool>& done;
    std::thread& t;
    ~Join() {
      done = true;
      t.join();
    }
  } join{done, trickle};
  while (sent < 3) std::this_thread::sleep_for(10ms);  // the slow ones are well under way
  std::vector<double> took;
  for (int i = 0; i < 5; ++i) {
    auto began = Clock::now();
    httplib::Client http("127.0.0.1", web);
    http.set_connection_timeout(20);
    http.set_read_timeout(20);
    auto r = http.Get("/metrics");
    took.push_back(std::chrono::duration<double>(Clock::now() - began).count());
    EXPECT_LT(took.back(), 1.0) << "/metrics waited for the slow clients";
    if (!r) {
      ADD_FAILURE() << "no answer from /metrics in " << took.back() << " s";
      break;
    }
    EXPECT_EQ(r->status, 200);
  }
  RecordProperty("metrics_seconds_max", std::to_string(*std::max_element(took.begin(), took.end())));
}

// ---------------------------------------------------------------- in a browser

struct Ran {
  int status = -1;
  std::string out;
};

// Runs a program with its standard output collected; killed after `limit`.
Ran run(const std::vector<std::string>& argv, std::chrono::seconds limit) {
  Ran ran;
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return ran;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 2);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(out[1]);
  auto until = Clock::now() + limit;
  char buf[65536];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    pollfd p{out[0], POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) {
      ::kill(pid, SIGKILL);
      break;
    }
    ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    ran.out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  int st = 0;
  ::waitpid(pid, &st, 0);
  ran.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return ran;
}

const char* const chromium = "/usr/bin/chromium";

// Headless Chromium on a profile of its own, kept off the network.
Ran browse(const TempDir& profile, std::vector<std::string> what, const std::string& url) {
  std::vector<std::string> argv = {chromium,
                                   "--headless",
                                   "--no-sandbox",
                                   "--disable-gpu",
                                   "--disable-quic",
                                   "--no-first-run",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--hide-scrollbars",
                                   "--user-data-dir=" + profile.path().string()};
  argv.insert(argv.end(), what.begin(), what.end());
  argv.push_back(url);
  return run(argv, 120s);
}

// A picture of the page at `url` in a window of `size` ("1280,900"), kept
// in the build folder as `file` to look at.
void screenshot(const std::string& url, const std::string& size, const std::string& file) {
  const std::string path = std::string(SF_SCREENSHOT_DIR) + "/" + file;
  std::filesystem::remove(path);
  TempDir profile;
  Ran shot = browse(profile, {"--window-size=" + size, "--screenshot=" + path}, url);
  EXPECT_EQ(shot.status, 0);
  std::ifstream png(path, std::ios::binary);
  char magic[8] = {};
  png.read(magic, 8);
  EXPECT_EQ(std::string(magic + 1, 3), "PNG") << path;
  ::testing::Test::RecordProperty(file, path);
}

TEST(LeaderboardPage, ABrowserShowsTheRowsAndTheHostileNameAsText) {
  if (::access(chromium, X_OK) != 0) GTEST_SKIP() << "no " << chromium << " (scripts/test installs it)";
  TempDir dir;
  ServerProcess server(dir.file("scores.db"), {"--http", "0"});
  ASSERT_TRUE(server.started()) << server.log();
  TestClient c = authorizedClient(server.port());
  uploadBoard(c);
  const std::string url = "http://127.0.0.1:" + std::to_string(server.httpPort()) + "/";

  // The document as the browser built it, serialised again.
  TempDir profile;
  Ran dom = browse(profile, {"--dump-dom"}, url);
  ASSERT_EQ(dom.status, 0) << dom.out;
  EXPECT_NE(dom.out.find("<title>Shardfall leaderboard</title>"), std::string::npos) << dom.out;
  EXPECT_EQ(nameCells(dom.out), boardNames) << dom.out;
  // Had the name become markup, the document would hold a script element.
  EXPECT_EQ(dom.out.find("<script"), std::string::npos);
  EXPECT_NE(dom.out.find("<td class=\"name\">&lt;script&gt;alert(1)&lt;/script&gt;</td>"), std::string::npos);

  // Pictures of it on a desktop and on a phone, to look at.
  const std::pair<const char*, const char*> shots[] = {{"1280,900", "leaderboard-desktop.png"},
                                                       {"390,844", "leaderboard-phone.png"}};
  for (const auto& [size, file] : shots) screenshot(url, size, file);
}

// A level as a designer might draw it: rows of bricks of each shape in
// bands of colour, half see-through at the bottom.
std::string designedLevel(int rows) {
  std::vector<BrickDef> bricks;
  const int colours[][3] = {{240, 160, 64}, {50, 200, 232}, {22, 150, 248}, {215, 236, 248}, {200, 60, 90}};
  for (int row = 0; row < rows; ++row) {
    const int shape = row % 2 == 0 ? 4 : 6;  // 40 x 40, 30 x 10
    const float w = kBrickShapeSizes[shape - 1][0], h = kBrickShapeSizes[shape - 1][1];
    for (float x = 40 + w / 2 + static_cast<float>(row) * 10; x + w / 2 <= 760 - static_cast<float>(row) * 10;
         x += w + 4) {
      BrickDef d;
      d.shapeId = shape;
      d.x = x;
      d.y = 40 + static_cast<float>(row) * 46 + h / 2;
      d.red = colours[row % 5][0];
      d.green = colours[row % 5][1];
      d.blue = colours[row % 5][2];
      d.alpha = row == rows - 1 ? 0.5f : 1.0f;
      d.id = static_cast<int>(bricks.size()) + 1;
      bricks.push_back(d);
    }
  }
  return formatLevel(bricks);
}

TEST(SharedLevelsPage, ABrowserShowsEachLevelsPictureAndTheHostileTitleAsText) {
  if (::access(chromium, X_OK) != 0) GTEST_SKIP() << "no " << chromium << " (scripts/test installs it)";
  TempDir dir;
  ServerProcess server(dir.file("scores.db"), {"--http", "0"});
  ASSERT_TRUE(server.started()) << server.log();
  TestClient c = authorizedClient(server.port());
  ASSERT_EQ(answer(c, createAccountCommand("Ann", "pw")), "Success");
  auto login = c.command(protocol::loginCommand("Ann", "pw"));
  ASSERT_TRUE(login && login->ok() && login->items.size() == 2);
  const std::string token = login->items[0];
  const std::string pyramid = designedLevel(6), bands = designedLevel(3);
  for (const auto& [title, bytes] : {std::pair{hostile, pyramid}, std::pair{std::string("Three bands"), bands}}) {
    auto r = c.command(protocol::publishCommand(token, title, bytes));
    ASSERT_TRUE(r && r->ok()) << (r ? r->answer : "(closed)") << (r && !r->items.empty() ? r->items[0] : "");
  }
  ASSERT_EQ(answer(c, uploadCommand(levelIdentity(bands), "Bob", 41.5, 300)), "Success");
  const std::string url = "http://127.0.0.1:" + std::to_string(server.httpPort()) + "/levels";

  TempDir profile;
  Ran dom = browse(profile, {"--dump-dom"}, url);
  ASSERT_EQ(dom.status, 0) << dom.out;
  EXPECT_EQ(dom.out.find("<script"), std::string::npos);
  EXPECT_NE(dom.out.find("<h2>&lt;script&gt;alert(1)&lt;/script&gt;</h2>"), std::string::npos) << dom.out;
  // Each card's picture: an svg element with a rectangle per brick (and one
  // for the field), as the browser parsed it.
  static const std::regex svg(R"re(<svg class="picture"[^>]*>([\s\S]*?)</svg>)re");
  std::vector<std::size_t> rects;
  for (auto it = std::sregex_iterator(dom.out.begin(), dom.out.end(), svg); it != std::sregex_iterator(); ++it) {
    const std::string inner = (*it)[1].str();
    std::size_t n = 0;
    for (std::size_t at = inner.find("<rect"); at != std::string::npos; at = inner.find("<rect", at + 1)) ++n;
    rects.push_back(n);
  }
  EXPECT_EQ(rects, (std::vector<std::size_t>{parseLevel(bands).size() + 1, parseLevel(pyramid).size() + 1}));
  EXPECT_NE(dom.out.find("<dd class=\"players\">1</dd>"), std::string::npos);

  screenshot(url, "1280,900", "levels-desktop.png");
  screenshot(url, "390,844", "levels-phone.png");
  screenshot(url + "/" + levelIdentity(bands), "1280,900", "shared-level-board.png");
}

}  // namespace
