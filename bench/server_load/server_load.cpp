// Load benchmark of shardfall-server on loopback. In one run it prints:
//  - !GET round trips per second with their p50 and p99 latency over 64
//    connections, next to a bare echo server (built in here) that answers
//    each request with a reply of the same size;
//  - acknowledged !PUT per second (each one durably committed);
//  - the server's memory per idle connection, for 1000 idle connections;
//  - !GET p99 while !USR requests (password hashing) arrive at 20 per second;
//    the downloads are paced (5000 per second over the same connections), as
//    hashing 20 passwords a second takes most of two cores by itself;
//  - with a recorded run (--run FILE; bench_replay leaves a ten-minute one in
//    /tmp/shardfall-bench-replay/ten-minutes.sfr), !GET p99 while uploads of
//    it keep every verification thread busy and its queue full, paced as
//    above;
//  - !GET and acknowledged !PUT per second on PostgreSQL, through one server
//    and through two servers sharing the database (the connections split
//    between them), next to SQLite's figures from above. The PostgreSQL
//    cluster is one of the benchmark's own (scripts/pg-cluster), unless
//    --postgres names a database.
//
// With --frozen-db S it measures only how the server answers while its
// PostgreSQL cluster (one of its own) is frozen for S seconds.
//
//   server_load [--seconds S] [--connections N] [--paced-rate GETS] [--server PATH] [--postgres URL]
//               [--frozen-db SECONDS] [--run FILE]
#include <sys/epoll.h>

#include <asio.hpp>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>

#include "core/replay_file.h"
#include "level/level_sets.h"
#include "server_process.h"
#include "test_client.h"
#include "test_database.h"

namespace {

using namespace servertest;
using Seconds = std::chrono::duration<double>;

// ---------------------------------------------------------------- echo server
// A bare single-threaded server: for every request ended by "!&" it sends a
// fixed reply of the given size. What the real server does beyond this is
// the cost we measure.
class Echo : public std::enable_shared_from_this<Echo> {
 public:
  Echo(asio::ip::tcp::socket s, const std::string& reply) : socket_(std::move(s)), reply_(reply) {}
  void read() {
    socket_.async_read_some(asio::buffer(buf_), [self = shared_from_this()](asio::error_code ec, std::size_t n) {
      if (ec) return;
      std::string& out = self->out_;
      for (std::size_t i = 0; i < n; ++i) {
        bool end = self->last_ == '!' && self->buf_[i] == '&';
        self->last_ = self->buf_[i];
        if (end) out += self->reply_;
      }
      if (out.empty()) return self->read();
      asio::async_write(self->socket_, asio::buffer(out), [self](asio::error_code e, std::size_t) {
        if (e) return;
        self->out_.clear();
        self->read();
      });
    });
  }

