// A result file that appears under its name only when it is complete: the
// text goes to a temporary file in the same directory, which is renamed over
// the target once every byte is written and the file is closed without
// error. A failure at any step, or an AtomicFile dropped before commit(),
// removes the temporary file and leaves an earlier file of that name as it
// was. A file replaced keeps its mode (a read-only one stays read-only); a
// new one gets that of a newly created file (0666 less the umask). Where the
// name is a symbolic link, the file it names is replaced and the link stays,
// as most tools that write a file do. (No fsync: a run must cost little next
// to reading its input, and a rename over an existing file is what file
// systems order after its data.)
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "textio/checksum.h"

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
  void commit();                      // close() then publish()

  // The two steps of commit, apart for a set of files: close() ends the
  // writing (throws Error; the temporary file is removed), publish() renames
  // it over the target (throws Error; the target is left as it was).
  void close();
  void publish();

 private:
  [[noreturn]] void fail(int err);

  std::string target_, tmp_, name_;
  int fd_ = -1;
  int slot_ = -1;  // in the list the signal handler cleans up
};

// The whole contents at once.
void write_file_atomically(const std::filesystem::path& path, const std::string& display_name,
                           std::string_view contents);

// For a program's entry: on every signal from outside whose default ends the
// process (SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
// SIGVTALRM, SIGPROF, SIGPIPE, SIGXCPU, SIGPOLL) the temporary files in being
// are removed before the process dies of the signal (so no "resul.tmp..." is
// left behind), and SIGXFSZ is ignored, so that a file size limit ends a
// write with an error the program reports instead of a silent death.
void remove_temporaries_on_signals();

// A set of files written all or nothing as their texts are formed: each
// file's text goes out through a buffer of its own (kBuffer bytes), so that
// no whole text is held, and nothing is renamed before every file of the set
// is written and closed. While the files are renamed, the signals that
// remove_temporaries_on_signals() handles are held back, so that such a
// signal leaves the old set or the new one, never a mix. Should a rename
// still fail (the directory changed under the run), the Error names the
// files already replaced. Dropped before commit(), or after an Error, it
// removes every temporary file and leaves the earlier files as they were.
class FileSet {
 public:
  static constexpr size_t kBuffer = size_t{1} << 16;

  struct Member {
    std::filesystem::path path;
    std::string display_name;
  };
  // Creates every temporary file; throws Error, before any is created, where
  // a directory stands in a file's place.
  explicit FileSet(const std::vector<Member>& files);
  // A set of `count` texts held in memory, for a caller that wants the
  // texts a writer forms rather than files: write() appends, text() gives
  // each back, commit() does nothing.
  static FileSet in_memory(size_t count);

  // Appends text to file k (in the order given). Throws Error.
  void write(size_t k, std::string_view text);
  // What file k holds so far: its size and checksum (checksum.h).
  size_t bytes(size_t k) const { return sums_[k].bytes; }
  std::string checksum(size_t k) const { return sums_[k].sum.hex(); }
  // after_rename, for tests, is called after each file is renamed, with the
  // number renamed so far.
  void commit(const std::function<void(size_t)>& after_rename = nullptr);
  // Of a set in memory: the text of file k so far.
  const std::string& text(size_t k) const { return buffers_[k]; }

 private:
  FileSet() = default;
  bool in_memory_ = false;
  std::vector<Member> members_;
  std::vector<std::unique_ptr<AtomicFile>> files_;
  std::vector<std::string> buffers_;
  struct Sum {
    size_t bytes = 0;
    Checksum sum;
  };
  std::vector<Sum> sums_;
};

// A set whose texts are all formed already.
struct OutputFile {
  std::filesystem::path path;
  std::string display_name;
  std::string contents;
};
void write_files_atomically(const std::vector<OutputFile>& files);
// The file `name` in dir, named by its path in diagnostics.
OutputFile output_file(const std::filesystem::path& dir, const std::string& name, std::string contents);

// Creates the directory outputs go to, with its parents, where it is not
// there (an empty path is the current directory). Throws Error naming it
// when it cannot.
void create_output_directory(const std::filesystem::path& dir);

}  // namespace textio
