// The legacy passes, their convergence, and the exact fit.
#include "stat/analysis.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "model/report.h"
#include "model/solver.h"
#include "model/spread.h"

namespace stats {

namespace {

constexpr int kMoreMaxPasses = 2000;   // passes allowed beyond the report's, to see where they settle
constexpr double kSettled = 1e-10;     // a pass that moves no centred year term more than this
constexpr double kResolution = 0.001;  // the convergence test's thousandths

// The largest difference between two sets of year deviations.
double largest_change(const model::Array<double>& a, const model::Array<double>& b) {
  double d = 0;
  for (int i = 1; i <= a.size(); ++i) d = std::max(d, std::fabs(a(i) - b(i)));
  return d;
}

// Continues the passes of a solved state (yrold, ptmb as the passes left
// them, yrdev centred) on a copy, and compares the centred year terms
// where they settle.
void follow_passes(const model::State& solved, Legacy& legacy) {
  model::State s = solved;
  const model::SolverTables tables = model::solver_tables(s);
  model::SolverWork work(tables);
  model::Array<double> before = s.yrdev;
  for (int k = 0; k < kMoreMaxPasses && !legacy.settled; ++k) {
    model::solver_pass(s, tables, work);
    model::centre(s);
    const double step = largest_change(s.yrdev, before);
    if (!std::isfinite(step)) break;
    legacy.settled = step <= kSettled;
    before = s.yrdev;
  }
  legacy.drift = legacy.settled ? largest_change(before, solved.yrdev) : std::numeric_limits<double>::quiet_NaN();
  legacy.stopped_early = !legacy.settled || legacy.drift >= kResolution;
}

}  // namespace

Analysis analyse(model::State s, model::Weights weights) {
  Analysis a;
  model::size_working_arrays(s);
  model::spread(s);
  a.legacy.passes = model::solve(s);
  a.legacy.stdv = model::form_residuals(s);
  follow_passes(s, a.legacy);
  a.data = model::measurements_of(s);
  a.fit = model::exact_fit(s, a.data, weights);
  // The report's passes reach the weights 1/n at best; compare like with like.
  a.difference = model::largest_year_difference(
      s, weights == model::Weights::per_year ? a.fit : model::exact_fit(s, a.data, model::Weights::per_year, false));
  a.state = std::move(s);
  return a;
}

}  // namespace stats
