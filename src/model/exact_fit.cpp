// The exact fit: normal equations reduced to the years, solved on the years
// the design keeps.
//
// With D(j) = sum of w n^2 and g(j) = sum of w n v over point j's
// measurements, E(j, t) = sum of w n over those covering year t, C(t, u) =
// sum of w over the measurements covering both t and u, and h(t) = sum of w v
// over those covering t, the point terms are a(j) = (g(j) - E(j, .) b) / D(j)
// and the year terms solve S b = r, with S = C - E' D^-1 E and
// r = h - E' D^-1 g. S is singular: each linked group adds a direction (its
// years all up, its points all down), and spans can add more. The exact
// null space tells which years may be fixed at 0 (estimability.h); on the
// others S is positive definite, and its inverse there is a generalised
// inverse of S, which gives every determined combination and, times s^2,
// its variance.
#include "model/exact_fit.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <tuple>

#include "model/checks.h"
#include "model/factor.h"
#include "model/span_sums.h"

namespace model {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using Eigen::MatrixXd;
using Eigen::VectorXd;
using RowMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

size_t at(int i) { return static_cast<size_t>(i); }

// What the fit is given, with the order its sums run in.
struct Problem {
  const State& s;
  const std::vector<Measurement>& data;
  Weights weights;
  const std::vector<int>& first;  // point_starts
  const LinkedGroups& groups;
  const std::vector<bool>& reference;  // the years the terms are centred on
  std::vector<int> order;        // points in canonical order
  const std::vector<double>& w;  // the weight of each measurement, in data's order
};

// Points in an order that depends only on what each point holds.
std::vector<int> canonical_order(const State& s, const std::vector<Measurement>& data, const std::vector<int>& first) {
  std::vector<int> order(at(s.npt));
  std::iota(order.begin(), order.end(), 1);
  auto key = [&](int j) { return std::make_tuple(s.x(j), s.y(j), s.z(j), first[at(j)] - first[at(j - 1)]); };
  std::sort(order.begin(), order.end(), [&](int a, int b) {
    if (key(a) != key(b)) return key(a) < key(b);
    for (int ka = first[at(a - 1)], kb = first[at(b - 1)]; ka < first[at(a)]; ++ka, ++kb) {
      const Measurement &ma = data[at(ka)], &mb = data[at(kb)];
      if (std::tie(ma.first, ma.last) != std::tie(mb.first, mb.last))
        return std::tie(ma.first, ma.last) < std::tie(mb.first, mb.last);
      if (ma.value != mb.value) return ma.value < mb.value;
    }
    return false;
  });
  return order;
}

// --- assemble and reduce ---------------------------------------------------

// The normal equations with the point block eliminated. Row r of F is point
// order[r]: F = D^-1/2 E, so that S = C - F'F.
struct Reduced {
  VectorXd D, g_over_d, inv_sqrt_d;  // by point, 0-based
  RowMatrix F;
  MatrixXd S;    // full, symmetric
  VectorXd rhs;  // r
};

Reduced reduce(const Problem& pb, ExactFit& fit) {
  const int npt = pb.s.npt, nann = pb.s.nann;
  Reduced red;
  VectorXd g = VectorXd::Zero(npt), h = VectorXd::Zero(nann);
  red.D = VectorXd::Zero(npt);
  red.F = RowMatrix::Zero(npt, nann);                     // E first
  SpanBlock corners(nann);  // C
  SpanVector hdiff(nann);
  std::vector<double> row(at(nann) + 1);
  std::vector<int> count_diff(at(nann) + 1, 0);
  for (int r = 0; r < npt; ++r) {
    const int j = pb.order[at(r)];
    std::fill(row.begin(), row.end(), 0.0);
    double dj = 0, gj = 0;
    for (int k = pb.first[at(j - 1)]; k < pb.first[at(j)]; ++k) {
      const Measurement& m = pb.data[at(k)];
      const int n = m.span(), f = m.first - 1, l = m.last;  // years f..l-1, 0-based
      const double w = pb.w[at(k)], wn = w * n, wv = w * m.value;
      dj += wn * n;
      gj += wn * m.value;
      row[at(f)] += wn;
      row[at(l)] -= wn;
      hdiff.add(f, l, wv);
      corners.add(f, l, w);
      ++count_diff[at(f)];
      --count_diff[at(l)];
    }
    red.D(j - 1) = dj;
    g(j - 1) = gj;
    fit.point_measurements[at(j - 1)] = pb.first[at(j)] - pb.first[at(j - 1)];
    double run = 0;
    for (int t = 0; t < nann; ++t) red.F(r, t) = run += row[at(t)];
  }
  for (int t = 0, run = 0; t < nann; ++t) fit.year_measurements[at(t)] = run += count_diff[at(t)];
  MatrixXd S(nann, nann);
  corners.form(S);
  hdiff.form(h);

  // Rows of points without a measurement are zero.
  VectorXd g_over_d_by_row(npt);
  red.g_over_d.resize(npt);
  red.inv_sqrt_d.resize(npt);
  for (int r = 0; r < npt; ++r) {
    const int j = pb.order[at(r)];
    const double d = red.D(j - 1);
    red.inv_sqrt_d(r) = d > 0 ? 1 / std::sqrt(d) : 0;
    g_over_d_by_row(r) = red.g_over_d(r) = d > 0 ? g(j - 1) / d : 0;
  }
  red.rhs = h - red.F.transpose() * g_over_d_by_row;
  red.F.array().colwise() *= red.inv_sqrt_d.array();
  S.selfadjointView<Eigen::Lower>().rankUpdate(red.F.transpose(), -1.0);
  red.S = S.selfadjointView<Eigen::Lower>();
  return red;
}

// --- solve -----------------------------------------------------------------

struct Solution {
  VectorXd b;             // year terms, those of the free years 0
  std::vector<double> a;  // point terms, by point (NaN without measurement)
  double level = 0;       // mean of b over the reference years
  VectorXd q;             // that mean as a combination of the kept years
};

// The terms from the reduced system's solution b: a = D^-1 (g - E b).
void point_terms(const Problem& pb, const Reduced& red, Solution& sol) {
  sol.a.assign(at(pb.s.npt), kNaN);
  for (int r = 0; r < pb.s.npt; ++r) {
    const int j = pb.order[at(r)];
    if (red.D(j - 1) > 0) sol.a[at(j - 1)] = red.g_over_d(r) - red.F.row(r).dot(sol.b) * red.inv_sqrt_d(r);
  }
}

// One step of iterative refinement: the normal equations' residual, formed
// afresh from each measurement's residual, reduced as the right-hand side
// was and solved with the same factor. It takes the equations' residual
// from about the condition number times the rounding of one solve down to
// that of forming it (on Nigardsbreen from 5e-12 to 1e-13 in the years'
// equations).
void refine(const Problem& pb, const Reduced& red, const std::vector<int>& kept, const Factor& factor, Solution& sol) {
  const int npt = pb.s.npt, nann = pb.s.nann;
  std::vector<double> prefix(at(nann) + 1, 0.0);
  for (int t = 0; t < nann; ++t) prefix[at(t + 1)] = prefix[at(t)] + sol.b(t);
  VectorXd gp = VectorXd::Zero(npt), ydiff = VectorXd::Zero(nann + 1);  // gp by row
  for (int r = 0; r < npt; ++r) {
    const int j = pb.order[at(r)];
    for (int k = pb.first[at(j - 1)]; k < pb.first[at(j)]; ++k) {
      const Measurement& m = pb.data[at(k)];
      const int n = m.span();
      const double w = pb.w[at(k)];
      const double res = m.value - (n * sol.a[at(j - 1)] + (prefix[at(m.last)] - prefix[at(m.first - 1)]));
      gp(r) += w * n * res;
      ydiff(m.first - 1) += w * res;
      ydiff(m.last) -= w * res;
    }
  }
  VectorXd gy(nann);
  for (int t = 0; t < nann; ++t) gy(t) = ydiff(t) + (t ? gy(t - 1) : 0);
  const VectorXd reduced = gy - red.F.transpose() * VectorXd(gp.cwiseProduct(red.inv_sqrt_d));
  VectorXd db = VectorXd::Zero(nann);
  const VectorXd dk = factor.solve(reduced(kept));
  for (size_t k = 0; k < kept.size(); ++k) db(kept[k]) = dk(static_cast<long>(k));
  for (int r = 0; r < npt; ++r) {
    const int j = pb.order[at(r)];
    if (red.D(j - 1) > 0) sol.a[at(j - 1)] += gp(r) / red.D(j - 1) - red.F.row(r).dot(db) * red.inv_sqrt_d(r);
  }
  sol.b += db;
}

Solution solve(const Problem& pb, const Reduced& red, const std::vector<int>& kept, const Factor& factor) {
  const int nann = pb.s.nann;
  Solution sol;
  sol.b = VectorXd::Zero(nann);
  if (!kept.empty()) {
    const VectorXd bk = factor.solve(red.rhs(kept));
    for (size_t k = 0; k < kept.size(); ++k) sol.b(kept[k]) = bk(static_cast<long>(k));
  }
  point_terms(pb, red, sol);
  if (!kept.empty()) refine(pb, red, kept, factor, sol);
  const int years = static_cast<int>(std::count(pb.reference.begin(), pb.reference.end(), true));
  sol.q = VectorXd::Zero(static_cast<long>(kept.size()));
  for (size_t k = 0; k < kept.size(); ++k)
    if (pb.reference[at(kept[k])]) sol.q(static_cast<long>(k)) = 1.0 / years;
  for (int t = 0; t < nann; ++t)
    if (pb.reference[at(t)]) sol.level += sol.b(t);
  if (years > 0) sol.level /= years;
  return sol;
}

// --- summarise -------------------------------------------------------------

std::string year_list(const State& s, const std::vector<int>& years) {
  std::vector<std::string> names;
  for (int i : years) names.push_back(std::to_string(s.annee(i)));
  return (years.size() == 1 ? "year " : "years ") + list_of(names);
}

std::string point_list(const std::vector<int>& points) {
  std::vector<std::string> names;
  for (int j : points) names.push_back(std::to_string(j));
  return (points.size() == 1 ? "point " : "points ") + list_of(names);
}

// Fitted values, s and the degrees of freedom.
void residuals(const Problem& pb, const Solution& sol, int kept_years, ExactFit& fit) {
  const int npt = pb.s.npt, nann = pb.s.nann;
  std::vector<double> prefix(at(nann) + 1, 0.0);
  for (int t = 0; t < nann; ++t) prefix[at(t + 1)] = prefix[at(t)] + sol.b(t);
  for (size_t k = 0; k < pb.data.size(); ++k) {
    const Measurement& m = pb.data[k];
    fit.fitted[k] = m.span() * sol.a[at(m.point - 1)] + (prefix[at(m.last)] - prefix[at(m.first - 1)]);
  }
  double ss = 0;
  int point_params = 0;
  for (int r = 0; r < npt; ++r) {
    const int j = pb.order[at(r)];
    point_params += pb.first[at(j)] > pb.first[at(j - 1)];
    for (int k = pb.first[at(j - 1)]; k < pb.first[at(j)]; ++k) {
      const double res = pb.data[at(k)].value - fit.fitted[at(k)];
      ss += pb.w[at(k)] * res * res;
    }
  }
  fit.rank = point_params + kept_years;
  const int dof = fit.measurements - fit.rank;
  fit.s = dof > 0 ? std::sqrt(ss / dof) : kNaN;
}

void note(const State& s, const std::vector<int>& years, const std::vector<int>& points, const std::string& why,
          ExactFit& fit) {
  if (years.empty() && points.empty()) return;
  std::string who;
  if (!years.empty()) who = year_list(s, years);
  if (!years.empty() && !points.empty()) who += " and ";
  if (!points.empty()) who += point_list(points);
  fit.notes.push_back(who + ": " + why);
}

// The terms, their determinacy and, with a factor, their errors. With q the
// reference level as a combination of the kept years and V the inverse of
// the kept system, the deviation of year i is e(i) - q, the running sum to i
// is (1 over years 0..i) - (i + 1) q, and the point term of j is
// a(j) + level, of variance (1 + F(j) V F(j)') / D(j) - 2 q'V F(j)' / sqrt(D(j))
// + q'V q, over s^2.
void terms(const Problem& pb, const Reduced& red, const Solution& sol, const std::vector<int>& kept,
           const Estimability& est, const MatrixXd* kept_inverse, ExactFit& fit) {
  const State& s = pb.s;
  const int npt = s.npt, nann = s.nann, main = pb.groups.main, nk = static_cast<int>(kept.size());
  const int years = static_cast<int>(std::count(pb.reference.begin(), pb.reference.end(), true));
  bool reference_in_main = years > 0;
  for (int t = 0; t < nann; ++t) reference_in_main = reference_in_main && (!pb.reference[at(t)] || pb.groups.of_year[at(t)] == main);
  const double s2 = fit.s * fit.s;
  std::vector<int> index_of(at(nann), -1);  // position among the kept years
  for (int k = 0; k < nk; ++k) index_of[at(kept[at(k)])] = k;

  const bool factor = kept_inverse != nullptr;
  const MatrixXd& V = factor ? *kept_inverse : MatrixXd();
  VectorXd Vq;
  double qVq = 0;
  if (factor) {
    Vq = V * sol.q;
    qVq = sol.q.dot(Vq);
  }
  // A combination that is exactly 0 (the running sum over every year of the
  // reference years) is known exactly, whatever s is.
  auto se_of = [&](const VectorXd& c) {
    const double v = std::max(c.dot(V * c), 0.0);
    return v == 0 ? 0.0 : std::sqrt(s2 * v);
  };

  std::vector<int> outside_years, loose_years, outside_points, loose_points;
  VectorXd c(nk);
  for (int t = 0; t < nann; ++t) {
    const bool in_main = pb.groups.of_year[at(t)] == main;
    if (!in_main) outside_years.push_back(t + 1);
    Term& y = fit.year[at(t)];
    y.determined = est.year_determined(t);
    if (in_main && reference_in_main && !y.determined) loose_years.push_back(t + 1);
    y.value = sol.b(t) - sol.level;
    if (factor && y.determined) {
      c = -sol.q;
      if (index_of[at(t)] >= 0) c(index_of[at(t)]) += 1;
      y.se = se_of(c);
    }

    // Each coefficient exact where it is 0: the sum over every year of the
    // reference years is exactly 0 +- 0.
    Term& cu = fit.cumul[at(t)];
    cu.determined = est.running_sum_determined(t);
    double value = 0;
    for (int u = 0; u < nann; ++u) {
      const double in_group = pb.reference[at(u)] ? 1.0 : 0.0;
      const double cu_u = ((u <= t ? years : 0) - (t + 1) * in_group) / years;
      value += cu_u * sol.b(u);
      if (index_of[at(u)] >= 0) c(index_of[at(u)]) = cu_u;
    }
    cu.value = value;
    if (factor && cu.determined) cu.se = se_of(c);
  }

  RowMatrix EV;
  if (factor) EV = red.F(Eigen::all, kept) * V;
  for (int r = 0; r < npt; ++r) {
    const int j = pb.order[at(r)];
    Term& pt = fit.point[at(j - 1)];
    const bool in_main = pb.groups.of_point[at(j - 1)] == main;
    if (!in_main) outside_points.push_back(j);
    pt.determined = est.point_determined(j - 1);
    if (in_main && reference_in_main && !pt.determined) loose_points.push_back(j);
    pt.value = sol.a[at(j - 1)] + sol.level;
    if (factor && pt.determined) {
      const double d = red.D(j - 1);
      const auto fk = red.F(r, kept);
      const double v = (1 + EV.row(r).dot(fk)) / d - 2 * fk.dot(Vq) / std::sqrt(d) + qVq;
      pt.se = std::sqrt(s2 * std::max(v, 0.0));
    }
  }
  std::sort(loose_points.begin(), loose_points.end());
  std::sort(outside_points.begin(), outside_points.end());
  note(s, outside_years, outside_points,
       "not linked to the largest group of points and years by any measurement, so their terms are not determined "
       "relative to it; left empty, with every running sum from the first such year on",
       fit);
  if (!reference_in_main)
    fit.notes.push_back("the reference years are not all of the largest linked group of points and years, so no "
                        "deviation is determined relative to their mean; left empty");
  note(s, loose_years, loose_points,
       "measured only within multi-year spans that never tell these years apart, so their terms are not "
       "determined; left empty",
       fit);
}

// Whether leaving measurement k out lowers the design's rank, decided
// exactly: its point then has no measurement, one of its years none, or the
// rest of the design keeps fewer years (estimability.h).
bool rank_falls_without(const Problem& pb, const ExactFit& fit, const Estimability& est, size_t k) {
  const Measurement& m = pb.data[k];
  if (fit.point_measurements[at(m.point - 1)] == 1) return true;
  for (int t = m.first; t <= m.last; ++t)
    if (fit.year_measurements[at(t - 1)] == 1) return true;
  std::vector<Measurement> rest(pb.data);
  rest.erase(rest.begin() + static_cast<long>(k));
  const Design without(pb.s.npt, pb.s.nann, std::move(rest));
  return without.estimability.kept_years().size() < est.kept_years().size();
}

// The leverage h of each measurement, w x' M^- x for its row x of the
// design and M^- the generalised inverse the covariances use: with the
// point block eliminated, for a measurement of n years at point j over the
// kept years' indicator e,
//   h = w (n^2 / D(j) + c' V c),  c = e - n E(j, .) / D(j),
// expanded so that V meets each point's row once (V f, f'V f) and each
// measurement's years only. h = 1 exactly where leaving the measurement out
// lowers the rank; such a fitted value equals its measurement whatever the
// data, and a measurement is decided to be one by the exact rule, never by
// h's rounding.
void leverage(const Problem& pb, const Reduced& red, const std::vector<int>& kept, const MatrixXd& V,
              const Estimability& est, ExactFit& fit) {
  const int nann = pb.s.nann, nk = static_cast<int>(kept.size());
  std::vector<int> index_of(at(nann), -1);
  for (int k = 0; k < nk; ++k) index_of[at(kept[at(k)])] = k;
  fit.leverage.assign(pb.data.size(), kNaN);
  for (int r = 0; r < pb.s.npt; ++r) {
    const int j = pb.order[at(r)];
    const double d = red.D(j - 1);
    if (!(d > 0)) continue;
    const VectorXd f = VectorXd(red.F(r, kept)) * red.inv_sqrt_d(r);  // E(j, kept) / D(j)
    const VectorXd Vf = nk ? VectorXd(V * f) : VectorXd();
    const double fVf = nk ? f.dot(Vf) : 0.0;
    for (int k = pb.first[at(j - 1)]; k < pb.first[at(j)]; ++k) {
      const Measurement& m = pb.data[at(k)];
      const int n = m.span();
      double eVe = 0, eVf = 0;
      for (int t = m.first - 1; t < m.last; ++t) {
        const int a = index_of[at(t)];
        if (a < 0) continue;
        eVf += Vf(a);
        for (int u = m.first - 1; u < m.last; ++u)
          if (index_of[at(u)] >= 0) eVe += V(a, index_of[at(u)]);
      }
      const double w = pb.w[at(k)];
      fit.leverage[at(k)] = w * (n * n / d + eVe - 2 * n * eVf + n * n * fVf);
    }
  }
  for (size_t k = 0; k < pb.data.size(); ++k) {
    double& h = fit.leverage[k];
    if (!(1 - h >= kLeverageScreen)) h = rank_falls_without(pb, fit, est, k) ? 1.0 : std::min(h, 1.0);
  }
}

}  // namespace

