// Temporary file, rename.
#include "textio/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "textio/error.h"

namespace textio {

AtomicFile::AtomicFile(const std::filesystem::path& path, std::string display_name)
    : target_(path.string()), name_(std::move(display_name)) {
  // O_EXCL with a fresh name rather than mkstemp: mkstemp's mode is 0600,
  // while the result must get the mode any new file gets.
  for (int attempt = 0; fd_ < 0; ++attempt) {
    tmp_ = target_ + ".tmp" + std::to_string(::getpid()) + "." + std::to_string(attempt);
    fd_ = ::open(tmp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0 && (errno != EEXIST || attempt > 100)) {
      const int err = errno;
      tmp_.clear();
      throw Error(name_, "cannot create it (" + errno_text(err) + "); an earlier " + name_ + " is left as it was");
    }
  }
}

AtomicFile::~AtomicFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!tmp_.empty()) ::unlink(tmp_.c_str());
}

void AtomicFile::fail(int err) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  ::unlink(tmp_.c_str());
  tmp_.clear();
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
}

void write_file_atomically(const std::filesystem::path& path, const std::string& display_name,
                           std::string_view contents) {
  AtomicFile f(path, display_name);
  f.write(contents);
  f.commit();
}

void write_files_atomically(const std::vector<OutputFile>& files) {
  // A directory in a file's place would fail its rename after others had
  // been made: refuse it before any is written.
  for (const OutputFile& f : files) {
    std::error_code ec;
    if (std::filesystem::is_directory(f.path, ec))
      throw Error(f.display_name, "cannot write it (Is a directory); no file of the set was written");
  }
  std::vector<std::unique_ptr<AtomicFile>> open;
  for (const OutputFile& f : files) {
    open.push_back(std::make_unique<AtomicFile>(f.path, f.display_name));
    open.back()->write(f.contents);
    open.back()->close();
  }
  std::string replaced;
  for (size_t k = 0; k < open.size(); ++k) {
    try {
      open[k]->publish();
    } catch (const Error& e) {
      if (k == 0) throw;
      throw Error(e.file(), std::string(e.what()) + "; already written: " + replaced);
    }
    replaced += (k ? ", " : "") + files[k].display_name;
  }
}

}  // namespace textio
