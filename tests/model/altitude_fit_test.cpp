// The altitude model against the exact fit (offsets unpenalised), a dense
// least squares of the curve alone (offsets shrunk away), a dense REML
// criterion formed from the readings' full covariance, exact determinacy on
// networks built for it, and the coverage of its standard errors.
#include "model/altitude_fit.h"
#include "state_builder.h"
#include "synthetic_glacier.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>

#include "model/altitude_basis.h"
#include "model/exact_fit.h"
#include "model/reml_search.h"
#include "model/inputs.h"
#include "model/run.h"
#include "support/temp_dir.h"

namespace {

using model::AltitudeFit;
using model::AltitudeOptions;
using model::Design;
using model::Measurement;
using model::State;
using model::Weights;

State example(const std::string& glacier) {
  std::ostringstream err;
  State s = *model::read_inputs(std::string(EXAMPLES_DIR) + "/" + glacier, "test", model::MissingParams::read_as_empty, err);
  model::spread_and_solve(s);
  return s;
}

AltitudeOptions fixed(double lambda) {
  AltitudeOptions o;
  o.fixed_lambda = true;
  o.lambda = lambda;
  o.check = false;
  return o;
}

// A network at chosen altitudes, its measurements (point, first, last, value).
State at_altitudes(const std::vector<float>& z, int nann, const std::vector<Measurement>& data) {
  State s = model::network(static_cast<int>(z.size()), nann, data);
  for (size_t j = 0; j < z.size(); ++j) s.z(static_cast<int>(j) + 1) = z[j];
  return s;
}

TEST(SplineKnots, RuleAndDroppedKnots) {
  struct Case {
    std::vector<double> z;
    int segments;
    std::vector<double> knots;
  };
  std::vector<double> thirty, two_hundred, tall;
  for (int i = 0; i < 30; ++i) thirty.push_back(100 + 20 * i);  // 100 to 680 m
  for (int i = 0; i < 200; ++i) two_hundred.push_back(i);
  for (int i = 0; i < 200; ++i) tall.push_back(300 + 10 * i);  // 300 to 2290 m
  const Case cases[] = {
      {{}, 0, {}},
      {{500}, 0, {500}},                      // one altitude: a constant curve
      {{500, 600}, 0, {500, 600}},            // one segment below 15 altitudes
      {{500, 600}, 4, {500, 600}},            // more segments than altitudes: knots at one altitude dropped
      {thirty, 0, {100, 380, 680}},           // 30 / 15 = 2 segments, the middle knot a measured altitude
      {two_hundred, 0, {0, 199}},             // 200 altitudes over 199 m: one segment, by height
      {tall, 0, {300, 630, 960, 1290, 1620, 1950, 2290}},  // at most 6
      {thirty, 3, {100, 280, 480, 680}},
      {{1000, 1000.001, 1000.002}, 0, {1000}},  // stakes within kLeastKnotSpacing: a constant curve
      {{1000, 1004, 1200}, 2, {1000, 1200}},     // the knot 4 m above the lowest goes
      {{1000, 1200, 1205}, 2, {1000, 1205}},     // the highest stays, the one 5 m below it goes
  };
  for (const Case& c : cases) EXPECT_EQ(model::spline_knots(c.z, c.segments), c.knots);
}

// With the offsets unpenalised the model is the exact fit, on the real
// networks (several linked groups and multi-year spans on Nigardsbreen).
TEST(AltitudeFit, UnpenalisedOffsetsAreTheExactFit) {
  for (const char* glacier : {"langfjordjokelen", "alfotbreen", "nigardsbreen"}) {
    SCOPED_TRACE(glacier);
    const State s = example(glacier);
    const Design d = model::design_of(s);
    for (Weights w : {Weights::per_year, Weights::equal}) {
      const model::ExactFit e = model::exact_fit(s, d, w);
      const AltitudeFit a = model::altitude_fit(s, d, w, fixed(0));
      ASSERT_EQ(a.fit.rank, e.rank);
      EXPECT_NEAR(a.fit.s, e.s, 1e-9);
      for (int t = 0; t < s.nann; ++t) {
        const auto i = static_cast<size_t>(t);
        ASSERT_EQ(a.fit.year[i].determined, e.year[i].determined) << t;
        ASSERT_EQ(a.fit.cumul[i].determined, e.cumul[i].determined) << t;
        if (!e.year[i].determined) continue;
        EXPECT_NEAR(a.fit.year[i].value, e.year[i].value, 1e-9) << t;
        EXPECT_NEAR(a.fit.year[i].se, e.year[i].se, 1e-9) << t;
        if (e.cumul[i].determined) {
          EXPECT_NEAR(a.fit.cumul[i].se, e.cumul[i].se, 1e-9) << t;
        }
      }
      for (int j = 0; j < s.npt; ++j) {
        const auto i = static_cast<size_t>(j);
        ASSERT_EQ(a.fit.point[i].determined, e.point[i].determined) << j;
        if (!e.point[i].determined) continue;
        EXPECT_NEAR(a.fit.point[i].value, e.point[i].value, 1e-9) << j;
        EXPECT_NEAR(a.fit.point[i].se, e.point[i].se, 1e-9) << j;
      }
      for (size_t k = 0; k < e.fitted.size(); ++k) {
        EXPECT_NEAR(a.fit.fitted[k], e.fitted[k], 1e-9);
        if (e.leverage[k] < 1) {
          EXPECT_NEAR(a.fit.leverage[k], e.leverage[k], 1e-9) << k;
        }
      }
      // The curve is not identified apart from the offsets.
      EXPECT_FALSE(a.term(a.profile(1000)).determined);
    }
  }
}

double true_curve(double z) { return -6 + 0.008 * (z - 300) - 0.000002 * (z - 300) * (z - 300); }

model::SyntheticGlacier synthetic(int npt, int nann, double sigma, double sigma_u, unsigned seed) {
  return model::synthetic_glacier(npt, nann, sigma, sigma_u, seed, true_curve);
}

// A plain dense weighted least squares of the curve and the years alone
// (no offsets), years centred on all of them.
TEST(AltitudeFit, ShrunkOffsetsLeaveTheCurveAlone) {
  const model::SyntheticGlacier g = synthetic(60, 8, 0.3, 0.4, 11);
  const Design d = model::design_of(g.s);
  const AltitudeFit a = model::altitude_fit(g.s, d, Weights::per_year, fixed(1e14));
  const int nann = g.s.nann, K = a.knot_count(), n = nann + K;
  const long m = static_cast<long>(d.data.size());
  Eigen::MatrixXd X = Eigen::MatrixXd::Zero(m + 1, n);
  Eigen::VectorXd v = Eigen::VectorXd::Zero(m + 1);
  for (long r = 0; r < m; ++r) {
    const Measurement& me = d.data[static_cast<size_t>(r)];
    const double w = std::sqrt(1.0 / me.span());
    for (int t = me.first; t <= me.last; ++t) X(r, t - 1) = w;
    const model::Combination c = a.profile(g.s.z(me.point));
    for (int k = 0; k < K; ++k) X(r, nann + k) = w * me.span() * c.c[static_cast<size_t>(k)];
    v(r) = w * me.value;
  }
  for (int t = 0; t < nann; ++t) X(m, t) = 1;  // the years sum to 0: one more row, weighted heavily
  X.row(m) *= 1e3;
  const Eigen::VectorXd beta = X.colPivHouseholderQr().solve(v);
  for (int t = 0; t < nann; ++t) EXPECT_NEAR(a.fit.year[static_cast<size_t>(t)].value, beta(t), 1e-6) << t;
  for (int k = 0; k < K; ++k) EXPECT_NEAR(a.term(a.profile(a.knots[static_cast<size_t>(k)])).value, beta(nann + k), 1e-6);
}

// -2 log L_R from the readings' covariance V = W^-1 + Z Z' / lambda, formed
// densely: (m - p) log(y'Py) + log det V + log det X'V^-1 X, over the kept
// coordinates (the same ones at every lambda, so it differs from the fit's
// criterion by a constant).
double dense_reml(const State& s, const Design& d, const AltitudeFit& a, double lambda) {
  const long m = static_cast<long>(d.data.size());
  const int nann = s.nann;
  const long p = static_cast<long>(a.kept.size());
  Eigen::MatrixXd X(m, p), V = Eigen::MatrixXd::Zero(m, m);
  Eigen::VectorXd y(m);
  for (long r = 0; r < m; ++r) {
    const Measurement& me = d.data[static_cast<size_t>(r)];
    const model::Combination c = a.balance(s.z(me.point), 0);
    Eigen::VectorXd full = Eigen::VectorXd::Zero(nann + a.knot_count());
    for (int t = me.first; t <= me.last; ++t) full(t - 1) = 1;
    for (int k = 0; k < a.knot_count(); ++k) full(nann + k) = me.span() * c.c[static_cast<size_t>(k)];
    for (long k = 0; k < p; ++k) X(r, k) = full(a.kept[static_cast<size_t>(k)]);
    y(r) = me.value;
    V(r, r) += me.span();  // weights 1/n
    for (long q = 0; q < m; ++q)
      if (d.data[static_cast<size_t>(q)].point == me.point) V(r, q) += me.span() * d.data[static_cast<size_t>(q)].span() / lambda;
  }
  const Eigen::LDLT<Eigen::MatrixXd> vf(V);
  const Eigen::MatrixXd ViX = vf.solve(X);
  const Eigen::MatrixXd XViX = X.transpose() * ViX;
  const Eigen::VectorXd beta = XViX.ldlt().solve(ViX.transpose() * y);
  const Eigen::VectorXd r = y - X * beta;
  const double yPy = r.dot(vf.solve(r));
  return static_cast<double>(m - p) * std::log(yPy) + vf.vectorD().array().log().sum() +
         XViX.ldlt().vectorD().array().log().sum();
}

TEST(AltitudeFit, RemlCriterionIsTheDenseOne) {
  const model::SyntheticGlacier g = synthetic(25, 6, 0.3, 0.5, 5);
  const Design d = model::design_of(g.s);
  const AltitudeFit best = model::altitude_fit(g.s, d, Weights::per_year);
  ASSERT_TRUE(best.by_reml);
  ASSERT_EQ(best.boundary, model::Boundary::none);
  double offset = 0;
  bool first = true;
  for (double lambda : {0.05, 0.5, 2.0, 20.0, best.lambda}) {
    const AltitudeFit f = model::altitude_fit(g.s, d, Weights::per_year, fixed(lambda));
    const double dense = dense_reml(g.s, d, f, lambda);
    if (first) offset = dense - f.reml;
    first = false;
    EXPECT_NEAR(dense - f.reml, offset, 1e-7) << lambda;
  }
  // The search lands on the minimum.
  for (double factor : {0.9, 1.1})
    EXPECT_LE(best.reml, model::altitude_fit(g.s, d, Weights::per_year, fixed(best.lambda * factor)).reml);
}

// The derivative of -2 log L_R in lambda, formed densely from V (the REML
// score): tr(P dV) - (m - p) y'P dV P y / y'Py, dV = -Z Z' / lambda^2.
double dense_reml_slope(const State& s, const Design& d, const AltitudeFit& a, double lambda) {
  const long m = static_cast<long>(d.data.size());
  const long p = static_cast<long>(a.kept.size());
  Eigen::MatrixXd X(m, p), V = Eigen::MatrixXd::Zero(m, m), dV = Eigen::MatrixXd::Zero(m, m);
  Eigen::VectorXd y(m);
  for (long r = 0; r < m; ++r) {
    const Measurement& me = d.data[static_cast<size_t>(r)];
    const model::Combination c = a.balance(s.z(me.point), 0);
    Eigen::VectorXd full = Eigen::VectorXd::Zero(s.nann + a.knot_count());
    for (int t = me.first; t <= me.last; ++t) full(t - 1) = 1;
    for (int k = 0; k < a.knot_count(); ++k) full(s.nann + k) = me.span() * c.c[static_cast<size_t>(k)];
    for (long k = 0; k < p; ++k) X(r, k) = full(a.kept[static_cast<size_t>(k)]);
    y(r) = me.value;
    V(r, r) += me.span();
    for (long q = 0; q < m; ++q)
      if (d.data[static_cast<size_t>(q)].point == me.point) {
        const double zz = me.span() * d.data[static_cast<size_t>(q)].span();
        V(r, q) += zz / lambda;
        dV(r, q) -= zz / (lambda * lambda);
      }
  }
  const Eigen::MatrixXd Vi = V.inverse();
  const Eigen::MatrixXd P = Vi - Vi * X * (X.transpose() * Vi * X).inverse() * X.transpose() * Vi;
  const Eigen::VectorXd Py = P * y;
  return (P * dV).trace() - static_cast<double>(m - p) * Py.dot(dV * Py) / y.dot(Py);
}

// The REML scores in lambda and lambda_g of the model with year gradients,
// formed densely from V = W^-1 + Z Z' / lambda + Zg Zg' / lambda_g (Zg a
// reading's z - z_ref in each year of its span), over the fixed terms kept.
std::pair<double, double> dense_scores(const State& s, const Design& d, const AltitudeFit& a, double lambda,
                                       double lambda_g) {
  const long m = static_cast<long>(d.data.size());
  const int nann = s.nann, fixed = nann + a.knot_count();
  std::vector<int> kept;
  for (int c : a.kept)
    if (c < fixed) kept.push_back(c);
  const long p = static_cast<long>(kept.size());
  Eigen::MatrixXd X(m, p), Zu = Eigen::MatrixXd::Zero(m, s.npt), Zg = Eigen::MatrixXd::Zero(m, nann);
  Eigen::VectorXd y(m), winv(m);
  for (long r = 0; r < m; ++r) {
    const Measurement& me = d.data[static_cast<size_t>(r)];
    const model::Combination c = a.balance(s.z(me.point), 0);
    Eigen::VectorXd full = Eigen::VectorXd::Zero(fixed);
    for (int t = me.first; t <= me.last; ++t) {
      full(t - 1) = 1;
      Zg(r, t - 1) = s.z(me.point) - a.z_ref;
    }
    for (int k = 0; k < a.knot_count(); ++k) full(nann + k) = me.span() * c.c[static_cast<size_t>(k)];
    for (long k = 0; k < p; ++k) X(r, k) = full(kept[static_cast<size_t>(k)]);
    Zu(r, me.point - 1) = me.span();
    y(r) = me.value;
    winv(r) = me.span();  // weights 1/n
  }
  const Eigen::MatrixXd Vu = Zu * Zu.transpose(), Vg = Zg * Zg.transpose();
  const Eigen::MatrixXd V = Eigen::MatrixXd(winv.asDiagonal()) + Vu / lambda + Vg / lambda_g;
  const Eigen::MatrixXd Vi = V.inverse();
  const Eigen::MatrixXd P = Vi - Vi * X * (X.transpose() * Vi * X).inverse() * X.transpose() * Vi;
  const Eigen::VectorXd Py = P * y;
  auto score = [&](const Eigen::MatrixXd& dV) {
    return (P * dV).trace() - static_cast<double>(m - p) * Py.dot(dV * Py) / y.dot(Py);
  };
  return {score(-Vu / (lambda * lambda)), score(-Vg / (lambda_g * lambda_g))};
}

// With year gradients, both ratios to 1e-6: each dense score changes sign
// across the ratio's 1 -+ 1e-5, the other held.
TEST(AltitudeFit, YearGradientsRemlToItsDigits) {
  for (unsigned seed : {3u, 8u}) {
    const model::SyntheticGlacier g = model::synthetic_glacier(30, 7, 0.3, 0.4, seed, true_curve, 0.3, 0.001);
    const Design d = model::design_of(g.s);
    AltitudeOptions o;
    o.year_shape = model::YearShape::gradient;
    const AltitudeFit a = model::altitude_fit(g.s, d, Weights::per_year, o);
    ASSERT_TRUE(a.year_gradients && a.by_reml);
    ASSERT_EQ(a.boundary, model::Boundary::none) << seed;
    ASSERT_EQ(a.gradient_boundary, model::Boundary::none) << seed;
    const double l = a.lambda, lg = a.lambda_gradient;
    EXPECT_LT(dense_scores(g.s, d, a, l * (1 - 1e-5), lg).first, 0) << seed;
    EXPECT_GT(dense_scores(g.s, d, a, l * (1 + 1e-5), lg).first, 0) << seed;
    EXPECT_LT(dense_scores(g.s, d, a, l, lg * (1 - 1e-5)).second, 0) << seed;
    EXPECT_GT(dense_scores(g.s, d, a, l, lg * (1 + 1e-5)).second, 0) << seed;
    // The year terms' sigma_g recovers the truth's scale.
    EXPECT_GT(a.sigma_gradient, 0.0003) << seed;
    EXPECT_LT(a.sigma_gradient, 0.003) << seed;
  }
}

// Leaving a stake out is exact: its readings' errors are those of a fit
// without them at the same variance ratios (two stakes at each altitude,
// so that the knots stay), predicted from that fit's profile of each year.
TEST(AltitudeFit, StakeLeftOutIsARefitWithoutIt) {
  std::mt19937 rng(17);
  std::normal_distribution<double> normal;
  std::vector<float> z;
  for (int k = 0; k < 12; ++k) z.insert(z.end(), 2, static_cast<float>(500 + 100 * k));
  const int nann = 6;
  std::vector<double> b, grad;
  for (int t = 0; t < nann; ++t) b.push_back(normal(rng)), grad.push_back(0.001 * normal(rng));
  std::vector<Measurement> data;
  for (int j = 1; j <= 24; ++j) {
    const double u = 0.3 * normal(rng);
    for (int t = 1 + j % 3; t <= nann; ++t) {
      const double zj = z[static_cast<size_t>(j - 1)];
      const size_t y = static_cast<size_t>(t - 1);
      data.push_back({j, t, t, -4 + 0.006 * (zj - 500) + u + b[y] + grad[y] * (zj - 1000) + 0.3 * normal(rng)});
    }
  }
  const State s = at_altitudes(z, nann, data);
  const Design d = model::design_of(s, std::vector<bool>(nann, true));
  AltitudeOptions o;
  o.segments = 2;
  o.year_shape = model::YearShape::gradient;
  o.check = false;
  const AltitudeFit best = model::altitude_fit(s, d, Weights::per_year, o);
  ASSERT_TRUE(best.year_gradients);
  o.fixed_lambda = true;
  o.lambda = best.lambda;
  o.lambda_gradient = best.lambda_gradient;
  o.stake_check = true;
  const AltitudeFit all = model::altitude_fit(s, d, Weights::per_year, o);
  for (int j : {1, 8, 17}) {
    std::vector<Measurement> without;
    for (const Measurement& m : data)
      if (m.point != j) without.push_back(m);
    const State sj = at_altitudes(z, nann, without);
    const Design dj = model::design_of(sj, std::vector<bool>(nann, true));
    const AltitudeFit f = model::altitude_fit(sj, dj, Weights::per_year, o);
    ASSERT_EQ(f.knots, all.knots);
    double squares = 0;
    for (const Measurement& m : data) {
      if (m.point != j) continue;
      double predicted = 0;
      for (int t = m.first; t <= m.last; ++t) predicted += f.value(f.balance(z[static_cast<size_t>(j - 1)], t - 1));
      squares += (m.value - predicted) * (m.value - predicted) / m.span();
    }
    EXPECT_NEAR(all.stake_out_squares[static_cast<size_t>(j - 1)], squares, 1e-9 * squares) << j;
  }
}

// The year shape chosen by leaving each stake out: a glacier whose years
// turn their profile gets year gradients, one whose years do not gets none.
TEST(AltitudeFit, YearShapeChosenByTheStakes) {
  AltitudeOptions o;
  o.year_shape = model::YearShape::chosen;
  o.check = false;
  const model::SyntheticGlacier turning = model::synthetic_glacier(60, 10, 0.3, 0.3, 4, true_curve, 0.2, 0.002);
  const AltitudeFit a = model::altitude_fit(turning.s, model::design_of(turning.s), Weights::per_year, o);
  ASSERT_TRUE(a.shape_check.done);
  EXPECT_TRUE(a.year_gradients);
  EXPECT_LT(a.shape_check.rms_gradient, a.shape_check.rms_none);
  EXPECT_GT(a.shape_check.stakes, 50);
  const model::SyntheticGlacier plain = model::synthetic_glacier(60, 10, 0.3, 0.3, 4, true_curve, 0.2);
  const AltitudeFit b = model::altitude_fit(plain.s, model::design_of(plain.s), Weights::per_year, o);
  ASSERT_TRUE(b.shape_check.done);
  EXPECT_FALSE(b.year_gradients);
  EXPECT_LE(b.shape_check.rms_none, b.shape_check.rms_gradient);
}

// The search and the checks try their points on threads: on one thread and
// on many, the same fit to the bit, with the three ratios of a smooth
// profile with year gradients (Newton's steps together) and with the two
// shapes fitted side by side.
TEST(AltitudeFit, TheSameOnOneThreadAsOnMany) {
  auto same = [](const AltitudeFit& a, const AltitudeFit& b, unsigned seed) {
    EXPECT_EQ(a.lambda, b.lambda) << seed;
    EXPECT_EQ(a.lambda_gradient, b.lambda_gradient) << seed;
    EXPECT_EQ(a.lambda_smooth, b.lambda_smooth) << seed;
    EXPECT_EQ(a.year_gradients, b.year_gradients) << seed;
    EXPECT_TRUE(a.theta == b.theta) << seed;
    EXPECT_EQ(a.fit.fitted, b.fit.fitted) << seed;
    EXPECT_EQ(a.check.rms, b.check.rms) << seed;
    EXPECT_EQ(a.shape_check.gain, b.shape_check.gain) << seed;
  };
  for (unsigned seed : {2u, 13u, 17u}) {
    const model::SyntheticGlacier g = model::synthetic_glacier(40, 8, 0.3, 0.4, seed, true_curve, 0.3, 0.0015);
    const Design d = model::design_of(g.s);
    for (model::YearShape shape : {model::YearShape::gradient, model::YearShape::chosen}) {
      AltitudeOptions o;
      o.profile = model::ProfileShape::smooth;
      o.year_shape = shape;
      const AltitudeFit many = model::altitude_fit(g.s, d, Weights::per_year, o);
      ASSERT_TRUE(many.by_reml) << seed;
      AltitudeFit one;
      {
        const model::altitude::ThreadShare alone(1);
        one = model::altitude_fit(g.s, d, Weights::per_year, o);
      }
      same(many, one, seed);
    }
  }
}

// Newton's line search tries its shorter steps a batch at a time: the step
// taken is the longest that gains, as when each is tried in turn, to the
// bit. A criterion whose Newton steps overshoot fivefold, in a valley
// across the ratios (so that searching each alone leaves it off its least
// value), its shorter steps mostly gaining.
TEST(RatioSearch, LineSearchTakesTheLongestStepThatGainsOnAnyThreads) {
  const std::vector<std::pair<double, double>> range{{-4, 4}, {-4, 4}};
  for (const std::vector<double>& at : {std::vector<double>{1, 1}, {0.3, -0.2}, {-0.5, 0.4}}) {
    auto q = [at](const std::vector<double>& x) {
      const double a = x[0] - at[0], b = x[1] - at[1];
      return std::pair{a - b, a + b};
    };
    auto value = [q](const std::vector<double>& x) {
      const auto [d, s] = q(x);
      return std::pow(d * d + 0.1 * s * s, 0.6);
    };
    auto slopes = [q](const std::vector<double>& x) {
      const auto [d, s] = q(x);
      const double f = 0.6 * std::pow(d * d + 0.1 * s * s + 1e-300, -0.4);
      return std::vector<double>{f * (2 * d + 0.2 * s), f * (-2 * d + 0.2 * s)};
    };
    const model::altitude::RatioSearch many = model::altitude::search_ratios(range, value, slopes);
    model::altitude::RatioSearch one;
    {
      const model::altitude::ThreadShare alone(1);
      one = model::altitude::search_ratios(range, value, slopes);
    }
    EXPECT_EQ(many.x, one.x);
    EXPECT_NEAR(many.x[0], at[0], 1e-3);
    EXPECT_NEAR(many.x[1], at[1], 1e-3);
  }
}

// REML's lambda to 1e-6 relative: the dense score changes sign between
// lambda (1 - 1e-5) and lambda (1 + 1e-5), and lambda is written with the
// seven digits it holds.
TEST(AltitudeFit, RemlLambdaToItsDigits) {
  for (unsigned seed : {5u, 11u, 23u}) {
    const model::SyntheticGlacier g = synthetic(25, 6, 0.3, 0.5, seed);
    const Design d = model::design_of(g.s);
    const AltitudeFit best = model::altitude_fit(g.s, d, Weights::per_year);
    ASSERT_TRUE(best.by_reml);
    ASSERT_EQ(best.boundary, model::Boundary::none) << seed;
    EXPECT_LT(dense_reml_slope(g.s, d, best, best.lambda * (1 - 1e-5)), 0) << seed;
    EXPECT_GT(dense_reml_slope(g.s, d, best, best.lambda * (1 + 1e-5)), 0) << seed;
    char seven[32];
    std::snprintf(seven, sizeof seven, "%.6e", best.lambda);
    EXPECT_EQ(best.lambda, std::strtod(seven, nullptr)) << seed;
  }
}

// Two sets of stakes that share no year share the curve: the free fit
// cannot tell their years' levels apart, the altitude model can. A year no
// reading covers, and two years only read together, stay undetermined.
TEST(AltitudeFit, DeterminacyThroughTheCurve) {
  std::vector<Measurement> data;
  const std::vector<float> z = {200, 400, 600, 800, 200, 400, 600, 800};
  const double v[] = {-2, -1, 0, 1};
  for (int j = 1; j <= 4; ++j)
    for (int t = 1; t <= 2; ++t) data.push_back({j, t, t, v[j - 1] + 0.1 * t + 0.01 * j * t});
  for (int j = 5; j <= 8; ++j) {
    data.push_back({j, 3, 4, 2 * v[j - 5] + 0.3 + 0.02 * j});  // years 3 and 4 only together
    data.push_back({j, 6, 6, v[j - 5] - 0.2 + 0.01 * j});      // year 5 never read
  }
  const State s = at_altitudes(z, 6, data);
  std::vector<bool> all(6, true);
  const Design d = model::design_of(s, all);
  const model::ExactFit e = model::exact_fit(s, d, Weights::per_year);
  const AltitudeFit a = model::altitude_fit(s, d, Weights::per_year, fixed(1.0));
  const bool free_years[] = {false, false, false, false, false, false};
  const bool curve_years[] = {false, false, false, false, false, false};
  for (int t = 0; t < 6; ++t) {
    EXPECT_EQ(e.year[static_cast<size_t>(t)].determined, free_years[t]) << t;  // the mean over all years needs year 5
    EXPECT_EQ(a.fit.year[static_cast<size_t>(t)].determined, curve_years[t]) << t;
  }
  // Relative to years 1, 2 and 6 the curve ties the two sets together.
  std::vector<bool> ref = {true, true, false, false, false, true};
  const Design dr = model::design_of(s, ref);
  const model::ExactFit er = model::exact_fit(s, dr, Weights::per_year);
  const AltitudeFit ar = model::altitude_fit(s, dr, Weights::per_year, fixed(1.0));
  const bool free_r[] = {false, false, false, false, false, false};
  const bool curve_r[] = {true, true, false, false, false, true};
  for (int t = 0; t < 6; ++t) {
    EXPECT_EQ(er.year[static_cast<size_t>(t)].determined, free_r[t]) << t;
    EXPECT_EQ(ar.fit.year[static_cast<size_t>(t)].determined, curve_r[t]) << t;
  }
  // The sum of years 3 and 4 is told, each alone is not; the balance at an
  // altitude is told in a year read, not in year 5.
  model::Combination both = ar.balance(500, 2);
  const model::Combination fourth = ar.balance(500, 3);
  for (size_t t = 0; t < both.b.size(); ++t) {
    both.b[t] += fourth.b[t];
    both.exact_b[t] = both.exact_b[t] + fourth.exact_b[t];
  }
  for (size_t k = 0; k < both.c.size(); ++k) {
    both.c[k] += fourth.c[k];
    both.exact_c[k] = both.exact_c[k] + fourth.exact_c[k];
  }
  EXPECT_TRUE(ar.term(both).determined);
  EXPECT_FALSE(ar.term(ar.balance(500, 2)).determined);
  EXPECT_TRUE(ar.term(ar.balance(500, 0)).determined);
  EXPECT_FALSE(ar.term(ar.balance(500, 4)).determined);
}

// The year deviations' standard errors cover the truth as often as they
// should: 200 glaciers drawn from the model, lambda by REML each time.
TEST(AltitudeFit, StandardErrorsCoverTheTruth) {
  int inside1 = 0, inside2 = 0, total = 0;
  for (unsigned seed = 1; seed <= 200; ++seed) {
    const model::SyntheticGlacier g = synthetic(40, 6, 0.3, 0.3, 1000 + seed);
    const Design d = model::design_of(g.s, std::vector<bool>(6, true));
    AltitudeOptions o;
    o.check = false;
    const AltitudeFit a = model::altitude_fit(g.s, d, Weights::per_year, o);
    double mean = 0;
    for (double b : g.b) mean += b / 6;
    for (int t = 0; t < 6; ++t) {
      const model::Term& y = a.fit.year[static_cast<size_t>(t)];
      ASSERT_TRUE(y.determined);
      const double z = std::fabs(y.value - (g.b[static_cast<size_t>(t)] - mean)) / y.se;
      inside1 += z <= 1;
      inside2 += z <= 2;
      ++total;
    }
  }
  // 1200 deviations: binomial sd about 1.3 % at 68 %, 0.6 % at 95 %.
  EXPECT_NEAR(static_cast<double>(inside1) / total, 0.683, 0.05);
  EXPECT_NEAR(static_cast<double>(inside2) / total, 0.954, 0.025);
}

}  // namespace
