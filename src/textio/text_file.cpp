// Whole files.
#include "textio/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "textio/error.h"

namespace textio {

std::string read_text_file(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) throw Error(path, "cannot open it (" + errno_text(EISDIR) + ")");
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw Error(path, "cannot open it (" + errno_text(errno) + ")");
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  // Read into room of the file's size and a byte more (where the read that
  // finds the end lands); a file that is no regular one, or that grows,
  // gets room by doubling.
  struct stat st {};
  const size_t size = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<size_t>(st.st_size) : 0;
  std::string text(size + 1, '\0');
  size_t have = 0;
  for (;;) {
    if (have == text.size()) text.resize(2 * text.size());
    const ssize_t got = ::read(fd, text.data() + have, text.size() - have);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw Error(path, "cannot read it (" + errno_text(errno) + ")");
    if (got == 0) break;
    have += static_cast<size_t>(got);
  }
  text.resize(have);
  return text;
}

std::string read_text_file_or_empty(const std::string& path) {
  try {
    return read_text_file(path);
  } catch (const Error&) {
    return "";
  }
}

}  // namespace textio
