// The legacy passes, their convergence, and the exact fit.
#include "stat/analysis.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <limits>

#include "model/pass_limit.h"
#include "model/report.h"
#include "model/run.h"

namespace stats {

namespace {

constexpr double kResolution = 0.001;  // the convergence test's thousandths

// Where the passes settle against where they stopped: the largest change of
// a centred year term.
void compare_with_limit(const model::State& solved, const model::Design& design, const model::SolverTables& tables,
                        Legacy& legacy) {
  const model::PassLimit limit = model::pass_limit(solved, design, tables);
  legacy.contraction = limit.contraction;
  legacy.settled = limit.settles;
  legacy.drift = std::numeric_limits<double>::quiet_NaN();
  if (limit.settles) {
    double d = 0;
    for (int i = 1; i <= solved.nann; ++i) d = std::max(d, std::fabs(limit.yrdev[static_cast<size_t>(i - 1)] - solved.yrdev(i)));
    legacy.drift = d;
  }
  legacy.stopped_before_convergence = !legacy.settled || !(legacy.drift < kResolution);
}

}  // namespace

Analysis analyse(model::State s, model::Weights weights) {
  Analysis a;
  model::SolverTables tables;
  a.legacy.passes = model::spread_and_solve(s, &tables);
  a.legacy.stdv = model::form_residuals(s);
  model::Design design = model::design_of(s);
  // Two independent readers of the same state: the limit beside the fit.
  std::future<void> limit = std::async(std::launch::async, [&] { compare_with_limit(s, design, tables, a.legacy); });
  a.fit = model::exact_fit(s, design, weights);
  limit.get();
  // The report's passes reach the weights 1/n at best; compare like with like.
  a.difference = model::largest_year_difference(
      s, weights == model::Weights::per_year ? a.fit : model::exact_fit(s, design, model::Weights::per_year, false));
  a.data = std::move(design.data);
  a.state = std::move(s);
  return a;
}

}  // namespace stats
