// mbrun: the chain (mbprep, mbfit, mbstat, mbplot) for every glacier of a
// stake table, several at once, and an index page over them all.
#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include <filesystem>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

#include "textio/number_text.h"
#include "prep/readings.h"
#include "run/batch.h"
#include "run/command_line.h"
#include "run/index.h"
#include "textio/atomic_file.h"
#include "textio/cores.h"
#include "textio/parallel_for.h"
#include "textio/error.h"
#include "textio/guard.h"
#include "textio/text_file.h"

namespace {

namespace fs = std::filesystem;
using run::kProgram;

// Makes a job of each glacier and balance code of a stake table, runs the jobs on a pool of
// threads and then writes the index over the output folder. main hands over to main_, which either
// rebuilds the index of an existing folder or goes on to run_all. The workers share an atomic
// counter that deals out the jobs, the outcomes vector, where each writes only the slot of the job
// it holds, and Progress, which locks itself. Counting the outcomes and writing the index wait
// until the threads are joined.
std::string label(const run::Job& j, bool codes) {
  const std::string name = j.glacier.name.empty() ? j.glacier.key : j.glacier.name;
  return name + (codes ? " (" + j.code + ")" : "");
}

// One line a glacier as it ends; on a terminal, a bar of how many have.
class Progress {
 public:
  explicit Progress(size_t total) : total_(total), bar_(::isatty(2) != 0) {}
  void ended(const std::string& what, const run::Outcome& o) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++done_;
    if (bar_) std::cerr << "\r\033[K";
    std::string line = what + ": ";
    if (o.status == run::Outcome::Status::done) line += "done in " + textio::fixed_text(o.seconds, 1) + " s";
    if (o.status == run::Outcome::Status::skipped) line += "skipped: " + o.message + " (--force runs it again)";
    if (o.status == run::Outcome::Status::failed) line += "failed at " + o.step + ": " + o.message;
    if (o.status == run::Outcome::Status::stopped) line += "not finished: " + o.message;
    textio::say(std::cerr, kProgram, line);
    if (bar_) {
      const size_t width = 30, filled = total_ ? done_ * width / total_ : width;
      std::cerr << "[" << std::string(filled, '#') << std::string(width - filled, ' ') << "] " << done_ << "/"
                << total_ << std::flush;
    }
  }
  void note(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (bar_) std::cerr << "\r\033[K";
    textio::say(std::cerr, kProgram, line);
  }
  void close() {
    if (bar_) std::cerr << "\r\033[K" << std::flush;
  }

 private:
  std::mutex mutex_;
  size_t total_, done_ = 0;
  bool bar_;
};

// mbrun's SIGTERM, SIGINT and SIGHUP, taken by a thread of their own (held
// back in every other, so that no step is started half-way through one):
// the first stops every step and lets no other start, so that the
// glaciers then running are left marked not finished; a second ends mbrun
// at once, its steps with it.
constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

void take_stop_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kStopSignals) sigaddset(&set, sig);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::signal(SIGPIPE, SIG_IGN);  // a step that ends before it has read its table
  std::thread([set] {
    for (int n = 0;; ++n) {
      int sig = 0;
      if (sigwait(&set, &sig) != 0) continue;
      if (n == 0) {
        run::stop_steps(sig);
        continue;
      }
      run::stop_steps(SIGKILL);
      std::_Exit(128 + sig);
    }
  }).detach();
}

