// Scratch directories and small file helpers for tests.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  void write(const std::string& name, const std::string& contents) const;
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;

 private:
  std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);
// The lines of a text, without their line ends.
std::vector<std::string> lines_of(const std::string& text);
void write_file(const std::filesystem::path& path, const std::string& contents);

// The outcome of running a program.
struct ProgramResult {
  int status = -1;  // exit status, or -1 when it did not exit normally
  std::string out, err;
  long max_rss_kb = 0;  // peak resident memory of the program
};

// Whether the programs' peak memory means what it says: not under the
// sanitizers, whose shadow memory and quarantine multiply it. (A forked
// child's peak counts the pages its parent holds when it is forked, so a
// test frees its large strings before it runs a program it measures.)
#ifdef MBFIT_SANITIZED
constexpr bool kMemoryMeasured = false;
#else
constexpr bool kMemoryMeasured = true;
#endif

// Runs program with arguments in directory dir, standard input from in.
ProgramResult run_program(const std::string& program, const std::filesystem::path& dir,
                          const std::vector<std::string>& args = {}, const std::string& in = "");

}  // namespace testing_support
