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

// Continues the passes of a solved state (yrold, ptmb as the passes left
// them) on a copy, and compares the centred year terms where they settle.
void follow_passes(const model::State& solved, Legacy& legacy) {
  model::State s = solved;
  const model::SolverTables tables = model::solver_tables(s);
  model::SolverWork work(tables);
  auto centred = [&](std::vector<double>& out) {
    double sum = 0;
    for (int i = 1; i <= s.nann; ++i) sum += s.yrold(i);
    out.resize(static_cast<size_t>(s.nann));
    for (int i = 1; i <= s.nann; ++i) out[static_cast<size_t>(i - 1)] = s.yrold(i) - sum / s.nann;
  };
  std::vector<double> start, before, now;
  centred(start);
  before = start;
  for (int k = 0; k < kMoreMaxPasses && !legacy.settled; ++k) {
    model::solver_pass(s, tables, work);
    centred(now);
    double step = 0;
    for (size_t i = 0; i < now.size(); ++i) step = std::max(step, std::fabs(now[i] - before[i]));
    if (!std::isfinite(step)) break;
    legacy.settled = step <= kSettled;
    before.swap(now);
  }
  legacy.drift = std::numeric_limits<double>::quiet_NaN();
  if (legacy.settled) {
    legacy.drift = 0;
    for (size_t i = 0; i < start.size(); ++i) legacy.drift = std::max(legacy.drift, std::fabs(before[i] - start[i]));
  }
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
  const model::ExactFit per_year = weights == model::Weights::per_year
                                       ? model::ExactFit{}
                                       : model::exact_fit(s, a.data, model::Weights::per_year, false);
  a.difference = model::largest_year_difference(s, weights == model::Weights::per_year ? a.fit : per_year);
  a.state = std::move(s);
  return a;
}

}  // namespace stats
