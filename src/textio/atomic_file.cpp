// Temporary file, rename.
#include "textio/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "textio/error.h"

namespace textio {

namespace {

[[noreturn]] void fail(const std::string& name, const std::string& tmp, int err) {
  ::unlink(tmp.c_str());
  throw Error(name, "cannot write it (" + errno_text(err) + "); an earlier " + name + " is left as it was");
}

}  // namespace

void write_file_atomically(const std::filesystem::path& path, const std::string& display_name,
                           std::string_view contents) {
  const std::string base = path.string();
  std::string tmp;
  int fd = -1;
  // O_EXCL with a fresh name rather than mkstemp: mkstemp's mode is 0600,
  // while the result must get the mode any new file gets.
  for (int attempt = 0; fd < 0; ++attempt) {
    tmp = base + ".tmp" + std::to_string(::getpid()) + "." + std::to_string(attempt);
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && (errno != EEXIST || attempt > 100)) {
      int err = errno;
      throw Error(display_name,
                  "cannot create it (" + errno_text(err) + "); an earlier " + display_name + " is left as it was");
    }
  }
  const char* p = contents.data();
  size_t left = contents.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int err = n < 0 ? errno : EIO;
      ::close(fd);
      fail(display_name, tmp, err);
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (::close(fd) != 0) fail(display_name, tmp, errno);
  if (::rename(tmp.c_str(), base.c_str()) != 0) fail(display_name, tmp, errno);
}

}  // namespace textio
