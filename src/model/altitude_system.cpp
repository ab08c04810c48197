// Henderson's equations of the altitude model, their solution at given
// variance ratios, and REML's criterion and its derivatives.
#include "model/altitude_system.h"

#include "model/span_sums.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace model::altitude {

// Turns the readings into one set of normal equations, then solves and scores them at trial
// variance ratios. assemble passes once over the points, with slope_changes supplying the smooth
// profile's penalty; the ratios play no part there, so one Assembly can serve many calls of
// solve_at. solve_at eliminates the offsets, factors what is left on the kept coordinates and then
// recovers the offsets. reml_criterion and reml_slopes read that result, so they must be given the
// Assembly it was solved from, the p of its kept list and, for the slopes, that same list.
MatrixXd slope_changes(const std::vector<double>& knots) {
  const long K = static_cast<long>(knots.size());
  MatrixXd D = MatrixXd::Zero(std::max(K - 2, 0L), K);
  for (long k = 1; k + 1 < K; ++k) {
    // The knots must be distinct and ascending, as their spacing is the divisor. Knots at 2000,
    // 2100 and 2300 give the row 1, -1.5, 0.5; the values 0, 1, 3 lie on a straight line, and the
    // row takes them to -1.5 + 1.5 = 0.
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
  // With fewer than three knots there is no inner knot to penalise, so the request is dropped here
  // and the K - 2 in later functions is used only when it is at least 1.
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
  SpanBlock corners(as.nann), corners_bg(as.nann), corners_gg(as.nann);
  SpanVector hdiff(as.nann), hdiff_g(as.nann);
  // One element more than the years, because a reading that ends in the last year puts its closing
  // difference at index nann.
  std::vector<double> row(at(as.nann) + 1);
  const int g0 = as.first_gradient();
  for (int j = 0; j < s.npt; ++j) {
    // An unmeasured point keeps its zero row in G and stays out of measured, which is what the
    // later sums over points run through.
    if (d.first[at(j + 1)] == d.first[at(j)]) continue;
    as.measured.push_back(j);
    std::fill(row.begin(), row.end(), 0.0);
    const double dz = s.z(j + 1) - z_ref;
    double dj = 0, gj = 0;
    for (int k = d.first[at(j)]; k < d.first[at(j + 1)]; ++k) {
      const Measurement& m = d.data[at(k)];
      // f is the 0-based first year and l, the 1-based last year, doubles as the 0-based index
      // just past the end. For years 3 to 5, span 3 and weight 2, row gets +6 at 2 and -6 at 5, so
      // the running sum below is 6 at indices 2, 3 and 4.
      const int n = m.span(), f = m.first - 1, l = m.last;
      const double wk = w[at(k)], wn = wk * n, wv = wk * m.value;
      dj += wn * n;
      gj += wn * m.value;
      as.yWy += wv * m.value;
      row[at(f)] += wn;
      row[at(l)] -= wn;
      hdiff.add(f, l, wv);
      corners.add(f, l, wk);
      if (gradients) {
        hdiff_g.add(f, l, dz * wv);
        corners_bg.add(f, l, wk * dz);
        corners_gg.add(f, l, wk * dz * dz);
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
      // A reading over n years contains the profile's value n times, so the point's knot terms all
      // scale with dj. With dj = 8 and basis values 0.25 and 0.75, G gets 2 and 6, and the knots'
      // block of A gains 0.5 and 4.5 on its diagonal and 1.5 off it.
      as.G(j, as.nann + k) = dj * basis[at(k)];
      as.h(as.nann + k) += gj * basis[at(k)];
      for (int t = 0; t < as.nann; ++t) {
        as.A(t, as.nann + k) += as.G(j, t) * basis[at(k)];
        if (gradients) as.A(g0 + t, as.nann + k) += as.G(j, g0 + t) * basis[at(k)];
      }
      for (int k2 = 0; k2 < as.K; ++k2) as.A(as.nann + k, as.nann + k2) += dj * basis[at(k)] * basis[at(k2)];
    }
  }
  // The year blocks exist only as differences until these calls, so they must come after the last
  // point and before the mirroring below, which copies the block of b with g.
  corners.form(as.A);
  hdiff.form(as.h);
  if (gradients) {
    corners_bg.form(as.A, 0, g0);
    corners_gg.form(as.A, g0, g0);
    hdiff_g.form(as.h, g0);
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


int fixed_rank(const Assembly& as, const std::vector<int>& kept) {
  int p = 0;
  // With 10 years and 5 knots all kept, a smooth profile gives 15 - 3 = 12. The K - 2 comes off
  // whichever knots are in kept.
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
    // The square root is taken because the rank update multiplies the scaled rows by themselves: D
    // = 3 and lambda = 1 give 0.5, which squares to the wanted 1/4. Unmeasured points keep scale 0
    // and take nothing from S.
    scale(j) = 1 / std::sqrt(as.D(j) + lambda);
    gd(j) = as.g(j) / (as.D(j) + lambda);
  }
  // S = A + the gradients' penalty - G' diag(scale^2) G, in blocks of rows
  // so that a search on several threads holds no scaled copy of G whole.
  // Only its factor is kept: many solutions are held at once in a search.
  if (!kept.empty()) {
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
    // (None where no term is kept: an empty product is none, and Eigen's
    // kernels read through the null data of empty blocks.)
    {
      RowMatrix block;
      for (long first = 0; first < np; first += kBlock) {
        const long rows = std::min(kBlock, np - first);
        block = scale.segment(first, rows).asDiagonal() * as.G(Eigen::seqN(first, rows), kept);
        // Only the lower triangle is updated, so the upper one is stale from here on; the factor
        // is therefore given a full matrix rebuilt from the lower half.
        S.selfadjointView<Eigen::Lower>().rankUpdate(block.transpose(), -1.0);
      }
    }
    at_l.factor.emplace(MatrixXd(S.selfadjointView<Eigen::Lower>()));
  }
  const VectorXd r = as.h(kept) - as.G(Eigen::all, kept).transpose() * gd;
  // theta has full length with zeros at the coordinates not kept, so the products with G and h
  // below need no selection.
  at_l.theta = VectorXd::Zero(as.n);
  if (!kept.empty()) {
    const Factor& f = *at_l.factor;
    const VectorXd tk = f.solve(r);
    for (size_t k = 0; k < kept.size(); ++k) at_l.theta(kept[k]) = tk(static_cast<long>(k));
    at_l.log_det = f.log_determinant();
  }
  at_l.u = VectorXd::Zero(np);
  // Back substitution of the eliminated offsets, which needs theta complete.
  for (int j : as.measured) at_l.u(j) = (as.g(j) - as.G.row(j).dot(at_l.theta)) / (as.D(j) + lambda);
  // At the solution the penalised sum of squares equals y'Wy less the solution times its
  // right-hand side, so the penalties are already included and must not be added again.
  at_l.yPy = as.yWy - at_l.theta.dot(as.h) - at_l.u.dot(as.g);
  return at_l;
}

double reml_criterion(const Assembly& as, const AtLambda& l, int p) {
  // yPy is a difference of sums and rounding can bring it to zero or below; the floor keeps the
  // logarithm finite. reml_slopes applies the same floor before dividing.
  double sum = (as.m - p) * std::log(std::max(l.yPy, std::numeric_limits<double>::min()));
  for (int j : as.measured) sum += std::log(as.D(j) + l.lambda);
  // The ratios of the terms in use must be positive for these logarithms. Those of absent terms
  // are never read here, so they may stay 0.
  sum -= static_cast<double>(as.measured.size()) * std::log(l.lambda);
  if (as.gradients) sum -= as.nann * std::log(l.ratios.gradients);
  if (as.smooth) sum -= (as.K - 2) * std::log(l.ratios.smooth);
  return sum + l.log_det;
}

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
    // tr(S^-1 H'H) with H's rows G(j) / (D(j) + lambda), in blocks of points,
    // each block's share on a thread, added in the blocks' order.
    constexpr size_t kBlock = 256;
    // Rounds up, so 600 measured points make 3 blocks of 256, 256 and 88. Each task writes only
    // its own element, so no lock is needed, and the ordered sum keeps rounding independent of
    // thread timing.
    std::vector<double> shares_of_blocks((as.measured.size() + kBlock - 1) / kBlock);
    on_threads(shares_of_blocks.size(), [&](size_t b) {
      const size_t first = b * kBlock, rows = std::min(kBlock, as.measured.size() - first);
      MatrixXd Ht(nk, static_cast<long>(rows));
      for (size_t r = 0; r < rows; ++r) {
        const int j = as.measured[first + r];
        Ht.col(static_cast<long>(r)) = as.G(j, kept).transpose() / (as.D(j) + lambda);
      }
      // The trace of S^-1 Ht Ht' is the sum of the elementwise products of S^-1 Ht and Ht, which
      // saves forming the nk x nk product.
      shares_of_blocks[b] = l.factor->solve(Ht).cwiseProduct(Ht).sum();
    });
    for (double share : shares_of_blocks) trace += share;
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
      // Positions within kept, not coordinates, because the factor is numbered by kept. With 3
      // years, 2 knots and kept = 1, 3, 4, 6, the only gradient is coordinate 6, at position 3.
      std::vector<long> at_gradient;
      for (long k = 0; k < nk; ++k)
        if (kept[static_cast<size_t>(k)] >= as.fixed()) at_gradient.push_back(k);
      MatrixXd E = MatrixXd::Zero(nk, static_cast<long>(at_gradient.size()));
      for (size_t c = 0; c < at_gradient.size(); ++c) E(at_gradient[c], static_cast<long>(c)) = 1;
      // Solving for unit columns gives just the gradients' columns of the inverse, of which only
      // the diagonal entries are summed.
      const MatrixXd SiE = l.factor->solve(E);
      for (size_t c = 0; c < at_gradient.size(); ++c) diagonal += SiE(at_gradient[c], static_cast<long>(c));
    }
    out.gradients = (as.m - p) * lg * gg / yPy + lg * diagonal - as.nann;
  }
  if (as.smooth) {
    const double ls = l.ratios.smooth;
    const VectorXd c = l.theta.segment(as.nann, as.K);
    double trace_p = 0;
    if (l.factor) {
      // The penalty is spread into the kept order, with zeros for years and gradients, so that it
      // matches the factor's numbering.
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

}  // namespace model::altitude
