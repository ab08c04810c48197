// The altitude model: its knots, what the data determine, the fit made of
// its pieces (altitude_system: the equations and REML's criterion;
// reml_search: the variance ratios; altitude_checks: fitted values,
// leverages and the checks), the combinations published and the ELA.

#include "model/altitude_fit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <functional>
#include <future>
#include <numeric>
#include <optional>
#include <stdexcept>

#include "model/altitude_basis.h"
#include "model/altitude_checks.h"
#include "model/altitude_system.h"
#include "model/factor.h"
#include "model/reml_search.h"
#include "textio/shortest.h"

namespace model {

using namespace altitude;

namespace {

// A combination built by one formula for both kinds of number: build(b, c)
// adds its coefficients.
template <class Build>
Combination combination(int nann, int knots, Build build) {
  Combination g;
  g.b.assign(at(nann), 0.0);
  g.c.assign(at(knots), 0.0);
  g.exact_b.assign(at(nann), Residue());
  g.exact_c.assign(at(knots), Residue());
  build(g.b, g.c);
  build(g.exact_b, g.exact_c);
  return g;
}

// coef (mean of b over the reference years).
template <class T>
void add_reference_mean(const std::vector<bool>& reference, T coef, std::vector<T>& b) {
  const long years = std::count(reference.begin(), reference.end(), true);
  if (years == 0) return;
  const T share = coef / lift<T>(static_cast<double>(years));
  for (size_t t = 0; t < reference.size(); ++t)
    if (reference[t]) b[t] = b[t] + share;
}

// The glacier's mean altitude by area (each band's at its middle).
double area_mean_altitude(const std::vector<formats::Band>& bands) {
  double area = 0, sum = 0;
  for (const formats::Band& b : bands) {
    area += b.area;
    sum += b.area * (b.z_low + b.z_high) / 2;
  }
  return area > 0 ? sum / area : 0;
}

// --- the knots --------------------------------------------------------------

std::vector<double> distinct_altitudes(const State& s, const Design& d) {
  std::vector<double> z;
  for (int j = 1; j <= s.npt; ++j)
    if (d.first[at(j)] > d.first[at(j - 1)]) z.push_back(s.z(j));
  std::sort(z.begin(), z.end());
  z.erase(std::unique(z.begin(), z.end()), z.end());
  return z;
}

// --- the exact null space ---------------------------------------------------

// The null space of the fixed terms' design: directions (b, c) with
// n p_c(z_j) + (sum of b over the span) = 0 for every measurement. Each is
// a null direction of the free fit's design (exact_fit) whose point part is
// the curve at the points: with the free fit's basis v_i = (a_i, b_i), the
// pairs (alpha, c) with sum of alpha_i a_i(j) = p_c(z_j) at every measured
// point, then b = sum of alpha_i b_i.
std::vector<NullDirection> curve_null_space(const State& s, const Design& d, const std::vector<double>& knots) {
  const std::vector<Estimability::Null>& free = d.estimability.null_space();
  const int r = static_cast<int>(free.size()), K = static_cast<int>(knots.size());
  modular::Echelon e(r + K);
  for (int j = 1; j <= s.npt && e.rank() < r + K; ++j) {
    if (d.first[at(j)] == d.first[at(j - 1)]) continue;
    std::vector<Residue> basis(at(K));
    add_basis(knots, s.z(j), lift<Residue>(1), basis);
    std::vector<uint64_t> row(at(r + K));
    for (int i = 0; i < r; ++i) row[at(i)] = free[at(i)].a[at(j - 1)];
    for (int k = 0; k < K; ++k) row[at(r + k)] = modular::sub(0, basis[at(k)].r);
    e.insert(std::move(row));
  }
  e.reduce();
  std::vector<NullDirection> null;
  for (const std::vector<uint64_t>& x : e.null_basis()) {
    NullDirection v;
    v.b.assign(at(d.nann), Residue());
    for (int i = 0; i < r; ++i)
      for (int t = 0; t < d.nann; ++t) v.b[at(t)] = v.b[at(t)] + Residue(x[at(i)]) * Residue(free[at(i)].b[at(t)]);
    for (int k = 0; k < K; ++k) v.c.push_back(Residue(x[at(r + k)]));
    null.push_back(std::move(v));
  }
  return null;
}

// The free fit's null space in the same form, with every knot free too
// (lambda = 0: the curve is not identified apart from the offsets).
std::vector<NullDirection> free_null_space(const Design& d, int K) {
  std::vector<NullDirection> null;
  for (const Estimability::Null& f : d.estimability.null_space()) {
    NullDirection v;
    for (uint64_t b : f.b) v.b.push_back(Residue(b));
    v.c.assign(at(K), Residue());
    null.push_back(std::move(v));
  }
  for (int k = 0; k < K; ++k) {
    NullDirection v;
    v.b.assign(at(d.nann), Residue());
    v.c.assign(at(K), Residue());
    v.c[at(k)] = Residue(1);
    null.push_back(std::move(v));
  }
  return null;
}

// With a smooth profile, the directions of `null` along which the profile
// is also straight (its slope changes, which the penalty sees, all 0): the
// null space of the penalised system. A slope change at inner knot k,
// scaled by the two segments' heights to stay free of division:
//   (c(k+1) - c(k)) h(k-1) - (c(k) - c(k-1)) h(k),  h(k) = knot k+1 - knot k.
std::vector<NullDirection> straight_part(const std::vector<NullDirection>& null, const std::vector<double>& knots) {
  const int r = static_cast<int>(null.size()), K = static_cast<int>(knots.size());
  if (r == 0 || K < 3) return null;
  std::vector<Residue> h;
  for (int k = 0; k + 1 < K; ++k) h.push_back(Residue::of(knots[at(k + 1)]) - Residue::of(knots[at(k)]));
  modular::Echelon e(r);
  for (int k = 1; k + 1 < K; ++k) {
    std::vector<uint64_t> row(at(r));
    for (int i = 0; i < r; ++i) {
      const std::vector<Residue>& c = null[at(i)].c;
      row[at(i)] = ((c[at(k + 1)] - c[at(k)]) * h[at(k - 1)] - (c[at(k)] - c[at(k - 1)]) * h[at(k)]).r;
    }
    e.insert(std::move(row));
  }
  e.reduce();
  std::vector<NullDirection> out;
  for (const std::vector<uint64_t>& x : e.null_basis()) {
    NullDirection v;
    v.b.assign(null[0].b.size(), Residue());
    v.c.assign(null[0].c.size(), Residue());
    for (int i = 0; i < r; ++i) {
      for (size_t t = 0; t < v.b.size(); ++t) v.b[t] = v.b[t] + Residue(x[at(i)]) * null[at(i)].b[t];
      for (size_t k = 0; k < v.c.size(); ++k) v.c[k] = v.c[k] + Residue(x[at(i)]) * null[at(i)].c[k];
    }
    out.push_back(std::move(v));
  }
  return out;
}

// The coordinates of theta the solve keeps: all but the pivots of the null
// space's echelon form (years first), which it fixes at 0.
std::vector<int> kept_coordinates(const std::vector<NullDirection>& null, int n) {
  modular::Echelon e(n);
  for (const NullDirection& v : null) {
    std::vector<uint64_t> row;
    for (Residue x : v.b) row.push_back(x.r);
    for (Residue x : v.c) row.push_back(x.r);
    e.insert(std::move(row));
  }
  std::vector<int> kept;
  for (int c = 0; c < n; ++c)
    if (!e.is_pivot(c)) kept.push_back(c);
  return kept;
}

bool vanishes(const std::vector<NullDirection>& null, const Combination& g) {
  for (const NullDirection& v : null) {
    Residue sum;
    for (size_t t = 0; t < v.b.size(); ++t) sum = sum + g.exact_b[t] * v.b[t];
    for (size_t k = 0; k < v.c.size(); ++k) sum = sum + g.exact_c[k] * v.c[k];
    if (!(sum == Residue())) return false;
  }
  return true;
}

// The coefficients of g on the kept coordinates.
VectorXd on_kept(const Combination& g, const std::vector<int>& kept, int nann) {
  VectorXd v(static_cast<long>(kept.size()));
  const int K = static_cast<int>(g.c.size());
  for (size_t k = 0; k < kept.size(); ++k) {
    const int c = kept[k];
    v(static_cast<long>(k)) = c < nann       ? g.b[at(c)]
                              : c < nann + K ? g.c[at(c - nann)]
                                             : (g.g.empty() ? 0.0 : g.g[at(c - nann - K)]);
  }
  return v;
}

// --- summarise ------------------------------------------------------------------

void fill_terms(const State& s, const Design& d, const Assembly& as, const AtLambda& l, const MatrixXd& Sinv,
                AltitudeFit& f) {
  ExactFit& fit = f.fit;
  const int nann = s.nann;
  const double s2 = fit.s * fit.s;
  for (int t = 0; t < nann; ++t) {
    fit.year[at(t)] = f.term(f.deviation(t));
    fit.cumul[at(t)] = f.term(f.running_deviation(t));
  }
  // Point terms: p(z_j) + u_j + the reference mean, and the error of that
  // prediction: (l - G(j)'/Dl)' S^-1 (l - G(j)'/Dl) + 1 / Dl, over s^2.
  for (int j : as.measured) {
    const Combination curve = f.profile(s.z(j + 1));
    Term& pt = fit.point[at(j)];
    pt.determined = f.lambda > 0 ? vanishes(f.null, curve) : d.estimability.point_determined(j);
    pt.value = f.value(curve) + l.u(j);
    if (pt.determined && !f.kept.empty()) {
      const double dl = as.D(j) + f.lambda;
      const VectorXd c = on_kept(curve, f.kept, nann) - as.G(j, f.kept).transpose() / dl;
      pt.se = std::sqrt(s2 * std::max(c.dot(Sinv * c) + 1 / dl, 0.0));
    }
  }
}

}  // namespace

// --- the knots ----------------------------------------------------------------

std::vector<double> spline_knots(const std::vector<double>& z, int segments) {
  const int n = static_cast<int>(z.size());
  if (n == 0) return {};
  if (segments <= 0) {
    const int by_height = static_cast<int>((z.back() - z.front()) / kLeastSegmentHeight);
    segments = std::clamp(std::min(n / kStakesPerSegment, by_height), 1, kMostSegments);
  }
  std::vector<double> knots{z.front()};
  for (int k = 1; k < segments; ++k) knots.push_back(z[at((n - 1) * k / segments)]);
  knots.push_back(z.back());
  std::vector<double> kept{knots.front()};
  for (size_t k = 1; k < knots.size(); ++k) {
    const bool last = k + 1 == knots.size();
    if (knots[k] - kept.back() >= kLeastKnotSpacing)
      kept.push_back(knots[k]);
    else if (last && kept.size() > 1 && knots[k] - kept[kept.size() - 2] >= kLeastKnotSpacing)
      kept.back() = knots[k];  // the highest stays, the knot below it goes
  }
  return kept;
}

// --- the combinations ---------------------------------------------------------

void add_scaled(Combination& a, const Combination& g, double k) {
  for (size_t t = 0; t < a.b.size(); ++t) a.b[t] += k * g.b[t];
  for (size_t c = 0; c < a.c.size(); ++c) a.c[c] += k * g.c[c];
  for (size_t t = 0; t < a.g.size(); ++t) a.g[t] += k * g.g[t];
}

void add(Combination& a, const Combination& g) {
  add_scaled(a, g, 1);
  for (size_t t = 0; t < a.exact_b.size(); ++t) a.exact_b[t] = a.exact_b[t] + g.exact_b[t];
  for (size_t c = 0; c < a.exact_c.size(); ++c) a.exact_c[c] = a.exact_c[c] + g.exact_c[c];
}

void add_ratio(Combination& a, const Combination& g, long num, long den) {
  add_scaled(a, g, static_cast<double>(num) / static_cast<double>(den));
  const Residue k = Residue::of(static_cast<double>(num)) / Residue::of(static_cast<double>(den));
  for (size_t t = 0; t < a.exact_b.size(); ++t) a.exact_b[t] = a.exact_b[t] + k * g.exact_b[t];
  for (size_t c = 0; c < a.exact_c.size(); ++c) a.exact_c[c] = a.exact_c[c] + k * g.exact_c[c];
}

Combination zero_like(const Combination& g) {
  Combination z = g;
  std::fill(z.b.begin(), z.b.end(), 0.0);
  std::fill(z.c.begin(), z.c.end(), 0.0);
  std::fill(z.g.begin(), z.g.end(), 0.0);
  std::fill(z.exact_b.begin(), z.exact_b.end(), Residue());
  std::fill(z.exact_c.begin(), z.exact_c.end(), Residue());
  return z;
}

double AltitudeFit::value(const Combination& g) const {
  double v = 0;
  for (int i = 0; i < years(); ++i) v += g.b[at(i)] * theta(i);
  for (int k = 0; k < knot_count(); ++k) v += g.c[at(k)] * theta(years() + k);
  for (size_t t = 0; t < g.g.size(); ++t) v += g.g[t] * theta(years() + knot_count() + static_cast<long>(t));
  return v;
}

Combination AltitudeFit::with_gradients(Combination g, const std::function<void(std::vector<double>&)>& add) const {
  if (!year_gradients) return g;
  g.g.assign(at(years()), 0.0);
  add(g.g);
  return g;
}

Eigen::VectorXd AltitudeFit::coordinates(const Combination& g) const { return on_kept(g, kept, years()); }

Term AltitudeFit::term(const Combination& g) const {
  Term t;
  t.determined = determined(g);
  t.value = value(g);
  if (t.determined && !kept.empty()) {
    const VectorXd c = on_kept(g, kept, years());
    const double v = std::max(c.dot(covariance * c), 0.0);
    t.se = v == 0 ? 0.0 : std::sqrt(v);
  } else {
    t.se = t.determined ? 0.0 : kNaN;
  }
  return t;
}

Combination AltitudeFit::deviation(int t) const {
  return combination(years(), knot_count(), [&](auto& b, auto& c) {
    using T = std::decay_t<decltype(b[0])>;
    (void)c;
    b[at(t)] = b[at(t)] + lift<T>(1);
    add_reference_mean(reference, lift<T>(-1), b);
  });
}

Combination AltitudeFit::running_deviation(int t) const {
  return combination(years(), knot_count(), [&](auto& b, auto& c) {
    using T = std::decay_t<decltype(b[0])>;
    (void)c;
    for (int u = 0; u <= t; ++u) b[at(u)] = b[at(u)] + lift<T>(1);
    add_reference_mean(reference, lift<T>(-(t + 1)), b);
  });
}

bool AltitudeFit::determined(const Combination& g) const { return vanishes(null, g); }

Combination AltitudeFit::profile(double z) const {
  Combination g = combination(years(), knot_count(), [&](auto& b, auto& c) {
    using T = std::decay_t<decltype(b[0])>;
    add_basis(knots, z, lift<T>(1), c);
    add_reference_mean(reference, lift<T>(1), b);
  });
  return with_gradients(std::move(g), [&](std::vector<double>& r) { add_reference_mean(reference, z - z_ref, r); });
}

Combination AltitudeFit::profile_band(double z_low, double z_high) const {
  Combination g = combination(years(), knot_count(), [&](auto& b, auto& c) {
    using T = std::decay_t<decltype(b[0])>;
    add_band_mean(knots, z_low, z_high, lift<T>(1), c);
    add_reference_mean(reference, lift<T>(1), b);
  });
  return with_gradients(std::move(g), [&](std::vector<double>& r) {
    add_reference_mean(reference, (z_low + z_high) / 2 - z_ref, r);
  });
}

Combination AltitudeFit::balance(double z, int t) const {
  Combination g = combination(years(), knot_count(), [&](auto& b, auto& c) {
    using T = std::decay_t<decltype(b[0])>;
    add_basis(knots, z, lift<T>(1), c);
    b[at(t)] = b[at(t)] + lift<T>(1);
  });
  return with_gradients(std::move(g), [&](std::vector<double>& r) { r[at(t)] += z - z_ref; });
}

Combination AltitudeFit::band_balance(double z_low, double z_high, int t) const {
  Combination g = combination(years(), knot_count(), [&](auto& b, auto& c) {
    using T = std::decay_t<decltype(b[0])>;
    add_band_mean(knots, z_low, z_high, lift<T>(1), c);
    b[at(t)] = b[at(t)] + lift<T>(1);
  });
  return with_gradients(std::move(g), [&](std::vector<double>& r) { r[at(t)] += (z_low + z_high) / 2 - z_ref; });
}

Combination AltitudeFit::mean_balance(double z, const std::vector<int>& over) const {
  Combination g = combination(years(), knot_count(), [&](auto& b, auto& c) {
    using T = std::decay_t<decltype(b[0])>;
    add_basis(knots, z, lift<T>(1), c);
    const T share = lift<T>(1) / lift<T>(static_cast<double>(over.size()));
    for (int t : over) b[at(t)] = b[at(t)] + share;
  });
  return with_gradients(std::move(g), [&](std::vector<double>& r) {
    for (int t : over) r[at(t)] += (z - z_ref) / static_cast<double>(over.size());
  });
}

Combination AltitudeFit::balanced(double z, const std::vector<formats::Band>& bands) const {
  Combination g = combination(years(), knot_count(), [&](auto& b, auto& c) {
    using T = std::decay_t<decltype(b[0])>;
    add_basis(knots, z, lift<T>(1), c);
    T total = lift<T>(0);
    for (const formats::Band& band : bands) total = total + lift<T>(band.area);
    for (const formats::Band& band : bands) add_band_mean(knots, band.z_low, band.z_high, lift<T>(-band.area) / total, c);
  });
  // The mean year's shape: its gradient about the glacier's mean altitude.
  return with_gradients(std::move(g), [&](std::vector<double>& r) {
    add_reference_mean(reference, z - area_mean_altitude(bands), r);
  });
}

Combination AltitudeFit::gradient(int k) const {
  Combination g = combination(years(), knot_count(), [&](auto& b, auto& c) {
    using T = std::decay_t<decltype(b[0])>;
    (void)b;
    const T width = lift<T>(knots[at(k + 1)]) - lift<T>(knots[at(k)]);
    c[at(k)] = c[at(k)] - lift<T>(1) / width;
    c[at(k + 1)] = c[at(k + 1)] + lift<T>(1) / width;
  });
  // The mean year's: plus the reference years' mean gradient.
  return with_gradients(std::move(g), [&](std::vector<double>& r) { add_reference_mean(reference, 1.0, r); });
}

Combination AltitudeFit::glacier_wide(const std::vector<formats::Band>& bands, int t) const {
  return glacier_cumulative(bands, t, t);
}

Combination AltitudeFit::glacier_cumulative(const std::vector<formats::Band>& bands, int t) const {
  return glacier_cumulative(bands, 0, t);
}

Combination AltitudeFit::glacier_cumulative(const std::vector<formats::Band>& bands, int first, int t) const {
  Combination g = combination(years(), knot_count(), [&](auto& b, auto& c) {
    using T = std::decay_t<decltype(b[0])>;
    T exact_total = lift<T>(0);
    for (const formats::Band& band : bands) exact_total = exact_total + lift<T>(band.area);
    const T years_summed = lift<T>(static_cast<double>(t - first + 1));
    for (const formats::Band& band : bands)
      add_band_mean(knots, band.z_low, band.z_high, years_summed * lift<T>(band.area) / exact_total, c);
    for (int u = first; u <= t; ++u) b[at(u)] = b[at(u)] + lift<T>(1);
  });
  const double mean_z = area_mean_altitude(bands);
  return with_gradients(std::move(g), [&](std::vector<double>& r) {
    for (int u = first; u <= t; ++u) r[at(u)] += mean_z - z_ref;
  });
}

// --- the fit --------------------------------------------------------------------

namespace {

// The readings' mean altitude, to whole metres: the gradients' reference.
double reference_altitude(const State& s, const Design& d) {
  double sum = 0;
  for (const Measurement& m : d.data) sum += s.z(m.point);
  return d.data.empty() ? 0 : std::round(sum / static_cast<double>(d.data.size()));
}

AltitudeFit fit_one(const State& s, const Design& d, Weights weights, const AltitudeOptions& options,
                    const std::vector<double>* given, bool gradients) {
  if (options.fixed_lambda && !(options.lambda >= 0)) throw std::logic_error("altitude_fit: lambda below 0");
  AltitudeFit f;
  ExactFit& fit = f.fit;
  fit.weights = weights;
  fit.measurements = static_cast<int>(d.data.size());
  fit.year.assign(at(s.nann), {});
  fit.cumul.assign(at(s.nann), {});
  fit.point.assign(at(s.npt), {});
  fit.year_measurements.assign(at(s.nann), 0);
  fit.point_measurements.assign(at(s.npt), 0);
  fit.fitted.assign(d.data.size(), kNaN);
  fit.leverage.assign(d.data.size(), kNaN);
  fit.s = kNaN;
  fit.groups = d.groups.count;
  f.reference = d.reference;
  if (weights == Weights::given) {
    if (!given || given->size() != d.data.size()) throw std::logic_error("altitude_fit: no weight for every measurement");
    fit.weight = *given;
  } else {
    for (const Measurement& m : d.data) fit.weight.push_back(weight_of(weights, m.span()));
  }
  for (const Measurement& m : d.data) {
    ++fit.point_measurements[at(m.point - 1)];
    for (int t = m.first; t <= m.last; ++t) ++fit.year_measurements[at(t - 1)];
  }
  const std::vector<double> z = distinct_altitudes(s, d);
  if (z.empty() || s.nann == 0) {
    f.theta = VectorXd::Zero(s.nann);
    return f;
  }
  f.lowest = z.front();
  f.highest = z.back();
  // A smooth profile: a knot at every distinct altitude, up to
  // kSmoothSegments + 1 of them at quantiles (spaced as spline_knots
  // spaces them), the slope changes penalised.
  const bool smooth = options.profile == ProfileShape::smooth && options.segments == 0;
  f.knots = smooth ? spline_knots(z, std::max(1, std::min(static_cast<int>(z.size()) - 1, kSmoothSegments)))
                   : spline_knots(z, options.segments);
  const int K = f.knot_count();

  // Which coordinates the solve keeps, for lambda > 0 and for lambda = 0.
  std::vector<NullDirection> curve_null = curve_null_space(s, d, f.knots);
  f.smooth = smooth && K > 2 && (!options.fixed_lambda || options.lambda_smooth > 0);
  if (f.smooth) curve_null = straight_part(curve_null, f.knots);
  std::vector<int> curve_kept = kept_coordinates(curve_null, s.nann + K);
  int measured = 0;
  for (int j = 0; j < s.npt; ++j) measured += d.first[at(j + 1)] > d.first[at(j)];
  const bool reml_possible = fit.measurements - static_cast<int>(curve_kept.size()) > 0;
  f.by_reml = !options.fixed_lambda && reml_possible;
  // Year gradients only where the offsets are shrunk by REML.
  f.year_gradients = gradients && (f.by_reml || (options.fixed_lambda && options.lambda > 0 &&
                                                  options.lambda_gradient > 0));
  if (f.year_gradients) {
    f.z_ref = reference_altitude(s, d);
    for (int t = 0; t < s.nann; ++t) curve_kept.push_back(s.nann + K + t);
  }
  const Assembly as = assemble(s, d, fit.weight, f.knots, f.year_gradients, f.z_ref, f.smooth);
  Ratios ratios;
  if (f.by_reml) {
    const Search search = reml_search(as, curve_kept);
    ratios = search.ratios;
    f.boundary = search.boundary;
    f.gradient_boundary = search.gradient_boundary;
    f.smooth_boundary = search.smooth_boundary;
  } else {
    ratios.offsets = options.fixed_lambda ? options.lambda : 0.0;
    if (f.year_gradients) ratios.gradients = options.lambda_gradient;
    if (f.smooth) ratios.smooth = options.lambda_smooth;
    if (!options.fixed_lambda)
      fit.notes.push_back("too few measurements to estimate the variance of the points' offsets: the offsets are "
                          "left unpenalised (the free fit) and the curve is not determined");
  }
  f.lambda = ratios.offsets;
  f.lambda_gradient = ratios.gradients;
  f.lambda_smooth = ratios.smooth;
  if (f.lambda > 0) {
    f.null = std::move(curve_null);
    f.kept = curve_kept;
  } else {
    f.null = free_null_space(d, K);
    f.kept = d.estimability.kept_years();
  }
  // The fixed terms kept (REML's p; the model's rank where lambda > 0).
  const int p = f.lambda > 0 ? fixed_rank(as, f.kept) : static_cast<int>(f.kept.size());

  const AtLambda l = solve_at(as, f.kept, ratios);
  if (f.lambda > 0) f.reml = reml_criterion(as, l, p);
  f.theta = l.theta;
  const Residuals r = residuals_of(s, d, fit.weight, as, f.knots, l.theta, l.u);
  fit.fitted = r.fitted;
  double penalty = 0;
  for (int j : as.measured) penalty += f.lambda * l.u(j) * l.u(j);
  if (f.year_gradients)
    for (int t = 0; t < s.nann; ++t) penalty += f.lambda_gradient * l.theta(as.first_gradient() + t) * l.theta(as.first_gradient() + t);
  if (f.smooth) {
    const VectorXd c = l.theta.segment(s.nann, K);
    penalty += f.lambda_smooth * c.dot(as.penalty * c);
  }
  fit.rank = f.lambda > 0 ? p : p + measured;
  const int dof = fit.measurements - fit.rank;
  fit.s = dof > 0 ? std::sqrt((r.weighted_squares + penalty) / dof) : kNaN;
  f.sigma_u = f.lambda > 0 ? fit.s / std::sqrt(f.lambda) : std::numeric_limits<double>::infinity();
  if (f.year_gradients) f.sigma_gradient = fit.s / std::sqrt(f.lambda_gradient);
  if (f.smooth) f.sigma_smooth = fit.s / std::sqrt(f.lambda_smooth);

  const long nk = static_cast<long>(f.kept.size());
  const MatrixXd Sinv = l.factor ? l.factor->solve(MatrixXd::Identity(nk, nk)) : MatrixXd();
  f.covariance = fit.s * fit.s * Sinv;
  fill_terms(s, d, as, l, Sinv, f);
  fit.leverage = leverages(s, d, fit.weight, f.knots, as, f.kept, f.lambda, Sinv);
  for (double& h : fit.leverage)
    if (h > 1) h = 1;
  if (options.check && f.lambda > 0 && f.by_reml) {
    f.check = cross_validate(s, d, fit.weight, f.knots, as, f.kept, ratios);
    f.checked = true;
  }
  if ((options.year_shape == YearShape::chosen || options.stake_check) && f.lambda > 0)
    f.stake_out_squares = stake_out(s, d, fit.weight, as, f.knots, f.kept, f.lambda, Sinv, fit.fitted);
  if (dof <= 0)
    fit.notes.push_back("no degrees of freedom left (" + std::to_string(fit.measurements) + " measurements, " +
                        std::to_string(fit.rank) + " determined terms): the standard errors are left empty");
  return f;
}

}  // namespace

AltitudeFit altitude_fit(const State& s, const Design& d, Weights weights, const AltitudeOptions& options,
                         const std::vector<double>* given) {
  if (options.year_shape != YearShape::chosen)
    return fit_one(s, d, weights, options, given, options.year_shape == YearShape::gradient);
  // The two shapes are fitted side by side: each reads the same inputs and
  // holds its own results, and each sum is formed in its own order
  // whatever else runs, so either comes out as it would alone. The one
  // without gradients, the smaller system, takes a few threads only: it
  // ends about when the other does all the same, and holds less memory at
  // once.
  std::future<AltitudeFit> with_gradients =
      std::async(std::launch::async, [&] { return fit_one(s, d, weights, options, given, true); });
  std::optional<AltitudeFit> none_fit;
  try {
    const ThreadShare share(kSideThreads);
    none_fit = fit_one(s, d, weights, options, given, false);
  } catch (...) {
    with_gradients.wait();
    throw;
  }
  AltitudeFit& none = *none_fit;
  if (none.stake_out_squares.empty()) {  // nothing to choose by: the other fit, and how it ended, unused
    with_gradients.wait();
    return std::move(none);
  }
  AltitudeFit gradient = with_gradients.get();
  // The stakes both can predict, and their readings.
  ShapeCheck check;
  double sum_none = 0, sum_gradient = 0;
  std::vector<double> gain;  // by stake: its squared errors without gradients less those with
  for (size_t j = 0; j < none.stake_out_squares.size(); ++j) {
    const double a = none.stake_out_squares[j], b = gradient.stake_out_squares[j];
    if (std::isnan(a) || std::isnan(b)) continue;
    ++check.stakes;
    check.readings += none.fit.point_measurements[j];
    sum_none += a;
    sum_gradient += b;
    gain.push_back(a - b);
  }
  if (check.readings == 0) return none;
  check.rms_none = std::sqrt(sum_none / check.readings);
  check.rms_gradient = std::sqrt(sum_gradient / check.readings);
  // The gain's standard error from its spread over the stakes: the richer
  // shape is kept where its gain exceeds it (the one-standard-error rule),
  // not where the stakes' noise alone would give it.
  const double n = static_cast<double>(gain.size());
  double mean = 0, spread = 0;
  for (double g : gain) mean += g / n;
  for (double g : gain) spread += (g - mean) * (g - mean);
  check.gain_se = gain.size() > 1 ? std::sqrt(spread / (n - 1) * n) : kNaN;  // of the summed gain
  check.gain = mean * n;
  check.done = true;
  AltitudeFit& chosen = check.gain > check.gain_se ? gradient : none;
  chosen.shape_check = check;
  return std::move(chosen);
}

// --- the equilibrium line -----------------------------------------------------

namespace {

// The ELA of the profile z -> balance_at(z), a combination of the terms,
// over low .. high.
template <class BalanceAt>
Ela crossing(const AltitudeFit& f, BalanceAt balance_at, double low, double high) {
  Ela e;
  const int K = f.knot_count();
  if (K < 2) {
    e.note = "the curve has a single knot (one altitude measured), so it has no gradient";
    return e;
  }
  // The profile is straight between these altitudes.
  std::vector<double> z{low};
  for (double k : f.knots)
    if (k > low && k < high) z.push_back(k);
  if (high > low) z.push_back(high);
  std::vector<double> value;
  for (double at_z : z) {
    const Term b = f.term(balance_at(at_z));
    if (!b.determined) {
      e.note = "the year's balance profile is not determined";
      return e;
    }
    value.push_back(b.value);
  }
  e.profile = true;
  std::vector<size_t> crossings;
  for (size_t k = 0; k + 1 < z.size(); ++k)
    if ((value[k] < 0) != (value[k + 1] < 0)) crossings.push_back(k);
  if (crossings.empty()) {
    const bool positive = value.front() >= 0;
    e.beyond = positive ? Beyond::below : Beyond::above;
    e.limit = positive ? z.front() : z.back();
    return e;
  }
  if (crossings.size() > 1) {
    e.note = "the balance profile crosses 0 at " + std::to_string(crossings.size()) + " altitudes";
    return e;
  }
  const size_t k = crossings[0];
  const double at = z[k] + (z[k + 1] - z[k]) * (0 - value[k]) / (value[k + 1] - value[k]);
  const Term slope = f.term(f.gradient(segment_of(f.knots, at)));
  const Term there = f.term(balance_at(at));
  e.z = {true, at, std::fabs(there.se / slope.value)};
  return e;
}

}  // namespace

Ela equilibrium_line(const AltitudeFit& f, int t) {
  if (f.knots.empty()) return crossing(f, [&](double z) { return f.balance(z, t); }, 0, 0);
  return equilibrium_line(f, t, f.knots.front(), f.knots.back());
}

Ela equilibrium_line(const AltitudeFit& f, int t, double low, double high) {
  return crossing(f, [&](double z) { return f.balance(z, t); }, low, high);
}

Ela mean_equilibrium_line(const AltitudeFit& f, const std::vector<int>& years, double low, double high) {
  if (years.empty()) {
    Ela e;
    e.note = "no year's balance profile is determined";
    return e;
  }
  return crossing(f, [&](double z) { return f.mean_balance(z, years); }, low, high);
}

Ela balanced_equilibrium_line(const AltitudeFit& f, const std::vector<formats::Band>& bands) {
  if (bands.empty()) {
    Ela e;
    e.note = "no hypsometry";
    return e;
  }
  return crossing(f, [&](double z) { return f.balanced(z, bands); }, bands.front().z_low, bands.back().z_high);
}

}  // namespace model
