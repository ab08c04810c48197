// Running the chain for each glacier.
#include "run/batch.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <set>
#include <sstream>

#include "model/inputs.h"
#include "formats/season_sites_table.h"
#include "textio/atomic_file.h"
#include "textio/checksum.h"
#include "textio/csv.h"
#include "textio/error.h"
#include "textio/text_file.h"

// Turns the glaciers of a table into folders and runs a fixed chain of four tools in each. Glacier
// keys come from the table's readings, and each glacier gets its own folder name and a checksum of
// its own rows. run_job() puts these inputs into a record, compares it with the one in the folder,
// and then skips, refuses or runs the tools as child processes in order. The status file closes
// the cycle: "ok" is written only after the last tool, and the next call reads it back.
extern char** environ;

namespace run {

namespace fs = std::filesystem;

namespace {

// The record of a file an option or a map names: its size and checksum
// (its size and time of change beyond kWholeChecksum bytes), and a
// shapefile's parts beside it, a line each, "what PATH: ...".
std::string file_stamps(const std::string& what, const fs::path& p) {
  auto stamp = [&](const fs::path& q) {
    struct stat st {};
    if (::stat(q.c_str(), &st) != 0) throw textio::Error(q.string(), "cannot open it (" + textio::errno_text(errno) + ")");
    std::string line = what + " " + q.string() + ": size " + std::to_string(st.st_size) + ", ";
    if (S_ISREG(st.st_mode) && st.st_size <= kWholeChecksum) {
      line += "checksum " + textio::checksum(textio::read_text_file(q.string()));
    } else {
      line += "changed " + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
    }
    return line + "\n";
  };
  std::string out = stamp(p);
  if (p.extension() == ".shp")
    for (const char* part : {".shx", ".dbf", ".prj", ".cpg"}) {
      fs::path q = p;
      q.replace_extension(part);
      std::error_code ec;
      if (fs::exists(q, ec)) out += stamp(q);
    }
  return out;
}

// The record of a glacier's own map (--hypsometries, --maps), so that a
// changed one runs it again: "hypsometry: none in DIR" where it has none.
std::string own_maps_lines(const Job& job, const Shared& sh) {
  if (!job.maps) return "";
  const GlacierMaps& m = *job.maps;
  // The files by their absolute paths and contents (not the table's rows
  // that name them, nor how its path was spelt): the same maps from another
  // folder are the same run.
  std::string r = !m.none() ? "" : sh.c.hypsometries ? "hypsometry: none in " + sh.c.hypsometries->string() + "\n"
                                                     : std::string("maps: none\n");
  if (m.hypsometry) r += file_stamps("hypsometry", *m.hypsometry);
  if (m.geodetic) r += file_stamps("geodetic", *m.geodetic);
  for (const DemMap& d : m.dems) {
    r += file_stamps("dem", d.dem) + file_stamps("outline", d.outline);
    if (d.from_year) r += "period: " + std::to_string(d.from_year) + "-" + std::to_string(d.to_year) + "\n";
  }
  return r;
}

std::string record_of(const Job& job, const Shared& sh) {
  const CommandLine& c = sh.c;
  std::string r = "mbrun " MBFIT_VERSION "\nglacier: " + job.glacier.key + "\nname: " + job.glacier.name +
                  "\nidentity: " + job.glacier.identity() + "\ncode: " + job.code +
                  "\nrows: " + job.rows_checksum + "\n";
  for (const auto& [step, args] : {std::pair{"mbprep", &c.prep_args}, {"mbstat", &c.stat_args}, {"mbplot", &c.plot_args}}) {
    r += std::string(step) + ":";
    for (const std::string& a : *args) r += " " + a;
    r += "\n";
  }
  return r + sh.inputs + own_maps_lines(job, sh);
}

// A step's own last diagnostic among what it added to the log (from byte
// `from` on): its last line "step: ...", without the name. Where it said
// nothing, how it ended.
std::string message_of(const fs::path& log, uintmax_t from, const std::string& step, int status) {
  const std::string text = textio::read_text_file_or_empty(log.string());
  std::istringstream in(from < text.size() ? text.substr(from) : std::string());
  const std::string own = step + ": ";
  std::string last;
  for (std::string line; std::getline(in, line);)
    if (line.rfind(own, 0) == 0 && line.size() > own.size()) last = line.substr(own.size());
  if (!last.empty()) return last;
  if (status > 128 && status < 128 + 65) return std::string("ended by the signal ") + strsignal(status - 128);
  if (status == 127) return "could not be started";
  return "ended with status " + std::to_string(status) + " and no message";
}

// "SIGTERM" and so on.
std::string signal_name(int sig) {
  const char* abbrev = sigabbrev_np(sig);
  return abbrev ? std::string("SIG") + abbrev : "signal " + std::to_string(sig);
}

void write_small(const fs::path& p, const std::string& text) {
  textio::write_files_atomically({textio::output_file(p.parent_path(), p.filename().string(), text)});
}

std::string without_final_newline(std::string s) {
  if (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

// The glacier a folder belongs to: its identity file's, else "" (with the
// key of an earlier mbrun's record, at the folder's top or in a code's
// folder, in legacy_key).
std::string owner_of(const fs::path& dir, std::string& legacy_key) {
  const std::string identity = without_final_newline(textio::read_text_file_or_empty((dir / kIdentity).string()));
  if (!identity.empty()) return identity;
  auto key_in = [](const fs::path& record) {
    return record_field(textio::read_text_file_or_empty(record.string()), "glacier");
  };
  legacy_key = key_in(dir / kRecord);
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(dir, ec))
    if (legacy_key.empty() && e.is_directory(ec)) legacy_key = key_in(e.path() / kRecord);
  return "";
}

// Whether a job's folder holds anything beyond the glacier's identity, the
// lock and the folders of the other balance codes: a run, or files mbrun
// did not make.
bool holds_a_run(const fs::path& dir) {
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
    const std::string name = e.path().filename().string();
    const std::optional<prep::Code> code = prep::parse_code(name);
    const bool of_a_code = e.is_directory(ec) && code && name == prep::code_name(*code) && code_folder(dir, name) != dir;
    if (name != kIdentity && name != kLock && !of_a_code) return true;
  }
  return false;
}

// The steps running, for stop_steps(); a step is taken off before it is
// reaped, so that no signal reaches a process that took its number since.
std::mutex running_mutex;
std::set<pid_t> running;
std::atomic<int> stopped_by{0};

}  // namespace

std::string identity_of(const std::string& key, bool by_name) { return (by_name ? "name " : "id ") + key; }

fs::path code_folder(const fs::path& glacier_folder, const std::string& code) {
  return code == prep::code_name(prep::Code::annual) || code == kSeasonsCode ? glacier_folder : glacier_folder / code;
}

fs::path page_folder(const fs::path& glacier_folder, const std::string& code) {
  if (code != kSeasonsCode) return glacier_folder;
  std::error_code ec;
  for (const char* season : formats::kSeasonFolders)
    if (fs::is_regular_file(glacier_folder / season / formats::kObsFile, ec)) return glacier_folder / season;
  return glacier_folder / formats::kSeasonFolders[0];
}

std::string Glacier::identity() const { return identity_of(key, by_name); }

std::string record_field(const std::string& record, const std::string& name) {
  std::istringstream in(record);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(name + ": ", 0) == 0) return line.substr(name.size() + 2);
  return "";
}

