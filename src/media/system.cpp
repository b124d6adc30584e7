// Operating-system services: construction of the Media object, text streams
// over files and embedded files, directories, and TCP client sockets.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "media/media.h"

namespace media {

namespace {
// How long a connection attempt may take before it counts as failed.
constexpr int kConnectTimeoutMs = 5000;

bool isIncbin(const std::string& p) {
  if (p.size() < 8) return false;
  static const char k[] = "incbin::";
  for (size_t i = 0; i < 8; ++i) {
    char c = p[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != k[i]) return false;
  }
  return true;
}

// Game paths use backslashes; the file system wants slashes.
std::string diskPath(const std::string& p) {
  std::string s = p;
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

// A read-only stream over bytes compiled into the program.
class MemoryStream : public TStream {
 public:
  MemoryStream(const uint8_t* b, size_t n) : b_(b), n_(n) {}
  int readByte() override { return pos_ < n_ ? b_[pos_++] : -1; }
  bool eof() override { return pos_ >= n_; }
  bool writeBytes(const std::string&) override { return false; }
  void close() override { pos_ = n_; }
 private:
  const uint8_t* b_;
  size_t n_;
  size_t pos_ = 0;
};

class FileStream : public TStream {
 public:
  FileStream(FILE* f, bool writing) : f_(f), writing_(writing) {}
  ~FileStream() override { close(); }
  int readByte() override {
    if (!f_ || writing_) return -1;
    int c = std::fgetc(f_);
    return c == EOF ? -1 : c;
  }
  bool eof() override {
    if (!f_ || writing_) return true;
    int c = std::fgetc(f_);
    if (c == EOF) return true;
    std::ungetc(c, f_);
    return false;
  }
  bool writeBytes(const std::string& s) override {
    if (!f_ || !writing_) {
      ok_ = false;
      return false;
    }
    if (!s.empty() && std::fwrite(s.data(), 1, s.size(), f_) != s.size()) ok_ = false;
    return ok_;
  }
  void close() override {
    if (!f_) return;
    if (writing_) {
      // A save only counts when the bytes reached the disk.
      if (std::fflush(f_) != 0 || std::ferror(f_) || fsync(fileno(f_)) != 0) ok_ = false;
    }
    if (std::fclose(f_) != 0 && writing_) ok_ = false;
    f_ = nullptr;
  }
  bool ok() const override { return ok_; }
 private:
  FILE* f_;
  bool writing_;
  bool ok_ = true;
};

// The descriptor of a socket, shared by its handle and its stream, so that
// closing either one closes it for both.
struct SocketFd {
  int fd = -1;
  bool connected = false;  // a connection was made on it
  ~SocketFd() { shut(); }
  void shut() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

int pendingBytes(int fd) {
  int n = 0;
  if (fd < 0 || ioctl(fd, FIONREAD, &n) != 0 || n < 0) return 0;
  return n;
}

class SocketStream : public TStream {
 public:
  explicit SocketStream(std::shared_ptr<SocketFd> s) : s_(std::move(s)) {}
  int readByte() override {
    if (s_->fd < 0) return -1;
    unsigned char c;
    for (;;) {
      ssize_t n = ::recv(s_->fd, &c, 1, 0);
      if (n == 1) return c;
      if (n < 0 && errno == EINTR) continue;
      return -1;
    }
  }
  bool eof() override {
    if (s_->fd < 0) return true;
    pollfd p{s_->fd, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) return false;
    return pendingBytes(s_->fd) == 0;  // readable with nothing to read: closed
  }
  bool writeBytes(const std::string& s) override {
    if (s_->fd < 0) {
      ok_ = false;
      return false;
    }
    size_t done = 0;
    while (done < s.size()) {
      ssize_t n = ::send(s_->fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ok_ = false;
        return false;
      }
      done += static_cast<size_t>(n);
    }
    return true;
  }
  void close() override { s_->shut(); }
  bool ok() const override { return ok_; }
 private:
  std::shared_ptr<SocketFd> s_;
  bool ok_ = true;
};
}  // namespace

struct Media::DirState {
  DIR* dir = nullptr;
  ~DirState() {
    if (dir) closedir(dir);
  }
};

struct Media::SocketState {
  std::shared_ptr<SocketFd> sock = std::make_shared<SocketFd>();
};

// ---------------------------------------------------------------- lifetime
Media::Media(std::unique_ptr<Backend> backend) : backend_(std::move(backend)) {
  if (!backend_) backend_ = makeHeadlessBackend();
  backend_->startAudio(mixer_);
}

Media::~Media() {
  // The backend may be pulling sound from the mixer on its own thread: stop
  // it before the mixer goes away.
  backend_.reset();
}

// ---------------------------------------------------------------- files
StreamPtr Media::readFile(const std::string& path) {
  if (isIncbin(path)) {
    const EmbeddedFile* e = findResource(path);
    if (!e) return nullptr;
    return std::make_shared<MemoryStream>(e->bytes, e->size);
  }
  const std::string p = diskPath(path);
  struct stat st;
  if (p.empty() || ::stat(p.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return nullptr;
  FILE* f = std::fopen(p.c_str(), "rbe");
  if (!f) return nullptr;
  return std::make_shared<FileStream>(f, false);
}

StreamPtr Media::writeFile(const std::string& path) {
  if (isIncbin(path)) return nullptr;  // embedded files are read-only
  const std::string p = diskPath(path);
  if (p.empty()) return nullptr;
  FILE* f = std::fopen(p.c_str(), "wbe");
  if (!f) return nullptr;
  return std::make_shared<FileStream>(f, true);
}

std::string Media::currentDir() {
  std::vector<char> buf(4096);
  for (;;) {
    if (::getcwd(buf.data(), buf.size())) return std::string(buf.data());
    if (errno != ERANGE || buf.size() > (1u << 20)) return std::string();
    buf.resize(buf.size() * 2);
  }
}

bool Media::changeDir(const std::string& path) {
  const std::string p = diskPath(path);
  return !p.empty() && ::chdir(p.c_str()) == 0;
}

int Media::readDir(const std::string& path) {
  const std::string p = path.empty() ? std::string(".") : diskPath(path);
  DIR* d = ::opendir(p.c_str());
  if (!d) return 0;
  auto st = std::make_unique<DirState>();
  st->dir = d;
  for (size_t i = 0; i < dirs_.size(); ++i) {
    if (!dirs_[i]) {
      dirs_[i] = std::move(st);
      return static_cast<int>(i) + 1;
    }
  }
  dirs_.push_back(std::move(st));
  return static_cast<int>(dirs_.size());
}

std::string Media::nextFile(int handle) {
  if (handle <= 0 || static_cast<size_t>(handle) > dirs_.size() || !dirs_[handle - 1]) return std::string();
  DirState& d = *dirs_[handle - 1];
  if (!d.dir) return std::string();
  dirent* e = ::readdir(d.dir);
  return e ? std::string(e->d_name) : std::string();
}

void Media::closeDir(int handle) {
  if (handle <= 0 || static_cast<size_t>(handle) > dirs_.size()) return;
  dirs_[handle - 1].reset();
}

int Media::fileType(const std::string& path) {
  if (isIncbin(path)) return findResource(path) ? 1 : 0;
  const std::string p = diskPath(path);
  struct stat st;
  if (p.empty() || ::stat(p.c_str(), &st) != 0) return 0;
  return S_ISDIR(st.st_mode) ? 2 : 1;
}

bool Media::createDir(const std::string& path) {
  const std::string p = diskPath(path);
  if (p.empty()) return false;
  if (::mkdir(p.c_str(), 0777) == 0) return true;
  return errno == EEXIST && fileType(path) == 2;
}

int Media::deleteFile(const std::string& path) {
  if (isIncbin(path)) return 0;
  const std::string p = diskPath(path);
  if (p.empty()) return 0;
  struct stat st;
  if (::lstat(p.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) ::unlink(p.c_str());
  return ::lstat(p.c_str(), &st) != 0 && errno == ENOENT ? 1 : 0;
}

bool Media::renameFile(const std::string& from, const std::string& to) {
  const std::string a = diskPath(from), b = diskPath(to);
  return !a.empty() && !b.empty() && ::rename(a.c_str(), b.c_str()) == 0;
}

// ---------------------------------------------------------------- text lines
std::string readLine(const StreamPtr& s) {
  std::string line;
  if (!s) return line;
  for (;;) {
    int c = s->readByte();
    if (c < 0 || c == 10 || c == 0) break;
    if (c == 13) continue;
    line.push_back(static_cast<char>(c));
  }
  return line;
}

bool writeLine(const StreamPtr& s, const std::string& text) {
  if (!s) return false;
  return s->writeBytes(text + "\r\n");
}

bool eof(const StreamPtr& s) { return !s || s->eof(); }

void closeStream(const StreamPtr& s) {
  if (s) s->close();
}

// ---------------------------------------------------------------- sockets
int Media::createTcpSocket() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  auto st = std::make_unique<SocketState>();
  st->sock->fd = fd;
  for (size_t i = 0; i < sockets_.size(); ++i) {
    if (!sockets_[i]) {
      sockets_[i] = std::move(st);
      return static_cast<int>(i) + 1;
    }
  }
  sockets_.push_back(std::move(st));
  return static_cast<int>(sockets_.size());
}

bool Media::connectTcpSocket(int sock, uint32_t ip, int port) {
  if (sock <= 0 || static_cast<size_t>(sock) > sockets_.size() || !sockets_[sock - 1]) return false;
  int fd = sockets_[sock - 1]->sock->fd;
  if (fd < 0 || port <= 0 || port > 65535) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(ip);
  // Connect without blocking, then wait a bounded time for the outcome.
  int flags = ::fcntl(fd, F_GETFL, 0);
  ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  bool ok = false;
  int r = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  if (r == 0) {
    ok = true;
  } else if (errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    int pr;
    do pr = ::poll(&p, 1, kConnectTimeoutMs);
    while (pr < 0 && errno == EINTR);
    if (pr > 0) {
      int err = 0;
      socklen_t len = sizeof err;
      ok = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
    }
  }
  ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  if (ok) {
    sockets_[sock - 1]->sock->connected = true;
    int one = 1;  // the protocol sends small messages and waits for answers
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  return ok;
}

bool Media::socketConnected(int sock) {
  if (sock <= 0 || static_cast<size_t>(sock) > sockets_.size() || !sockets_[sock - 1]) return false;
  SocketFd& s = *sockets_[sock - 1]->sock;
  if (s.fd < 0 || !s.connected) return false;  // closed, or never connected
  // Readable with nothing waiting means the peer has gone (an orderly close
  // or a reset): the socket is closed then.
  pollfd p{s.fd, POLLIN, 0};
  int pr = ::poll(&p, 1, 0);
  if (pr <= 0) return true;                 // nothing to read: still there
  if (pendingBytes(s.fd) > 0) return true;  // data waiting
  s.shut();                                 // readable and empty: the peer has gone
  return false;
}

int Media::socketReadAvail(int sock) {
  if (sock <= 0 || static_cast<size_t>(sock) > sockets_.size() || !sockets_[sock - 1]) return 0;
  return pendingBytes(sockets_[sock - 1]->sock->fd);
}

StreamPtr Media::createSocketStream(int sock) {
  if (sock <= 0 || static_cast<size_t>(sock) > sockets_.size() || !sockets_[sock - 1]) return nullptr;
  if (sockets_[sock - 1]->sock->fd < 0) return nullptr;
  return std::make_shared<SocketStream>(sockets_[sock - 1]->sock);
}

void Media::closeSocket(int sock) {
  if (sock <= 0 || static_cast<size_t>(sock) > sockets_.size() || !sockets_[sock - 1]) return;
  sockets_[sock - 1]->sock->shut();
  sockets_[sock - 1].reset();
}

uint32_t Media::socketRemoteIp(int sock) {
  if (sock <= 0 || static_cast<size_t>(sock) > sockets_.size() || !sockets_[sock - 1]) return 0;
  int fd = sockets_[sock - 1]->sock->fd;
  sockaddr_in peer{};
  socklen_t len = sizeof peer;
  if (fd < 0 || ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0) return 0;
  return ntohl(peer.sin_addr.s_addr);
}

std::string Media::readBytes(const StreamPtr& s, int n) {
  std::string out;
  if (!s || n <= 0) return out;
  // A length announced by a peer may be absurd: grow with what arrives.
  out.reserve(static_cast<size_t>(std::min(n, 1 << 16)));
  while (static_cast<int>(out.size()) < n) {
    int c = s->readByte();
    if (c < 0) break;  // the stream ended early: give what arrived
    out.push_back(static_cast<char>(c));
  }
  return out;
}

}  // namespace media
