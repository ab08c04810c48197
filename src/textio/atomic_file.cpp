// Temporary file, rename.
#include "textio/atomic_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>

#include "textio/error.h"

namespace textio {

namespace {

// The temporary files in being, for the signal handler: fixed slots of
// fixed size, written before a slot is marked used, so that the handler
// reads nothing half made and calls nothing but unlink.
constexpr int kSlots = 16;
char slot_path[kSlots][4096];
volatile std::sig_atomic_t slot_used[kSlots];

int hold(const std::string& path) {
  if (path.size() >= sizeof slot_path[0]) return -1;
  for (int k = 0; k < kSlots; ++k)
    if (!slot_used[k]) {
      std::memcpy(slot_path[k], path.c_str(), path.size() + 1);
      slot_used[k] = 1;
      return k;
    }
  return -1;
}

void release(int& slot) {
  if (slot >= 0) slot_used[slot] = 0;
  slot = -1;
}

extern "C" void remove_temporaries_and_die(int sig) {
  for (int k = 0; k < kSlots; ++k)
    if (slot_used[k]) ::unlink(slot_path[k]);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

// Where a write to path lands: through a symbolic link, the file it names.
std::string written_path(const std::filesystem::path& path) {
  std::filesystem::path p = path;
  std::error_code ec;
  for (int depth = 0; depth < 40 && std::filesystem::is_symlink(p, ec); ++depth) {
    const std::filesystem::path to = std::filesystem::read_symlink(p, ec);
    if (ec) break;
    p = to.is_absolute() ? to : p.parent_path() / to;
  }
  return p.string();
}

// Every signal whose default is to end the process and that arrives from
// outside it (the faults a program raises itself are left to their default,
// and to the sanitizers' handlers).
constexpr int kEndingSignals[] = {SIGTERM, SIGINT,    SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2,
                                  SIGALRM, SIGVTALRM, SIGPROF, SIGPIPE, SIGXCPU, SIGPOLL};

// Holds those signals back while it lives (they are delivered when it
// goes), so that a set of renames is done whole or not begun.
class HeldSignals {
 public:
  HeldSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kEndingSignals) sigaddset(&set, sig);
    pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  ~HeldSignals() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

 private:
  sigset_t old_;
};

}  // namespace

void remove_temporaries_on_signals() {
  for (int sig : kEndingSignals) std::signal(sig, remove_temporaries_and_die);
  std::signal(SIGXFSZ, SIG_IGN);  // a file size limit: EFBIG from write, reported as any write error
}

AtomicFile::AtomicFile(const std::filesystem::path& path, std::string display_name)
    : target_(written_path(path)), name_(std::move(display_name)) {
  // The mode of the file replaced, or that of a new file (0666 less the
  // umask: O_EXCL with a fresh name rather than mkstemp, whose mode is 0600).
  struct stat old {};
  const bool replacing = ::stat(target_.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  for (int attempt = 0; fd_ < 0; ++attempt) {
    tmp_ = target_ + ".tmp" + std::to_string(::getpid()) + "." + std::to_string(attempt);
    // Held for the signal handler before the file exists, so that no signal
    // can come between its creation and its holding.
    slot_ = hold(tmp_);
    fd_ = ::open(tmp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0) break;
    const int err = errno;
    release(slot_);
    if (err != EEXIST || attempt > 100) {
      tmp_.clear();
      throw Error(name_, "cannot create it (" + errno_text(err) + "); an earlier " + name_ + " is left as it was");
    }
  }
  if (replacing) ::fchmod(fd_, old.st_mode & 07777);
}

AtomicFile::~AtomicFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!tmp_.empty()) ::unlink(tmp_.c_str());
  release(slot_);
}

void AtomicFile::fail(int err) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  ::unlink(tmp_.c_str());
  tmp_.clear();
  release(slot_);
  throw Error(name_, "cannot write it (" + errno_text(err) + "); an earlier " + name_ + " is left as it was");
}