std::vector<Glacier> glaciers_of(const prep::Table& table, const std::vector<std::string>& chosen,
                                 const std::string& file) {
  std::map<std::pair<std::string, bool>, Glacier> all;  // by key, then whether it is a name
  for (const prep::Reading& r : table.readings)
    all.emplace(std::pair{r.glacier(), r.of->by_name}, Glacier{r.glacier(), r.name(), r.of->by_name, "", ""});
  // A glacier none of whose rows can be read is named with the first of them.
  for (const prep::BadRow& b : table.bad)
    if (!b.glacier.empty() && !all.count({b.glacier, b.by_name}))
      all.emplace(std::pair{b.glacier, b.by_name},
                  Glacier{b.glacier, b.name, b.by_name, "",
                          "no row of it can be read; the first, line " + std::to_string(b.line) + ": " + b.what});
  std::vector<Glacier> out;
  if (chosen.empty()) {
    for (auto& [key, g] : all) out.push_back(g);
    return out;
  }
  std::vector<prep::RowGlacier> rows;
  std::vector<const Glacier*> of;
  for (const auto& [key, g] : all) {
    rows.push_back({g.key, g.name, "", g.by_name});
    of.push_back(&g);
  }
  std::vector<const prep::RowGlacier*> list;
  for (const prep::RowGlacier& r : rows) list.push_back(&r);
  for (const std::string& want : chosen) {
    const std::vector<size_t> named = prep::glaciers_named(list, want);
    if (named.empty()) throw textio::Error(file, "no glacier " + textio::quoted(want) + " in the table");
    for (size_t k : named)
      if (std::none_of(out.begin(), out.end(), [&](const Glacier& g) { return g.identity() == of[k]->identity(); }))
        out.push_back(*of[k]);
  }
  return out;
}

