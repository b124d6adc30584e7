// Operating-system services: construction of the Media object, text streams
// over files and embedded files, and directories.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "media/media.h"
#include "media/network.h"

namespace media {

namespace {

// Game paths use backslashes; the file system wants slashes.
std::string diskPath(const std::string& p) {
  std::string s = p;
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

// A read-only stream over bytes compiled into the program, or over bytes
// of its own.
class MemoryStream : public TStream {
 public:
  MemoryStream(const uint8_t* b, size_t n) : b_(b), n_(n) {}
  explicit MemoryStream(std::string owned)
      : owned_(std::move(owned)), b_(reinterpret_cast<const uint8_t*>(owned_.data())), n_(owned_.size()) {}
  int readByte() override { return pos_ < n_ ? b_[pos_++] : -1; }
  bool eof() override { return pos_ >= n_; }
  bool writeBytes(const std::string&) override { return false; }
  void close() override { pos_ = n_; }
  int64_t size() const override { return static_cast<int64_t>(n_); }
 private:
  std::string owned_;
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
  bool flush() override {
    if (f_ && writing_ && std::fflush(f_) != 0) ok_ = false;
    return ok_;
  }
  int64_t size() const override {
    struct stat st {};
    if (!f_ || writing_ || fstat(fileno(f_), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<int64_t>(st.st_size);
  }
 private:
  FILE* f_;
  bool writing_;
  bool ok_ = true;
};

}  // namespace

// A file written onto a disk with a scripted amount of space: the bytes
// that fit are written, the rest fails as a full disk fails a write.
class ScriptedDiskStream : public TStream {
 public:
  ScriptedDiskStream(StreamPtr disk, int64_t& space) : disk_(std::move(disk)), space_(space) {}
  int readByte() override { return -1; }
  bool eof() override { return true; }
  bool writeBytes(const std::string& s) override {
    const size_t fits = static_cast<size_t>(std::clamp<int64_t>(space_, 0, static_cast<int64_t>(s.size())));
    space_ -= static_cast<int64_t>(fits);
    if (!disk_->writeBytes(s.substr(0, fits)) || fits < s.size()) ok_ = false;
    return ok_;
  }
  void close() override { disk_->close(); }
  bool ok() const override { return ok_ && disk_->ok(); }
  bool flush() override { return disk_->flush() && ok_; }

 private:
  StreamPtr disk_;
  int64_t& space_;
  bool ok_ = true;
};

// A file being written while a tap is set: a recording's writes go to the
// disk and their answers to the tap; a replay's go nowhere and take their
// answers from the tap.
class Media::TappedStream : public TStream {
 public:
  TappedStream(Media& m, std::string path, StreamPtr disk) : m_(m), path_(std::move(path)), disk_(std::move(disk)) {}
  int readByte() override { return -1; }
  bool eof() override { return true; }
  bool writeBytes(const std::string& s) override {
    int r = disk_ ? disk_->writeBytes(s) : 0;
    ok_ = answer(FileOp::WriteBytes, r) != 0 && ok_;
    return ok_;
  }
  void close() override {
    if (closed_) return;
    closed_ = true;
    int r = 0;
    if (disk_) {
      disk_->close();
      r = disk_->ok();
    }
    ok_ = answer(FileOp::Close, r) != 0 && ok_;
  }
  bool ok() const override { return ok_; }
  bool flush() override { return disk_ ? disk_->flush() && ok_ : ok_; }

 private:
  int answer(FileOp::Kind kind, int diskResult) {
    FileOp op{kind, path_, std::string(), diskResult};
    if (m_.tapFiles() != Tap::Files::Pass) m_.tap_->fileOp(op);
    return op.result;
  }
  Media& m_;
  std::string path_;
  StreamPtr disk_;     // none while replaying
  bool ok_ = true;
  bool closed_ = false;
};

struct Media::DirState {
  DIR* dir = nullptr;
  ~DirState() {
    if (dir) closedir(dir);
  }
};

// ---------------------------------------------------------------- lifetime
Media::Media(std::unique_ptr<Backend> backend) : backend_(std::move(backend)), network_(makeTcpNetwork()) {
  if (!backend_) backend_ = makeHeadlessBackend();
  backend_->startAudio(mixer_);
}

void Media::setNetwork(std::unique_ptr<Network> n) { network_ = n ? std::move(n) : makeTcpNetwork(); }

Media::~Media() {
  // The backend may be pulling sound from the mixer on its own thread: stop
  // it before the mixer goes away.
  backend_.reset();
}

// ---------------------------------------------------------------- files
StreamPtr Media::readFile(const std::string& path) {
  if (hasIncbinPrefix(path)) {
    const EmbeddedFile* e = findResource(path);
    if (!e) return nullptr;
    return std::make_shared<MemoryStream>(e->bytes, e->size);
  }
  const Tap::Files mode = tapFiles();
  FileOp op{FileOp::Read, path, std::string(), 0};
  if (mode == Tap::Files::Replay) {
    tap_->fileOp(op);
    return op.result ? bytesStream(std::move(op.data)) : nullptr;
  }
  const std::string p = diskPath(path);
  struct stat st;
  FILE* f = nullptr;
  if (!p.empty() && ::stat(p.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) f = std::fopen(p.c_str(), "rbe");
  auto stream = f ? std::make_shared<FileStream>(f, false) : nullptr;
  if (mode == Tap::Files::Pass) return stream;
  // Recorded: the bytes the game reads now are the bytes its replay reads.
  if (stream) {
    for (int c = stream->readByte(); c >= 0; c = stream->readByte()) op.data.push_back(static_cast<char>(c));
    op.result = 1;
  }
  tap_->fileOp(op);
  return stream ? bytesStream(std::move(op.data)) : nullptr;
}

StreamPtr Media::writeFile(const std::string& path, bool ownerOnly) {
  if (hasIncbinPrefix(path)) return nullptr;  // embedded files are read-only
  const Tap::Files mode = tapFiles();
  FileOp op{FileOp::Write, path, std::string(), 0};
  if (mode == Tap::Files::Replay) {
    tap_->fileOp(op);
    return op.result ? std::make_shared<TappedStream>(*this, path, nullptr) : nullptr;
  }
  const std::string p = diskPath(path);
  FILE* f = nullptr;
  if (!p.empty() && ownerOnly) {
    // A file that was there keeps its old mode through O_TRUNC: set it anew
    // before anything is written.
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0 && (::fchmod(fd, 0600) != 0 || !(f = ::fdopen(fd, "wb")))) ::close(fd);
  } else if (!p.empty()) {
    f = std::fopen(p.c_str(), "wbe");
  }
  StreamPtr stream = f ? std::make_shared<FileStream>(f, true) : nullptr;
  if (stream && backend_->diskSpace()) stream = std::make_shared<ScriptedDiskStream>(stream, *backend_->diskSpace());
  if (mode == Tap::Files::Pass) return stream;
  op.result = stream ? 1 : 0;
  tap_->fileOp(op);
  return stream ? std::make_shared<TappedStream>(*this, path, stream) : nullptr;
}

// The answer of a file operation while a tap is set: the disk's, handed to
// a recording, or the recording's, without touching the disk. Pass: the
// disk's alone.
int Media::tappedOp(FileOp::Kind kind, const std::string& path, const std::string& data,
                    const std::function<int()>& onDisk) {
  const Tap::Files mode = tapFiles();
  if (mode == Tap::Files::Pass) return onDisk();
  FileOp op{kind, path, data, 0};
  if (mode == Tap::Files::Record) op.result = onDisk();
  tap_->fileOp(op);
  return op.result;
}

double Media::threadCpuSeconds() {
  timespec t{};
  if (::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) != 0) return 0;
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

std::string Media::currentDir() {
  std::vector<char> buf(4096);
  for (;;) {
    if (::getcwd(buf.data(), buf.size())) return std::string(buf.data());
    if (errno != ERANGE || buf.size() > (1u << 20)) return std::string();
    buf.resize(buf.size() * 2);
  }
}

namespace {
// An XDG base folder: the variable when it holds an absolute path (a
// relative one is invalid and is to be ignored), else `fallback` under HOME.
std::string xdgHome(const char* variable, const char* fallback) {
  const char* xdg = std::getenv(variable);
  if (xdg && xdg[0] == '/') return xdg;
  const char* home = std::getenv("HOME");
  if (!home || !*home) return std::string();
  std::string h = home;
  while (h.size() > 1 && h.back() == '/') h.pop_back();
  return (h == "/" ? std::string() : h) + fallback;
}
}  // namespace

std::string Media::userDataHome() { return xdgHome("XDG_DATA_HOME", "/.local/share"); }
std::string Media::userConfigHome() { return xdgHome("XDG_CONFIG_HOME", "/.config"); }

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
  if (hasIncbinPrefix(path)) return findResource(path) ? 1 : 0;
  return tappedOp(FileOp::Type, path, std::string(), [&] {
    const std::string p = diskPath(path);
    struct stat st;
    if (p.empty() || ::stat(p.c_str(), &st) != 0) return 0;
    return S_ISDIR(st.st_mode) ? 2 : 1;
  });
}

bool Media::fileReadOnly(const std::string& path) {
  if (hasIncbinPrefix(path)) return findResource(path) != nullptr;
  return tappedOp(FileOp::ReadOnly, path, std::string(), [&] {
    const std::string p = diskPath(path);
    struct stat st;
    if (p.empty() || ::stat(p.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return 0;
    // The permission bits are asked as well as access(): a file marked
    // read-only stays untouched even for a process that could override it.
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(p.c_str(), W_OK) != 0 ? 1 : 0;
  }) != 0;
}

bool Media::createDir(const std::string& path) {
  if (hasIncbinPrefix(path)) return false;
  return tappedOp(FileOp::MakeDir, path, std::string(), [&] {
    const std::string p = diskPath(path);
    if (p.empty()) return 0;
    if (::mkdir(p.c_str(), 0777) == 0) return 1;
    // Asked of the disk here, not through fileType: a replay answers this
    // call alone, without the look it took.
    struct stat st;
    return errno == EEXIST && ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
  }) != 0;
}

bool Media::listFolder(const std::string& path, std::vector<std::string>& names) {
  names.clear();
  if (hasIncbinPrefix(path)) return false;
  std::string listed;
  const Tap::Files mode = tapFiles();
  if (mode == Tap::Files::Replay) {
    FileOp op{FileOp::List, path, std::string(), 0};
    tap_->fileOp(op);
    if (!op.result) return false;
    listed = std::move(op.data);
  } else {
    const std::string p = path.empty() ? std::string(".") : diskPath(path);
    DIR* d = p.empty() ? nullptr : ::opendir(p.c_str());
    const bool opened = d != nullptr;
    if (opened) {
      for (dirent* e = ::readdir(d); e; e = ::readdir(d)) {
        const std::string n = e->d_name;
        // A name with a line feed could not be told apart in a recording;
        // no level or folder of the game is named so.
        if (n != "." && n != ".." && n.find('\n') == std::string::npos) listed += n + "\n";
      }
      ::closedir(d);
    }
    if (mode == Tap::Files::Record) {
      FileOp op{FileOp::List, path, listed, opened ? 1 : 0};
      tap_->fileOp(op);
    }
    if (!opened) return false;
  }
  for (size_t from = 0; from < listed.size();) {
    const size_t to = listed.find('\n', from);
    if (to == std::string::npos) break;
    names.push_back(listed.substr(from, to - from));
    from = to + 1;
  }
  return true;
}

int Media::deleteFile(const std::string& path) {
  if (hasIncbinPrefix(path)) return 0;
  return tappedOp(FileOp::Delete, path, std::string(), [&] {
    const std::string p = diskPath(path);
    if (p.empty()) return 0;
    struct stat st;
    if (::lstat(p.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) ::unlink(p.c_str());
    return ::lstat(p.c_str(), &st) != 0 && errno == ENOENT ? 1 : 0;
  });
}

bool Media::renameFile(const std::string& from, const std::string& to) {
  return tappedOp(FileOp::Rename, from, to, [&] {
    const std::string a = diskPath(from), b = diskPath(to);
    if (a.empty() || b.empty() || ::rename(a.c_str(), b.c_str()) != 0) return 0;
    // The new name reaches the disk with its folder: after a crash the file
    // is found under the name it was given, not only the one it had.
    const size_t slash = b.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : b.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
      ::fsync(fd);
      ::close(fd);
    }
    return 1;
  }) != 0;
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

bool replaceFile(Media& m, const std::string& path, const std::string& bytes, bool ownerOnly) {
  const std::string tmp = path + ".tmp";
  StreamPtr s = m.writeFile(tmp, ownerOnly);
  if (!s) return false;
  bool ok = s->writeBytes(bytes);
  closeStream(s);   // closing hands the bytes to the disk before the rename
  ok = ok && s->ok();
  if (!ok || !m.renameFile(tmp, path)) {
    m.deleteFile(tmp);
    return false;
  }
  return true;
}

StreamPtr bytesStream(std::string bytes) { return std::make_shared<MemoryStream>(std::move(bytes)); }

}  // namespace media