 private:
  asio::ip::tcp::socket socket_;
  const std::string& reply_;
  std::string out_;
  char last_ = 0;
  std::array<char, 4096> buf_;
};

int runEcho(std::size_t replySize) {
  std::string reply = std::string(replySize - 9, 'x') + "@Success&";
  asio::io_context loop(1);
  asio::ip::tcp::acceptor acceptor(loop, {asio::ip::make_address("127.0.0.1"), 0});
  std::function<void()> accept = [&] {
    acceptor.async_accept([&](asio::error_code ec, asio::ip::tcp::socket s) {
      if (!ec) {
        s.set_option(asio::ip::tcp::no_delay(true));
        std::make_shared<Echo>(std::move(s), reply)->read();
      }
      accept();
    });
  };
  accept();
  std::printf("%u\n", acceptor.local_endpoint().port());
  std::fflush(stdout);
  loop.run();
  return 0;
}

// ---------------------------------------------------------------- load driver
struct Result {
  double seconds = 0;
  std::uint64_t done = 0, failed = 0;
  std::vector<double> latencyMs;
  double rate() const { return done / seconds; }
  double percentile(double p) {
    if (latencyMs.empty()) return 0;
    std::sort(latencyMs.begin(), latencyMs.end());
    return latencyMs[std::min(latencyMs.size() - 1, static_cast<std::size_t>(p * latencyMs.size()))];
  }
};

// Every connection sends a request, waits for its whole reply, and sends the
// next, for `duration`: at once (closed loop, `interval` zero), or at its
// next turn every `interval` (paced). A paced request that is late because
// the previous reply was late counts its latency from its turn, so a stall
// shows in the figures. `replyDone` says whether the bytes received so far
// are a whole reply: 1 for a success, -1 for a failure, 0 for not yet.
Result closedLoop(const std::vector<int>& fds, const std::function<std::string(std::size_t conn)>& request,
                  const std::function<int(const std::string& got)>& replyDone, Seconds duration,
                  Clock::duration interval = Clock::duration::zero()) {
  struct Conn {
    std::string got;
    Clock::time_point sent;
    Clock::time_point due;
    bool waiting = false;
  };
  std::vector<Conn> conns(fds.size());
  int ep = epoll_create1(EPOLL_CLOEXEC);
  for (std::size_t i = 0; i < fds.size(); ++i) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = i;
    epoll_ctl(ep, EPOLL_CTL_ADD, fds[i], &ev);
  }
  Result r;
  r.latencyMs.reserve(1 << 20);
  auto send = [&](std::size_t i) {
    std::string req = request(i);
    conns[i].sent = interval.count() ? std::min(Clock::now(), conns[i].due) : Clock::now();
    conns[i].waiting = true;
    ::send(fds[i], req.data(), req.size(), MSG_NOSIGNAL);
  };
  const Clock::time_point began = Clock::now(), until = began + std::chrono::duration_cast<Clock::duration>(duration);
  for (std::size_t i = 0; i < fds.size(); ++i) {
    // Paced connections take their turns spread over one interval.
    conns[i].due = began + interval * static_cast<long>(i) / static_cast<long>(fds.size());
    if (!interval.count()) send(i);
  }
  std::size_t outstanding = fds.size();
  epoll_event events[256];
  char buf[65536];
  while (outstanding > 0) {
    Clock::duration timeout = std::chrono::seconds(1);
    if (interval.count()) {
      Clock::time_point now = Clock::now();
      for (std::size_t i = 0; i < conns.size(); ++i) {
        if (conns[i].waiting || conns[i].due == Clock::time_point::max()) continue;
        if (conns[i].due <= now) {
          if (now < until) send(i);
          else {
            conns[i].due = Clock::time_point::max();
            --outstanding;
          }
        } else {
          timeout = std::min(timeout, conns[i].due - now);
        }
      }
      if (outstanding == 0) break;
    }
    // A wait finer than a millisecond: the paced load must neither spin nor
    // send late.
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(timeout).count();
    timespec ts{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    int n = epoll_pwait2(ep, events, 256, &ts, nullptr);
    if (n < 0 && errno == ENOSYS) n = epoll_wait(ep, events, 256, static_cast<int>((ns + 999'999) / 1'000'000));
    if (n <= 0 && Clock::now() > until + std::chrono::seconds(10)) break;  // a stuck server
    for (int k = 0; k < n; ++k) {
      std::size_t i = events[k].data.u64;
      ssize_t got = ::recv(fds[i], buf, sizeof buf, MSG_DONTWAIT);
      if (got <= 0) continue;
      conns[i].got.append(buf, static_cast<std::size_t>(got));
      int status = replyDone(conns[i].got);
      if (status == 0) continue;
      Clock::time_point now = Clock::now();
      conns[i].got.clear();
      conns[i].waiting = false;
      if (status > 0) {
        ++r.done;
        r.latencyMs.push_back(std::chrono::duration<double, std::milli>(now - conns[i].sent).count());
      } else {
        ++r.failed;
      }
      if (interval.count()) {
        conns[i].due += interval;
        continue;  // sent at its turn, above
      }
      if (now < until) send(i);
      else --outstanding;
    }
  }
  r.seconds = Seconds(Clock::now() - began).count();
  ::close(ep);
  return r;
}

// Whole replies of a known size.
std::function<int(const std::string&)> exactly(std::size_t size) {
  return [size](const std::string& got) { return got.size() >= size ? 1 : 0; };
}
// One answer: 1 for Success, -1 for anything else.
int answerDone(const std::string& got) {
  if (got.empty() || got.back() != '&') return 0;
  return got.size() >= 9 && got.compare(got.size() - 9, 9, "@Success&") == 0 ? 1 : -1;
}

std::vector<int> openClients(int port, int count, bool handshake) {
  std::vector<int> fds;
  for (int i = 0; i < count; ++i) {
    TestClient c(port);
    if (!c.connected() || (handshake && !c.handshake())) {
      std::fprintf(stderr, "connection %d failed\n", i);
      std::exit(1);
    }
    fds.push_back(c.release());
  }
  return fds;
}

void closeAll(std::vector<int>& fds) {
  for (int fd : fds) ::close(fd);
  fds.clear();
}

long rssKb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  long value = 0;
  while (in >> key) {
    if (key == "VmRSS:") {
      in >> value;
      return value;
    }
    in.ignore(1 << 12, '\n');
  }
  return -1;
}

// A full table to download: 40 rows of the level "bench". Returns the whole
// reply to its download, whose size tells when a reply is complete.
std::string seedTable(int port) {
  TestClient seed = authorizedClient(port);
  for (int i = 0; i < 40; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "player%02d", i);
    seed.command(protocol::uploadCommand("bench", name, 60 + i * 1.37, 1000 * i));
  }
  seed.send(protocol::downloadCommand("bench"));
  std::string table;
  while (table.size() < 9 || table.compare(table.size() - 9, 9, "@Success&") != 0) {
    std::string more = seed.receive(1, 5s);
    if (more.empty()) {
      std::fprintf(stderr, "the seed table did not come back\n");
      std::exit(1);
    }
    table += more;
  }
  return table;
}

// Acknowledged uploads, new rows and improvements over 8 levels.
Result putLoad(const std::vector<int>& fds, Seconds phase, std::mt19937& rng) {
  std::uniform_int_distribution<int> nameOf(0, 99999), timeOf(1000, 999999);
  return closedLoop(fds,
                    [&](std::size_t i) {
                      return protocol::uploadCommand("put" + std::to_string(i % 8), "n" + std::to_string(nameOf(rng)),
                                                     timeOf(rng) / 1000.0, nameOf(rng));
                    },
                    answerDone, phase);
}

// `count` connections spread over the servers in turn.
std::vector<int> openSpread(const std::vector<int>& ports, int count) {
  std::vector<int> fds;
  for (int i = 0; i < count; ++i) {
    std::vector<int> one = openClients(ports[static_cast<std::size_t>(i) % ports.size()], 1, true);
    fds.push_back(one[0]);
  }
  return fds;
}

struct Figures {
  Result get, put;
  bool measured = false;
};

// !GET and acknowledged !PUT through `servers` servers on one database.
Figures measureShared(const std::string& serverPath, const std::string& db, int servers, int connections,
                      Seconds phase, std::mt19937& rng, const TempDir& dir) {
  Figures f;
  std::vector<std::unique_ptr<ServerProcess>> running;
  std::vector<int> ports;
  for (int i = 0; i < servers; ++i) {
    ServerProcess::Launch how;
    how.program = serverPath;
    // Every client comes from one loopback address.
    how.args = {"--db", db, "--bind", "127.0.0.1", "--port", "0", "--max-per-address", "1000000"};
    how.logFile = dir.file("server-" + std::to_string(servers) + "-" + std::to_string(i) + ".log");
    running.push_back(std::make_unique<ServerProcess>(how));
    if (!running.back()->started()) {
      std::fprintf(stderr, "a server on %s did not start (log in %s)\n", db.c_str(), how.logFile.c_str());
      return f;
    }
    ports.push_back(running.back()->port());
  }
  const std::string table = seedTable(ports[0]);
  std::vector<int> fds = openSpread(ports, connections);
  f.get = closedLoop(fds, [](std::size_t) { return protocol::downloadCommand("bench"); }, exactly(table.size()), phase);
  f.put = putLoad(fds, phase, rng);
  closeAll(fds);
  for (auto& s : running) s->stop();
  f.measured = true;
  return f;
}

}  // namespace

// A PostgreSQL cluster of its own frozen (SIGSTOP) for `pause`: how long a
// download of a level read before, an upload and a download of a level
// never read take to be answered, and what they are answered.
int measureFrozen(const std::string& serverPath, Seconds pause) {
  TempDir pgDir;
  PgCluster pg(pgDir);
  if (!pg.started()) {
    std::fprintf(stderr, "server_load: no PostgreSQL cluster: %s\n", pg.error().c_str());
    return 1;
  }
  ServerProcess::Launch how;
  how.program = serverPath;
  how.args = {"--db", pg.url(), "--bind", "127.0.0.1", "--port", "0"};
  TempDir dir;
  how.logFile = dir.file("server.log");
  ServerProcess server(how);
  if (!server.started()) {
    std::fprintf(stderr, "server_load: the server did not start\n");
    return 1;
  }
  {
    TestClient c = authorizedClient(server.port());
    auto put = c.command(protocol::uploadCommand("warm", "Ann", 20, 5));
    auto get = c.command(protocol::downloadCommand("warm"));
    if (!put || !put->ok() || !get || !get->ok()) {
      std::fprintf(stderr, "server_load: the server does not answer\n");
      return 1;
    }
  }
  struct Probe {
    const char* what;
    std::string command;
    double ms = -1;
    std::string answer = "(none)";
  };
  std::vector<Probe> probes = {{"!GET of a level read before", protocol::downloadCommand("warm")},
                               {"!PUT", protocol::uploadCommand("warm", "Bob", 10, 5)},
                               {"!GET of a level never read", protocol::downloadCommand("cold")}};
  std::vector<TestClient> clients;
  for (std::size_t i = 0; i < probes.size(); ++i) clients.push_back(authorizedClient(server.port()));
  std::vector<std::thread> threads;
  {
    PgPause frozen(pg);
    if (!frozen.paused()) {
      std::fprintf(stderr, "server_load: cannot freeze the cluster\n");
      return 1;
    }
    for (std::size_t i = 0; i < probes.size(); ++i)
      threads.emplace_back([&, i] {
        auto began = Clock::now();
        auto r = clients[i].command(probes[i].command, std::chrono::duration_cast<std::chrono::milliseconds>(pause) + 60s);
        probes[i].ms = std::chrono::duration<double, std::milli>(Clock::now() - began).count();
        if (r) probes[i].answer = r->answer;
      });
    std::this_thread::sleep_for(pause);  // the reproduction: the database stays frozen this long
  }
  for (std::thread& t : threads) t.join();
  std::printf("PostgreSQL frozen for %.0f s, %s:\n", pause.count(), serverPath.c_str());
  for (const Probe& p : probes) std::printf("  %-30s answered %-8s after %9.1f ms\n", p.what, p.answer.c_str(), p.ms);
  return 0;
}

int main(int argc, char** argv) {
  double seconds = 3;
  double frozen = 0;
  int connections = 64;
  double pacedRate = 5000;  // !GET per second alongside the account requests
  std::string serverPath = SF_SERVER_BINARY;
  std::string postgres;
  std::string runFile = "/tmp/shardfall-bench-replay/ten-minutes.sfr";
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--echo" && i + 1 < argc) return runEcho(std::stoul(argv[i + 1]));
    if (a == "--seconds" && i + 1 < argc) seconds = std::stod(argv[++i]);
    else if (a == "--connections" && i + 1 < argc) connections = std::stoi(argv[++i]);
    else if (a == "--paced-rate" && i + 1 < argc) pacedRate = std::stod(argv[++i]);
    else if (a == "--server" && i + 1 < argc) serverPath = argv[++i];
    else if (a == "--postgres" && i + 1 < argc) postgres = argv[++i];
    else if (a == "--frozen-db" && i + 1 < argc) frozen = std::stod(argv[++i]);
    else if (a == "--run" && i + 1 < argc) runFile = argv[++i];
    else {
      std::fprintf(stderr,
                   "usage: server_load [--seconds S] [--connections N] [--paced-rate GETS] [--server PATH] "
                   "[--postgres URL] [--frozen-db SECONDS] [--run FILE]\n");
      return 2;
    }
  }
  if (frozen > 0) return measureFrozen(serverPath, Seconds(frozen));
  raiseDescriptorLimit();
  const Seconds phase(seconds);
  TempDir dir;
  ServerProcess::Launch how;
  how.program = serverPath;
  // Every client comes from one loopback address.
  how.args = {"--db",   dir.file("bench.db"),    "--bind", "127.0.0.1", "--port", "0", "--accounts-per-minute",
              "1000000", "--max-per-address", "1000000"};
  how.logFile = dir.file("server.log");
  ServerProcess server(how);
  if (!server.started()) {
    std::fprintf(stderr, "the server did not start\n");
    return 1;
  }
  const int port = server.port();

