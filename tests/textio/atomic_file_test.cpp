// The result file appears only when complete; a failure leaves the old one.
#include "textio/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include "support/temp_dir.h"
#include "textio/error.h"

namespace textio {
namespace {

namespace fs = std::filesystem;

size_t entries(const fs::path& dir) {
  size_t n = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(dir)) ++n;
  return n;
}

TEST(FileSet, ASignalBetweenRenamesLeavesTheNewSetWhole) {
  // A child writes a set of four over an old one and sends itself a signal
  // from outside after the first rename: the signal must wait for the rest.
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGUSR1}) {
    testing_support::TempDir dir;
    for (const char* f : {"a", "b", "c", "d"}) dir.write(f, "old\n");
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      remove_temporaries_on_signals();
      FileSet set({{dir / "a", "a"}, {dir / "b", "b"}, {dir / "c", "c"}, {dir / "d", "d"}});
      for (size_t k = 0; k < 4; ++k) set.write(k, "new\n");
      set.commit([&](size_t renamed) {
        if (renamed == 1) ::kill(::getpid(), sig);
      });
      ::_exit(0);  // not reached: the signal held back ends the process once the set stands
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << strsignal(sig);
    for (const char* f : {"a", "b", "c", "d"}) EXPECT_EQ(dir.read(f), "new\n") << f << ", " << strsignal(sig);
    EXPECT_EQ(entries(dir.path()), 4u);
  }
}

TEST(AtomicFile, KeepsTheModeOfTheFileReplaced) {
  testing_support::TempDir dir;
  mode_t old = ::umask(022);
  write_file_atomically(dir / "new", "new", "new\n");  // a new file: 0666 less the umask
  dir.write("resul", "old\n");
  fs::permissions(dir / "resul", fs::perms::owner_read | fs::perms::group_read);
  write_file_atomically(dir / "resul", "resul", "new\n");
  ::umask(old);
  EXPECT_EQ(dir.read("resul"), "new\n");
  struct stat st;
  ASSERT_EQ(::stat((dir / "resul").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0440u);  // read-only stays read-only
  ASSERT_EQ(::stat((dir / "new").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(entries(dir.path()), 2u);  // no temporary file left
}

TEST(AtomicFile, WritesThroughASymbolicLink) {
  testing_support::TempDir dir;
  fs::create_directory(dir / "keep");
  dir.write("keep/report", "old\n");
  fs::create_symlink("keep/report", dir / "resul");
  write_file_atomically(dir / "resul", "resul", "new\n");
  EXPECT_TRUE(fs::is_symlink(dir / "resul"));
  EXPECT_EQ(dir.read("keep/report"), "new\n");
  EXPECT_EQ(entries(dir / "keep"), 1u);
}

TEST(AtomicFile, FailureLeavesEarlierFileAndNoTemporary) {
  testing_support::TempDir dir;
  fs::create_directory(dir / "resul");  // rename over a directory fails
  EXPECT_THROW(write_file_atomically(dir / "resul", "resul", "new\n"), Error);
  EXPECT_TRUE(fs::is_directory(dir / "resul"));
  EXPECT_EQ(entries(dir.path()), 1u);

  try {
    write_file_atomically("/dev/full/resul", "resul", "x");
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.file(), "resul");
    EXPECT_NE(std::string(e.what()).find("cannot create it"), std::string::npos);
  }
}

}  // namespace
}  // namespace textio