ExactFit exact_fit(const State& s, const std::vector<Measurement>& data, Weights weights, bool with_errors,
                   const std::vector<double>* given) {
  return exact_fit(s, Design(s.npt, s.nann, data), weights, with_errors, given);
}

ExactFit exact_fit(const State& s, const Design& design, Weights weights, bool with_errors,
                   const std::vector<double>* given) {
  const int npt = s.npt, nann = s.nann;
  const std::vector<Measurement>& data = design.data;
  ExactFit fit;
  fit.weights = weights;
  fit.measurements = static_cast<int>(data.size());
  fit.year.assign(at(nann), {});
  fit.cumul.assign(at(nann), {});
  fit.point.assign(at(npt), {});
  fit.year_measurements.assign(at(nann), 0);
  fit.point_measurements.assign(at(npt), 0);
  fit.fitted.assign(data.size(), kNaN);
  fit.s = kNaN;
  if (weights == Weights::given) {
    if (!given || given->size() != data.size()) throw std::logic_error("exact_fit: no weight for every measurement");
    fit.weight = *given;
  } else {
    for (const Measurement& m : data) fit.weight.push_back(weight_of(weights, m.span()));
  }
  if (npt == 0 || nann == 0) return fit;

  Problem pb{s,           data, weights, design.first, design.groups, design.reference,
             canonical_order(s, data, design.first), fit.weight};
  fit.groups = pb.groups.count;

  const Reduced red = reduce(pb, fit);
  const Estimability& est = design.estimability;
  const std::vector<int>& kept = est.kept_years();
  const Factor factor(red.S(kept, kept));
  const Solution sol = solve(pb, red, kept, factor);
  residuals(pb, sol, static_cast<int>(kept.size()), fit);
  MatrixXd V;
  if (with_errors) V = factor.solve(MatrixXd::Identity(static_cast<long>(kept.size()), static_cast<long>(kept.size())));
  terms(pb, red, sol, kept, est, with_errors ? &V : nullptr, fit);
  if (with_errors) leverage(pb, red, kept, V, est, fit);
  const int dof = fit.measurements - fit.rank;
  if (dof <= 0)
    fit.notes.push_back("no degrees of freedom left (" + std::to_string(fit.measurements) + " measurements, " +
                        std::to_string(fit.rank) + " determined terms): the standard errors are left empty");
  return fit;
}

YearDifference largest_year_difference(const State& s, const ExactFit& fit) {
  YearDifference d;
  for (int i = 1; i <= s.nann && i <= static_cast<int>(fit.year.size()); ++i) {
    if (!fit.year[at(i - 1)].determined) continue;
    const double diff = s.yrdev(i) - fit.year[at(i - 1)].value;
    const bool larger = std::isnan(diff) ? !std::isnan(d.difference) : std::fabs(diff) > std::fabs(d.difference);
    if (d.year == 0 || larger) d = {i, diff};
  }
  return d;
}

}  // namespace model
