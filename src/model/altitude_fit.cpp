// The altitude model: Henderson's equations with the offsets eliminated,
// REML over lambda, and the combinations published.
//
// With theta = (b, c) the fixed terms, D(j) = sum of w n^2 and g(j) = sum of
// w n v over point j's measurements, E(j, t) = sum of w n over those covering
// year t, and B(j) the spline's basis at z_j, the offsets' block of the mixed
// model's equations is diagonal, D(j) + lambda, and eliminating it leaves
//   S theta = r,  S = A - sum over j of G(j)' G(j) / (D(j) + lambda),
//                 r = h - sum over j of G(j)' g(j) / (D(j) + lambda),
// with G(j) = (E(j, .), D(j) B(j)) and A, h the fixed terms' own normal
// equations. S is X' V^-1 X (V the readings' covariance over sigma^2), so
// its log-determinant is REML's, and the offsets follow point by point:
// u(j) = (g(j) - G(j) theta) / (D(j) + lambda).
#include "model/altitude_fit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <functional>
#include <numeric>
#include <optional>
#include <stdexcept>

#include "model/factor.h"
#include "textio/cores.h"
#include "textio/parallel_for.h"
#include "textio/shortest.h"

namespace model {

namespace {

using Eigen::MatrixXd;
using Eigen::VectorXd;
using RowMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
using modular::Residue;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

size_t at(int i) { return static_cast<size_t>(i); }

// --- the basis, once for doubles and once exactly -----------------------------

template <class T>
T lift(double v);
template <>
double lift<double>(double v) {
  return v;
}
template <>
Residue lift<Residue>(double v) {
  return Residue::of(v);
}

// The segment of z: the last knot at or below it, within 0 .. K - 2 (a z
// beyond the knots on the line of the outer segment).
int segment_of(const std::vector<double>& knots, double z) {
  const int k = static_cast<int>(std::upper_bound(knots.begin(), knots.end(), z) - knots.begin()) - 1;
  return std::clamp(k, 0, std::max(static_cast<int>(knots.size()) - 2, 0));
}

// c += coef B(z).
template <class T>
void add_basis(const std::vector<double>& knots, double z, T coef, std::vector<T>& c) {
  if (knots.empty()) return;
  if (knots.size() == 1) {
    c[0] = c[0] + coef;
    return;
  }
  const int i = segment_of(knots, z);
  const T low = lift<T>(knots[at(i)]), up = (lift<T>(z) - low) / (lift<T>(knots[at(i + 1)]) - low);
  c[at(i)] = c[at(i)] + coef * (lift<T>(1) - up);
  c[at(i + 1)] = c[at(i + 1)] + coef * up;
}

// c += coef (mean of B over z_low .. z_high): p is straight between knots,
// so the mean over each piece is that of its ends.
template <class T>
void add_band_mean(const std::vector<double>& knots, double z_low, double z_high, T coef, std::vector<T>& c) {
  if (!(z_high > z_low)) {
    add_basis(knots, z_low, coef, c);
    return;
  }
  std::vector<double> cuts{z_low};
  for (double k : knots)
    if (k > z_low && k < z_high) cuts.push_back(k);
  cuts.push_back(z_high);
  const T width = lift<T>(z_high) - lift<T>(z_low);
  for (size_t p = 0; p + 1 < cuts.size(); ++p) {
    // The pieces end at knots, where p is the same from either side.
    const T half = coef * (lift<T>(cuts[p + 1]) - lift<T>(cuts[p])) / (width * lift<T>(2));
    add_basis(knots, cuts[p], half, c);
    add_basis(knots, cuts[p + 1], half, c);
  }
}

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
double area_mean_altitude(const std::vector<Band>& bands) {
  double area = 0, sum = 0;
  for (const Band& b : bands) {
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
  for (int f = 0; f < r + K; ++f) {
    if (e.is_pivot(f)) continue;
    std::vector<uint64_t> x(at(r + K), 0);
    x[at(f)] = 1;
    for (int c = 0; c < r + K; ++c)
      if (e.is_pivot(c)) x[at(c)] = modular::sub(0, e.row(c)[at(f)]);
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
  for (int f = 0; f < r; ++f) {
    if (e.is_pivot(f)) continue;
    std::vector<uint64_t> x(at(r), 0);
    x[at(f)] = 1;
    for (int c = 0; c < r; ++c)
      if (e.is_pivot(c)) x[at(c)] = modular::sub(0, e.row(c)[at(f)]);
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

// --- assemble ---------------------------------------------------------------

// The system's coordinates: the years' terms b (nann), the knots' values c
// (K), and with year gradients each year's gradient g_t (nann), random.
struct Assembly {
  int nann = 0, K = 0, n = 0;   // n = nann + K (+ nann with year gradients)
  bool gradients = false;
  // With a smooth profile, the knots' penalty P = D'D, D the slope changes
  // at the inner knots (per 100 m), so that lambda_s c'Pc is lambda_s
  // times their sum of squares.
  bool smooth = false;
  MatrixXd penalty;
  double z_ref = 0;             // the gradients' reference altitude
  MatrixXd A;                   // the normal equations of all but the offsets
  VectorXd h;
  RowMatrix G;                  // by point (0-based), zero rows where unmeasured
  VectorXd D, g;                // by point
  std::vector<int> measured;    // points (0-based) with a measurement
  double yWy = 0;
  int m = 0;
  int first_gradient() const { return nann + K; }
  int fixed() const { return nann + K; }  // b and c
};

// The 2-D sums of a difference pattern: out(t, u) over the corners' prefix.
void integrate_corners(const MatrixXd& corners, MatrixXd& out, int first_row, int first_col, int n) {
  for (int t = 0; t < n; ++t)
    for (int u = 0; u < n; ++u)
      out(first_row + t, first_col + u) = corners(t, u) + (t ? out(first_row + t - 1, first_col + u) : 0) +
                                          (u ? out(first_row + t, first_col + u - 1) : 0) -
                                          (t && u ? out(first_row + t - 1, first_col + u - 1) : 0);
}

// D: the slope changes at the inner knots, per 100 m, of the knots' values.
MatrixXd slope_changes(const std::vector<double>& knots) {
  const long K = static_cast<long>(knots.size());
  MatrixXd D = MatrixXd::Zero(std::max(K - 2, 0L), K);
  for (long k = 1; k + 1 < K; ++k) {
    const double below = 100 / (knots[at(static_cast<int>(k))] - knots[at(static_cast<int>(k - 1))]);
    const double above = 100 / (knots[at(static_cast<int>(k + 1))] - knots[at(static_cast<int>(k))]);
    D(k - 1, k - 1) = below;
    D(k - 1, k) = -below - above;
    D(k - 1, k + 1) = above;
  }
  return D;
}

Assembly assemble(const State& s, const Design& d, const std::vector<double>& w, const std::vector<double>& knots,
                  bool gradients, double z_ref, bool smooth) {
  Assembly as;
  as.smooth = smooth && knots.size() > 2;
  if (as.smooth) {
    const MatrixXd D = slope_changes(knots);
    as.penalty = D.transpose() * D;
  }
  as.nann = s.nann;
  as.K = static_cast<int>(knots.size());
  as.gradients = gradients;
  as.z_ref = z_ref;
  as.n = as.nann + as.K + (gradients ? as.nann : 0);
  as.m = static_cast<int>(d.data.size());
  as.A = MatrixXd::Zero(as.n, as.n);
  as.h = VectorXd::Zero(as.n);
  as.G = RowMatrix::Zero(s.npt, as.n);
  as.D = VectorXd::Zero(s.npt);
  as.g = VectorXd::Zero(s.npt);
  // The year blocks as difference patterns: of b with b, b with g (each
  // reading's weight times its point's z - z_ref) and g with g (times its
  // square).
  MatrixXd corners = MatrixXd::Zero(as.nann + 1, as.nann + 1);
  MatrixXd corners_bg, corners_gg;
  VectorXd hdiff = VectorXd::Zero(as.nann + 1), hdiff_g;
  if (gradients) {
    corners_bg = corners_gg = corners;
    hdiff_g = hdiff;
  }
  auto add_corners = [](MatrixXd& c, int f, int l, double v) {
    c(f, f) += v;
    c(f, l) -= v;
    c(l, f) -= v;
    c(l, l) += v;
  };
  std::vector<double> row(at(as.nann) + 1);
  const int g0 = as.first_gradient();
  for (int j = 0; j < s.npt; ++j) {
    if (d.first[at(j + 1)] == d.first[at(j)]) continue;
    as.measured.push_back(j);
    std::fill(row.begin(), row.end(), 0.0);
    const double dz = s.z(j + 1) - z_ref;
    double dj = 0, gj = 0;
    for (int k = d.first[at(j)]; k < d.first[at(j + 1)]; ++k) {
      const Measurement& m = d.data[at(k)];
      const int n = m.span(), f = m.first - 1, l = m.last;
      const double wk = w[at(k)], wn = wk * n, wv = wk * m.value;
      dj += wn * n;
      gj += wn * m.value;
      as.yWy += wv * m.value;
      row[at(f)] += wn;
      row[at(l)] -= wn;
      hdiff(f) += wv;
      hdiff(l) -= wv;
      add_corners(corners, f, l, wk);
      if (gradients) {
        hdiff_g(f) += dz * wv;
        hdiff_g(l) -= dz * wv;
        add_corners(corners_bg, f, l, wk * dz);
        add_corners(corners_gg, f, l, wk * dz * dz);
      }
    }
    as.D(j) = dj;
    as.g(j) = gj;
    double run = 0;
    for (int t = 0; t < as.nann; ++t) {
      as.G(j, t) = run += row[at(t)];
      if (gradients) as.G(j, g0 + t) = dz * run;
    }
    std::vector<double> basis(at(as.K), 0.0);
    add_basis(knots, s.z(j + 1), 1.0, basis);
    for (int k = 0; k < as.K; ++k) {
      if (basis[at(k)] == 0) continue;
      as.G(j, as.nann + k) = dj * basis[at(k)];
      as.h(as.nann + k) += gj * basis[at(k)];
      for (int t = 0; t < as.nann; ++t) {
        as.A(t, as.nann + k) += as.G(j, t) * basis[at(k)];
        if (gradients) as.A(g0 + t, as.nann + k) += as.G(j, g0 + t) * basis[at(k)];
      }
      for (int k2 = 0; k2 < as.K; ++k2) as.A(as.nann + k, as.nann + k2) += dj * basis[at(k)] * basis[at(k2)];
    }
  }
  integrate_corners(corners, as.A, 0, 0, as.nann);
  for (int t = 0; t < as.nann; ++t) as.h(t) = hdiff(t) + (t ? as.h(t - 1) : 0);
  if (gradients) {
    integrate_corners(corners_bg, as.A, 0, g0, as.nann);
    integrate_corners(corners_gg, as.A, g0, g0, as.nann);
    for (int t = 0; t < as.nann; ++t) as.h(g0 + t) = hdiff_g(t) + (t ? as.h(g0 + t - 1) : 0);
  }
  // The blocks filled on one side of the diagonal, mirrored: knots with b,
  // and with gradients knots with g and g with b.
  const int K = as.K, nann = as.nann;
  as.A.block(nann, 0, K, nann) = as.A.block(0, nann, nann, K).transpose();
  if (gradients) {
    as.A.block(nann, g0, K, nann) = as.A.block(g0, nann, nann, K).transpose();
    as.A.block(g0, 0, nann, nann) = as.A.block(0, g0, nann, nann).transpose();
  }
  return as;
}

// --- solve at given variance ratios -------------------------------------------

// lambda = sigma^2 / sigma_u^2 of the offsets, and with year gradients
// sigma^2 / sigma_g^2 of the gradients.
struct Ratios {
  double offsets = 0, gradients = 0, smooth = 0;
};

struct AtLambda {
  double lambda = 0;  // the offsets'
  Ratios ratios;
  VectorXd theta;  // full, 0 at the fixed coordinates
  VectorXd u;      // by point
  double yPy = 0;  // sum of w r^2 + lambda sum of u^2 + lambda_g sum of g^2 + lambda_s c'Pc
  double log_det = 0;
  MatrixXd S;      // the kept system
  std::optional<Factor> factor;  // S's, where a term is kept
};

bool is_knot(const Assembly& as, int c) { return c >= as.nann && c < as.nann + as.K; }

// The rank of the fixed terms among the kept coordinates: the years and
// the knots, less with a smooth profile the K - 2 slope changes its
// penalty makes random (its fixed part is the straight line).
int fixed_rank(const Assembly& as, const std::vector<int>& kept) {
  int p = 0;
  for (int c : kept) p += c < as.fixed();
  return as.smooth ? p - (as.K - 2) : p;
}

AtLambda solve_at(const Assembly& as, const std::vector<int>& kept, Ratios ratios) {
  AtLambda at_l;
  const double lambda = ratios.offsets;
  at_l.lambda = lambda;
  at_l.ratios = ratios;
  const long np = static_cast<long>(as.G.rows());
  VectorXd scale = VectorXd::Zero(np), gd = VectorXd::Zero(np);
  for (int j : as.measured) {
    scale(j) = 1 / std::sqrt(as.D(j) + lambda);
    gd(j) = as.g(j) / (as.D(j) + lambda);
  }
  // S = A + the gradients' penalty - G' diag(scale^2) G, in blocks of rows
  // so that a search on several threads holds no scaled copy of G whole.
  constexpr long kBlock = 256;
  MatrixXd S = as.A(kept, kept);
  for (size_t k = 0; k < kept.size(); ++k)
    if (kept[k] >= as.fixed()) S(static_cast<long>(k), static_cast<long>(k)) += ratios.gradients;
  if (as.smooth)
    for (size_t a = 0; a < kept.size(); ++a)
      for (size_t b = 0; b < kept.size(); ++b)
        if (is_knot(as, kept[a]) && is_knot(as, kept[b]))
          S(static_cast<long>(a), static_cast<long>(b)) +=
              ratios.smooth * as.penalty(kept[a] - as.nann, kept[b] - as.nann);
  RowMatrix block;
  // (No update where no term is kept: an empty product is none, and Eigen's
  // kernels read through the null data of empty blocks.)
  for (long first = 0; !kept.empty() && first < np; first += kBlock) {
    const long rows = std::min(kBlock, np - first);
    block = scale.segment(first, rows).asDiagonal() * as.G(Eigen::seqN(first, rows), kept);
    S.selfadjointView<Eigen::Lower>().rankUpdate(block.transpose(), -1.0);
  }
  at_l.S = S.selfadjointView<Eigen::Lower>();
  const VectorXd r = as.h(kept) - as.G(Eigen::all, kept).transpose() * gd;
  at_l.theta = VectorXd::Zero(as.n);
  if (!kept.empty()) {
    const Factor& f = at_l.factor.emplace(at_l.S);
    const VectorXd tk = f.solve(r);
    for (size_t k = 0; k < kept.size(); ++k) at_l.theta(kept[k]) = tk(static_cast<long>(k));
    at_l.log_det = f.log_determinant();
  }
  at_l.u = VectorXd::Zero(np);
  for (int j : as.measured) at_l.u(j) = (as.g(j) - as.G.row(j).dot(at_l.theta)) / (as.D(j) + lambda);
  at_l.yPy = as.yWy - at_l.theta.dot(as.h) - at_l.u.dot(as.g);
  return at_l;
}

// -2 log L_R, up to a constant: (m - p) log y'Py + sum of log(D + lambda)
// - q log lambda + log det S, and with gradients - nann log lambda_g (p the
// fixed terms kept, q the measured points).
double reml_criterion(const Assembly& as, const AtLambda& l, int p) {
  double sum = (as.m - p) * std::log(std::max(l.yPy, std::numeric_limits<double>::min()));
  for (int j : as.measured) sum += std::log(as.D(j) + l.lambda);
  sum -= static_cast<double>(as.measured.size()) * std::log(l.lambda);
  if (as.gradients) sum -= as.nann * std::log(l.ratios.gradients);
  if (as.smooth) sum -= (as.K - 2) * std::log(l.ratios.smooth);
  return sum + l.log_det;
}

// The criterion's derivatives in log lambda and log lambda_g, from the same
// system:
//   offsets    (m - p) lambda sum of u^2 / y'Py + sum of lambda / (D + lambda)
//              - q + lambda tr(S^-1 sum of G(j)' G(j) / (D(j) + lambda)^2)
//   gradients  (m - p) lambda_g sum of g^2 / y'Py - nann
//              + lambda_g tr(S^-1 over the gradients)
// y'Py moving with each ratio by the sum of squares it penalises (its
// minimum over the terms), and S by the last terms. Their zero is REML's,
// found to far closer than the criterion's own values can place it (they
// are flat there to rounding).
struct Slopes {
  double offsets = 0, gradients = 0, smooth = 0;
};
Slopes reml_slopes(const Assembly& as, const std::vector<int>& kept, const AtLambda& l, int p) {
  const double lambda = l.lambda;
  double uu = 0, shares = 0;
  for (int j : as.measured) {
    uu += l.u(j) * l.u(j);
    shares += lambda / (as.D(j) + lambda);
  }
  double trace = 0;
  const long nk = static_cast<long>(kept.size());
  if (l.factor) {
    // tr(S^-1 H'H) with H's rows G(j) / (D(j) + lambda), in blocks of points.
    constexpr size_t kBlock = 256;
    for (size_t first = 0; first < as.measured.size(); first += kBlock) {
      const size_t rows = std::min(kBlock, as.measured.size() - first);
      MatrixXd Ht(nk, static_cast<long>(rows));
      for (size_t r = 0; r < rows; ++r) {
        const int j = as.measured[first + r];
        Ht.col(static_cast<long>(r)) = as.G(j, kept).transpose() / (as.D(j) + lambda);
      }
      trace += l.factor->solve(Ht).cwiseProduct(Ht).sum();
    }
  }
  const double yPy = std::max(l.yPy, std::numeric_limits<double>::min());
  Slopes out;
  out.offsets = (as.m - p) * lambda * uu / yPy + shares - static_cast<double>(as.measured.size()) + lambda * trace;
  if (as.gradients) {
    const double lg = l.ratios.gradients;
    double gg = 0;
    for (int t = 0; t < as.nann; ++t) gg += l.theta(as.first_gradient() + t) * l.theta(as.first_gradient() + t);
    double diagonal = 0;
    if (l.factor) {
      std::vector<long> at_gradient;
      for (long k = 0; k < nk; ++k)
        if (kept[static_cast<size_t>(k)] >= as.fixed()) at_gradient.push_back(k);
      MatrixXd E = MatrixXd::Zero(nk, static_cast<long>(at_gradient.size()));
      for (size_t c = 0; c < at_gradient.size(); ++c) E(at_gradient[c], static_cast<long>(c)) = 1;
      const MatrixXd SiE = l.factor->solve(E);
      for (size_t c = 0; c < at_gradient.size(); ++c) diagonal += SiE(at_gradient[c], static_cast<long>(c));
    }
    out.gradients = (as.m - p) * lg * gg / yPy + lg * diagonal - as.nann;
  }
  if (as.smooth) {
    //   smooth     (m - p) lambda_s c'Pc / y'Py - (K - 2) + lambda_s tr(S^-1 P)
    const double ls = l.ratios.smooth;
    const VectorXd c = l.theta.segment(as.nann, as.K);
    double trace_p = 0;
    if (l.factor) {
      MatrixXd Pk = MatrixXd::Zero(nk, nk);
      for (long a = 0; a < nk; ++a)
        for (long b = 0; b < nk; ++b)
          if (is_knot(as, kept[at(static_cast<int>(a))]) && is_knot(as, kept[at(static_cast<int>(b))]))
            Pk(a, b) = as.penalty(kept[at(static_cast<int>(a))] - as.nann, kept[at(static_cast<int>(b))] - as.nann);
      trace_p = l.factor->solve(Pk).trace();
    }
    out.smooth = (as.m - p) * ls * c.dot(as.penalty * c) / yPy + ls * trace_p - (as.K - 2);
  }
  return out;
}

// --- the terms ----------------------------------------------------------------

struct Residuals {
  std::vector<double> fitted;
  double weighted_squares = 0;
};

// The fitted value of a measurement: n (p(z) + u) + the year terms of its
// span, and with gradients (z - z_ref) times the span's gradients.
class Fitted {
 public:
  Fitted(const State& s, const Assembly& as, const std::vector<double>& knots, const VectorXd& theta,
         const VectorXd& u)
      : s_(s), knots_(knots), u_(u), z_ref_(as.z_ref), prefix_(at(s.nann) + 1, 0.0), curve_(knots.size()) {
    for (int t = 0; t < s.nann; ++t) prefix_[at(t + 1)] = prefix_[at(t)] + theta(t);
    for (size_t k = 0; k < knots.size(); ++k) curve_[k] = theta(s.nann + static_cast<long>(k));
    if (as.gradients) {
      gradient_prefix_.assign(at(s.nann) + 1, 0.0);
      for (int t = 0; t < s.nann; ++t)
        gradient_prefix_[at(t + 1)] = gradient_prefix_[at(t)] + theta(as.first_gradient() + t);
    }
  }
  double operator()(const Measurement& m) const {
    std::vector<double> basis(knots_.size(), 0.0);
    add_basis(knots_, s_.z(m.point), 1.0, basis);
    const double p = std::inner_product(basis.begin(), basis.end(), curve_.begin(), 0.0);
    double v = m.span() * (p + u_(m.point - 1)) + (prefix_[at(m.last)] - prefix_[at(m.first - 1)]);
    if (!gradient_prefix_.empty())
      v += (s_.z(m.point) - z_ref_) * (gradient_prefix_[at(m.last)] - gradient_prefix_[at(m.first - 1)]);
    return v;
  }

 private:
  const State& s_;
  const std::vector<double>& knots_;
  const VectorXd& u_;
  double z_ref_;
  std::vector<double> prefix_, curve_, gradient_prefix_;
};

Residuals residuals_of(const State& s, const Design& d, const std::vector<double>& w, const Assembly& as,
                       const std::vector<double>& knots, const VectorXd& theta, const VectorXd& u) {
  Residuals r;
  const Fitted fitted(s, as, knots, theta, u);
  r.fitted.reserve(d.data.size());
  for (size_t k = 0; k < d.data.size(); ++k) {
    const Measurement& m = d.data[k];
    const double f = fitted(m);
    r.fitted.push_back(f);
    r.weighted_squares += w[k] * (m.value - f) * (m.value - f);
  }
  return r;
}

// The leverage of each measurement at lambda: w times the quadratic form of
// its row (x on the fixed terms, n on its point's offset) in the inverse of
// the mixed model's equations; with the offset eliminated,
//   h = w ((x - n G(j)'/Dl)' S^-1 (x - n G(j)'/Dl) + n^2 / Dl),  Dl = D(j) + lambda.
// each(k, h) for every measurement k, point by point.
template <class Each>
void for_each_leverage(const State& s, const Design& d, const std::vector<double>& w, const std::vector<double>& knots,
                       const Assembly& as, const std::vector<int>& kept, double lambda, const MatrixXd& Sinv,
                       Each each) {
  const int nk = static_cast<int>(kept.size());
  std::vector<int> index_of(at(as.n), -1);
  for (int k = 0; k < nk; ++k) index_of[at(kept[at(k)])] = k;
  for (int j : as.measured) {
    const double dl = as.D(j) + lambda;
    const VectorXd gk = as.G(j, kept).transpose();
    const VectorXd t = Sinv * gk;
    const double gsg = gk.dot(t);
    std::vector<double> basis(knots.size(), 0.0);
    add_basis(knots, s.z(j + 1), 1.0, basis);
    for (int k = d.first[at(j)]; k < d.first[at(j + 1)]; ++k) {
      const Measurement& m = d.data[at(k)];
      const int n = m.span();
      std::vector<std::pair<int, double>> x;  // kept index, coefficient
      for (int y = m.first - 1; y < m.last; ++y)
        if (index_of[at(y)] >= 0) x.push_back({index_of[at(y)], 1.0});
      if (as.gradients)
        for (int y = m.first - 1; y < m.last; ++y)
          if (index_of[at(as.first_gradient() + y)] >= 0)
            x.push_back({index_of[at(as.first_gradient() + y)], s.z(m.point) - as.z_ref});
      for (size_t c = 0; c < knots.size(); ++c)
        if (basis[c] != 0 && index_of[at(as.nann) + c] >= 0) x.push_back({index_of[at(as.nann) + c], n * basis[c]});
      double xsx = 0, xt = 0;
      for (const auto& [a, ca] : x) {
        xt += ca * t(a);
        for (const auto& [b2, cb] : x) xsx += ca * cb * Sinv(a, b2);
      }
      each(at(k), w[at(k)] * (xsx - 2 * n * xt / dl + n * n * gsg / (dl * dl) + n * n / dl));
    }
  }
}

std::vector<double> leverages(const State& s, const Design& d, const std::vector<double>& w,
                              const std::vector<double>& knots, const Assembly& as, const std::vector<int>& kept,
                              double lambda, const MatrixXd& Sinv) {
  std::vector<double> h(d.data.size(), kNaN);
  for_each_leverage(s, d, w, knots, as, kept, lambda, Sinv, [&](size_t k, double v) { h[k] = v; });
  return h;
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

// f(0) .. f(n - 1), on up to kMostThreads threads (each f independent of the
// others, so the results are the same whatever the number); a failure (out
// of memory) handed back to the caller.
constexpr size_t kMostThreads = 8;
template <class F>
void on_threads(size_t n, F f) {
  textio::parallel_for(n, std::clamp<size_t>(textio::usable_cores(), 1, kMostThreads), f);
}

// --- REML over lambda -----------------------------------------------------------

struct Search {
  Ratios ratios;
  double criterion = 0;
  Boundary boundary = Boundary::none, gradient_boundary = Boundary::none, smooth_boundary = Boundary::none;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// log10 of the search range's ends: of the offsets' lambda around the
// median of D, of the gradients' around the median over the years of their
// own block (sum of w (z - z_ref)^2 over the readings of the year).
std::pair<double, double> search_range(const Assembly& as) {
  std::vector<double> d;
  for (int j : as.measured) d.push_back(as.D(j));
  const double scale = median(d);
  return {std::log10(scale * kLambdaLowest), std::log10(scale * kLambdaHighest)};
}
std::pair<double, double> gradient_search_range(const Assembly& as) {
  std::vector<double> d;
  for (int t = 0; t < as.nann; ++t)
    if (as.A(as.first_gradient() + t, as.first_gradient() + t) > 0)
      d.push_back(as.A(as.first_gradient() + t, as.first_gradient() + t));
  const double scale = d.empty() ? 1 : median(d);
  return {std::log10(scale * kLambdaLowest), std::log10(scale * kLambdaHighest)};
}
// Of the smooth profile's: around the knots' own block over their penalty,
// the median of each's diagonal; to kSmoothHighest (a straight profile).
std::pair<double, double> smooth_search_range(const Assembly& as) {
  std::vector<double> a, p;
  for (int k = 0; k < as.K; ++k) {
    if (as.A(as.nann + k, as.nann + k) > 0) a.push_back(as.A(as.nann + k, as.nann + k));
    if (as.penalty(k, k) > 0) p.push_back(as.penalty(k, k));
  }
  const double scale = a.empty() || p.empty() ? 1 : median(a) / median(p);
  return {std::log10(scale * kLambdaLowest), std::log10(scale * kSmoothHighest)};
}

// The zero of slope(x) between a and b, where the slope changes sign
// (Brent's method: inverse quadratic interpolation and the secant, bisection
// where they would leave the bracket or shrink it too slowly), to within
// tolerance in x.
template <class Slope>
double zero_between(Slope slope, double a, double b, double fa, double fb, double tolerance) {
  double c = a, fc = fa, d = b - a, e = d;
  for (int iteration = 0; iteration < kMostSearchSteps; ++iteration) {
    if ((fb > 0) == (fc > 0)) {
      c = a;
      fc = fa;
      d = e = b - a;
    }
    if (std::fabs(fc) < std::fabs(fb)) {
      a = b;
      b = c;
      c = a;
      fa = fb;
      fb = fc;
      fc = fa;
    }
    const double tol = 2 * std::numeric_limits<double>::epsilon() * std::fabs(b) + tolerance / 2;
    const double half = (c - b) / 2;
    if (std::fabs(half) <= tol || fb == 0) return b;
    if (std::fabs(e) >= tol && std::fabs(fa) > std::fabs(fb)) {
      const double s = fb / fa;
      double p, q;
      if (a == c) {
        p = 2 * half * s;
        q = 1 - s;
      } else {
        const double qa = fa / fc, r = fb / fc;
        p = s * (2 * half * qa * (qa - r) - (b - a) * (r - 1));
        q = (qa - 1) * (r - 1) * (s - 1);
      }
      if (p > 0) q = -q;
      p = std::fabs(p);
      if (2 * p < std::min(3 * half * q - std::fabs(tol * q), std::fabs(e * q))) {
        e = d;
        d = p / q;
      } else {
        d = e = half;
      }
    } else {
      d = e = half;
    }
    a = b;
    fa = fb;
    b += std::fabs(d) > tol ? d : std::copysign(tol, half);
    fb = slope(b);
  }
  return b;
}

// The offsets' lambda by REML with the gradients' ratio held (where the
// model has gradients): a grid over log lambda, then the zero of the
// criterion's slope next to the grid's least value. In log10 lambda.
struct OneSearch {
  double x = 0;
  Boundary boundary = Boundary::none;
};
template <class Criterion, class Slope>
OneSearch search_one(Criterion criterion, Slope slope, double low, double high) {
  const int steps = static_cast<int>(std::lround((high - low) * kGridStepsPerDecade));
  std::vector<double> grid, value(static_cast<size_t>(steps) + 1);
  for (int i = 0; i <= steps; ++i) grid.push_back(low + (high - low) * i / steps);
  on_threads(grid.size(), [&](size_t i) { value[i] = criterion(grid[i]); });
  const int best = static_cast<int>(std::min_element(value.begin(), value.end()) - value.begin());
  if (best == 0 || best == steps) return {grid[at(best)], best == 0 ? Boundary::lowest : Boundary::highest};
  // The grid's least value lies between its neighbours: the slope is
  // negative at the one below and positive at the one above, and REML's
  // lambda is where it crosses 0 (in the half with the crossing next to
  // the grid's point, where both halves have one).
  const double a = grid[at(best - 1)], m = grid[at(best)], b = grid[at(best + 1)];
  const double fa = slope(a), fm = slope(m), fb = slope(b);
  const double tolerance = kRemlRelative / std::log(10.0);  // in log10 lambda
  double x = m;
  if (fm > 0 && fa < 0)
    x = zero_between(slope, a, m, fa, fm, tolerance);
  else if (fm < 0 && fb > 0)
    x = zero_between(slope, m, b, fm, fb, tolerance);
  return {x, Boundary::none};
}

// REML over the variance ratios, in log10 of each: of the offsets alone,
// search_one. With more (the year gradients', the smooth profile's): each
// in turn by search_one, starting from the others shrunk away (at the top
// of their ranges), then Newton's method on the slopes of those not at an
// end of their range (their Hessian by central differences of the slopes);
// where the steps settle, a ratio held at an end is searched again alone,
// and freed where REML leaves the end.
Search reml_search(const Assembly& as, const std::vector<int>& kept) {
  const int p = fixed_rank(as, kept);
  std::vector<int> parts{0};  // 0 the offsets, 1 the gradients, 2 the smooth profile
  if (as.gradients) parts.push_back(1);
  if (as.smooth) parts.push_back(2);
  const size_t n = parts.size();
  std::vector<std::pair<double, double>> range;
  for (int q : parts)
    range.push_back(q == 0 ? search_range(as) : q == 1 ? gradient_search_range(as) : smooth_search_range(as));
  auto ratios_of = [&](const std::vector<double>& x) {
    Ratios r;
    for (size_t i = 0; i < n; ++i) {
      const double v = std::pow(10.0, x[i]);
      (parts[i] == 0 ? r.offsets : parts[i] == 1 ? r.gradients : r.smooth) = v;
    }
    return r;
  };
  auto slopes_of = [&](const std::vector<double>& x) {  // per log10
    const Slopes sl = reml_slopes(as, kept, solve_at(as, kept, ratios_of(x)), p);
    std::vector<double> v;
    for (int q : parts) v.push_back((q == 0 ? sl.offsets : q == 1 ? sl.gradients : sl.smooth) * std::log(10.0));
    return v;
  };
  auto value_of = [&](const std::vector<double>& x) {
    return reml_criterion(as, solve_at(as, kept, ratios_of(x)), p);
  };
  // Ratio i alone, the others held at x (its grid evaluated on threads:
  // each point its own copy).
  auto alone = [&](size_t i, const std::vector<double>& x) {
    auto at_x = [&](double v) {
      std::vector<double> y = x;
      y[i] = v;
      return y;
    };
    return search_one([&](double v) { return value_of(at_x(v)); }, [&](double v) { return slopes_of(at_x(v))[i]; },
                      range[i].first, range[i].second);
  };
  std::vector<double> x;
  for (const auto& r : range) x.push_back(r.second);
  std::vector<Boundary> ends(n, Boundary::none);
  for (size_t i = 0; i < n; ++i) {
    const OneSearch one = alone(i, x);
    x[i] = one.x;
    ends[i] = one.boundary;
  }
  const double tolerance = kRemlRelative / std::log(10.0);
  for (int step = 0; n > 1 && step < kMostSearchSteps; ++step) {
    std::vector<size_t> free;
    for (size_t i = 0; i < n; ++i)
      if (ends[i] == Boundary::none) free.push_back(i);
    bool settled = free.size() <= 1;
    if (free.size() == 1) {
      const OneSearch one = alone(free[0], x);
      x[free[0]] = one.x;
      ends[free[0]] = one.boundary;
    } else if (free.size() > 1) {
      // Newton's step on the free ratios' slopes: the slopes at x and a
      // step either side in each free ratio, on threads.
      const long f = static_cast<long>(free.size());
      // (Half a step of 1e-2 decades: the Hessian need only be good enough
      // to step by, and a shorter one would difference the slopes' rounding.)
      constexpr double kDelta = 1e-2;  // decades
      std::vector<std::vector<double>> at_points(at(2 * static_cast<int>(f) + 1), x), slopes(at_points.size());
      for (long a = 0; a < f; ++a) {
        at_points[at(static_cast<int>(2 * a + 1))][free[at(static_cast<int>(a))]] += kDelta;
        at_points[at(static_cast<int>(2 * a + 2))][free[at(static_cast<int>(a))]] -= kDelta;
      }
      on_threads(at_points.size(), [&](size_t k) { slopes[k] = slopes_of(at_points[k]); });
      MatrixXd hess(f, f);
      VectorXd grad(f);
      for (long a = 0; a < f; ++a) {
        grad(a) = slopes[0][free[at(static_cast<int>(a))]];
        const std::vector<double>&gu = slopes[at(static_cast<int>(2 * a + 1))], &gd = slopes[at(static_cast<int>(2 * a + 2))];
        for (long b = 0; b < f; ++b)
          hess(b, a) = (gu[free[at(static_cast<int>(b))]] - gd[free[at(static_cast<int>(b))]]) / (2 * kDelta);
      }
      hess = ((hess + hess.transpose()) / 2).eval();
      VectorXd delta;
      const Eigen::LLT<MatrixXd> llt(hess);
      if (llt.info() == Eigen::Success)
        delta = -llt.solve(grad);
      else  // not convex here: downhill
        delta = -grad / std::max(1.0, grad.norm());
      if (delta.norm() > 1) delta /= delta.norm();  // at most a decade a step
      // The step, halved until the criterion falls by a share of what the
      // slopes promise (Armijo's rule); none that does: settled, to rounding.
      const double before = value_of(x), promised = grad.dot(delta);
      std::vector<double> next = x;
      double t = 1;
      bool gained = false;
      for (int halving = 0; halving < 30 && !gained; ++halving, t /= 2) {
        for (long a = 0; a < f; ++a) {
          const size_t i = free[at(static_cast<int>(a))];
          next[i] = std::clamp(x[i] + t * delta(a), range[i].first, range[i].second);
        }
        gained = value_of(next) <= before + 1e-4 * t * promised;
      }
      if (!gained) next = x;
      double moved = 0;
      for (size_t i : free) {
        moved = std::max(moved, std::fabs(next[i] - x[i]));
        if (next[i] <= range[i].first) ends[i] = Boundary::lowest;
        if (next[i] >= range[i].second) ends[i] = Boundary::highest;
      }
      x = next;
      settled = !gained || moved < tolerance;
    }
    if (!settled) continue;
    // Settled: does each ratio held at an end still belong there, its slope
    // pointing beyond the end? Where not, it is freed, half a decade in.
    bool freed = false;
    const std::vector<double> g = slopes_of(x);
    for (size_t i = 0; i < n; ++i) {
      if (ends[i] == Boundary::none) continue;
      const bool holds = ends[i] == Boundary::highest ? g[i] <= 0 : g[i] >= 0;
      if (holds) continue;
      freed = true;
      x[i] = std::clamp(x[i] + (ends[i] == Boundary::highest ? -0.5 : 0.5), range[i].first, range[i].second);
      ends[i] = Boundary::none;
    }
    if (!freed) break;
  }
  Search s;
  for (size_t i = 0; i < n; ++i) {
    const double v = textio::to_significant_digits(std::pow(10.0, x[i]), kLambdaDigits);
    if (parts[i] == 0) s.ratios.offsets = v, s.boundary = ends[i];
    if (parts[i] == 1) s.ratios.gradients = v, s.gradient_boundary = ends[i];
    if (parts[i] == 2) s.ratios.smooth = v, s.smooth_boundary = ends[i];
  }
  return s;
}

// Leave-one-reading-out: the weighted root-mean-square of r / (1 - h) over
// the readings that every lambda of the grid can predict. A reading's
// leverage falls as lambda grows (more shrinkage), so those are the readings
// with h < 1 - screen at the lowest lambda, the first of the grid.
CrossValidation cross_validate(const State& s, const Design& d, const std::vector<double>& w,
                               const std::vector<double>& knots, const Assembly& as, const std::vector<int>& kept,
                               Ratios reml) {
  const double reml_lambda = reml.offsets;
  const auto [low, high] = search_range(as);
  const int steps = static_cast<int>(std::lround((high - low) * kCheckStepsPerDecade));
  std::vector<double> lambdas;
  for (int i = 0; i <= steps; ++i) lambdas.push_back(std::pow(10.0, low + (high - low) * i / steps));
  lambdas.push_back(reml_lambda);
  const long nk = static_cast<long>(kept.size());
  // Calls each(k, h, squared weighted error) for every reading at lambda.
  auto errors_at = [&](double lambda, auto each) {
    const AtLambda l = solve_at(as, kept, {lambda, reml.gradients, reml.smooth});
    const MatrixXd Sinv = nk ? Factor(l.S).solve(MatrixXd::Identity(nk, nk)) : MatrixXd();
    const Fitted fitted(s, as, knots, l.theta, l.u);
    for_each_leverage(s, d, w, knots, as, kept, lambda, Sinv, [&](size_t k, double h) {
      const double res = (d.data[k].value - fitted(d.data[k])) / (1 - h);
      each(k, h, w[k] * res * res);
    });
  };
  std::vector<bool> usable(d.data.size());
  std::vector<double> rms(lambdas.size());
  double first = 0;
  errors_at(lambdas.front(), [&](size_t k, double h, double e) {
    usable[k] = 1 - h >= kLeverageScreen;
    if (usable[k]) first += e;
  });
  CrossValidation cv;
  cv.readings = static_cast<int>(std::count(usable.begin(), usable.end(), true));
  auto root_mean = [&](double sum) { return cv.readings ? std::sqrt(sum / cv.readings) : kNaN; };
  rms[0] = root_mean(first);
  on_threads(lambdas.size() - 1, [&](size_t i) {
    double sum = 0;
    errors_at(lambdas[i + 1], [&](size_t k, double, double e) {
      if (usable[k]) sum += e;
    });
    rms[i + 1] = root_mean(sum);
  });
  size_t best = 0;
  for (size_t i = 1; i + 1 < lambdas.size(); ++i)
    if (rms[i] < rms[best]) best = i;
  cv.lambda = lambdas[best];
  cv.rms = rms[best];
  cv.rms_reml = rms.back();
  cv.rms_lowest = rms[0];
  cv.boundary = best == 0 ? Boundary::lowest : best + 2 == lambdas.size() ? Boundary::highest : Boundary::none;
  return cv;
}

// --- summarise ------------------------------------------------------------------

void fill_terms(const State& s, const Design& d, const Assembly& as, const AtLambda& l, const MatrixXd& Sinv,
                AltitudeFit& f) {
  ExactFit& fit = f.fit;
  const int nann = s.nann, K = f.knot_count();
  const double s2 = fit.s * fit.s;
  for (int t = 0; t < nann; ++t) {
    const Combination dev = combination(nann, K, [&](auto& b, auto& c) {
      using T = std::decay_t<decltype(b[0])>;
      (void)c;
      b[at(t)] = b[at(t)] + lift<T>(1);
      add_reference_mean(f.reference, lift<T>(-1), b);
    });
    fit.year[at(t)] = f.term(dev);
    const Combination cum = combination(nann, K, [&](auto& b, auto& c) {
      using T = std::decay_t<decltype(b[0])>;
      (void)c;
      for (int u = 0; u <= t; ++u) b[at(u)] = b[at(u)] + lift<T>(1);
      add_reference_mean(f.reference, lift<T>(-(t + 1)), b);
    });
    fit.cumul[at(t)] = f.term(cum);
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

Term AltitudeFit::term(const Combination& g) const {
  Term t;
  t.determined = vanishes(null, g);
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

Combination AltitudeFit::balanced(double z, const std::vector<Band>& bands) const {
  Combination g = combination(years(), knot_count(), [&](auto& b, auto& c) {
    using T = std::decay_t<decltype(b[0])>;
    add_basis(knots, z, lift<T>(1), c);
    T total = lift<T>(0);
    for (const Band& band : bands) total = total + lift<T>(band.area);
    for (const Band& band : bands) add_band_mean(knots, band.z_low, band.z_high, lift<T>(-band.area) / total, c);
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

Combination AltitudeFit::glacier_wide(const std::vector<Band>& bands, int t) const {
  return glacier_cumulative(bands, t, t);
}

Combination AltitudeFit::glacier_cumulative(const std::vector<Band>& bands, int t) const {
  return glacier_cumulative(bands, 0, t);
}

Combination AltitudeFit::glacier_cumulative(const std::vector<Band>& bands, int first, int t) const {
  Combination g = combination(years(), knot_count(), [&](auto& b, auto& c) {
    using T = std::decay_t<decltype(b[0])>;
    T exact_total = lift<T>(0);
    for (const Band& band : bands) exact_total = exact_total + lift<T>(band.area);
    const T years_summed = lift<T>(static_cast<double>(t - first + 1));
    for (const Band& band : bands)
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

// Leave-one-stake-out at the fit's variance ratios, exactly: with H the
// readings' hat matrix (weighted, symmetric), the residuals of stake j's
// readings predicted without them are (I - H_jj)^-1 of its own (scaled by
// the root of their weights). A stake whose block has an eigenvalue within
// kLeverageScreen of 1 (without it, some term is barely determined) is left
// out: its sum is NaN.
void stake_out(const State& s, const Design& d, const std::vector<double>& w, const Assembly& as,
               const std::vector<int>& kept, double lambda, const MatrixXd& Sinv, const std::vector<double>& fitted,
               AltitudeFit& f) {
  const int nk = static_cast<int>(kept.size());
  std::vector<int> index_of(at(as.n), -1);
  for (int k = 0; k < nk; ++k) index_of[at(kept[at(k)])] = k;
  f.stake_out_squares.assign(at(s.npt), kNaN);
  // Each reading's row is sparse (its span's years and gradients, two
  // knots) less n G(j)' / Dl: the quadratic forms in S^-1 by parts, stake
  // by stake on threads.
  on_threads(as.measured.size(), [&](size_t q) {
    const int j = as.measured[q];
    const int first = d.first[at(j)], count = d.first[at(j + 1)] - first;
    const double dl = as.D(j) + lambda;
    const VectorXd gj = as.G(j, kept).transpose() / dl;
    const VectorXd t = Sinv * gj;
    const double gsg = gj.dot(t);
    std::vector<double> basis(at(as.K), 0.0);
    add_basis(f.knots, s.z(j + 1), 1.0, basis);
    std::vector<std::vector<std::pair<int, double>>> rows(at(count));
    VectorXd n(count), root(count), e(count), xt(count);
    for (int r = 0; r < count; ++r) {
      const Measurement& m = d.data[at(first + r)];
      n(r) = m.span();
      auto& x = rows[at(r)];
      for (int y = m.first - 1; y < m.last; ++y) {
        if (index_of[at(y)] >= 0) x.push_back({index_of[at(y)], 1.0});
        if (as.gradients && index_of[at(as.first_gradient() + y)] >= 0)
          x.push_back({index_of[at(as.first_gradient() + y)], s.z(m.point) - as.z_ref});
      }
      for (int c = 0; c < as.K; ++c)
        if (basis[at(c)] != 0 && index_of[at(as.nann + c)] >= 0) x.push_back({index_of[at(as.nann + c)], n(r) * basis[at(c)]});
      double dot = 0;
      for (const auto& [a, ca] : x) dot += ca * t(a);
      xt(r) = dot;
      root(r) = std::sqrt(w[at(first + r)]);
      e(r) = root(r) * (m.value - fitted[at(first + r)]);
    }
    MatrixXd H(count, count);
    for (int r = 0; r < count; ++r)
      for (int c = 0; c <= r; ++c) {
        double sparse = 0;
        for (const auto& [a, ca] : rows[at(r)])
          for (const auto& [b, cb] : rows[at(c)]) sparse += ca * cb * Sinv(a, b);
        const double v = sparse - n(c) * xt(r) - n(r) * xt(c) + n(r) * n(c) * gsg + n(r) * n(c) / dl;
        H(r, c) = H(c, r) = root(r) * root(c) * v;
      }
    const Eigen::SelfAdjointEigenSolver<MatrixXd> eigen(H, Eigen::EigenvaluesOnly);
    if (eigen.info() != Eigen::Success || eigen.eigenvalues().maxCoeff() > 1 - kLeverageScreen) return;
    const VectorXd out = (MatrixXd::Identity(count, count) - H).ldlt().solve(e);
    f.stake_out_squares[at(j)] = out.squaredNorm();
  });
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
  const MatrixXd Sinv = nk ? Factor(l.S).solve(MatrixXd::Identity(nk, nk)) : MatrixXd();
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
    stake_out(s, d, fit.weight, as, f.kept, f.lambda, Sinv, fit.fitted, f);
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
  AltitudeFit none = fit_one(s, d, weights, options, given, false);
  if (none.stake_out_squares.empty()) return none;  // nothing to choose by
  AltitudeFit gradient = fit_one(s, d, weights, options, given, true);
  // The stakes both can predict, and their readings.
  ShapeCheck check;
  double sum_none = 0, sum_gradient = 0;
  for (size_t j = 0; j < none.stake_out_squares.size(); ++j) {
    const double a = none.stake_out_squares[j], b = gradient.stake_out_squares[j];
    if (std::isnan(a) || std::isnan(b)) continue;
    ++check.stakes;
    check.readings += none.fit.point_measurements[j];
    sum_none += a;
    sum_gradient += b;
  }
  if (check.readings == 0) return none;
  check.rms_none = std::sqrt(sum_none / check.readings);
  check.rms_gradient = std::sqrt(sum_gradient / check.readings);
  check.done = true;
  AltitudeFit& chosen = check.rms_gradient < check.rms_none ? gradient : none;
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
  e.segment = segment_of(f.knots, at);
  const Term slope = f.term(f.gradient(e.segment));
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

Ela balanced_equilibrium_line(const AltitudeFit& f, const std::vector<Band>& bands) {
  if (bands.empty()) {
    Ela e;
    e.note = "no hypsometry";
    return e;
  }
  return crossing(f, [&](double z) { return f.balanced(z, bands); }, bands.front().z_low, bands.back().z_high);
}

AreaAbove area_above(const std::vector<Band>& bands, double z) {
  double total = 0, above = 0, rate = 0;
  for (const Band& b : bands) {
    total += b.area;
    if (z <= b.z_low) {
      above += b.area;
    } else if (z < b.z_high) {
      above += b.area * (b.z_high - z) / (b.z_high - b.z_low);
      rate -= b.area / (b.z_high - b.z_low);
    }
  }
  if (!(total > 0)) return {};
  return {above / total, rate / total};
}

}  // namespace model
