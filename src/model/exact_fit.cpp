// The exact fit: normal equations reduced to the years, solved through the
// eigen-decomposition of that reduced (Schur complement) matrix.
//
// With D(j) = sum of w n^2 and g(j) = sum of w n v over point j's
// measurements, E(j, t) = sum of w n over those covering year t, C(t, u) =
// sum of w over the measurements covering both t and u, and h(t) = sum of w v
// over those covering t, the point terms are a(j) = (g(j) - E(j, .) b) / D(j)
// and the year terms solve S b = r, with S = C - E' D^-1 E and
// r = h - E' D^-1 g. S is singular: each linked group adds a direction
// (its years all up, its points all down), and spans can add more. Its
// pseudo-inverse gives the solution centred within each group and, times s^2,
// the covariance of the year terms.
//
// Every sum across points is taken in one canonical order of the points (by
// coordinates, then by their measurements), so that the result is the same
// bit for bit whatever their order in the file.
#include "model/exact_fit.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <tuple>

#include "model/checks.h"

namespace model {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using Eigen::MatrixXd;
using Eigen::VectorXd;

size_t at(int i) { return static_cast<size_t>(i); }

// The measurements of each point, at data[first[j - 1] .. first[j] - 1].
std::vector<int> point_starts(int npt, const std::vector<Measurement>& data) {
  std::vector<int> first(at(npt) + 1, 0);
  for (const Measurement& m : data) ++first[at(m.point)];
  std::partial_sum(first.begin(), first.end(), first.begin());
  return first;
}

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

// Linked groups of points (nodes 0..npt-1) and years (npt..npt+nann-1); the
// root of each node is the smallest node of its group. The years are joined
// first (those of one measurement, and the first years of one point's
// measurements), in a table of at most 100 that stays in the cache; a point
// then belongs with its years.
std::vector<int> group_roots(int npt, int nann, const std::vector<Measurement>& data, const std::vector<int>& first) {
  std::vector<int> parent(at(nann));
  std::iota(parent.begin(), parent.end(), 0);
  auto find = [&](int a) {
    while (parent[at(a)] != a) a = parent[at(a)] = parent[at(parent[at(a)])];
    return a;
  };
  auto join = [&](int a, int b) {
    a = find(a);
    b = find(b);
    if (a != b) parent[at(std::max(a, b))] = std::min(a, b);
  };
  for (int j = 1; j <= npt; ++j) {
    const int begin = first[at(j - 1)], end = first[at(j)];
    for (int k = begin; k < end; ++k) {
      const Measurement& m = data[at(k)];
      join(data[at(begin)].first - 1, m.first - 1);
      for (int t = m.first; t < m.last; ++t) join(t - 1, t);
    }
  }
  std::vector<int> smallest_point(at(nann), -1);  // of each year group, by its root
  for (int j = 1; j <= npt; ++j)
    if (first[at(j)] > first[at(j - 1)]) {
      int& sp = smallest_point[at(find(data[at(first[at(j - 1)])].first - 1))];
      if (sp < 0) sp = j - 1;
    }
  std::vector<int> root(at(npt + nann));
  for (int j = 1; j <= npt; ++j)
    root[at(j - 1)] =
        first[at(j)] > first[at(j - 1)] ? smallest_point[at(find(data[at(first[at(j - 1)])].first - 1))] : j - 1;
  for (int t = 0; t < nann; ++t) {
    const int sp = smallest_point[at(find(t))];
    root[at(npt + t)] = sp >= 0 ? sp : npt + find(t);
  }
  return root;
}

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

}  // namespace

std::vector<Measurement> measurements_of(const State& s) {
  const bool spread = s.p2.points() == s.npt && s.npt > 0 && s.bilan2.points() == s.npt;
  const Grid<int32_t>& dur = spread ? s.p2 : s.p;
  const Grid<double>& val = spread ? s.bilan2 : s.bilan1;
  std::vector<Measurement> data;
  for (int j = 1; j <= s.npt; ++j)
    for (int i = 1; i <= s.nann; ++i)
      if (dur(j, i) >= 1 && dur(j, i) <= i) data.push_back({j, i - dur(j, i) + 1, i, val(j, i)});
  return data;
}