  std::mt19937 rng(12345);
  const std::string table = seedTable(port);
  const std::string getRequest = protocol::downloadCommand("bench");

  // Memory per idle connection (first, on a heap that has not yet served load).
  long before = rssKb(server.pid());
  std::vector<int> idle = openClients(port, 1000, true);
  std::this_thread::sleep_for(200ms);
  long after = rssKb(server.pid());
  closeAll(idle);

  // GET against the server and against the echo server, in alternating
  // slices, so that whatever else the machine does falls on both alike.
  std::vector<int> fds = openClients(port, connections, true);
  ServerProcess::Launch echoHow;
  echoHow.program = "/proc/self/exe";
  echoHow.args = {"--echo", std::to_string(table.size())};
  echoHow.logFile = "/dev/null";
  ServerProcess echo(echoHow);
  std::vector<int> echoFds = openClients(echo.port(), connections, false);
  Result get, bare;
  auto merge = [](Result& into, Result&& r) {
    into.seconds += r.seconds;
    into.done += r.done;
    into.failed += r.failed;
    into.latencyMs.insert(into.latencyMs.end(), r.latencyMs.begin(), r.latencyMs.end());
  };
  constexpr int slices = 6;
  for (int i = 0; i < slices; ++i) {
    merge(get, closedLoop(fds, [&](std::size_t) { return getRequest; }, exactly(table.size()), phase / slices));
    merge(bare, closedLoop(echoFds, [&](std::size_t) { return getRequest; }, exactly(table.size()), phase / slices));
  }
  closeAll(echoFds);
  echo.kill();

