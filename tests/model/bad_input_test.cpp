// Bad input end to end: every malformed input pair gives exit status 1 and
// its diagnostic, creates no "resul" and leaves an earlier one byte for byte.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ProgramResult;
using testing_support::TempDir;

const std::string kParams = "1.0 0.0 0.0 1.0\n0 0\n0 0 0\nbasin\n2000\n3\n";
const std::string kEarlier = "an earlier report\n\x01\x02 kept byte for byte\n";

// Runs mbfit twice in dir: without a "resul", then with an earlier one.
// Both must fail with the diagnostic; returns the second run.
ProgramResult expect_rejected(const TempDir& dir, const std::string& diagnostic, const std::string& name) {
  std::error_code ec;
  fs::remove(dir / "resul", ec);
  ProgramResult r = testing_support::run_program(MBFIT_BINARY, dir.path());
  EXPECT_EQ(r.status, 1) << name;
  EXPECT_EQ(r.out, "") << name;
  EXPECT_EQ(r.err, diagnostic) << name;
  EXPECT_FALSE(dir.exists("resul")) << name;

  dir.write("resul", kEarlier);
  r = testing_support::run_program(MBFIT_BINARY, dir.path());
  EXPECT_EQ(r.status, 1) << name;
  EXPECT_EQ(r.err, diagnostic) << name;
  EXPECT_EQ(dir.read("resul"), kEarlier) << name;
  size_t files = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(dir.path())) ++files;
  EXPECT_LE(files, 3u) << name << ": a temporary file was left behind";
  return r;
}

// Every rejection of the run: one directory a case under tests/data/bad/,
// holding the inputs and the exact diagnostic.
TEST(BadInput, FixtureDirectory) {
  const fs::path root = fs::path(TEST_DATA_DIR) / "bad";
  size_t cases = 0;
  for (const auto& entry : fs::directory_iterator(root)) {
    TempDir dir;
    for (const char* f : {"input1.txt", "massbaln"})
      if (fs::exists(entry.path() / f)) fs::copy_file(entry.path() / f, dir / f);
    expect_rejected(dir, testing_support::read_file(entry.path() / "diagnostic"), entry.path().filename());
    ++cases;
  }
  EXPECT_GE(cases, 24u);
}

TEST(BadInput, FilesThatAreDirectories) {
  TempDir dir;
  dir.write("input1.txt", kParams);
  fs::create_directory(dir / "massbaln");
  expect_rejected(dir, "mbfit: massbaln: cannot read it (Is a directory)\n", "massbaln");

  TempDir dir2;
  fs::create_directory(dir2 / "input1.txt");
  dir2.write("massbaln", "2000\n");
  expect_rejected(dir2, "mbfit: input1.txt: cannot read it (Is a directory)\n", "input1.txt");
}

TEST(BadInput, UnreadableParameterFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  TempDir dir;
  dir.write("input1.txt", kParams);
  dir.write("massbaln", "2000\n");
  fs::permissions(dir / "input1.txt", fs::perms::none);
  expect_rejected(dir, "mbfit: input1.txt: cannot open it (Permission denied)\n", "unreadable");
}

TEST(BadInput, UnreadableObservationFileIsTheQuietEnd) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  TempDir dir;
  dir.write("input1.txt", kParams);
  dir.write("massbaln", "2000\n");
  fs::permissions(dir / "massbaln", fs::perms::none);
  ProgramResult r = testing_support::run_program(MBFIT_BINARY, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "mbfit: massbaln: cannot open it (Permission denied); nothing done\n");
}

TEST(BadInput, MegabytesOnOneLine) {
  // A value of megabytes is none that any field holds: an error at once.
  TempDir dir;
  dir.write("input1.txt", kParams);
  dir.write("massbaln", "2000 2001 2002\n1 2 3\n0.5 " + std::string(5 << 20, 'x') + "\n1 1 1\n");
  ProgramResult r = expect_rejected(dir,
                                    "mbfit: massbaln:3: a value of more than 4096 characters without a blank, comma "
                                    "or slash; no field holds one (is this a text file?)\n",
                                    "long value");
  if (testing_support::kMemoryMeasured) {
    EXPECT_LT(r.max_rss_kb, 64 * 1024);
  }
  // An endless file without a line end: the same, without reading it all.
  std::filesystem::remove(dir / "massbaln");
  std::filesystem::create_symlink("/dev/zero", dir / "massbaln");
  r = expect_rejected(dir,
                      "mbfit: massbaln:1: a value of more than 4096 characters without a blank, comma or slash; no "
                      "field holds one (is this a text file?)\n",
                      "/dev/zero");
  if (testing_support::kMemoryMeasured) {
    EXPECT_LT(r.max_rss_kb, 64 * 1024);
  }
}

