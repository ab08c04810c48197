// Checksums of files.
#include "textio/checksum.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "textio/error.h"

namespace textio {

// Runs a file through a Checksum in pieces of 64 KiB, so memory use does not grow with the file. A
// missing file is an answer, not an error: it comes back with exists false, zero bytes and an
// empty checksum.
FileSum file_checksum(const std::string& path) {
  FileSum f;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return f;
    throw Error(path, "cannot open it (" + errno_text(errno) + ")");
  }
  f.exists = true;
  Checksum sum;
  std::vector<char> buf(size_t{1} << 16);
  for (;;) {
    const ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first, as close() may set errno itself.
      const int err = errno;
      ::close(fd);
      throw Error(path, "cannot read it (" + errno_text(err) + ")");
    }
    if (n == 0) break;
    sum.add(std::string_view(buf.data(), static_cast<size_t>(n)));
    f.bytes += static_cast<size_t>(n);
  }
  ::close(fd);
  f.checksum = sum.hex();
  return f;
}

}  // namespace textio