  std::vector<int> putFds = openClients(port, connections, true);
  Result put = putLoad(putFds, phase, rng);
  closeAll(putFds);

  // GET while accounts are created at 20 per second from a few connections.
  std::atomic<bool> creating{true};
  std::atomic<int> created{0}, refused{0};
  std::thread accounts([&] {
    std::vector<TestClient> cs;
    for (int i = 0; i < 16; ++i) cs.push_back(authorizedClient(port));
    std::vector<bool> waiting(cs.size(), false);
    int next = 0;
    Clock::time_point due = Clock::now();
    while (creating) {
      Clock::time_point now = Clock::now();
      for (std::size_t i = 0; i < cs.size(); ++i) {
        if (waiting[i] && cs[i].readableNow()) {
          auto r = cs[i].reply();
          (r && r->ok() ? created : refused)++;
          waiting[i] = false;
        }
      }
      if (now >= due) {
        auto free = std::find(waiting.begin(), waiting.end(), false);
        if (free != waiting.end()) {
          std::size_t i = static_cast<std::size_t>(free - waiting.begin());
          cs[i].send(protocol::createAccountCommand("acct" + std::to_string(next++), "correct horse battery"));
          waiting[i] = true;
          due += 50ms;
        }
      }
      std::this_thread::sleep_for(1ms);
    }
  });
  std::this_thread::sleep_for(300ms);  // let the hashing get going
  Result busy = closedLoop(fds, [&](std::size_t) { return getRequest; }, exactly(table.size()), phase,
                           std::chrono::duration_cast<Clock::duration>(Seconds(connections / pacedRate)));
  creating = false;
  accounts.join();