// An id or name as a file name: letters, digits, '-' and '_' kept in
// their case, anything else (a separator, a dot) a '_': never a path.
std::string file_stem(const std::string& text) {
  std::string f;
  for (char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    f += std::isalnum(c) || c == '-' || c == '_' ? ch : '_';
  }
  return f;
}

std::string folder_name(const std::string& text) {
  std::string f = file_stem(text);
  for (char& ch : f) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  const size_t first = f.find_first_not_of("_-");
  f = first == std::string::npos ? "" : f.substr(first);
  while (!f.empty() && f.back() == '_') f.pop_back();
  return f.empty() ? "glacier" : f.substr(0, 100);
}

FolderLock::FolderLock(const fs::path& dir, const std::function<void()>& on_wait) {
  const fs::path file = dir / kLock;
  fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) throw textio::Error(file.string(), "cannot make the lock (" + textio::errno_text(errno) + ")");
  // A file system without locks (some cluster file systems) runs without
  // them rather than not at all: said once, in the lock file's folder.
  auto unsupported = [&](int err) {
    if (err != ENOLCK && err != ENOSYS && err != EOPNOTSUPP && err != EINVAL) return false;
    static std::atomic<bool> said{false};
    if (!said.exchange(true))
      textio::say(std::cerr, kProgram,
                  "warning: " + file.string() + ": this file system takes no locks (" + textio::errno_text(err) +
                      "); runs of one folder at once are not kept apart");
    return true;
  };
  if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
  if (unsupported(errno)) return;
  if (errno == EWOULDBLOCK && on_wait) on_wait();
  while (::flock(fd_, LOCK_EX) != 0)
    if (errno != EINTR) {
      const int err = errno;
      if (unsupported(err)) return;
      ::close(fd_);
      throw textio::Error(file.string(), "cannot take the lock (" + textio::errno_text(err) + ")");
    }
}

FolderLock::~FolderLock() { ::close(fd_); }

void claim_folders(const fs::path& out, std::vector<Glacier>& glaciers) {
  textio::create_output_directory(out);
  const FolderLock lock(out);
  std::set<std::string> taken;  // by this run
  for (Glacier& g : glaciers) {
    const std::string base = folder_name(g.name.empty() ? g.key : g.name);
    for (int n = 1;; ++n) {
      const std::string f = n == 1 ? base : base + "-" + std::to_string(n);
      if (taken.count(f)) continue;
      const fs::path dir = out / f;
      std::error_code ec;
      std::string owner, legacy;
      if (fs::exists(dir, ec)) {
        if (!fs::is_directory(dir, ec)) continue;  // a file of that name
        owner = owner_of(dir, legacy);
        if (!owner.empty() ? owner != g.identity() : !legacy.empty() && legacy != g.key) continue;
      }
      try {
        fs::create_directories(dir);
        if (owner.empty()) write_small(dir / kIdentity, g.identity() + "\n");
      } catch (const fs::filesystem_error& e) {
        throw textio::Error(dir.string(), "cannot make the folder (" + e.code().message() + ")");
      }
      taken.insert(f);
      g.folder = f;
      break;
    }
  }
}

