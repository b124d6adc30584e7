// Starts the real shardfall-server for a test: on loopback, on a free port
// (--port 0, read back from its standard output), with its database in a
// folder of the test's and any shortened limits the test asks for. Its log
// (standard error) is collected so that a test can wait for a line instead
// of sleeping. The destructor kills a server that is still running.
//
//   servertest::TempDir dir;
//   servertest::ServerProcess server(dir.file("scores.db"), {"--idle-timeout", "300"});
//   ASSERT_TRUE(server.started()) << server.log();
//   ... connect to server.port() ...
//   EXPECT_EQ(server.stop(), 0);
#pragma once

#include <signal.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#ifndef SF_SERVER_BINARY
#error "SF_SERVER_BINARY must name the built shardfall-server"
#endif

namespace servertest {

// A fresh folder under the system's temporary folder, removed at the end.
class TempDir {
 public:
  explicit TempDir(const std::filesystem::path& parent = std::filesystem::temp_directory_path()) {
    std::string pattern = (parent / "sf-server-XXXXXX").string();
    if (::mkdtemp(pattern.data())) path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string file(std::string_view name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// The server under test: the one built with the tests, or another build
// named by SHARDFALL_TEST_SERVER_BINARY (to compare with an older one).
inline std::string serverProgram() {
  const char* other = std::getenv("SHARDFALL_TEST_SERVER_BINARY");
  return other && *other ? other : SF_SERVER_BINARY;
}

class ServerProcess {
 public:
  // What to start: the program with its arguments, where its log goes (a
  // file, or by default collected for waitForLog), and how long to wait for
  // the port.
  struct Launch {
    std::vector<std::string> args;
    std::string program = serverProgram();
    std::string logFile;
    // The log on a pipe that nobody reads until readLogNow().
    bool unreadLog = false;
    // A hard limit on the server's descriptors (0: as inherited).
    int maxFiles = 0;
    // Variables added to the server's environment.
    std::vector<std::pair<std::string, std::string>> env;
    std::chrono::milliseconds timeout = std::chrono::seconds(30);
  };
  explicit ServerProcess(const Launch& how) { start(how); }
  // The server on loopback: `shardfall-server --db DB --bind 127.0.0.1
  // --port 0 ARGS...`.
  explicit ServerProcess(const std::string& db, const std::vector<std::string>& args = {}) {
    Launch how;
    how.args = {"--db", db, "--bind", "127.0.0.1", "--port", "0"};
    how.args.insert(how.args.end(), args.begin(), args.end());
    start(how);
  }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;
  ~ServerProcess() {
    kill();
    if (reader_.joinable()) reader_.join();
    if (errFd_ >= 0) ::close(errFd_);
  }

  bool started() const { return port_ > 0 && (!wantHttp_ || httpPort_ > 0); }
  int port() const { return port_; }
  // The web pages' port, when started with --http.
  int httpPort() const { return httpPort_; }
  pid_t pid() const { return pid_; }

  std::string log() {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
  }
  std::size_t count(std::string_view text) {
    std::lock_guard<std::mutex> lock(mutex_);
    return occurrences(text);
  }
  // Starts reading a log that was left unread.
  void readLogNow() {
    if (errFd_ >= 0 && !reader_.joinable()) reader_ = std::thread([this] { readLog(); });
  }
  // Waits until the log holds `text` at least `times` times.
  bool waitForLog(std::string_view text, std::size_t times = 1,
                  std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    std::unique_lock<std::mutex> lock(mutex_);
    return grew_.wait_for(lock, timeout, [&] { return occurrences(text) >= times; });
  }

  // SIGTERM (or another signal) and wait: the exit status, or 128 + signal
  // if a signal ended it.
  int stop(int signal = SIGTERM, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    if (pid_ > 0) ::kill(pid_, signal);
    return wait(timeout);
  }
  // SIGKILL and wait.
  void kill() {
    if (pid_ > 0) ::kill(pid_, SIGKILL);
    wait(std::chrono::seconds(60));
  }
  // Waits for the process to end by itself (start-up errors).
  int wait(std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    auto until = std::chrono::steady_clock::now() + timeout;
    while (pid_ > 0) {
      int st = 0;
      pid_t r = ::waitpid(pid_, &st, WNOHANG);
      if (r == pid_) {
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        pid_ = -1;
        break;
      }
      if (r < 0 || std::chrono::steady_clock::now() > until) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &st, 0);
        pid_ = -1;
        status_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (reader_.joinable()) reader_.join();  // the log is complete once the pipe closes
    return status_;
  }

 private:
  std::size_t occurrences(std::string_view text) const {
    std::size_t n = 0;
    for (std::size_t at = log_.find(text); at != std::string::npos; at = log_.find(text, at + text.size())) ++n;
    return n;
  }

  void start(const Launch& how) {
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    if (how.logFile.empty()) {
      if (::pipe2(err, O_CLOEXEC) != 0) return;
    } else {
      err[0] = -1;
      err[1] = ::open(how.logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (err[1] < 0) return;
    }
    std::vector<std::string> argv = how.args;
    argv.insert(argv.begin(), how.program);
    std::vector<char*> cargs;
    for (const std::string& a : argv) cargs.push_back(const_cast<char*>(a.c_str()));
    cargs.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      // A test that dies without its destructors (a crash, a time-out) must
      // not leave its server running.
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (how.maxFiles > 0) {
        rlimit rl{static_cast<rlim_t>(how.maxFiles), static_cast<rlim_t>(how.maxFiles)};
        ::setrlimit(RLIMIT_NOFILE, &rl);
      }
      for (const auto& [name, value] : how.env) ::setenv(name.c_str(), value.c_str(), 1);
      ::dup2(out[1], 1);
      ::dup2(err[1], 2);
      ::execv(cargs[0], cargs.data());
      ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    errFd_ = err[0];
    if (errFd_ >= 0 && !how.unreadLog) reader_ = std::thread([this] { readLog(); });
    const std::chrono::milliseconds timeout = how.timeout;
    // The first line of standard output is the port; with --http, the second
    // is the web pages' port.
    for (const std::string& a : how.args) wantHttp_ = wantHttp_ || a == "--http";
    std::vector<int> ports;
    std::string line;
    auto until = std::chrono::steady_clock::now() + timeout;
    char c;
    while (ports.size() < (wantHttp_ ? 2u : 1u) && std::chrono::steady_clock::now() < until) {
      pollfd p{out[0], POLLIN, 100};
      if (::poll(&p, 1, 100) <= 0) continue;
      if (::read(out[0], &c, 1) != 1) break;
      if (c == '\n') {
        ports.push_back(std::atoi(line.c_str()));
        line.clear();
        continue;
      }
      line += c;
    }
    if (ports.size() > 0) port_ = ports[0];
    if (ports.size() > 1) httpPort_ = ports[1];
    ::close(out[0]);
  }

  void readLog() {
    char buf[4096];
    for (;;) {
      ssize_t n = ::read(errFd_, buf, sizeof buf);
      if (n <= 0) break;
      std::lock_guard<std::mutex> lock(mutex_);
      log_.append(buf, static_cast<size_t>(n));
      grew_.notify_all();
    }
  }

  pid_t pid_ = -1;
  int port_ = 0;
  int httpPort_ = 0;
  bool wantHttp_ = false;
  int status_ = -1;
  int errFd_ = -1;
  std::mutex mutex_;
  std::condition_variable grew_;
  std::string log_;
  std::thread reader_;

};

}  // namespace servertest
