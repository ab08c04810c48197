// The run sequence.
#include "model/run.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <string>

#include "model/checks.h"
#include "model/observations.h"
#include "model/params.h"
#include "model/report.h"
#include "model/solver.h"
#include "model/spread.h"
#include "model/state.h"
#include "textio/atomic_file.h"
#include "textio/error.h"
#include "textio/line_source.h"
#include "textio/list_reader.h"

namespace model {

namespace {

constexpr const char* kProgram = "mbfit";
constexpr const char* kParamFile = "input1.txt";
constexpr const char* kObsFile = "massbaln";
constexpr const char* kResultFile = "resul";

// The parameter file need not exist: an empty one is created in its place.
int open_params(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    int created = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (created >= 0) ::close(created);
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  }
  if (fd < 0) throw textio::Error(kParamFile, "cannot open it (" + textio::errno_text(errno) + ")");
  return fd;
}

void run_phases(const std::filesystem::path& dir, int obs_fd, textio::FileSource& params_source, std::ostream& err) {
  textio::FileSource obs_source(kObsFile, obs_fd);
  State s;

  textio::ListReader params(params_source);
  read_params(params, s);

  textio::ListReader observations(obs_source);
  read_observations(observations, s);
  check_coverage(s, kObsFile);
  for (const std::string& w : unlinked_group_warnings(s))
    err << kProgram << ": warning: " << kObsFile << ": " << w << '\n';

  size_working_arrays(s);
  spread(s);
  solve(s);
  textio::AtomicFile result(dir / kResultFile, kResultFile);
  write_report(s, result);
  result.commit();
}

}  // namespace

int run(const std::filesystem::path& dir, std::ostream& err) {
  try {
    textio::FileSource params_source(kParamFile, open_params(dir / kParamFile));
    int obs_fd = ::open((dir / kObsFile).c_str(), O_RDONLY | O_CLOEXEC);
    if (obs_fd < 0) {
      // Scripts rely on this ending normally; the note says why nothing happened.
      err << kProgram << ": " << kObsFile << ": cannot open it (" << textio::errno_text(errno) << "); nothing done\n";
      return 0;
    }
    run_phases(dir, obs_fd, params_source, err);
    return 0;
  } catch (const textio::Error& e) {
    err << textio::diagnostic(kProgram, e) << '\n';
  } catch (const std::bad_alloc&) {
    err << kProgram << ": out of memory\n";
  } catch (const std::exception& e) {
    err << kProgram << ": internal error: " << e.what() << '\n';
  }
  return 1;
}

}  // namespace model
