// The run sequence.
#include "model/run.h"

#include <cmath>
#include <exception>
#include <optional>
#include <string>
#include <thread>

#include "model/checks.h"
#include "model/design.h"
#include "model/exact_fit.h"
#include "model/inputs.h"
#include "textio/number_text.h"
#include "model/report.h"
#include "model/solver.h"
#include "model/spread.h"
#include "model/state.h"
#include "textio/atomic_file.h"
#include "textio/guard.h"

namespace model {

namespace {

constexpr const char* kProgram = "mbfit";

}  // namespace

std::optional<std::string> passes_warning(const State& s, int passes, const ExactFit& fit) {
  const YearDifference d = largest_year_difference(s, fit);
  if (d.year == 0 || std::fabs(d.difference) < kWarnDifference) return std::nullopt;
  return std::string("warning: the year deviations in ") + formats::kResultFile +
         " differ from the exact least-squares fit by up to " + textio::fixed_text(std::fabs(d.difference), 3) +
         " m w.e. (year " + std::to_string(s.annee(d.year)) + "); the passes stopped after " +
         textio::count_of(static_cast<size_t>(passes), "pass", "passes") +
         " before converging. mbstat gives the exact fit with its standard errors";
}

std::optional<std::string> passes_warning(const State& s, int passes) {
  return passes_warning(s, passes, exact_fit(s, measurements_of(s), Weights::per_year, false));
}

namespace {

void run_phases(const std::filesystem::path& dir, std::ostream& err) {
  // The exact fit that the warning compares the passes with needs only the
  // measurements as read and the points' coordinates, which neither the
  // passes nor the report change: it is solved beside them, from the
  // measurements taken before the spreading recodes them. Its design finds
  // the linked groups, whose warnings are said once it is done (before
  // anything the passes give, as they were when the inputs were read).
  std::vector<Measurement> data;
  std::optional<State> read =
      read_inputs(dir, kProgram, MissingParams::create, err, &data, GroupWarnings::left_to_caller);
  if (!read) return;
  State& s = *read;
  std::vector<int> labels;
  for (int i = 1; i <= s.nann; ++i) labels.push_back(s.annee(i));
  std::vector<std::string> group_warnings;
  std::optional<ExactFit> fit;
  std::exception_ptr failed;
  std::jthread check([&] {
    try {
      const Design design(s.npt, s.nann, std::move(data));
      group_warnings = unlinked_group_warnings(labels, s.npt, design.groups);
      fit = exact_fit(s, design, Weights::per_year, false);
    } catch (...) {
      failed = std::current_exception();
    }
  });
  auto say_group_warnings = [&] {
    check.join();
    for (const std::string& w : group_warnings)
      textio::say(err, kProgram, std::string("warning: ") + formats::kObsFile + ": " + w);
  };
  int passes = 0;
  std::optional<textio::AtomicFile> result;
  try {
    passes = spread_and_solve(s);
    result.emplace(dir / formats::kResultFile, formats::kResultFile);
    write_report(s, *result);
  } catch (...) {
    say_group_warnings();
    throw;
  }
  say_group_warnings();
  result->commit();
  if (failed) std::rethrow_exception(failed);
  const std::optional<std::string> warning = passes_warning(s, passes, *fit);
  if (warning) textio::say(err, kProgram, *warning);
}

}  // namespace

int spread_and_solve(State& s, SolverTables* tables) {
  // spread adds into sumpt, nbpt, sumyr and wyr, so they must be sized and zero first.
  size_working_arrays(s);
  spread(s);
  // The tables are built from the codes that spreading leaves in p and bilan1, so they cannot be
  // built any earlier.
  SolverTables built = solver_tables(s);
  const int passes = solve(s, built);
  if (tables) *tables = std::move(built);
  return passes;
}

int run(const std::filesystem::path& dir, std::ostream& err) {
  return textio::guarded(kProgram, err, [&] {
    run_phases(dir, err);
    return 0;
  });
}

}  // namespace model
