// A result file that appears under its name only when it is complete: the
// text goes to a temporary file in the same directory, which is renamed over
// the target once every byte is written and the file is closed without
// error. A failure at any step, or an AtomicFile dropped before commit(),
// removes the temporary file and leaves an earlier file of that name as it
// was. The new file gets the permissions of a newly created file (0666 less
// the umask). (No fsync: a run must cost little next to reading its input,
// and a rename over an existing file is what file systems order after its
// data.)
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace textio {

class AtomicFile {
 public:
  // Creates the temporary file; throws Error (naming display_name) when it
  // cannot.
  AtomicFile(const std::filesystem::path& path, std::string display_name);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  void write(std::string_view text);  // throws Error
  void commit();                      // closes and renames; throws Error

 private:
  [[noreturn]] void fail(int err);

  std::string target_, tmp_, name_;
  int fd_ = -1;
};

// The whole contents at once.
void write_file_atomically(const std::filesystem::path& path, const std::string& display_name,
                           std::string_view contents);

}  // namespace textio
