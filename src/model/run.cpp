// The run sequence.
#include "model/run.h"

#include <cmath>
#include <exception>
#include <optional>
#include <string>
#include <thread>

#include "model/exact_fit.h"
#include "model/inputs.h"
#include "model/number_text.h"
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

std::optional<std::string> passes_warning(const State& s, int passes) {
  const ExactFit fit = exact_fit(s, measurements_of(s), Weights::per_year, false);
  const YearDifference d = largest_year_difference(s, fit);
  if (d.year == 0 || std::fabs(d.difference) < kWarnDifference) return std::nullopt;
  return std::string("warning: the year deviations in ") + kResultFile +
         " differ from the exact least-squares fit by up to " + fixed_text(std::fabs(d.difference), 2) +
         " m w.e. (year " + std::to_string(s.annee(d.year)) + "); the passes stopped after " +
         textio::count_of(static_cast<size_t>(passes), "pass", "passes") +
         " before converging. mbstat gives the exact fit with its standard errors";
}

namespace {

void run_phases(const std::filesystem::path& dir, std::ostream& err) {
  std::optional<State> read = read_inputs(dir, kProgram, MissingParams::create, err);
  if (!read) return;
  State& s = *read;
  const int passes = spread_and_solve(s);
  // The check against the exact fit reads the state as the passes left it;
  // the report adds the residuals (epsilo), which the check never reads:
  // the two run side by side, and the warning follows the report as before.
  std::optional<std::string> warning;
  std::exception_ptr failed;
  {
    std::jthread check([&] {
      try {
        warning = passes_warning(s, passes);
      } catch (...) {
        failed = std::current_exception();
      }
    });
    textio::AtomicFile result(dir / kResultFile, kResultFile);
    write_report(s, result);
    check.join();
    result.commit();
  }
  if (failed) std::rethrow_exception(failed);
  if (warning) textio::say(err, kProgram, *warning);
}

}  // namespace

int spread_and_solve(State& s, SolverTables* tables) {
  size_working_arrays(s);
  spread(s);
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