ExactFit exact_fit(const State& s, const std::vector<Measurement>& data, Weights weights, bool with_errors) {
  const int npt = s.npt, nann = s.nann;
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
  if (npt == 0 || nann == 0) return fit;

  const std::vector<int> first = point_starts(npt, data);
  const std::vector<int> order = canonical_order(s, data, first);

  // The sums of the normal equations, across points in canonical order.
  VectorXd D = VectorXd::Zero(npt), g = VectorXd::Zero(npt), h = VectorXd::Zero(nann);
  using RowMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
  RowMatrix E = RowMatrix::Zero(npt, nann);               // row r is point order[r]
  MatrixXd corners = MatrixXd::Zero(nann + 1, nann + 1);  // C as 2-D differences
  VectorXd hdiff = VectorXd::Zero(nann + 1);
  // w, w n and w n^2 for each span length n, computed once.
  std::vector<double> w_of(at(nann) + 1), wn_of(at(nann) + 1), wnn_of(at(nann) + 1);
  for (int n = 1; n <= nann; ++n) {
    w_of[at(n)] = weight_of(weights, n);
    wn_of[at(n)] = w_of[at(n)] * n;
    wnn_of[at(n)] = wn_of[at(n)] * n;
  }
  std::vector<double> row(at(nann) + 1);
  std::vector<int> count_diff(at(nann) + 1, 0);
  for (int r = 0; r < npt; ++r) {
    const int j = order[at(r)];
    std::fill(row.begin(), row.end(), 0.0);
    double dj = 0, gj = 0;
    for (int k = first[at(j - 1)]; k < first[at(j)]; ++k) {
      const Measurement& m = data[at(k)];
      const int n = m.span(), f = m.first - 1, l = m.last;  // years f..l-1, 0-based
      const double w = w_of[at(n)], wn = wn_of[at(n)], wv = w * m.value;
      dj += wnn_of[at(n)];
      gj += wn * m.value;
      row[at(f)] += wn;
      row[at(l)] -= wn;
      hdiff(f) += wv;
      hdiff(l) -= wv;
      corners(f, f) += w;
      corners(f, l) -= w;
      corners(l, f) -= w;
      corners(l, l) += w;
      ++count_diff[at(f)];
      --count_diff[at(l)];
    }
    D(j - 1) = dj;
    g(j - 1) = gj;
    fit.point_measurements[at(j - 1)] = first[at(j)] - first[at(j - 1)];
    double run = 0;
    for (int t = 0; t < nann; ++t) E(r, t) = run += row[at(t)];
  }
  for (int t = 0, run = 0; t < nann; ++t) fit.year_measurements[at(t)] = run += count_diff[at(t)];
  MatrixXd S(nann, nann);
  for (int t = 0; t < nann; ++t)
    for (int u = 0; u < nann; ++u)
      S(t, u) = corners(t, u) + (t ? S(t - 1, u) : 0) + (u ? S(t, u - 1) : 0) - (t && u ? S(t - 1, u - 1) : 0);
  for (int t = 0; t < nann; ++t) h(t) = hdiff(t) + (t ? h(t - 1) : 0);

  // Reduce to the years. Rows of points without a measurement are zero.
  // E is scaled in place to F = D^-1/2 E, so that S = C - F'F.
  VectorXd inv_sqrt_d(npt), g_over_d(npt);
  for (int r = 0; r < npt; ++r) {
    const int j = order[at(r)];
    inv_sqrt_d(r) = D(j - 1) > 0 ? 1 / std::sqrt(D(j - 1)) : 0;
    g_over_d(r) = D(j - 1) > 0 ? g(j - 1) / D(j - 1) : 0;
  }
  const VectorXd rhs = h - E.transpose() * g_over_d;
  RowMatrix& F = E;
  F.array().colwise() *= inv_sqrt_d.array();
  S.selfadjointView<Eigen::Lower>().rankUpdate(F.transpose(), -1.0);  // the eigen-solver reads the lower half

  Eigen::SelfAdjointEigenSolver<MatrixXd> eig(S);
  const VectorXd& lambda = eig.eigenvalues();
  const double tol = 1e-10 * std::max(lambda.cwiseAbs().maxCoeff(), 1e-300);
  int rank_s = 0;
  for (int k = 0; k < nann; ++k) rank_s += lambda(k) > tol;
  const int nullity = nann - rank_s;
  const MatrixXd Vr = eig.eigenvectors().rightCols(rank_s);
  const MatrixXd N = eig.eigenvectors().leftCols(nullity);  // eigenvalues ascending
  const VectorXd inv_lambda = lambda.tail(rank_s).cwiseInverse();
  const VectorXd b = Vr * (inv_lambda.asDiagonal() * (Vr.transpose() * rhs));

  // Groups, the largest one (first in node order among equals) the reference.
  const std::vector<int> root = group_roots(npt, nann, data, first);
  std::vector<int> size(at(npt + nann), 0);
  for (int n = 0; n < npt + nann; ++n) ++size[at(root[at(n)])];
  int main_root = 0;
  for (int n = 0; n < npt + nann; ++n)
    if (size[at(n)] > size[at(main_root)]) main_root = n;
  for (int n = 0; n < npt + nann; ++n) fit.groups += root[at(n)] == n;
  std::vector<int> group_years(at(npt + nann), 0);
  for (int t = 0; t < nann; ++t) ++group_years[at(root[at(npt + t)])];

  // A combination c of the main group's year terms is determined when, once
  // the group's level is taken out, nothing of it lies in the null space of S.
  const int main_years = group_years[at(main_root)];
  auto level_out = [&](const VectorXd& c) {  // c less its mean over the main group's years
    double level = 0;
    for (int t = 0; t < nann; ++t) level += c(t);
    VectorXd centred = c;
    for (int t = 0; t < nann; ++t)
      if (root[at(npt + t)] == main_root) centred(t) -= level / main_years;
    return centred;
  };
  auto determined = [&](const VectorXd& c) {
    // Against the size of c itself: what is left of a c that is all level
    // is rounding, and must not count as a part in the null space.
    return (N.transpose() * level_out(c)).norm() <= 1e-8 * c.norm();
  };

  // Terms, fitted values, residuals.
  std::vector<double> a(at(npt), kNaN);
  for (int r = 0; r < npt; ++r) {
    const int j = order[at(r)];
    if (D(j - 1) > 0) a[at(j - 1)] = g_over_d(r) - F.row(r).dot(b) * inv_sqrt_d(r);
  }
  std::vector<double> prefix(at(nann) + 1, 0.0);
  for (int t = 0; t < nann; ++t) prefix[at(t + 1)] = prefix[at(t)] + b(t);
  for (size_t k = 0; k < data.size(); ++k) {
    const Measurement& m = data[k];
    fit.fitted[k] = m.span() * a[at(m.point - 1)] + (prefix[at(m.last)] - prefix[at(m.first - 1)]);
  }
  double ss = 0;
  for (int r = 0; r < npt; ++r) {
    const int j = order[at(r)];
    for (int k = first[at(j - 1)]; k < first[at(j)]; ++k) {
      const double res = data[at(k)].value - fit.fitted[at(k)];
      ss += w_of[at(data[at(k)].span())] * res * res;
    }
  }
  int point_params = 0;
  for (int j = 1; j <= npt; ++j) point_params += D(j - 1) > 0;
  fit.rank = point_params + rank_s;
  const int dof = fit.measurements - fit.rank;
  fit.s = dof > 0 ? std::sqrt(ss / dof) : kNaN;
  const double s2 = fit.s * fit.s;

  MatrixXd V;  // the pseudo-inverse of S: the covariance of b over s^2
  if (with_errors) V = Vr * inv_lambda.asDiagonal() * Vr.transpose();

  std::vector<int> outside_years, loose_years, outside_points, loose_points;
  VectorXd c = VectorXd::Zero(nann);
  bool cumul_ok = true;
  for (int t = 0; t < nann; ++t) {
    Term& y = fit.year[at(t)];
    const bool in_main = root[at(npt + t)] == main_root;
    if (!in_main) outside_years.push_back(t + 1);
    VectorXd e = VectorXd::Unit(nann, t);
    y.determined = in_main && fit.year_measurements[at(t)] > 0 && determined(e);
    if (in_main && !y.determined) loose_years.push_back(t + 1);
    y.value = b(t);
    if (with_errors && y.determined) y.se = std::sqrt(s2 * V(t, t));

    c(t) = 1;
    cumul_ok = cumul_ok && in_main;
    Term& cu = fit.cumul[at(t)];
    cu.determined = cumul_ok && determined(c);
    cu.value = prefix[at(t + 1)];
    if (with_errors && cu.determined) {
      // With the group's level taken out of c first, V's null direction
      // cannot add rounding noise: the sum over every year is exactly 0 +- 0.
      const VectorXd centred = level_out(c);
      cu.se = std::sqrt(s2 * std::max(centred.dot(V * centred), 0.0));
    }
  }
  RowMatrix EV;
  if (with_errors) EV = F * V;
  for (int r = 0; r < npt; ++r) {
    const int j = order[at(r)];
    Term& pt = fit.point[at(j - 1)];
    const bool in_main = root[at(j - 1)] == main_root;
    if (!in_main) outside_points.push_back(j);
    pt.determined = in_main && D(j - 1) > 0 && determined(F.row(r).transpose());  // as E's row, but for its scale
    if (in_main && !pt.determined) loose_points.push_back(j);
    pt.value = a[at(j - 1)];
    if (with_errors && pt.determined) {
      const double dj = D(j - 1);
      pt.se = std::sqrt(s2 * (1 + EV.row(r).dot(F.row(r))) / dj);
    }
  }
  std::sort(loose_points.begin(), loose_points.end());
  std::sort(outside_points.begin(), outside_points.end());

  auto note = [&](const std::vector<int>& years, const std::vector<int>& points, const std::string& why) {
    if (years.empty() && points.empty()) return;
    std::string who;
    if (!years.empty()) who = year_list(s, years);
    if (!years.empty() && !points.empty()) who += " and ";
    if (!points.empty()) who += point_list(points);
    fit.notes.push_back(who + ": " + why);
  };
  note(outside_years, outside_points,
       "not linked to the largest group of points and years by any measurement, so their terms are not determined "
       "relative to it; left empty, with every running sum from the first such year on");
  note(loose_years, loose_points,
       "measured only within multi-year spans that never tell these years apart, so their terms are not "
       "determined; left empty");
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
