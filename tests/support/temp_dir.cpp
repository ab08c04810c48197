// Scratch directories and running programs for tests.
#include "support/temp_dir.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace testing_support {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "mbfit-test.XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in place, so it needs the string's own writable
  // buffer, and tmpl holds the real path afterwards.
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

// Every call takes an error code, so a failed removal does not throw out of the destructor. The
// owner's permissions are restored first because a test may have taken them from the directory,
// which would block the removal.
TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

void TempDir::write(const std::string& name, const std::string& contents) const { write_file(path_ / name, contents); }
std::string TempDir::read(const std::string& name) const { return read_file(path_ / name); }
bool TempDir::exists(const std::string& name) const { return std::filesystem::exists(path_ / name); }

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream s;
  // An empty file sets the fail bit on s, not on in; str() still returns the empty text, so that
  // is not an error.
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

void write_file(const std::filesystem::path& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

ProgramResult run_program(const std::string& program, const std::filesystem::path& dir,
                          const std::vector<std::string>& args, const std::string& in) {
  // The standard streams live in a directory of their own, so a test that looks at what the
  // program left in dir does not find them there.
  TempDir io;
  write_file(io / "stdin", in);
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    int fd0 = ::open((io / "stdin").c_str(), O_RDONLY);
    int fd1 = ::open((io / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int fd2 = ::open((io / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Any failure before the program starts ends the child with 127, so callers see it as an exit
    // status. _exit skips the exit handlers copied from the parent test process.
    if (fd0 < 0 || fd1 < 0 || fd2 < 0 || ::dup2(fd0, 0) < 0 || ::dup2(fd1, 1) < 0 || ::dup2(fd2, 2) < 0 ||
        ::chdir(dir.c_str()) != 0)
      ::_exit(127);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    // execv finds the end of the list by this null pointer.
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  int wstatus = 0;
  // wait4 is used because it reports the resources of this one child.
  struct rusage usage {};
  ::wait4(pid, &wstatus, 0, &usage);
  ProgramResult r;
  r.max_rss_kb = usage.ru_maxrss;
  // A program killed by a signal has no exit status and gives -1, so a crash cannot pass for an
  // ordinary error.
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  // Read only after the child has ended, when its output is complete, and before io is removed on
  // return.
  r.out = read_file(io / "stdout");
  r.err = read_file(io / "stderr");
  return r;
}

}  // namespace testing_support