  // GET while uploaded runs keep the verification pool full: twice as many
  // uploaders as the pool has threads and places.
  std::string recording;
  {
    std::ifstream f(runFile, std::ios::binary);
    recording.assign(std::istreambuf_iterator<char>(f), {});
  }
  Result verifying;
  std::atomic<int> checked{0}, turnedAway{0};
  if (!recording.empty()) {
    std::atomic<bool> uploading{true};
    std::thread uploaders([&] {
      TestClient login = authorizedClient(port);
      login.command(protocol::createAccountCommand("runner", "pw"));
      auto r = login.command(protocol::loginCommand("runner", "pw"));
      const std::string token = r && r->ok() && !r->items.empty() ? r->items[0] : std::string(64, '0');
      // Named for its own level, so that each one is replayed (and then
      // refused for what it claims, which costs the same).
      replay::ReplayReader reader;
      replay::ReplayHeader header;
      replay::ReplayError error;
      reader.open(recording, header, error);
      const std::string upload =
          protocol::verifiedUploadCommand(token, levelIdentity(header.levelBytes), 1, 1, recording);
      std::vector<TestClient> cs;
      const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
      for (unsigned i = 0; i < 2 * (threads + 16); ++i) cs.push_back(authorizedClient(port));
      std::vector<bool> waiting(cs.size(), false);
      while (uploading) {
        for (std::size_t i = 0; i < cs.size(); ++i) {
          if (waiting[i] && cs[i].readableNow()) {
            auto a = cs[i].reply();
            (a && a->answer == "busy" ? turnedAway : checked)++;
            waiting[i] = false;
          }
          if (!waiting[i]) waiting[i] = cs[i].send(upload);
        }
        std::this_thread::sleep_for(1ms);
      }
    });
    std::this_thread::sleep_for(500ms);  // let the pool fill
    verifying = closedLoop(fds, [&](std::size_t) { return getRequest; }, exactly(table.size()), phase,
                           std::chrono::duration_cast<Clock::duration>(Seconds(connections / pacedRate)));
    uploading = false;
    uploaders.join();
  }
  closeAll(fds);
  int stopped = server.stop();

