// Opening, reading and checking the inputs of a run.
#include "model/inputs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "model/checks.h"
#include "model/observations.h"
#include "model/params.h"
#include "formats/prep_record.h"
#include "textio/checksum.h"
#include "textio/error.h"
#include "textio/line_source.h"
#include "textio/list_reader.h"
#include "textio/text_file.h"

namespace model {

namespace {

// Where dir holds mbprep's summary with a record, and exactly one of
// "input1.txt" and "massbaln" is the file recorded: the warning that the
// pair is mixed. Nothing where both or neither match (a pair edited by hand
// is not mbprep's any more), or where there is no record.
std::optional<std::string> mixed_inputs_warning(const std::filesystem::path& dir) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(dir / formats::kPrepSummary, ec)) return std::nullopt;
  std::vector<formats::RecordedFile> record;
  try {
    record = formats::read_files_line(textio::read_text_file((dir / formats::kPrepSummary).string()));
  } catch (const textio::Error&) {
    return std::nullopt;  // unreadable: no record to go by
  }
  const formats::RecordedFile* of[2] = {nullptr, nullptr};
  const char* names[2] = {formats::kParamFile, formats::kObsFile};
  for (const formats::RecordedFile& f : record)
    for (int k = 0; k < 2; ++k)
      if (f.name == names[k]) of[k] = &f;
  if (!of[0] || !of[1]) return std::nullopt;
  bool same[2];
  for (int k = 0; k < 2; ++k) {
    const textio::FileSum now = textio::file_checksum((dir / names[k]).string());
    same[k] = now.exists && now.bytes == of[k]->bytes && now.checksum == of[k]->checksum;
  }
  if (same[0] == same[1]) return std::nullopt;
  const int changed = same[0] ? 1 : 0;
  return std::string(names[changed]) + " is not the file mbprep wrote with " + names[1 - changed] + " (" +
         formats::kPrepSummary + " records " + std::to_string(of[changed]->bytes) + " bytes, checksum " +
         of[changed]->checksum + "): mbprep was stopped while it wrote them, or " + names[changed] +
         " was edited since; if mbprep was stopped, run it again";
}

// The parameter file need not exist: an empty one is created in its place,
// or it is read as empty.
int open_params(const std::filesystem::path& path, MissingParams missing) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    if (missing == MissingParams::read_as_empty) return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int created = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (created < 0 && errno != EEXIST)
      throw textio::Error(formats::kParamFile, "there is none, and an empty one cannot be created in its place (" +
                                          textio::errno_text(errno) + ")");
    if (created >= 0) ::close(created);
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  }
  if (fd < 0) throw textio::Error(formats::kParamFile, "cannot open it (" + textio::errno_text(errno) + ")");
  return fd;
}

// Both files read and checked, from their sources; "massbaln" from its whole
// text where it is plain and that is given.
State read_checked(textio::LineSource& params_source, textio::LineSource& obs_source, const std::string* obs_text) {
  State s;
  textio::ListReader params(params_source);
  read_params(params, s);
  if (!obs_text || !read_observations_plain(*obs_text, s)) {
    textio::ListReader observations(obs_source);
    read_observations(observations, s);
  }
  check_coverage(s, formats::kObsFile);
  return s;
}

// A "massbaln" of full capacity written plainly takes about 3 MB; one of
// more than this is read as it comes (the free-format reader holds a line
// at a time, whatever the file's size).
constexpr off_t kWholeFileAtMost = off_t{16} << 20;  // bytes

// The whole of an open regular file of at most kWholeFileAtMost, from its
// start; its offset back at the start after (for the free-format reader,
// where it is not plain). None for a larger file, a pipe or a device, which
// the reader reads as it comes, or where the file cannot be read so (the
// reader then says why).
std::optional<std::string> whole_file(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kWholeFileAtMost) return std::nullopt;
  std::string text;
  text.reserve(static_cast<size_t>(st.st_size));
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      text.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    const bool read = n == 0;
    if (::lseek(fd, 0, SEEK_SET) != 0)
      throw textio::Error(formats::kObsFile, "cannot read it from its start again (" + textio::errno_text(errno) + ")");
    if (!read) return std::nullopt;
    return text;
  }
}

}  // namespace

std::optional<State> read_inputs(const std::filesystem::path& dir, const std::string& program, MissingParams missing,
                                 std::ostream& err, std::vector<Measurement>* measurements,
                                 GroupWarnings group_warnings) {
  textio::FileSource params_source(formats::kParamFile, open_params(dir / formats::kParamFile, missing));
  const int obs_fd = ::open((dir / formats::kObsFile).c_str(), O_RDONLY | O_CLOEXEC);
  if (obs_fd < 0) {
    // Scripts rely on this ending normally; the note says why nothing happened.
    textio::say(err, program, std::string(formats::kObsFile) + ": cannot open it (" + textio::errno_text(errno) + "); nothing done");
    return std::nullopt;
  }
  textio::FileSource obs_source(formats::kObsFile, obs_fd);
  // First, since a mixed pair is what makes the reading fail.
  if (const std::optional<std::string> mixed = mixed_inputs_warning(dir)) textio::say(err, program, "warning: " + *mixed);
  const std::optional<std::string> whole = whole_file(obs_fd);
  State s = read_checked(params_source, obs_source, whole ? &*whole : nullptr);
  std::vector<Measurement> data = measurements_of(s);
  if (group_warnings == GroupWarnings::said)
    for (const std::string& w : unlinked_group_warnings(s, data))
      textio::say(err, program, std::string("warning: ") + formats::kObsFile + ": " + w);
  if (measurements) *measurements = std::move(data);
  return s;
}

State read_inputs_text(const std::string& input1, const std::string& massbaln, Reading reading) {
  textio::StringSource params(formats::kParamFile, input1), obs(formats::kObsFile, massbaln);
  return read_checked(params, obs, reading == Reading::plain_where_it_can ? &massbaln : nullptr);
}

}  // namespace model
