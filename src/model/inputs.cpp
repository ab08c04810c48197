// Opening, reading and checking the inputs of a run.
#include "model/inputs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "model/checks.h"
#include "model/observations.h"
#include "model/params.h"
#include "model/prep_record.h"
#include "textio/error.h"
#include "textio/line_source.h"
#include "textio/list_reader.h"

namespace model {

namespace {

// The parameter file need not exist: an empty one is created in its place,
// or it is read as empty.
int open_params(const std::filesystem::path& path, MissingParams missing) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    if (missing == MissingParams::read_as_empty) return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int created = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (created < 0 && errno != EEXIST)
      throw textio::Error(kParamFile, "there is none, and an empty one cannot be created in its place (" +
                                          textio::errno_text(errno) + ")");
    if (created >= 0) ::close(created);
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  }
  if (fd < 0) throw textio::Error(kParamFile, "cannot open it (" + textio::errno_text(errno) + ")");
  return fd;
}

// Both files read and checked, from their sources.
State read_checked(textio::LineSource& params_source, textio::LineSource& obs_source) {
  State s;
  textio::ListReader params(params_source);
  read_params(params, s);
  textio::ListReader observations(obs_source);
  read_observations(observations, s);
  check_coverage(s, kObsFile);
  return s;
}

}  // namespace

std::optional<State> read_inputs(const std::filesystem::path& dir, const std::string& program, MissingParams missing,
                                 std::ostream& err, std::vector<Measurement>* measurements) {
  textio::FileSource params_source(kParamFile, open_params(dir / kParamFile, missing));
  const int obs_fd = ::open((dir / kObsFile).c_str(), O_RDONLY | O_CLOEXEC);
  if (obs_fd < 0) {
    // Scripts rely on this ending normally; the note says why nothing happened.
    textio::say(err, program, std::string(kObsFile) + ": cannot open it (" + textio::errno_text(errno) + "); nothing done");
    return std::nullopt;
  }
  textio::FileSource obs_source(kObsFile, obs_fd);
  // First, since a mixed pair is what makes the reading fail.
  if (const std::optional<std::string> mixed = mixed_inputs_warning(dir)) textio::say(err, program, "warning: " + *mixed);
  State s = read_checked(params_source, obs_source);
  std::vector<Measurement> data = measurements_of(s);
  for (const std::string& w : unlinked_group_warnings(s, data))
    textio::say(err, program, std::string("warning: ") + kObsFile + ": " + w);
  if (measurements) *measurements = std::move(data);
  return s;
}

State read_inputs_text(const std::string& input1, const std::string& massbaln) {
  textio::StringSource params(kParamFile, input1), obs(kObsFile, massbaln);
  return read_checked(params, obs);
}

}  // namespace model