std::map<std::string, std::string> row_checksums(const std::string& text, const prep::Table& table,
                                                 const std::string& file) {
  std::map<long, std::string> identity_at;  // of each row, by its line
  for (const prep::Reading& r : table.readings) identity_at[r.line] = identity_of(r.glacier(), r.of->by_name);
  for (const prep::BadRow& b : table.bad) identity_at[b.line] = identity_of(b.glacier, b.by_name);
  std::map<std::string, std::string> rows;
  textio::for_each_csv_row(text, file, [&](const textio::CsvRow& r) {
    const auto k = identity_at.find(r.line);
    if (k == identity_at.end()) return;
    std::string& to = rows[k->second];
    for (const std::string& f : r.fields) to += f + '\x1f';
    to += '\n';
  });
  std::map<std::string, std::string> out;
  for (const auto& [key, text_of_rows] : rows) out[key] = textio::checksum(text_of_rows);
  return out;
}

std::string input_record(const CommandLine& c) {
  std::string out;
  for (const auto& [step, option] : kPathOptions) {
    const std::vector<std::string>& args = step == std::string("mbprep") ? c.prep_args : c.stat_args;
    for (const std::string& a : args) {
      const std::string prefix = std::string(option) + "=";
      if (a.rfind(prefix, 0) == 0) out += file_stamps("input", a.substr(prefix.size()));
    }
  }
  return out;
}

Tools find_tools() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  const fs::path dir = ec ? fs::path(".") : self.parent_path();
  Tools t{dir / "mbprep", dir / "mbfit", dir / "mbstat", dir / "mbplot"};
  for (const fs::path& p : {t.mbprep, t.mbfit, t.mbstat, t.mbplot})
    if (::access(p.c_str(), X_OK) != 0)
      throw textio::Error(p.string(), "not there beside mbrun: mbrun runs the tools of its own build");
  return t;
}

void stop_steps(int sig) {
  const std::lock_guard<std::mutex> lock(running_mutex);
  stopped_by = sig;
  for (pid_t pid : running) ::kill(pid, sig);
}

int stop_signal() { return stopped_by.load(); }

