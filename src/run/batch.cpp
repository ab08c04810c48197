// Running the chain for each glacier.
#include "run/batch.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <set>
#include <sstream>

#include "textio/atomic_file.h"
#include "textio/checksum.h"
#include "textio/csv.h"
#include "textio/error.h"
#include "textio/text_file.h"

extern char** environ;

namespace run {

namespace fs = std::filesystem;

namespace {

// The record of a run: what must be the same for a folder to be this run's.
std::string record_of(const Job& job, const CommandLine& c) {
  std::string r = "mbrun " MBFIT_VERSION "\nglacier: " + job.glacier.key + "\nname: " + job.glacier.name +
                  "\ncode: " + job.code +
                  "\nrows: " + job.rows_checksum + "\n";
  for (const auto& [step, args] : {std::pair{"mbprep", &c.prep_args}, {"mbstat", &c.stat_args}, {"mbplot", &c.plot_args}}) {
    r += std::string(step) + ":";
    for (const std::string& a : *args) r += " " + a;
    r += "\n";
  }
  return r;
}

// The last line of a step's messages in the log, for the closing table.
std::string last_line(const fs::path& log) {
  std::istringstream in(textio::read_text_file_or_empty(log.string()));
  std::string line, last;
  while (std::getline(in, line))
    if (!line.empty()) last = line;
  return last.empty() ? "no message" : last;
}

void write_small(const fs::path& p, const std::string& text) {
  textio::write_files_atomically({textio::output_file(p.parent_path(), p.filename().string(), text)});
}

}  // namespace

std::vector<Glacier> glaciers_of(const prep::Table& table, const std::vector<std::string>& chosen,
                                 const std::string& file) {
  std::map<std::string, std::string> all;  // key -> name
  for (const prep::Reading& r : table.readings) all.emplace(r.glacier(), r.name());
  std::vector<Glacier> out;
  if (chosen.empty()) {
    for (const auto& [key, name] : all) out.push_back({key, name, ""});
    return out;
  }
  for (const std::string& want : chosen) {
    bool found = false;
    for (const auto& glacier : all) {
      const std::string &key = glacier.first, &name = glacier.second;
      if (prep::lowercase(key) == prep::lowercase(want) || prep::lowercase(name) == prep::lowercase(want)) {
        if (std::none_of(out.begin(), out.end(), [&](const Glacier& g) { return g.key == key; }))
          out.push_back({key, name, ""});
        found = true;
      }
    }
    if (!found) throw textio::Error(file, "no glacier " + textio::quoted(want) + " in the table");
  }
  return out;
}

std::string folder_name(const std::string& text) {
  std::string f;
  for (char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    f += std::isalnum(c) || c == '-' || c == '_' ? static_cast<char>(std::tolower(c)) : '_';
  }
  const size_t first = f.find_first_not_of("_-");
  f = first == std::string::npos ? "" : f.substr(first);
  while (!f.empty() && f.back() == '_') f.pop_back();
  return f.empty() ? "glacier" : f.substr(0, 100);
}

void assign_folders(std::vector<Glacier>& glaciers) {
  std::set<std::string> taken;
  for (Glacier& g : glaciers) {
    const std::string base = folder_name(g.name.empty() ? g.key : g.name);
    std::string f = base;
    for (int n = 2; taken.count(f); ++n) f = base + "-" + std::to_string(n);
    taken.insert(f);
    g.folder = f;
  }
}

std::map<std::string, std::string> row_checksums(const std::string& text, const prep::Table& table,
                                                 const std::string& file) {
  std::map<long, std::string_view> key_of;
  for (const prep::Reading& r : table.readings) key_of[r.line] = r.glacier();
  for (const prep::BadRow& b : table.bad) key_of[b.line] = b.glacier;
  std::map<std::string, std::string> rows;
  textio::for_each_csv_row(text, file, [&](const textio::CsvRow& r) {
    const auto k = key_of.find(r.line);
    if (k == key_of.end()) return;
    std::string& to = rows[std::string(k->second)];
    for (const std::string& f : r.fields) to += f + '\x1f';
    to += '\n';
  });
  std::map<std::string, std::string> out;
  for (const auto& [key, text_of_rows] : rows) out[key] = textio::checksum(text_of_rows);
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

int run_process(const std::vector<std::string>& argv, const fs::path& dir, const fs::path& log) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int started = posix_spawn(&pid, argv.front().c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) return 127;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return 127;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

Outcome run_job(const Job& job, const Tools& tools, const CommandLine& c) {
  const auto start = std::chrono::steady_clock::now();
  Outcome out;
  auto finish = [&](Outcome o) {
    o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return o;
  };
  const std::string record = record_of(job, c);
  std::error_code ec;
  const bool existed = fs::exists(job.dir, ec);
  const bool same = textio::read_text_file_or_empty((job.dir / kRecord).string()) == record;
  if (existed && !c.force) {
    if (same && textio::read_text_file_or_empty((job.dir / kStatus).string()) == "ok\n")
      return finish({Outcome::Status::skipped, "", "its rows of the table and the options are those of its last run", 0});
    if (!same)  // a run that failed with these rows and options is run again
      return finish({Outcome::Status::failed, "mbrun", job.dir.string() +
                                                    " holds a run of other rows or options; --force replaces it", 0});
  }
  try {
    fs::create_directories(job.dir);
    fs::remove(job.dir / kLog, ec);
    fs::remove(job.dir / kStatus, ec);
    fs::remove(job.dir / kRecord, ec);
    write_small(job.dir / kRecord, record);
  } catch (const fs::filesystem_error& e) {
    return finish({Outcome::Status::failed, "mbrun", job.dir.string() + ": cannot make the folder (" +
                                                         e.code().message() + ")", 0});
  }
  const fs::path log = fs::absolute(job.dir / kLog);
  const fs::path table = fs::absolute(c.table);
  std::vector<std::pair<std::string, std::vector<std::string>>> steps;
  std::vector<std::string> prep = {tools.mbprep.string(), table.string(), "--glacier", job.glacier.key,
                                   "--code", job.code, "--out", ".", "--force"};
  prep.insert(prep.end(), c.prep_args.begin(), c.prep_args.end());
  std::vector<std::string> stat = {tools.mbstat.string(), "."};
  stat.insert(stat.end(), c.stat_args.begin(), c.stat_args.end());
  std::vector<std::string> plot = {tools.mbplot.string(), ".", "--force"};
  plot.insert(plot.end(), c.plot_args.begin(), c.plot_args.end());
  steps = {{"mbprep", prep}, {"mbfit", {tools.mbfit.string()}}, {"mbstat", stat}, {"mbplot", plot}};
  for (const auto& [name, argv] : steps) {
    const int status = run_process(argv, job.dir, log);
    // mbfit ends with status 0 and a note where it has nothing to read;
    // its report must be there for the chain to go on.
    const bool missing = name == "mbfit" && !fs::is_regular_file(job.dir / "resul", ec);
    if (status != 0 || missing) {
      std::string message = last_line(log);
      if (message.rfind(name + ": ", 0) == 0) message.erase(0, name.size() + 2);  // the step names itself
      out = {Outcome::Status::failed, name, message, 0};
      write_small(job.dir / kStatus, "failed " + name + ": " + out.message + "\n");
      return finish(out);
    }
  }
  write_small(job.dir / kStatus, "ok\n");
  return finish(out);
}

}  // namespace run
