// The seasons fitted together: assembly, exact determinacy, REML, solve,
// and each season handed on as an altitude model.
#include "model/season_fit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "model/altitude_basis.h"
#include "model/altitude_system.h"
#include "model/factor.h"
#include "model/reml_search.h"
#include "textio/shortest.h"

namespace model {

namespace {

using altitude::add_basis;
using altitude::at;
using altitude::kNaN;
using altitude::median;
using altitude::MatrixXd;
using altitude::on_threads;
using altitude::RowMatrix;
using altitude::VectorXd;
using modular::Residue;

// The coordinates: each part's years b (nann), knots c (K) and, with
// gradients, its years' gradients g (nann), part after part.
struct Layout {
  // n is the total number of coordinates and first[i] the place where part i starts. With nann =
  // 3, K = 2 and gradients in both of two parts, part 0 holds years 0-2, knots 3-4 and gradients
  // 5-7, and part 1 starts at 8.
  int nann = 0, K = 0, n = 0;
  std::vector<int> first;
  std::vector<bool> gradients, smooth;
  int parts() const { return static_cast<int>(first.size()); }
  int b(int i, int t) const { return first[at(i)] + t; }
  int c(int i, int k) const { return first[at(i)] + nann + k; }
  int g(int i, int t) const { return first[at(i)] + nann + K + t; }
  // Only years and knots count as fixed; gradients are random terms. The parts are tried from the
  // last, so the first start at or below x belongs to the part that contains x.
  bool is_fixed(int x) const {
    for (int i = parts(); i-- > 0;)
      if (x >= first[at(i)]) return x < first[at(i)] + nann + K;
    return false;
  }
};

// The parts a reading of `season` sums.
std::vector<int> parts_of(Season season, bool split) {
  // The places returned here must agree with the order in which season_fit lays out the parts:
  // winter 0, summer 1. An annual reading in a split model is the sum of both; an unsplit model
  // has the single part 0.
  if (!split) return {0};
  if (season == Season::winter) return {0};
  if (season == Season::summer) return {1};
  return {0, 1};
}

// Henderson's equations with the offsets (a site's one per part) kept
// apart: A, h of the terms, and by measured site D (its offsets' own
// block), G (their coupling to the terms) and g (their right-hand side).
struct System {
  // Filled once by assemble and not changed by the ratios, so that every trial of the search can
  // start from the same sums in solve_at.
  Layout L;
  MatrixXd A;
  VectorXd h;
  double yWy = 0;
  int m = 0;
  std::vector<int> sites;          // measured, 0-based
  std::vector<MatrixXd> D, G;      // by measured site: k x k, k x n
  std::vector<VectorXd> g;         // k
  // Stays empty when no part is smooth, so L.smooth must be checked before it is read.
  MatrixXd penalty;                // K x K, the slope changes' D'D
};

// A reading's row over the terms: (coordinate, coefficient) pairs.
std::vector<std::pair<int, double>> row_of(const Layout& L, const std::vector<double>& knots, double z, double z_ref,
                                           const SeasonReading& r, bool split) {
  std::vector<std::pair<int, double>> x;
  // A reading is a total over its n years: each year enters with 1, the altitude profile with the
  // scale n, and each year's gradient with the height above z_ref. null_space builds the fixed
  // part of the same row in residues, so a change to these coefficients must be made there too.
  const int n = r.last - r.first + 1;
  std::vector<double> basis(at(L.K), 0.0);
  add_basis(knots, z, static_cast<double>(n), basis);
  for (int i : parts_of(r.season, split)) {
    for (int t = r.first; t <= r.last; ++t) x.emplace_back(L.b(i, t), 1.0);
    for (int k = 0; k < L.K; ++k)
      if (basis[at(k)] != 0) x.emplace_back(L.c(i, k), basis[at(k)]);
    if (L.gradients[at(i)])
      for (int t = r.first; t <= r.last; ++t) x.emplace_back(L.g(i, t), z - z_ref);
  }
  return x;
}

// Sums the weighted cross products of all readings, without any ratio. The offsets are not given
// coordinates in A: they stay in small blocks by site, which solve_at can eliminate one site at a
// time.
System assemble(const SeasonInputs& in, const Layout& L, const std::vector<double>& knots, double z_ref, bool split) {
  System sy;
  sy.L = L;
  const int k = L.parts();
  sy.A = MatrixXd::Zero(L.n, L.n);
  sy.h = VectorXd::Zero(L.n);
  sy.m = static_cast<int>(in.readings.size());
  // The measured sites, in order, and each one's place among them.
  std::vector<bool> read(in.z.size(), false);
  for (const SeasonReading& r : in.readings) read[at(r.site)] = true;
  // Maps a site to its place among the measured ones, -1 for the others. With four sites and
  // readings at 0 and 2, index is {0, -1, 1, -1} and sites is {0, 2}.
  std::vector<int> index(in.z.size(), -1);
  for (size_t j = 0; j < in.z.size(); ++j)
    if (read[j]) {
      index[j] = static_cast<int>(sy.sites.size());
      sy.sites.push_back(static_cast<int>(j));
    }
  sy.D.assign(sy.sites.size(), MatrixXd::Zero(k, k));
  sy.G.assign(sy.sites.size(), MatrixXd::Zero(k, L.n));
  sy.g.assign(sy.sites.size(), VectorXd::Zero(k));
  for (const SeasonReading& r : in.readings) {
    const double z = in.z[at(r.site)];
    const auto x = row_of(L, knots, z, z_ref, r, split);
    const double w = r.weight, n = r.last - r.first + 1;
    sy.yWy += w * r.value * r.value;
    for (const auto& [a, va] : x) {
      sy.h(a) += w * r.value * va;
      for (const auto& [b, vb] : x) sy.A(a, b) += w * va * vb;
    }
    const int s = index[at(r.site)];
    const std::vector<int> parts = parts_of(r.season, split);
    // An offset acts in every year of the reading, hence its coefficient n. An annual reading of a
    // split model fills all four entries of D, which ties the winter and summer offsets of the
    // site together; a winter reading adds to D(0, 0) alone.
    for (int i : parts) {
      for (int i2 : parts) sy.D[at(s)](i, i2) += w * n * n;
      for (const auto& [a, va] : x) sy.G[at(s)](i, a) += w * n * va;
      sy.g[at(s)](i) += w * n * r.value;
    }
  }
  // One matrix serves all smooth parts, because they share the same knots; each part's own ratio
  // is applied in solve_at.
  if (std::any_of(L.smooth.begin(), L.smooth.end(), [](bool b) { return b; })) {
    const MatrixXd Dk = altitude::slope_changes(knots);
    sy.penalty = Dk.transpose() * Dk;
  }
  return sy;
}

// The ratios by part: the offsets', the gradients' and the smooth profile's.
using PartRatios = std::vector<std::array<double, 3>>;

// The result at one set of ratios. theta covers all coordinates, with 0 at those not kept, and
// factor is empty when no coordinate is kept.
struct Solved {
  VectorXd theta;
  std::vector<VectorXd> u;          // by measured site
  std::vector<MatrixXd> Minv, MinvG;  // by measured site (MinvG on the kept coordinates)
  double yPy = 0, log_det = 0, log_det_M = 0;
  std::optional<Factor> factor;
};

// S on the kept coordinates: A, the penalties, less each site's G' M^-1 G.
Solved solve_at(const System& sy, const std::vector<int>& kept, const PartRatios& ratios) {
  // The offsets are eliminated site by site, which leaves a system S in the kept terms alone; that
  // is solved first and the offsets are then recovered from it. The cost of a further site is thus
  // a k x k factorisation and k rows of R, not a larger system.
  const Layout& L = sy.L;
  const int k = L.parts();
  const long nk = static_cast<long>(kept.size());
  Solved out;
  MatrixXd S = sy.A(kept, kept);
  for (long a = 0; a < nk; ++a) {
    const int x = kept[at(static_cast<int>(a))];
    for (int i = 0; i < k; ++i) {
      // A random gradient is held towards 0 by its ratio on the diagonal. Fixed years get no such
      // term.
      if (L.gradients[at(i)] && x >= L.g(i, 0) && x < L.g(i, 0) + L.nann) S(a, a) += ratios[at(i)][1];
      if (L.smooth[at(i)] && x >= L.c(i, 0) && x < L.c(i, 0) + L.K)
        for (long b = 0; b < nk; ++b) {
          const int y = kept[at(static_cast<int>(b))];
          // The smoothing ratio acts on whole pairs of knots of the same part, since the penalty
          // is on slope changes and not on the knot values themselves.
          if (y >= L.c(i, 0) && y < L.c(i, 0) + L.K) S(a, b) += ratios[at(i)][2] * sy.penalty(x - L.c(i, 0), y - L.c(i, 0));
        }
    }
  }
  const size_t q = sy.sites.size();
  RowMatrix R(static_cast<long>(q) * k, nk);
  VectorXd r = sy.h(kept);
  out.Minv.resize(q);
  out.MinvG.resize(q);
  for (size_t s = 0; s < q; ++s) {
    MatrixXd M = sy.D[s];
    // The ratio is needed for M to be invertible: a site with annual readings only has a singular
    // D. With D = [2 2; 2 2] and ratios of 1, M = [3 2; 2 3] has determinant 5.
    for (int i = 0; i < k; ++i) M(i, i) += ratios[at(i)][0];
    const Eigen::LLT<MatrixXd> llt(M);
    const MatrixXd Gk = sy.G[s](Eigen::all, kept);
    // With M = L L', these rows are L^-1 G, so R'R is the sum of G' M^-1 G over the sites and can
    // be subtracted from S in a single rank update.
    R.middleRows(static_cast<long>(s) * k, k) = llt.matrixL().solve(Gk);
    out.Minv[s] = llt.solve(MatrixXd::Identity(k, k));
    out.MinvG[s] = out.Minv[s] * Gk;
    r -= out.MinvG[s].transpose() * sy.g[s];
    // The determinant of M is the squared product of its Cholesky factor's diagonal, hence twice
    // the sum of the logs.
    for (int i = 0; i < k; ++i) out.log_det_M += 2 * std::log(llt.matrixL()(i, i));
  }
  if (nk > 0 && R.rows() > 0) S.selfadjointView<Eigen::Lower>().rankUpdate(R.transpose(), -1.0);
  // The rank update changed the lower triangle only; this copies it to the upper one before the
  // matrix is factored.
  S = MatrixXd(S.selfadjointView<Eigen::Lower>());
  out.theta = VectorXd::Zero(L.n);
  if (nk > 0) {
    const Factor& f = out.factor.emplace(S);
    const VectorXd tk = f.solve(r);
    for (long a = 0; a < nk; ++a) out.theta(kept[at(static_cast<int>(a))]) = tk(a);
    out.log_det = f.log_determinant();
  }
  out.u.resize(q);
  double ug = 0;
  for (size_t s = 0; s < q; ++s) {
    // Back-substitution: with the terms known, each site's offsets follow from its own block. This
    // must come after theta is complete.
    out.u[s] = out.Minv[s] * (sy.g[s] - sy.G[s] * out.theta);
    ug += out.u[s].dot(sy.g[s]);
  }
  // The weighted sum of squares left by the fit, penalties included. Taken as a difference of
  // larger sums, it can fall slightly below 0 by rounding, so its users clamp it.
  out.yPy = sy.yWy - out.theta.dot(sy.h) - ug;
  return out;
}

// The number of fixed degrees of freedom. In a smooth part only a straight line is free, as the K
// - 2 slope changes are penalised like random terms: with K = 6 knots, 4 are taken off the count.
int fixed_rank(const System& sy, const std::vector<int>& kept) {
  int p = 0;
  for (int x : kept) p += sy.L.is_fixed(x);
  for (int i = 0; i < sy.L.parts(); ++i)
    if (sy.L.smooth[at(i)]) p -= sy.L.K - 2;
  return p;
}

// Minus twice the log of the restricted likelihood, up to a constant, with the residual variance
// profiled out. Each random term contributes the log of its ratio as often as it has members:
// measured sites, years, or K - 2 slope changes. The floor under yPy keeps the log finite for an
// exact fit.
double criterion(const System& sy, const Solved& l, int p, const PartRatios& ratios) {
  const Layout& L = sy.L;
  double sum = (sy.m - p) * std::log(std::max(l.yPy, std::numeric_limits<double>::min())) + l.log_det_M + l.log_det;
  for (int i = 0; i < L.parts(); ++i) {
    sum -= static_cast<double>(sy.sites.size()) * std::log(ratios[at(i)][0]);
    if (L.gradients[at(i)]) sum -= L.nann * std::log(ratios[at(i)][1]);
    if (L.smooth[at(i)]) sum -= (L.K - 2) * std::log(ratios[at(i)][2]);
  }
  return sum;
}

// The criterion's derivatives in the log of each ratio, part by part
// (offsets, gradients, smooth), as the altitude model's (altitude_system.h)
// with each site's block M in place of its number D + lambda:
//   offsets of part i  (m - p) l sum of u_i^2 / y'Py + l sum of (M^-1)_ii - q
//                      + l tr(S^-1 sum of (M^-1 G)_i' (M^-1 G)_i)
std::vector<std::array<double, 3>> slopes(const System& sy, const std::vector<int>& kept, const Solved& l, int p,
                                          const PartRatios& ratios) {
  // Works from a solve at the same ratios, whose factor, offsets and M^-1 G it reuses. Kinds that
  // a part does not have stay 0.
  const Layout& L = sy.L;
  const int k = L.parts();
  const long nk = static_cast<long>(kept.size());
  const size_t q = sy.sites.size();
  const double yPy = std::max(l.yPy, std::numeric_limits<double>::min());
  std::vector<std::array<double, 3>> out(at(k), {0, 0, 0});
  for (int i = 0; i < k; ++i) {
    const double lu = ratios[at(i)][0];
    double uu = 0, shares = 0;
    // Column s is the row of site s's M^-1 G that belongs to part i, so the trace over all sites
    // needs one solve with q right-hand sides instead of an explicit inverse of S.
    MatrixXd Ht(nk, static_cast<long>(q));
    for (size_t s = 0; s < q; ++s) {
      uu += l.u[s](i) * l.u[s](i);
      shares += lu * l.Minv[s](i, i);
      Ht.col(static_cast<long>(s)) = l.MinvG[s].row(i).transpose();
    }
    // The sum of the elementwise product of S^-1 Ht and Ht equals the trace of Ht' S^-1 Ht.
    const double trace = l.factor && nk > 0 ? l.factor->solve(Ht).cwiseProduct(Ht).sum() : 0.0;
    out[at(i)][0] = (sy.m - p) * lu * uu / yPy + shares - static_cast<double>(q) + lu * trace;
    if (L.gradients[at(i)]) {
      const double lg = ratios[at(i)][1];
      double gg = 0;
      for (int t = 0; t < L.nann; ++t) gg += l.theta(L.g(i, t)) * l.theta(L.g(i, t));
      std::vector<long> at_g;
      for (long a = 0; a < nk; ++a) {
        const int x = kept[at(static_cast<int>(a))];
        if (x >= L.g(i, 0) && x < L.g(i, 0) + L.nann) at_g.push_back(a);
      }
      double diagonal = 0;
      if (l.factor && !at_g.empty()) {
        // Only the diagonal entries of S^-1 at the gradients are needed, so the solve is made for
        // their unit columns alone.
        MatrixXd E = MatrixXd::Zero(nk, static_cast<long>(at_g.size()));
        for (size_t c = 0; c < at_g.size(); ++c) E(at_g[c], static_cast<long>(c)) = 1;
        const MatrixXd SiE = l.factor->solve(E);
        for (size_t c = 0; c < at_g.size(); ++c) diagonal += SiE(at_g[c], static_cast<long>(c));
      }
      out[at(i)][1] = (sy.m - p) * lg * gg / yPy + lg * diagonal - L.nann;
    }
    if (L.smooth[at(i)]) {
      const double ls = ratios[at(i)][2];
      const VectorXd c = l.theta.segment(L.c(i, 0), L.K);
      double trace_p = 0;
      if (l.factor && nk > 0) {
        // The penalty is spread over the kept coordinates, with 0 elsewhere, to match the size of
        // S. A knot that is not kept simply has no row in it.
        MatrixXd Pk = MatrixXd::Zero(nk, nk);
        for (long a = 0; a < nk; ++a)
          for (long b = 0; b < nk; ++b) {
            const int x = kept[at(static_cast<int>(a))], y = kept[at(static_cast<int>(b))];
            if (x >= L.c(i, 0) && x < L.c(i, 0) + L.K && y >= L.c(i, 0) && y < L.c(i, 0) + L.K)
              Pk(a, b) = sy.penalty(x - L.c(i, 0), y - L.c(i, 0));
          }
        trace_p = l.factor->solve(Pk).trace();
      }
      // The same form as for the gradients, with c'Pc in place of the sum of squares and K - 2 in
      // place of the number of years.
      out[at(i)][2] = (sy.m - p) * ls * c.dot(sy.penalty * c) / yPy + ls * trace_p - (L.K - 2);
    }
  }
  return out;
}

// --- the exact null space of the fixed terms ---------------------------------

// Directions of the fixed terms (over every coordinate, 0 at the random
// ones) along which every reading's fixed part vanishes, and with a smooth
// part its slope changes too: the mixed model's null space.
std::vector<std::vector<Residue>> null_space(const SeasonInputs& in, const Layout& L, const std::vector<double>& knots,
                                             bool split) {
  // Works in modular arithmetic, so that whether a combination vanishes is decided by a test for
  // zero and not by a rounding tolerance. Weights and values play no part: only which years,
  // altitudes and seasons were read.
  std::vector<int> fixed;  // the fixed coordinates, in order
  std::vector<int> index(at(L.n), -1);
  for (int x = 0; x < L.n; ++x)
    if (L.is_fixed(x)) {
      index[at(x)] = static_cast<int>(fixed.size());
      fixed.push_back(x);
    }
  const int nf = static_cast<int>(fixed.size());
  modular::Echelon e(nf);
  for (const SeasonReading& r : in.readings) {
    // At full rank no direction can be left, and further readings could not change that.
    if (e.rank() == nf) break;
    std::vector<uint64_t> row(at(nf), 0);
    std::vector<Residue> basis(at(L.K));
    add_basis(knots, in.z[at(r.site)], Residue(modular::residue(r.last - r.first + 1)), basis);
    for (int i : parts_of(r.season, split)) {
      for (int t = r.first; t <= r.last; ++t) row[at(index[at(L.b(i, t))])] = modular::add(row[at(index[at(L.b(i, t))])], 1);
      for (int k = 0; k < L.K; ++k) row[at(index[at(L.c(i, k))])] = modular::add(row[at(index[at(L.c(i, k))])], basis[at(k)].r);
    }
    e.insert(std::move(row));
  }
  e.reduce();
  std::vector<std::vector<Residue>> basis;
  for (const std::vector<uint64_t>& x : e.null_basis()) {
    std::vector<Residue> v;
    for (uint64_t r : x) v.push_back(Residue(r));
    basis.push_back(std::move(v));
  }
  // With a smooth part: the combinations of the basis whose slope changes
  // vanish (each scaled by its two segments' heights, free of division).
  std::vector<std::vector<Residue>> straight = basis;
  // From here the unknowns are no longer the coordinates but the factors of the r basis
  // directions, so the second elimination has only r columns.
  const int r = static_cast<int>(basis.size());
  if (r > 0 && L.K >= 3 && std::any_of(L.smooth.begin(), L.smooth.end(), [](bool b) { return b; })) {
    std::vector<Residue> h;
    for (int k = 0; k + 1 < L.K; ++k) h.push_back(Residue::of(knots[at(k + 1)]) - Residue::of(knots[at(k)]));
    modular::Echelon s(r);
    for (int i = 0; i < L.parts(); ++i) {
      if (!L.smooth[at(i)]) continue;
      for (int k = 1; k + 1 < L.K; ++k) {
        std::vector<uint64_t> row(at(r));
        for (int a = 0; a < r; ++a) {
          auto c = [&](int kk) { return basis[at(a)][at(index[at(L.c(i, kk))])]; };
          // Equal slopes on both sides of knot k, cross-multiplied. For knots at 0, 100 and 300
          // with values 1, 2 and 4 it gives (4 - 2) * 100 - (2 - 1) * 200 = 0, a straight line.
          row[at(a)] = ((c(k + 1) - c(k)) * h[at(k - 1)] - (c(k) - c(k - 1)) * h[at(k)]).r;
        }
        s.insert(std::move(row));
      }
    }
    s.reduce();
    straight.clear();
    for (const std::vector<uint64_t>& x : s.null_basis()) {
      // Turns a combination of basis directions back into values at the fixed coordinates.
      std::vector<Residue> v(at(nf));
      for (int a = 0; a < r; ++a)
        for (int y = 0; y < nf; ++y) v[at(y)] = v[at(y)] + Residue(x[at(a)]) * basis[at(a)][at(y)];
      straight.push_back(std::move(v));
    }
  }
  std::vector<std::vector<Residue>> out;
  for (const std::vector<Residue>& v : straight) {
    // Random coordinates keep the residue 0, so they can never become pivots in kept_coordinates
    // and are never dropped.
    std::vector<Residue> full(at(L.n));
    for (int y = 0; y < nf; ++y) full[at(fixed[at(y)])] = v[at(y)];
    out.push_back(std::move(full));
  }
  return out;
}

// The coordinates the solve keeps: every random one, and the fixed ones
// but the pivots of the null space's echelon form, which it fixes at 0.
std::vector<int> kept_coordinates(const std::vector<std::vector<Residue>>& null, int n) {
  // Each independent null direction removes one coordinate, which leaves a system with one
  // solution. Without any null direction all n are kept.
  modular::Echelon e(n);
  for (const std::vector<Residue>& v : null) {
    std::vector<uint64_t> row;
    for (Residue x : v) row.push_back(x.r);
    e.insert(std::move(row));
  }
  std::vector<int> kept;
  for (int c = 0; c < n; ++c)
    if (!e.is_pivot(c)) kept.push_back(c);
  return kept;
}

}  // namespace

// Fits all readings in one model: checks the input, places the knots, lays out the parts, finds
// the null space, chooses the ratios and solves. What view and variance need later is stored in
// f.solution. Input that cannot be fitted throws std::invalid_argument.
SeasonFit season_fit(const SeasonInputs& in, const SeasonOptions& options) {
  const int sites = static_cast<int>(in.z.size());
  if (in.readings.empty()) throw std::invalid_argument("season_fit: no reading");
  if (static_cast<int>(in.reference.size()) != in.years ||
      std::none_of(in.reference.begin(), in.reference.end(), [](bool b) { return b; }))
    throw std::invalid_argument("season_fit: no reference year");
  bool split = false;
  for (const SeasonReading& r : in.readings) {
    // Sites and years count from 0 and last is included. Writing the weight test as !(weight > 0)
    // also rejects NaN.
    if (r.site < 0 || r.site >= sites || r.first < 0 || r.last < r.first || r.last >= in.years || !(r.weight > 0))
      throw std::invalid_argument("season_fit: a reading off the sites or years, or without a weight");
    // One winter or summer reading is enough to split the whole model in two; with annual readings
    // only it stays a single part.
    split = split || r.season != Season::annual;
  }
  SeasonFit f;
  f.measurements = static_cast<int>(in.readings.size());
  // The knots over the measured sites' altitudes.
  std::vector<double> z;
  double z_sum = 0;
  for (const SeasonReading& r : in.readings) {
    z.push_back(in.z[at(r.site)]);
    z_sum += in.z[at(r.site)];
  }
  // The mean is taken over readings, so a site read often counts more, and is rounded to a whole
  // number: readings at 3000, 3000 and 3301 give 3100. It must be summed before the duplicates are
  // removed below.
  f.z_ref = std::round(z_sum / static_cast<double>(in.readings.size()));
  std::sort(z.begin(), z.end());
  z.erase(std::unique(z.begin(), z.end()), z.end());
  f.lowest = z.front();
  f.highest = z.back();
  // An explicit number of segments takes precedence over the smooth profile.
  const bool smooth = options.profile == ProfileShape::smooth && options.segments == 0;
  // There are at most as many segments as gaps between distinct altitudes, but at least one: a
  // single altitude gives min(0, ...) and is raised to 1.
  f.knots = smooth ? spline_knots(z, std::max(1, std::min(static_cast<int>(z.size()) - 1, kSmoothSegments)))
                   : spline_knots(z, options.segments);
  const int K = static_cast<int>(f.knots.size());

  Layout L;
  L.nann = in.years;
  L.K = K;
  // Winter before summer is the order that parts_of and view rely on.
  const std::vector<Season> seasons = split ? std::vector<Season>{Season::winter, Season::summer}
                                            : std::vector<Season>{Season::annual};
  for (Season s : seasons) {
    L.first.push_back(L.n);
    const bool g = options.gradients[static_cast<size_t>(s)];
    L.gradients.push_back(g);
    // Two knots have no slope change to penalise, so such a profile is treated as an ordinary
    // straight line.
    L.smooth.push_back(smooth && K > 2);
    // With 10 years, 4 knots and gradients in both seasons each part takes 24 coordinates: first
    // becomes {0, 24} and n 48.
    L.n += L.nann + K + (g ? L.nann : 0);
  }
  const int k = L.parts();
  if (options.fixed && static_cast<int>(options.ratios.size()) != k)
    throw std::invalid_argument("season_fit: not a ratio for every part");

  const std::vector<std::vector<Residue>> null = null_space(in, L, f.knots, split);
  const std::vector<int> kept = kept_coordinates(null, L.n);
  int kept_fixed = 0;
  for (int x : kept) kept_fixed += L.is_fixed(x);
  // kept_fixed is never below the rank p computed next, so this check also guarantees that m - p,
  // the divisor of the residual variance, is positive.
  if (f.measurements - kept_fixed <= 0)
    throw std::invalid_argument("season_fit: too few readings to estimate the variance components");
  const System sy = assemble(in, L, f.knots, f.z_ref, split);
  const int p = fixed_rank(sy, kept);

  // REML over every part's ratios; the search's coordinates: each part's
  // offsets, then its gradients and smooth profile where it has them.
  struct Coordinate {
    // kind is the index into a part's three ratios: 0 offsets, 1 gradients, 2 smooth profile.
    int part, kind;
  };
  std::vector<Coordinate> coords;
  std::vector<std::pair<double, double>> range;
  for (int i = 0; i < k; ++i) {
    // Each range is centred on the size of the data's own diagonal entries, so it follows the
    // weights and spans of the readings. Zero entries, such as a site never read in this season,
    // are left out of the median.
    std::vector<double> d, a, pd, gd;
    for (const MatrixXd& D : sy.D)
      if (D(i, i) > 0) d.push_back(D(i, i));
    coords.push_back({i, 0});
    range.push_back({std::log10(median(d) * kLambdaLowest), std::log10(median(d) * kLambdaHighest)});
    if (L.gradients[at(i)]) {
      for (int t = 0; t < L.nann; ++t)
        if (sy.A(L.g(i, t), L.g(i, t)) > 0) gd.push_back(sy.A(L.g(i, t), L.g(i, t)));
      coords.push_back({i, 1});
      range.push_back({std::log10(median(gd) * kLambdaLowest), std::log10(median(gd) * kLambdaHighest)});
    }
    if (L.smooth[at(i)]) {
      for (int kk = 0; kk < K; ++kk) {
        if (sy.A(L.c(i, kk), L.c(i, kk)) > 0) a.push_back(sy.A(L.c(i, kk), L.c(i, kk)));
        if (sy.penalty(kk, kk) > 0) pd.push_back(sy.penalty(kk, kk));
      }
      // Dividing by the penalty's own size makes the ratio comparable with the knots' entries in
      // A, since the penalty depends on the knot spacing.
      const double scale = median(a) / median(pd);
      coords.push_back({i, 2});
      range.push_back({std::log10(scale * kLambdaLowest), std::log10(scale * kSmoothHighest)});
    }
  }
  // The search works in log10 of the ratios, which keeps them positive. Kinds a part does not have
  // stay 0 and are not read, as the flags in the layout are tested first.
  auto ratios_of = [&](const std::vector<double>& x) {
    PartRatios r(at(k), {0, 0, 0});
    for (size_t c = 0; c < coords.size(); ++c) r[at(coords[c].part)][at(coords[c].kind)] = std::pow(10.0, x[c]);
    return r;
  };
  PartRatios ratios;
  std::vector<Boundary> ends(coords.size(), Boundary::none);
  if (options.fixed) {
    ratios = options.ratios;
  } else {
    const altitude::RatioSearch search = altitude::search_ratios(
        range,
        [&](const std::vector<double>& x) {
          const PartRatios r = ratios_of(x);
          return criterion(sy, solve_at(sy, kept, r), p, r);
        },
        [&](const std::vector<double>& x) {
          const PartRatios r = ratios_of(x);
          const auto sl = slopes(sy, kept, solve_at(sy, kept, r), p, r);
          std::vector<double> v;
          // slopes differentiates in the natural log; the factor ln 10 converts to the search's
          // log10 coordinates.
          for (const Coordinate& c : coords) v.push_back(sl[at(c.part)][at(c.kind)] * std::log(10.0));
          return v;
        });
    ratios = ratios_of(search.x);
    // The ratios are rounded before the final solve, so that every result below belongs to the
    // ratios reported and can be reproduced by passing them back as fixed.
    for (size_t c = 0; c < coords.size(); ++c)
      ratios[at(coords[c].part)][at(coords[c].kind)] =
          textio::to_significant_digits(ratios[at(coords[c].part)][at(coords[c].kind)], kLambdaDigits);
    ends = search.ends;
  }
  const Solved l = solve_at(sy, kept, ratios);
  f.rank = p;
  f.reml = criterion(sy, l, p, ratios);
  f.s = std::sqrt(std::max(l.yPy, 0.0) / (f.measurements - p));
  for (int i = 0; i < k; ++i) {
    SeasonPart part;
    part.season = seasons[at(i)];
    part.lambda = ratios[at(i)][0];
    // A ratio is the residual variance over the term's variance. With s = 0.3 and a ratio of 0.25,
    // sigma_u = 0.3 / 0.5 = 0.6.
    part.sigma_u = f.s / std::sqrt(part.lambda);
    part.gradients = L.gradients[at(i)];
    if (part.gradients) {
      part.lambda_gradient = ratios[at(i)][1];
      part.sigma_gradient = f.s / std::sqrt(part.lambda_gradient);
    }
    part.smooth = L.smooth[at(i)];
    if (part.smooth) {
      part.lambda_smooth = ratios[at(i)][2];
      part.sigma_smooth = f.s / std::sqrt(part.lambda_smooth);
    }
    // Sorts the search's boundary flags back to the part and kind they belong to; with fixed
    // ratios they are all Boundary::none.
    for (size_t c = 0; c < coords.size(); ++c) {
      if (coords[c].part != i) continue;
      (coords[c].kind == 0 ? part.boundary : coords[c].kind == 1 ? part.gradient_boundary : part.smooth_boundary) = ends[c];
    }
    f.parts.push_back(part);
  }

  // The solution, for the views.
  SeasonFit::Solution& so = f.solution;
  so.nann = L.nann;
  so.K = K;
  so.first = L.first;
  so.gradients = L.gradients;
  so.theta = l.theta;
  so.kept = kept;
  so.null = null;
  so.reference = in.reference;
  so.z = in.z;
  so.readings = in.readings;
  const long nk = static_cast<long>(kept.size());
  so.Sinv = l.factor ? l.factor->solve(MatrixXd::Identity(nk, nk)) : MatrixXd();
  // Coordinates not kept are fixed at 0 and so have zero rows and columns here.
  so.covariance = MatrixXd::Zero(L.n, L.n);
  for (long a = 0; a < nk; ++a)
    for (long b = 0; b < nk; ++b) so.covariance(kept[at(static_cast<int>(a))], kept[at(static_cast<int>(b))]) = f.s * f.s * so.Sinv(a, b);
  // These are indexed by the full site list, unlike the arrays in System and Solved. A site
  // without readings has offsets of 0 and an empty Minv, which view tests for.
  so.u.assign(at(sites), VectorXd::Zero(k));
  so.Minv.assign(at(sites), MatrixXd());
  so.MinvG.assign(at(sites), MatrixXd());
  for (size_t s = 0; s < sy.sites.size(); ++s) {
    so.u[at(sy.sites[s])] = l.u[s];
    so.Minv[at(sy.sites[s])] = l.Minv[s];
    so.MinvG[at(sy.sites[s])] = l.MinvG[s];
  }
  // Fitted values and leverages: a reading's row x and offsets' z = n a give
  //   h = w (q' S^-1 q + z' M^-1 z),  q = x - (M^-1 G)' z  on the kept terms.
  f.fitted.resize(in.readings.size());
  f.leverage.resize(in.readings.size());
  std::vector<int> kept_index(at(L.n), -1);
  for (long a = 0; a < nk; ++a) kept_index[at(kept[at(static_cast<int>(a))])] = static_cast<int>(a);
  // Each call writes only the elements of its own reading, and reads everything else, so the
  // readings can be handled in parallel.
  on_threads(in.readings.size(), [&](size_t n) {
    const SeasonReading& r = in.readings[n];
    const auto x = row_of(L, f.knots, in.z[at(r.site)], f.z_ref, r, split);
    const double span = r.last - r.first + 1;
    double fit = 0;
    VectorXd q = VectorXd::Zero(nk);
    for (const auto& [c, v] : x) {
      fit += v * l.theta(c);
      // Terms not kept have theta 0 and add nothing to the fit; they have no place in S^-1 either,
      // so q skips them.
      if (kept_index[at(c)] >= 0) q(kept_index[at(c)]) += v;
    }
    VectorXd zv = VectorXd::Zero(k);
    for (int i : parts_of(r.season, split)) zv(i) = span;
    fit += zv.dot(so.u[at(r.site)]);
    f.fitted[n] = fit;
    q -= so.MinvG[at(r.site)].transpose() * zv;
    const double h = r.weight * ((nk > 0 ? q.dot(so.Sinv * q) : 0.0) + zv.dot(so.Minv[at(r.site)] * zv));
    // A leverage lies between 0 and 1; the clamp removes what rounding adds outside that.
    f.leverage[n] = std::clamp(h, 0.0, 1.0);
  });
  return f;
}

// --- a season as the altitude model of a run folder ------------------------------

double SeasonFit::variance(const std::vector<std::pair<const AltitudeFit*, const Combination*>>& terms) const {
  // The variance of a sum of combinations that may come from different views. Each is carried back
  // to the model's coordinates and added there before the covariance is applied, so the covariance
  // between, say, a winter and a summer term is included.
  Eigen::VectorXd w = Eigen::VectorXd::Zero(solution.theta.size());
  for (const auto& [view, g] : terms) {
    if (view->joint_map.cols() != w.size()) throw std::invalid_argument("SeasonFit::variance: not a view of this fit");
    w += view->joint_map.transpose() * view->coordinates(*g);
  }
  return std::max(w.dot(solution.covariance * w), 0.0);
}

// Presents one season, restricted to a folder's years, sites and readings, as a separate altitude
// model without solving again. years[t] is the model year behind the view's year t: with years {5,
// 6, 7}, view year 0 is model year 5.
AltitudeFit SeasonFit::view(Season season, const std::vector<int>& years, const std::vector<int>& sites,
                            const std::vector<size_t>& readings) const {
  const Solution& so = solution;
  const int k = static_cast<int>(parts.size());
  // The parts' coefficients in this season's balance.
  std::vector<double> e(at(k), 0.0);
  if (season == Season::annual) {
    std::fill(e.begin(), e.end(), 1.0);
  } else {
    bool found = false;
    for (int i = 0; i < k; ++i)
      if (parts[at(i)].season == season) e[at(i)] = 1, found = true;
    if (!found) throw std::invalid_argument("SeasonFit::view: the model has no such season");
  }
  const int nann = static_cast<int>(years.size()), K = so.K;
  for (int y : years)
    if (y < 0 || y >= so.nann) throw std::invalid_argument("SeasonFit::view: a year off the axis");
  bool gradients = false;
  for (int i = 0; i < k; ++i) gradients = gradients || (e[at(i)] != 0 && so.gradients[at(i)]);
  const int nv = nann + K + (gradients ? nann : 0);
  // E: the view's coordinates from the model's.
  MatrixXd E = MatrixXd::Zero(nv, so.theta.size());
  for (int i = 0; i < k; ++i) {
    if (e[at(i)] == 0) continue;
    for (int t = 0; t < nann; ++t) E(t, so.first[at(i)] + years[at(t)]) = e[at(i)];
    for (int kk = 0; kk < K; ++kk) E(nann + kk, so.first[at(i)] + so.nann + kk) = e[at(i)];
    // A part without gradients leaves zeros here, so the annual gradient is then that of the other
    // season alone.
    if (so.gradients[at(i)])
      for (int t = 0; t < nann; ++t) E(nann + K + t, so.first[at(i)] + so.nann + K + years[at(t)]) = e[at(i)];
  }
  AltitudeFit f;
  f.knots = knots;
  f.lowest = lowest;
  f.highest = highest;
  f.by_reml = true;
  f.z_ref = z_ref;
  f.year_gradients = gradients;
  for (int i = 0; i < k; ++i) {
    if (e[at(i)] == 0) continue;
    f.smooth = f.smooth || parts[at(i)].smooth;
  }
  // Where one part stands behind the view, its ratios and deviations can be passed on as they are.
  if (k == 1 || season != Season::annual) {
    const SeasonPart& part = parts[at(k == 1 ? 0 : season == Season::winter ? 0 : 1)];
    f.lambda = part.lambda;
    f.sigma_u = part.sigma_u;
    f.boundary = part.boundary;
    f.lambda_gradient = part.lambda_gradient;
    f.sigma_gradient = part.sigma_gradient;
    f.gradient_boundary = part.gradient_boundary;
    f.lambda_smooth = part.lambda_smooth;
    f.sigma_smooth = part.sigma_smooth;
    f.smooth_boundary = part.smooth_boundary;
  } else {
    f.lambda = f.sigma_u = kNaN;  // two seasons' offsets: no one ratio
  }
  f.reml = reml;
  f.theta = E * so.theta;
  // All view coordinates are listed as kept; those resting on a dropped coordinate already carry
  // its zeros through E.
  for (int c = 0; c < nv; ++c) f.kept.push_back(c);
  f.covariance = E * so.covariance * E.transpose();
  f.joint_map = E;
  for (int t = 0; t < nann; ++t) f.reference.push_back(so.reference[at(years[at(t)])]);
  for (const std::vector<Residue>& v : so.null) {
    NullDirection d;
    d.b.assign(at(nann), Residue());
    d.c.assign(at(K), Residue());
    for (int i = 0; i < k; ++i) {
      if (e[at(i)] == 0) continue;
      for (int t = 0; t < nann; ++t) d.b[at(t)] = d.b[at(t)] + v[at(so.first[at(i)] + years[at(t)])];
      for (int kk = 0; kk < K; ++kk) d.c[at(kk)] = d.c[at(kk)] + v[at(so.first[at(i)] + so.nann + kk)];
    }
    // A direction can vanish in the view: one that raises winter and lowers summer by the same
    // amount cancels in the annual sum, and is no longer an ambiguity there.
    const bool zero = std::all_of(d.b.begin(), d.b.end(), [](Residue r) { return r == Residue(); }) &&
                      std::all_of(d.c.begin(), d.c.end(), [](Residue r) { return r == Residue(); });
    if (!zero) f.null.push_back(std::move(d));
  }

  // The folder's fit: its year deviations and their running sums, its
  // points' terms, its measurements' fitted values and leverages.
  ExactFit& fit = f.fit;
  fit.measurements = static_cast<int>(readings.size());
  fit.rank = rank;
  fit.groups = 1;
  fit.s = s;
  fit.year.assign(at(nann), {});
  fit.cumul.assign(at(nann), {});
  fit.point.assign(sites.size(), {});
  fit.year_measurements.assign(at(nann), 0);
  fit.point_measurements.assign(sites.size(), 0);
  // The inverse maps from model to folder, with -1 for a year or site the folder does not have.
  std::vector<int> year_of(at(so.nann), -1), point_of(so.z.size(), -1);
  for (int t = 0; t < nann; ++t) year_of[at(years[at(t)])] = t;
  for (size_t j = 0; j < sites.size(); ++j) {
    if (sites[j] < 0 || sites[j] >= static_cast<int>(so.z.size()))
      throw std::invalid_argument("SeasonFit::view: a site off the list");
    point_of[at(sites[j])] = static_cast<int>(j);
  }
  for (size_t n : readings) {
    if (n >= so.readings.size()) throw std::invalid_argument("SeasonFit::view: no such reading");
    const SeasonReading& r = so.readings[n];
    // The span must have the same length on the folder's axis. With years {3, 5}, a reading from 3
    // to 5 maps to places 0 and 1, a difference of 1 instead of 2, and is refused.
    if (point_of[at(r.site)] < 0 || year_of[at(r.first)] < 0 || year_of[at(r.last)] < 0 ||
        year_of[at(r.last)] - year_of[at(r.first)] != r.last - r.first)
      throw std::invalid_argument("SeasonFit::view: a reading off the folder's sites or years");
    ++fit.point_measurements[at(point_of[at(r.site)])];
    for (int t = r.first; t <= r.last; ++t) ++fit.year_measurements[at(year_of[at(t)])];
    // Weights, fitted values and leverages follow the order of the readings argument, not that of
    // the model.
    fit.weight.push_back(r.weight);
    fit.fitted.push_back(fitted[n]);
    fit.leverage.push_back(leverage[n]);
  }
  for (int t = 0; t < nann; ++t) {
    fit.year[at(t)] = f.term(f.deviation(t));
    fit.cumul[at(t)] = f.term(f.running_deviation(t));
  }
  // A point's term p(z_j) + the offsets of the season + the reference mean,
  // and the error of that prediction: s^2 (q' S^-1 q + e' M^-1 e), q = l -
  // (M^-1 G)' e on the kept terms, l the curve's combination in the model's
  // terms.
  const long nk = static_cast<long>(so.kept.size());
  std::vector<int> kept_index(static_cast<size_t>(so.theta.size()), -1);
  for (long a = 0; a < nk; ++a) kept_index[at(so.kept[at(static_cast<int>(a))])] = static_cast<int>(a);
  for (size_t j = 0; j < sites.size(); ++j) {
    const int site = sites[j];
    const Combination curve = f.profile(so.z[at(site)]);
    Term& pt = fit.point[j];
    VectorXd ev = VectorXd::Zero(k);
    for (int i = 0; i < k; ++i) ev(i) = e[at(i)];
    pt.determined = f.determined(curve);
    // The curve gives the balance at the site's altitude; the site's own offsets, summed over the
    // season's parts, are added to it.
    pt.value = f.value(curve) + ev.dot(so.u[at(site)]);
    // An undetermined term gets the error NaN, and a determined one at a site without readings
    // gets 0; neither has a block M^-1 to work with or a need for it.
    if (!pt.determined || so.Minv[at(site)].size() == 0) {
      pt.se = pt.determined ? 0.0 : kNaN;
      continue;
    }
    // The curve's combination in the model's terms: E' of its view coordinates.
    VectorXd lv(nv);
    for (int t = 0; t < nann; ++t) lv(t) = curve.b[at(t)];
    for (int kk = 0; kk < K; ++kk) lv(nann + kk) = curve.c[at(kk)];
    // An empty curve.g means no gradient share, so zeros are filled in to keep lv at the width of
    // E.
    for (int t = 0; gradients && t < nann; ++t) lv(nann + K + t) = curve.g.empty() ? 0.0 : curve.g[at(t)];
    const VectorXd full = E.transpose() * lv;
    VectorXd q = VectorXd::Zero(nk);
    for (long c = 0; c < full.size(); ++c)
      if (kept_index[at(static_cast<int>(c))] >= 0) q(kept_index[at(static_cast<int>(c))]) += full(c);
    // The offsets and the terms were estimated together; this takes off the part of the curve's
    // combination that the site's own readings already account for.
    q -= so.MinvG[at(site)].transpose() * ev;
    pt.se = s * std::sqrt(std::max(q.dot(so.Sinv * q) + ev.dot(so.Minv[at(site)] * ev), 0.0));
  }
  return f;
}

}  // namespace model
