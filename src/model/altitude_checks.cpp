// The altitude model's fitted values, leverages and checks.
#include "model/altitude_checks.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "model/reml_search.h"

namespace model::altitude {

namespace {

// The fitted value of a measurement: n (p(z) + u) + the year terms of its
// span, and with gradients (z - z_ref) times the span's gradients.
class Fitted {
 public:
  // The curve's value at each point's altitude is formed once, as each of
  // its measurements would form it.
  Fitted(const State& s, const Assembly& as, const std::vector<double>& knots, const VectorXd& theta,
         const VectorXd& u)
      : s_(s), u_(u), z_ref_(as.z_ref), prefix_(at(s.nann) + 1, 0.0), curve_at_(at(s.npt)) {
    for (int t = 0; t < s.nann; ++t) prefix_[at(t + 1)] = prefix_[at(t)] + theta(t);
    std::vector<double> curve(knots.size()), basis(knots.size());
    for (size_t k = 0; k < knots.size(); ++k) curve[k] = theta(s.nann + static_cast<long>(k));
    for (int j = 1; j <= s.npt; ++j) {
      std::fill(basis.begin(), basis.end(), 0.0);
      add_basis(knots, s.z(j), 1.0, basis);
      curve_at_[at(j - 1)] = std::inner_product(basis.begin(), basis.end(), curve.begin(), 0.0);
    }
    if (as.gradients) {
      gradient_prefix_.assign(at(s.nann) + 1, 0.0);
      for (int t = 0; t < s.nann; ++t)
        gradient_prefix_[at(t + 1)] = gradient_prefix_[at(t)] + theta(as.first_gradient() + t);
    }
  }
  double operator()(const Measurement& m) const {
    const double p = curve_at_[at(m.point - 1)];
    double v = m.span() * (p + u_(m.point - 1)) + (prefix_[at(m.last)] - prefix_[at(m.first - 1)]);
    if (!gradient_prefix_.empty())
      v += (s_.z(m.point) - z_ref_) * (gradient_prefix_[at(m.last)] - gradient_prefix_[at(m.first - 1)]);
    return v;
  }

 private:
  const State& s_;
  const VectorXd& u_;
  double z_ref_;
  std::vector<double> prefix_, curve_at_, gradient_prefix_;
};

}  // namespace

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

namespace {

// Each system coordinate's index among the kept ones, -1 where not kept.
std::vector<int> kept_index(const Assembly& as, const std::vector<int>& kept) {
  std::vector<int> index_of(at(as.n), -1);
  for (size_t k = 0; k < kept.size(); ++k) index_of[at(kept[k])] = static_cast<int>(k);
  return index_of;
}

// A measurement's row of the system on the kept coordinates, sparse (kept
// index, coefficient): 1 on each year of its span, z - z_ref on each of
// their gradients, n times the basis at its point (`basis`) on the knots.
using SparseRow = std::vector<std::pair<int, double>>;
// (Into x, its room kept from one reading to the next.)
void reading_row(const State& s, const Assembly& as, const std::vector<int>& index_of, const std::vector<double>& basis,
                 const Measurement& m, SparseRow& x) {
  x.clear();
  for (int y = m.first - 1; y < m.last; ++y)
    if (index_of[at(y)] >= 0) x.push_back({index_of[at(y)], 1.0});
  if (as.gradients)
    for (int y = m.first - 1; y < m.last; ++y)
      if (index_of[at(as.first_gradient() + y)] >= 0)
        x.push_back({index_of[at(as.first_gradient() + y)], s.z(m.point) - as.z_ref});
  for (size_t c = 0; c < basis.size(); ++c)
    if (basis[c] != 0 && index_of[at(as.nann) + c] >= 0) x.push_back({index_of[at(as.nann) + c], m.span() * basis[c]});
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
  const std::vector<int> index_of = kept_index(as, kept);
  SparseRow x;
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
      reading_row(s, as, index_of, basis, m, x);
      double xsx = 0, xt = 0;
      for (const auto& [a, ca] : x) {
        xt += ca * t(a);
        for (const auto& [b2, cb] : x) xsx += ca * cb * Sinv(a, b2);
      }
      each(at(k), w[at(k)] * (xsx - 2 * n * xt / dl + n * n * gsg / (dl * dl) + n * n / dl));
    }
  }
}

}  // namespace

std::vector<double> leverages(const State& s, const Design& d, const std::vector<double>& w,
                              const std::vector<double>& knots, const Assembly& as, const std::vector<int>& kept,
                              double lambda, const MatrixXd& Sinv) {
  std::vector<double> h(d.data.size(), kNaN);
  for_each_leverage(s, d, w, knots, as, kept, lambda, Sinv, [&](size_t k, double v) { h[k] = v; });
  return h;
}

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
    const MatrixXd Sinv = l.factor ? l.factor->solve(MatrixXd::Identity(nk, nk)) : MatrixXd();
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

std::vector<double> stake_out(const State& s, const Design& d, const std::vector<double>& w, const Assembly& as,
                              const std::vector<double>& knots, const std::vector<int>& kept, double lambda,
                              const MatrixXd& Sinv, const std::vector<double>& fitted) {
  const std::vector<int> index_of = kept_index(as, kept);
  std::vector<double> squares(at(s.npt), kNaN);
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
    add_basis(knots, s.z(j + 1), 1.0, basis);
    std::vector<SparseRow> rows(at(count));
    VectorXd n(count), root(count), e(count), xt(count);
    for (int r = 0; r < count; ++r) {
      const Measurement& m = d.data[at(first + r)];
      n(r) = m.span();
      SparseRow& x = rows[at(r)];
      reading_row(s, as, index_of, basis, m, x);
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
    squares[at(j)] = out.squaredNorm();
  });
  return squares;
}

}  // namespace model::altitude
