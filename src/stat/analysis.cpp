// The legacy passes, their convergence, and the exact fit.
#include "stat/analysis.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <limits>
#include <map>
#include <stdexcept>
#include <tuple>

#include "model/pass_limit.h"
#include "model/report.h"
#include "model/run.h"
#include "textio/error.h"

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

UncertaintyWeights uncertainty_weights(const model::State& s, const std::vector<model::Measurement>& data,
                                       const std::vector<model::UncertaintyRow>& rows) {
  std::map<std::tuple<int, int, int>, double> sigma;  // by point, end year, span
  for (const model::UncertaintyRow& r : rows) sigma[{r.point, r.year, r.span}] = r.sigma;
  UncertaintyWeights u;
  std::vector<double> per_year;
  std::vector<std::optional<double>> variance(data.size());
  for (size_t k = 0; k < data.size(); ++k) {
    const model::Measurement& m = data[k];
    const auto it = sigma.find({m.point, s.annee(m.last), m.span()});
    if (it == sigma.end()) continue;
    variance[k] = it->second * it->second;
    per_year.push_back(*variance[k] / m.span());
  }
  if (per_year.empty())
    throw textio::Error(model::kUncertaintyFile, "gives no uncertainty for any measurement of this run (the stake "
                                                 "table has no POINT_BALANCE_UNCERTAINTY?); choose other --weights");
  std::sort(per_year.begin(), per_year.end());
  const size_t n = per_year.size();
  u.median_variance = n % 2 ? per_year[n / 2] : (per_year[n / 2 - 1] + per_year[n / 2]) / 2;
  for (size_t k = 0; k < data.size(); ++k) {
    const double v = variance[k].value_or(u.median_variance * data[k].span());
    ++(variance[k] ? u.given : u.filled);
    u.weight.push_back(1 / v);
  }
  return u;
}

Analysis analyse(model::State s, model::Weights weights, const std::vector<model::UncertaintyRow>* sigmas) {
  Analysis a;
  model::SolverTables tables;
  a.legacy.passes = model::spread_and_solve(s, &tables);
  a.legacy.stdv = model::form_residuals(s);
  model::Design design = model::design_of(s);
  // Two independent readers of the same state: the limit beside the fit.
  std::future<void> limit = std::async(std::launch::async, [&] { compare_with_limit(s, design, tables, a.legacy); });
  if (weights == model::Weights::given) {
    if (!sigmas) throw std::logic_error("analyse: weights from uncertainties, but none given");
    a.uncertainty = uncertainty_weights(s, design.data, *sigmas);
  }
  a.fit = model::exact_fit(s, design, weights, true, a.uncertainty ? &a.uncertainty->weight : nullptr);
  limit.get();
  // The report's passes reach the weights 1/n at best; compare like with like.
  a.difference = model::largest_year_difference(
      s, weights == model::Weights::per_year ? a.fit : model::exact_fit(s, design, model::Weights::per_year, false));
  a.data = std::move(design.data);
  a.state = std::move(s);
  return a;
}

}  // namespace stats