void AtomicFile::write(std::string_view text) {
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fd_, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail(n < 0 ? errno : EIO);
    p += n;
    left -= static_cast<size_t>(n);
  }
}

void AtomicFile::commit() {
  close();
  publish();
}

void AtomicFile::close() {
  const int fd = fd_;
  fd_ = -1;
  if (fd >= 0 && ::close(fd) != 0) fail(errno);
}

void AtomicFile::publish() {
  if (::rename(tmp_.c_str(), target_.c_str()) != 0) fail(errno);
  tmp_.clear();
  release(slot_);
}

void write_file_atomically(const std::filesystem::path& path, const std::string& display_name,
                           std::string_view contents) {
  AtomicFile f(path, display_name);
  f.write(contents);
  f.commit();
}

FileSet::FileSet(const std::vector<Member>& files) : members_(files), buffers_(files.size()), sums_(files.size()) {
  // A directory in a file's place would fail its rename after others had
  // been made: refuse it before any is written.
  for (const Member& f : files) {
    std::error_code ec;
    if (std::filesystem::is_directory(f.path, ec))
      throw Error(f.display_name, "cannot write it (Is a directory); no file of the set was written");
  }
  for (const Member& f : files) files_.push_back(std::make_unique<AtomicFile>(f.path, f.display_name));
}

FileSet FileSet::in_memory(size_t count) {
  FileSet set;
  set.in_memory_ = true;
  set.buffers_.resize(count);
  set.sums_.resize(count);
  return set;
}

void FileSet::write(size_t k, std::string_view text) {
  sums_[k].bytes += text.size();
  sums_[k].sum.add(text);
  std::string& b = buffers_[k];
  if (in_memory_) {
    b += text;
    return;
  }
  if (b.size() + text.size() < kBuffer) {
    if (b.empty()) b.reserve(kBuffer);
    b += text;
    return;
  }
  files_[k]->write(b);
  b.clear();
  if (text.size() >= kBuffer)
    files_[k]->write(text);
  else
    b += text;
}

void FileSet::commit(const std::function<void(size_t)>& after_rename) {
  if (in_memory_) return;
  for (size_t k = 0; k < files_.size(); ++k) {
    files_[k]->write(buffers_[k]);
    std::string().swap(buffers_[k]);
    files_[k]->close();
  }
  // A signal from outside now would leave some files new and some old: it
  // waits until every rename is done.
  const HeldSignals held;
  std::string replaced;
  for (size_t k = 0; k < files_.size(); ++k) {
    try {
      files_[k]->publish();
    } catch (const Error& e) {
      if (k == 0) throw;
      throw Error(e.file(), std::string(e.what()) + "; already written: " + replaced);
    }
    replaced += (k ? ", " : "") + members_[k].display_name;
    if (after_rename) after_rename(k + 1);
  }
}

void write_files_atomically(const std::vector<OutputFile>& files) {
  std::vector<FileSet::Member> members;
  for (const OutputFile& f : files) members.push_back({f.path, f.display_name});
  FileSet set(members);
  for (size_t k = 0; k < files.size(); ++k) set.write(k, files[k].contents);
  set.commit();
}

OutputFile output_file(const std::filesystem::path& dir, const std::string& name, std::string contents) {
  return {dir / name, (dir / name).string(), std::move(contents)};
}

void create_output_directory(const std::filesystem::path& dir) {
  if (dir.empty()) return;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (!ec) return;
  // A link to a folder that is not there: say where it points.
  std::error_code link_ec;
  if (std::filesystem::is_symlink(dir, link_ec) && !std::filesystem::exists(dir, link_ec))
    throw Error(dir.string(), "is a symbolic link to " + std::filesystem::read_symlink(dir, link_ec).string() +
                                  ", which is not there; make that folder, or choose another");
  throw Error(dir.string(), "cannot create the directory (" + ec.message() + ")");
}

}  // namespace textio