  // PostgreSQL: one server, then two sharing the database.
  std::unique_ptr<TempDir> pgDir;
  std::unique_ptr<PgCluster> cluster;
  std::string pgNote;
  if (postgres.empty()) {
    pgDir = std::make_unique<TempDir>();
    cluster = std::make_unique<PgCluster>(*pgDir);
    if (cluster->started()) postgres = cluster->url();
    else pgNote = "no PostgreSQL cluster: " + cluster->error();
  }
  Figures pgOne, pgTwo;
  if (!postgres.empty()) {
    pgOne = measureShared(serverPath, postgres, 1, connections, phase, rng, dir);
    pgTwo = measureShared(serverPath, postgres, 2, connections, phase, rng, dir);
  }

  double perConnKb = (after - before) / 1000.0;
  std::printf("server_load: loopback, %d connections, %.0f s per phase\n", connections, seconds);
  std::printf("%-34s %12s %12s\n", "", "server", "bare echo");
  std::printf("%-34s %12.0f %12.0f   (server/echo %.2f)\n", "!GET round trips per second", get.rate(), bare.rate(),
              get.rate() / bare.rate());
  std::printf("%-34s %12.3f %12.3f\n", "!GET p50 latency, ms", get.percentile(0.50), bare.percentile(0.50));
  std::printf("%-34s %12.3f %12.3f\n", "!GET p99 latency, ms", get.percentile(0.99), bare.percentile(0.99));
  std::printf("%-34s %12.0f   (%llu failed)\n", "acknowledged !PUT per second", put.rate(),
              static_cast<unsigned long long>(put.failed));
  std::printf("%-34s %12.2f   (RSS %ld -> %ld KB for 1000 idle connections)\n", "memory per idle connection, KB",
              perConnKb, before, after);
  std::printf("%-34s %12.3f   (p50 %.3f, %.0f !GET/s paced; !USR %.1f/s: %d created, %d refused)\n",
              "!GET p99 while !USR at 20/s, ms", busy.percentile(0.99), busy.percentile(0.5), busy.rate(),
              (created + refused) / busy.seconds, created.load(), refused.load());
  if (!recording.empty())
    std::printf("%-34s %12.3f   (p50 %.3f, %.0f !GET/s paced; %d runs checked, %d answered busy)\n",
                "!GET p99, verify pool full, ms", verifying.percentile(0.99), verifying.percentile(0.5),
                verifying.rate(), checked.load(), turnedAway.load());
  else
    std::printf("(no recorded run at %s: run bench_replay first, or give --run FILE)\n", runFile.c_str());
  std::printf("%-34s %12s\n", "response bytes per !GET", std::to_string(table.size()).c_str());
  if (stopped != 0) std::printf("the server stopped with status %d\n", stopped);