int run_all(const run::CommandLine& c) {
  // The table read once: each mbprep is handed this text.
  const std::string text = textio::read_text_file(c.table == "-" ? "/dev/stdin" : c.table);
  const prep::Table table = prep::read_table_text(text, c.table);
  std::vector<run::Glacier> glaciers = run::glaciers_of(table, c.glaciers, c.table);
  if (glaciers.empty()) throw textio::Error(c.table, "holds no reading of any glacier");
  const std::map<std::string, std::string> rows = run::row_checksums(text, table, c.table);
  const run::Tools tools = run::find_tools();
  run::Shared shared{tools, c, text, run::input_record(c), {}};
  // Each glacier's own map, every one of them read before anything runs.
  std::vector<std::optional<run::GlacierMaps>> maps(glaciers.size());
  if (c.maps) {
    const run::MapsTable table_of_maps = run::read_maps_table(textio::read_text_file(c.maps->string()), c.maps->string());
    std::vector<std::string> unused;
    const std::vector<run::GlacierMaps> found =
        run::maps_from_table(table_of_maps, run::glaciers_of(table, {}, c.table), glaciers, unused);
    for (const std::string& u : unused) textio::say(std::cerr, kProgram, "note: " + u);
    for (size_t k = 0; k < glaciers.size(); ++k) maps[k] = found[k];
  } else if (c.hypsometries) {
    for (size_t k = 0; k < glaciers.size(); ++k) maps[k] = run::maps_in_folder(*c.hypsometries, glaciers[k]);
  }
  run::claim_folders(c.out, glaciers);

  std::vector<run::Job> jobs;
  for (size_t k = 0; k < glaciers.size(); ++k)
    for (const std::string& code : c.codes) {
      const run::Glacier& g = glaciers[k];
      // One scheme whatever the codes asked: the annual balance in the
      // glacier's folder, each other code in a folder of its name inside it.
      const fs::path dir = run::code_folder(c.out / g.folder, code);
      const auto r = rows.find(g.identity());
      jobs.push_back({g, code, dir, r != rows.end() ? r->second : "", maps[k]});
    }
  const bool codes = c.codes.size() > 1;
  std::vector<run::Outcome> outcomes(jobs.size());
  Progress progress(jobs.size());
  shared.say = [&](const std::string& line) { progress.note(line); };
  const size_t cores = std::max(1u, textio::usable_cores());
  const size_t workers = std::min(jobs.size(), c.jobs > 0 ? static_cast<size_t>(c.jobs) : cores);
  textio::parallel_for(jobs.size(), workers, [&](size_t k) {
    outcomes[k] = run::run_job(jobs[k], shared);
    // A job stopped before it began is told of by the run's last line only.
    if (outcomes[k].status != run::Outcome::Status::stopped || !outcomes[k].step.empty())
      progress.ended(label(jobs[k], codes), outcomes[k]);
  });
  progress.close();

  size_t failed = 0, skipped = 0, stopped = 0;
  for (const run::Outcome& o : outcomes) {
    failed += o.status == run::Outcome::Status::failed;
    skipped += o.status == run::Outcome::Status::skipped;
    stopped += o.status == run::Outcome::Status::stopped;
  }
  size_t listed = 0;
  {
    const run::FolderLock lock(c.out);
    listed = run::write_index(c.out, [](const std::string& w) { textio::say(std::cerr, kProgram, "warning: " + w); });
  }
  std::string counts = std::to_string(jobs.size() - failed - skipped - stopped) + " run, " + std::to_string(skipped) +
                       " skipped, " + std::to_string(failed) + " failed";
  if (stopped) counts += ", " + std::to_string(stopped) + " not finished";
  textio::say(std::cerr, kProgram,
              counts + "; " + (c.out / run::kIndexPage).string() + " lists " + textio::count_of(listed, "run", "runs"));
  if (failed) {
    textio::say(std::cerr, kProgram, "failed:");
    for (size_t k = 0; k < jobs.size(); ++k)
      if (outcomes[k].status == run::Outcome::Status::failed)
        textio::say(std::cerr, kProgram,
                    "  " + label(jobs[k], codes) + ", " + outcomes[k].step + ": " + outcomes[k].message + " (" +
                        (jobs[k].dir / run::kLog).string() + ")");
  }
  if (const int sig = run::stop_signal()) {
    textio::say(std::cerr, kProgram, std::string("stopped by a signal (") + strsignal(sig) + "); run it again to finish");
    return 128 + sig;
  }
  return failed ? 1 : 0;
}

int main_(int argc, char** argv) {
  run::CommandLine c;
  if (std::optional<int> status = run::parse_command_line(argc, argv, c, std::cout)) return *status;
  if (c.index_only) {
    const run::FolderLock lock(*c.index_only);
    const size_t n =
        run::write_index(*c.index_only, [](const std::string& w) { textio::say(std::cerr, kProgram, "warning: " + w); });
    textio::say(std::cerr, kProgram, "wrote " + (*c.index_only / run::kIndexPage).string() + " of " +
                                         textio::count_of(n, "run", "runs"));
    return 0;
  }
  return run_all(c);
}

}  // namespace

int main(int argc, char** argv) {
  textio::remove_temporaries_on_signals();
  take_stop_signals();
  return textio::guarded(kProgram, run::kUsage, std::cerr, [&] { return main_(argc, argv); });
}