int run_process(const std::vector<std::string>& argv, const fs::path& dir, const fs::path& log,
                const std::string* input) {
  int pipe_fds[2] = {-1, -1};
  if (input && ::pipe2(pipe_fds, O_CLOEXEC) != 0) return 127;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  // Standard output and error both the log (open across the exec: no
  // O_CLOEXEC here), standard input the table or nothing.
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  if (input)
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], 0);
  else
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The step starts with no signal held back and each at its default,
  // whatever mbrun holds or ignores itself.
  posix_spawnattr_t attrs;
  posix_spawnattr_init(&attrs);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGQUIT}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&attrs, &none);
  posix_spawnattr_setsigdefault(&attrs, &defaults);
  posix_spawnattr_setflags(&attrs, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int started = -1;
  {
    const std::lock_guard<std::mutex> lock(running_mutex);
    if (!stopped_by) started = posix_spawn(&pid, argv.front().c_str(), &actions, &attrs, args.data(), environ);
    if (started == 0) running.insert(pid);
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attrs);
  if (input) {
    ::close(pipe_fds[0]);
    // The step reads it all before it writes; where it ends first (EPIPE),
    // the rest is not wanted.
    for (size_t at = 0; started == 0 && at < input->size();) {
      const ssize_t put = ::write(pipe_fds[1], input->data() + at, input->size() - at);
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) break;
      at += static_cast<size_t>(put);
    }
    ::close(pipe_fds[1]);
  }
  if (stopped_by && started != 0) return 128 + stopped_by;
  if (started != 0) return 127;
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  {
    const std::lock_guard<std::mutex> lock(running_mutex);
    running.erase(pid);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return 127;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::optional<fs::path> hypsometry_of(const fs::path& dir, const Glacier& g) {
  // As the table spells it, then as the glacier's folder is named.
  std::vector<std::string> names;
  for (const std::string* text : {g.by_name ? nullptr : &g.key, &g.name}) {
    if (!text || text->empty()) continue;
    names.push_back(file_stem(*text));
    names.push_back(folder_name(*text));
  }
  std::error_code ec;
  for (const std::string& n : names)
    if (fs::is_regular_file(dir / (n + ".csv"), ec)) return dir / (n + ".csv");
  return std::nullopt;
}

GlacierMaps maps_in_folder(const fs::path& dir, const Glacier& g) {
  GlacierMaps m;
  m.hypsometry = hypsometry_of(dir, g);
  if (!m.hypsometry)
    m.absent = "no hypsometry in " + dir.string() + " (" + file_stem(g.key) + ".csv" +
               (g.name.empty() || g.name == g.key ? std::string() : " nor " + file_stem(g.name) + ".csv") + ")";
  return m;
}

std::vector<GlacierMaps> maps_from_table(const MapsTable& maps, const std::vector<Glacier>& all,
                                         const std::vector<Glacier>& chosen, std::vector<std::string>& unused) {
  std::vector<prep::RowGlacier> rows;
  for (const Glacier& g : all) rows.push_back({g.key, g.name, "", g.by_name});
  std::vector<const prep::RowGlacier*> list;
  for (const prep::RowGlacier& r : rows) list.push_back(&r);
  const std::vector<GlacierMaps> each = maps_of_glaciers(maps, list, unused);
  std::vector<GlacierMaps> out;
  for (const Glacier& g : chosen)
    for (size_t k = 0; k < all.size(); ++k)
      if (all[k].identity() == g.identity()) out.push_back(each[k]);
  return out;
}

Outcome run_job(const Job& job, const Shared& sh) {
  const CommandLine& c = sh.c;
  const auto start = std::chrono::steady_clock::now();
  auto finish = [&](Outcome o) {
    o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return o;
  };
  // Stopped during a step, or before the job began where step is empty.
  auto stopped = [&](const std::string& step) {
    return finish({Outcome::Status::stopped, step,
                   "mbrun was stopped by " + signal_name(stop_signal()) +
                       (step.empty() ? " before it began" : " during " + step),
                   0});
  };
  if (stop_signal()) return stopped("");
  std::optional<FolderLock> lock;
  try {
    fs::create_directories(job.dir);
    lock.emplace(job.dir, [&] {
      if (sh.say) sh.say(job.dir.string() + ": waiting for another mbrun, which runs it now");
    });
  } catch (const fs::filesystem_error& e) {
    return finish({Outcome::Status::failed, "mbrun", job.dir.string() + ": cannot make the folder (" +
                                                         e.code().message() + ")", 0});
  } catch (const textio::Error& e) {
    return finish({Outcome::Status::failed, "mbrun", e.file() + ": " + e.what(), 0});
  }
  if (stop_signal()) return stopped("");
  std::string record;
  try {
    record = record_of(job, sh);
  } catch (const textio::Error& e) {
    return finish({Outcome::Status::failed, "mbrun", e.file() + ": " + e.what(), 0});
  }
  std::error_code ec;
  const bool same = textio::read_text_file_or_empty((job.dir / kRecord).string()) == record;
  if (holds_a_run(job.dir) && !c.force) {
    if (same && textio::read_text_file_or_empty((job.dir / kStatus).string()) == "ok\n")
      return finish({Outcome::Status::skipped, "", "its rows of the table, the options and the files they name are those of its last run", 0});
    if (!same)  // a run that failed with these rows and options is run again
      return finish({Outcome::Status::failed, "mbrun", job.dir.string() +
                                                    " holds a run of other rows or options; --force replaces it", 0});
  }
  try {
    fs::remove(job.dir / kLog, ec);
    fs::remove(job.dir / kStatus, ec);
    fs::remove(job.dir / kRecord, ec);
    write_small(job.dir / kRecord, record);
    if (!job.glacier.unreadable.empty()) {
      write_small(job.dir / kStatus, "failed table: " + job.glacier.unreadable + "\n");
      return finish({Outcome::Status::failed, "table", job.glacier.unreadable, 0});
    }
  } catch (const textio::Error& e) {
    return finish({Outcome::Status::failed, "mbrun", e.file() + ": " + e.what(), 0});
  }
  const fs::path log = fs::absolute(job.dir / kLog);
  // The glacier by its identity: an id, or the exact name of a glacier without one.
  std::vector<std::string> prep = {sh.tools.mbprep.string(), "-", "--table-name", c.table,
                                   job.glacier.by_name ? "--glacier-name" : "--glacier", job.glacier.key, "--out", ".",
                                   "--force"};
  // One code, or the seasons together (a layout: the report is its annual
  // folder's, else the first season's).
  const bool seasons = job.code == kSeasonsCode;
  if (seasons) {
    prep.push_back("--seasons");
  } else {
    prep.insert(prep.end(), {"--code", job.code});
  }
  prep.insert(prep.end(), c.prep_args.begin(), c.prep_args.end());
  std::vector<std::string> stat = {sh.tools.mbstat.string(), "."};
  if (seasons) stat.push_back("--seasons");
  stat.insert(stat.end(), c.stat_args.begin(), c.stat_args.end());
  if (job.maps) {
    const GlacierMaps& m = *job.maps;
    if (m.hypsometry) stat.push_back("--hypsometry=" + m.hypsometry->string());
    if (m.geodetic) stat.push_back("--geodetic=" + m.geodetic->string());
    // mbprep makes hypsometry.csv of the DEMs, where mbstat finds it.
    for (const DemMap& d : m.dems) {
      prep.insert(prep.end(), {"--dem=" + d.dem.string(), "--outline=" + d.outline.string()});
      if (d.from_year) prep.push_back("--period=" + std::to_string(d.from_year) + "-" + std::to_string(d.to_year));
    }
    if (m.none()) {
      const std::string note = job.glacier.identity() + ": " + m.absent + ": its profile and ELA only, no glacier-wide balance";
      if (sh.say) sh.say(note);
      std::ofstream(log, std::ios::app) << "mbrun: " << note << "\n";  // (where it cannot, the console has said it)
    }
  }
  std::vector<std::string> plot = {sh.tools.mbplot.string(), ".", "--force"};
  plot.insert(plot.end(), c.plot_args.begin(), c.plot_args.end());
  const std::vector<std::pair<std::string, std::vector<std::string>>> steps = {
      {"mbprep", prep}, {"mbfit", {sh.tools.mbfit.string()}}, {"mbstat", stat}, {"mbplot", plot}};
  for (const auto& [name, argv] : steps) {
    const uintmax_t from = fs::exists(log, ec) ? fs::file_size(log, ec) : 0;
    // A layout's report and figures are its page folder's (known once
    // mbprep has written it); its fit is the layout's.
    const fs::path in = seasons && (name == "mbfit" || name == "mbplot") ? page_folder(job.dir, job.code) : job.dir;
    const int status = run_process(argv, in, log, name == "mbprep" ? &sh.table_text : nullptr);
    if (stop_signal()) {
      const Outcome out = stopped(name);
      try {
        write_small(job.dir / kStatus, "not finished: " + out.message + "\n");
      } catch (const textio::Error&) {  // no status: the folder is not finished all the same
      }
      return out;
    }
    // mbfit ends with status 0 and a note where it has nothing to read;
    // its report must be there for the chain to go on.
    const bool missing = name == "mbfit" && !fs::is_regular_file(in / "resul", ec);
    if (status != 0 || missing) {
      const Outcome out{Outcome::Status::failed, name, message_of(log, from, name, status), 0};
      try {
        write_small(job.dir / kStatus, "failed " + name + ": " + out.message + "\n");
      } catch (const textio::Error&) {  // no status: the folder is not finished, and the outcome says why
      }
      return finish(out);
    }
  }
  try {
    write_small(job.dir / kStatus, "ok\n");
  } catch (const textio::Error& e) {
    return finish({Outcome::Status::failed, "mbrun", e.file() + ": " + e.what(), 0});
  }
  return finish({});
}

}  // namespace run