  std::printf("\nstorage backends, %d connections (spread over the servers), %.0f s per figure\n", connections,
              seconds);
  std::printf("%-34s %12s %12s %12s\n", "", "SQLite", "PostgreSQL", "PostgreSQL");
  std::printf("%-34s %12s %12s %12s\n", "", "1 server", "1 server", "2 servers");
  auto cell = [](const Figures& f, double value) {
    char text[32];
    if (f.measured) std::snprintf(text, sizeof text, "%12.0f", value);
    else std::snprintf(text, sizeof text, "%12s", "-");
    return std::string(text);
  };
  auto cellMs = [](const Figures& f, double value) {
    char text[32];
    if (f.measured) std::snprintf(text, sizeof text, "%12.3f", value);
    else std::snprintf(text, sizeof text, "%12s", "-");
    return std::string(text);
  };
  Figures sqlite{get, put, true};
  std::printf("%-34s %12.0f %s %s\n", "!GET round trips per second", get.rate(), cell(pgOne, pgOne.get.rate()).c_str(),
              cell(pgTwo, pgTwo.get.rate()).c_str());
  std::printf("%-34s %12.3f %s %s\n", "!GET p99 latency, ms", sqlite.get.percentile(0.99),
              cellMs(pgOne, pgOne.get.percentile(0.99)).c_str(), cellMs(pgTwo, pgTwo.get.percentile(0.99)).c_str());
  std::printf("%-34s %12.0f %s %s\n", "acknowledged !PUT per second", put.rate(),
              cell(pgOne, pgOne.put.rate()).c_str(), cell(pgTwo, pgTwo.put.rate()).c_str());
  std::printf("%-34s %12.3f %s %s\n", "!PUT p99 latency, ms", sqlite.put.percentile(0.99),
              cellMs(pgOne, pgOne.put.percentile(0.99)).c_str(), cellMs(pgTwo, pgTwo.put.percentile(0.99)).c_str());
  std::printf("%-34s %12llu %s %s\n", "failed commands", static_cast<unsigned long long>(get.failed + put.failed),
              cell(pgOne, static_cast<double>(pgOne.get.failed + pgOne.put.failed)).c_str(),
              cell(pgTwo, static_cast<double>(pgTwo.get.failed + pgTwo.put.failed)).c_str());
  if (!pgNote.empty()) std::printf("PostgreSQL not measured: %s\n", pgNote.c_str());
  return 0;
}