TEST(BadInput, MegabytesPassedOverInBoundedMemory) {
  // What a record leaves on its line is passed over, however long: 40 MB of
  // values after record 1, and a values line of 100 values among 20 MB of blanks.
  TempDir dir;
  {
    std::string junk;
    junk.reserve(40 << 20);
    while (junk.size() < (40u << 20)) junk += " 123.456";
    dir.write("input1.txt", "1.0 0.0 0.0 1.0" + junk + "\n0 0\n0 0 0\nbasin\n2000\n3\n");
    dir.write("massbaln", "2000 2001 2002\n1 2 3\n0.5" + std::string(20 << 20, ' ') + "0.25 0.125\n1 1 1\n");
  }
  ProgramResult r = testing_support::run_program(MBFIT_BINARY, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  if (testing_support::kMemoryMeasured) {
    EXPECT_LT(r.max_rss_kb, 64 * 1024);
  }
  EXPECT_NE(dir.read("resul").find("\n  0.50   0.25   0.12\n"), std::string::npos) << dir.read("resul").substr(0, 80);
}

TEST(BadInput, MillionsOfEmptyLines) {
  TempDir dir;
  dir.write("input1.txt", "1 0 0 1\n0 0\n0 0 0\nbasin\n2000\n" + std::string(3000000, '\n'));
  dir.write("massbaln", "2000\n");
  expect_rejected(dir,
                  "mbfit: input1.txt: the file ends before record 6 (the number of year columns); it needs 6 records\n",
                  "empty lines");
}

TEST(BadInput, TwoHundredMegabytesOfRepeatedBlocks) {
  TempDir dir;
  std::string params = "1 0 0 1\n0 0\n0 0 0\nbasin\n1901\n100\n";
  dir.write("input1.txt", params);
  std::string years, values, durations;
  for (int i = 0; i < 100; ++i) {
    years += std::to_string(1901 + i) + " ";
    values += "-1.25 ";
    durations += "1 ";
  }
  const std::string block = "512345.50 98765.25 2450.0\n" + values + "\n" + durations + "\n";
  {
    std::string big = years + "\n";
    big.reserve(200 << 20);
    while (big.size() < (200u << 20)) big += block;
    dir.write("massbaln", big);
  }
  ProgramResult r = expect_rejected(
      dir, "mbfit: massbaln:12002: point 4001: more than 4000 points; the run holds at most 4000\n", "200 MB");
  if (testing_support::kMemoryMeasured) {
    EXPECT_LT(r.max_rss_kb, 64 * 1024);
  }
}

// Writes all of text to fd; false once the reader has gone.
bool write_all(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

TEST(BadInput, MoreThan4000Points) {
  TempDir dir;
  dir.write("input1.txt", "1.0 0.0 0.0 1.0\n0 0\n0 0 0\nbasin\n2000\n1\n");
  std::string obs = "2000\n";
  for (int j = 0; j < 4001; ++j) obs += "1 2 3\n0.5\n1\n";
  dir.write("massbaln", obs);
  expect_rejected(dir, "mbfit: massbaln:12002: point 4001: more than 4000 points; the run holds at most 4000\n",
                  "4001 points");
}

TEST(BadInput, TooManyPointsRejectedWithoutReadingToTheEnd) {
  // massbaln is a pipe that never ends: the run can only finish by stopping
  // as soon as the 4001st block is complete.
  TempDir dir;
  dir.write("input1.txt", "1 0 0 1\n0 0\n0 0 0\nbasin\n2000\n1\n");
  ASSERT_EQ(::mkfifo((dir / "massbaln").c_str(), 0600), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int devnull = ::open("/dev/null", O_WRONLY);
    ::dup2(devnull, 1);
    ::dup2(devnull, 2);
    if (::chdir(dir.path().c_str()) != 0) ::_exit(127);
    ::execl(MBFIT_BINARY, MBFIT_BINARY, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::signal(SIGPIPE, SIG_IGN);
  int fd = ::open((dir / "massbaln").c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  std::string text = "2000\n";
  for (int j = 0; j < 4001; ++j) text += "1 2 3\n0.5\n1\n";
  write_all(fd, text);
  // Keep the pipe open; wait (bounded) for the program to stop by itself.
  int wstatus = 0;
  pid_t done = 0;
  for (int k = 0; k < 600 && done == 0; ++k) {
    done = ::waitpid(pid, &wstatus, WNOHANG);
    if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (done == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &wstatus, 0);
  }
  ::close(fd);
  ASSERT_NE(done, 0) << "the run waited for the end of the file";
  ASSERT_TRUE(WIFEXITED(wstatus));
  EXPECT_EQ(WEXITSTATUS(wstatus), 1);
  EXPECT_FALSE(dir.exists("resul"));
}

// A full-capacity input whose report takes a while to write.
std::string large_massbaln() {
  std::string m;
  for (int i = 0; i < 100; ++i) m += std::to_string(1901 + i) + (i < 99 ? " " : "\n");
  for (int j = 0; j < 4000; ++j) {
    m += std::to_string(1000 + j) + " 2000 300\n";
    for (int i = 0; i < 100; ++i) m += std::to_string((j * 7 + i * 13) % 400 / 100.0 - 2) + (i < 99 ? " " : "\n");
    for (int i = 0; i < 100; ++i) m += i < 99 ? "1 " : "1\n";
  }
  return m;
}

// Starts mbfit in dir with a limit on the size of the files it writes (0:
// none); returns its pid.
pid_t start_mbfit(const TempDir& dir, rlim_t file_size_limit) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int devnull = ::open("/dev/null", O_WRONLY);
    ::dup2(devnull, 1);
    if (file_size_limit) {
      struct rlimit rl {
        file_size_limit, file_size_limit
      };
      ::setrlimit(RLIMIT_FSIZE, &rl);
    }
    if (::chdir(dir.path().c_str()) != 0) ::_exit(127);
    const int err = ::open("err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(err, 2);
    ::execl(MBFIT_BINARY, MBFIT_BINARY, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

bool temporary_in(const TempDir& dir) {
  for (const auto& e : fs::directory_iterator(dir.path()))
    if (e.path().filename().string().rfind("resul.tmp", 0) == 0) return true;
  return false;
}

TEST(Signals, TerminationRemovesTheTemporaryReport) {
  TempDir dir;
  dir.write("input1.txt", "1 0 0 1\n0 0\n0 0 0\nbasin\n1901\n100\n");
  dir.write("massbaln", large_massbaln());
  dir.write("resul", kEarlier);
  // Each signal from outside whose default ends the process.
  const int signals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU};
  const int n = static_cast<int>(std::size(signals));
  int caught = 0;
  for (int attempt = 0; attempt < 4 * n && caught < n; ++attempt) {
    const int sig = signals[caught];
    const pid_t pid = start_mbfit(dir, 0);
    ASSERT_GT(pid, 0);
    // Wait until the report is being written, then stop the run.
    bool seen = false;
    int status = 0;
    for (int k = 0; k < 40000 && !seen; ++k) {
      seen = temporary_in(dir);
      if (!seen && ::waitpid(pid, &status, WNOHANG) == pid) break;
      if (!seen) std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    if (!seen) continue;  // it finished first; try again
    ::kill(pid, sig);
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status)) continue;  // the signal came after the rename
    ++caught;
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), sig) << strsignal(sig);
    std::string listing;
    for (const auto& e : fs::directory_iterator(dir.path())) listing += e.path().filename().string() + " ";
    EXPECT_FALSE(temporary_in(dir)) << listing << strsignal(sig);
    EXPECT_EQ(dir.read("resul"), kEarlier);
  }
  EXPECT_EQ(caught, n) << "stopped a run while it wrote its report for only some of the signals";
}

TEST(Signals, FileSizeLimitIsAnErrorWithAMessage) {
  TempDir dir;
  dir.write("input1.txt", "1 0 0 1\n0 0\n0 0 0\nbasin\n1901\n100\n");
  dir.write("massbaln", large_massbaln());
  const pid_t pid = start_mbfit(dir, 1 << 20);  // the report is 8.7 MB
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "died of signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(dir.read("err"), "mbfit: resul: cannot write it (File too large); an earlier resul is left as it was\n");
  EXPECT_FALSE(dir.exists("resul"));
  EXPECT_FALSE(temporary_in(dir));
}

TEST(BadInput, ParameterFileThatCannotBeCreated) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  TempDir dir;
  dir.write("massbaln", "2000\n1 2 3\n0.5\n1\n");
  fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
  ProgramResult r = testing_support::run_program(MBFIT_BINARY, dir.path());
  fs::permissions(dir.path(), fs::perms::owner_all);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "mbfit: input1.txt: there is none, and an empty one cannot be created in its place (Permission "
            "denied)\n");
}

}  // namespace
