// The exact fit against a plain dense least-squares solve of the full
// design, against closed forms, and on the worked examples of the report.
#include "model/exact_fit.h"
#include "state_builder.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <random>

namespace {

using model::ExactFit;
using model::Measurement;
using model::State;
using model::Weights;

using model::network;

// Random measurements; every point and year gets at least one. Spans may
// overlap one another at a point when `overlap` is set.
std::vector<Measurement> random_data(int npt, int nann, double density, int max_span, bool overlap, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<Measurement> data;
  for (int j = 1; j <= npt; ++j) {
    std::vector<bool> used(static_cast<size_t>(nann) + 1, false);
    for (int i = 1; i <= nann; ++i) {
      if (u(rng) > density && !(j == 1 || i == j % nann + 1)) continue;
      int n = 1 + static_cast<int>(u(rng) * max_span);
      n = std::min(n, i);
      if (!overlap)
        while (n > 1 && used[static_cast<size_t>(i - n + 1)]) --n;
      for (int t = i - n + 1; t <= i; ++t) used[static_cast<size_t>(t)] = true;
      data.push_back({j, i - n + 1, i, std::round((u(rng) * 6 - 4) * n * 100) / 100});
    }
  }
  return data;
}

struct Dense {
  Eigen::VectorXd beta;  // a(1..npt), then b(1..nann)
  Eigen::MatrixXd cov;   // over s^2
  double s;
};

// Weighted least squares over the full design, each group's year terms
// summing to zero: the bordered normal equations, inverted whole.
Dense dense_fit(int npt, int nann, const std::vector<Measurement>& data, Weights w,
                const std::vector<std::vector<int>>& group_years) {
  const int p = npt + nann, k = static_cast<int>(group_years.size());
  Eigen::MatrixXd X = Eigen::MatrixXd::Zero(static_cast<long>(data.size()), p);
  Eigen::VectorXd v(static_cast<long>(data.size())), wt(static_cast<long>(data.size()));
  for (size_t r = 0; r < data.size(); ++r) {
    const Measurement& m = data[r];
    X(static_cast<long>(r), m.point - 1) = m.span();
    for (int t = m.first; t <= m.last; ++t) X(static_cast<long>(r), npt + t - 1) = 1;
    v(static_cast<long>(r)) = m.value;
    wt(static_cast<long>(r)) = w == Weights::equal ? 1.0 : 1.0 / m.span();
  }
  Eigen::MatrixXd A = Eigen::MatrixXd::Zero(p + k, p + k);
  A.topLeftCorner(p, p) = X.transpose() * wt.asDiagonal() * X;
  for (int g = 0; g < k; ++g)
    for (int t : group_years[static_cast<size_t>(g)]) A(npt + t - 1, p + g) = A(p + g, npt + t - 1) = 1;
  Eigen::VectorXd rhs = Eigen::VectorXd::Zero(p + k);
  rhs.head(p) = X.transpose() * wt.asDiagonal() * v;
  const Eigen::MatrixXd inv = A.fullPivLu().inverse();
  Dense d;
  d.beta = (inv * rhs).head(p);
  d.cov = inv.topLeftCorner(p, p);
  const Eigen::VectorXd r = v - X * d.beta;
  const long rank = Eigen::FullPivLU<Eigen::MatrixXd>(X).rank();
  d.s = std::sqrt(r.dot(wt.asDiagonal() * r) / (static_cast<double>(data.size()) - static_cast<double>(rank)));
  return d;
}

void expect_matches_dense(int npt, int nann, const std::vector<Measurement>& data, Weights w,
                          const std::vector<std::vector<int>>& groups, int main_points) {
  const State s = network(npt, nann, data);
  const ExactFit fit = model::exact_fit(s, model::measurements_of(s), w);
  const Dense d = dense_fit(npt, nann, data, w, groups);
  ASSERT_EQ(fit.groups, static_cast<int>(groups.size()));
  EXPECT_NEAR(fit.s, d.s, 1e-9);
  for (int t : groups[0]) {
    const model::Term& y = fit.year[static_cast<size_t>(t - 1)];
    ASSERT_TRUE(y.determined) << "year " << t;
    EXPECT_NEAR(y.value, d.beta(npt + t - 1), 1e-9) << "year " << t;
    EXPECT_NEAR(y.se, d.s * std::sqrt(d.cov(npt + t - 1, npt + t - 1)), 1e-9) << "year " << t;
  }
  for (int j = 1; j <= main_points; ++j) {
    const model::Term& a = fit.point[static_cast<size_t>(j - 1)];
    ASSERT_TRUE(a.determined) << "point " << j;
    EXPECT_NEAR(a.value, d.beta(j - 1), 1e-9) << "point " << j;
    EXPECT_NEAR(a.se, d.s * std::sqrt(d.cov(j - 1, j - 1)), 1e-9) << "point " << j;
  }
  // The running sum's errors come from the whole covariance of the years,
  // over the first group's years where those come first. (The sum over all
  // of them is exactly 0; its error is pinned elsewhere.)
  const int prefix = groups[0].front() == 1 ? groups[0].back() : 0;
  if (prefix == static_cast<int>(groups[0].size())) {
    for (int i = 1; i < prefix; ++i) {
      Eigen::VectorXd c = Eigen::VectorXd::Zero(npt + nann);
      c.segment(npt, i).setOnes();
      const model::Term& cu = fit.cumul[static_cast<size_t>(i - 1)];
      EXPECT_NEAR(cu.value, c.dot(d.beta), 1e-9) << "year " << i;
      EXPECT_NEAR(cu.se, d.s * std::sqrt(c.dot(d.cov * c)), 1e-9) << "year " << i;
    }
  }
}

std::vector<int> years(int from, int to) {
  std::vector<int> v;
  for (int t = from; t <= to; ++t) v.push_back(t);
  return v;
}

TEST(ExactFit, MatchesDenseLeastSquares) {
  struct Case {
    const char* name;
    int max_span;
    bool overlap;
    Weights w;
  } cases[] = {
      {"annual", 1, false, Weights::per_year},
      {"spans", 4, false, Weights::per_year},
      {"overlapping spans", 4, true, Weights::per_year},
      {"spans, equal weights", 3, false, Weights::equal},
  };
  for (const Case& c : cases)
    for (unsigned seed = 1; seed <= 3; ++seed) {
      SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
      expect_matches_dense(12, 8, random_data(12, 8, 0.5, c.max_span, c.overlap, seed), c.w, {years(1, 8)}, 12);
    }
}

TEST(ExactFit, TwoUnlinkedGroupsKeepTheLargestAndLeaveTheOtherEmpty) {
  // Points 1-6 over years 1-5, points 7-8 over years 6-7, no measurement between.
  std::vector<Measurement> data = random_data(6, 5, 0.7, 2, false, 7);
  for (int j = 7; j <= 8; ++j)
    for (int i = 6; i <= 7; ++i) data.push_back({j, i, i, 0.1 * j - 0.3 * i});
  std::sort(data.begin(), data.end(),
            [](auto& a, auto& b) { return std::tie(a.point, a.last) < std::tie(b.point, b.last); });
  expect_matches_dense(8, 7, data, Weights::per_year, {years(1, 5), years(6, 7)}, 6);

  const State s = network(8, 7, data);
  const ExactFit fit = model::exact_fit(s, model::measurements_of(s), Weights::per_year);
  EXPECT_FALSE(fit.year[5].determined);
  EXPECT_FALSE(fit.cumul[6].determined);
  EXPECT_FALSE(fit.point[7].determined);
  ASSERT_EQ(fit.notes.size(), 1u);
  EXPECT_EQ(fit.notes[0].rfind("years 2005, 2006 and points 7, 8: not linked", 0), 0u) << fit.notes[0];
  EXPECT_EQ(fit.rank, 8 + 7 - 2);
}

TEST(ExactFit, YearsOnlyInsideCommonSpansAreLeftOut) {
  // Years 2 and 3 are measured only by two-year spans ending in year 3: their
  // sum is known, each alone is not.
  std::vector<Measurement> data;
  for (int j = 1; j <= 3; ++j) {
    data.push_back({j, 1, 1, 0.5 * j});
    data.push_back({j, 2, 3, -1.0 + j});
    data.push_back({j, 4, 4, 0.2 - j});
  }
  const State s = network(3, 4, data);
  const ExactFit fit = model::exact_fit(s, model::measurements_of(s), Weights::per_year);
  EXPECT_TRUE(fit.year[0].determined);
  EXPECT_FALSE(fit.year[1].determined);
  EXPECT_FALSE(fit.year[2].determined);
  EXPECT_TRUE(fit.year[3].determined);
  EXPECT_FALSE(fit.cumul[1].determined);
  EXPECT_TRUE(fit.cumul[2].determined);
  EXPECT_TRUE(fit.point[0].determined);
  EXPECT_EQ(fit.rank, 3 + 4 - 2);
  ASSERT_EQ(fit.notes.size(), 1u);
  EXPECT_EQ(fit.notes[0].rfind("years 2001, 2002: measured only within multi-year spans", 0), 0u) << fit.notes[0];
}

TEST(ExactFit, CompleteAnnualLayoutHasTheClosedFormErrors) {
  const int npt = 7, nann = 5;
  std::vector<Measurement> data;
  for (int j = 1; j <= npt; ++j)
    for (int i = 1; i <= nann; ++i) data.push_back({j, i, i, std::sin(j * 1.7 + i * 0.9) - 0.1 * j});
  const State s = network(npt, nann, data);
  const ExactFit fit = model::exact_fit(s, model::measurements_of(s), Weights::per_year);
  const double s2 = fit.s * fit.s;
  EXPECT_EQ(fit.measurements - fit.rank, (npt - 1) * (nann - 1));
  for (const model::Term& y : fit.year) EXPECT_NEAR(y.se * y.se, s2 * (1 - 1.0 / nann) / npt, 1e-12);
  for (const model::Term& a : fit.point) EXPECT_NEAR(a.se * a.se, s2 / nann, 1e-12);
  // The running sum over every year is the sum of centred terms: 0, exactly known.
  EXPECT_NEAR(fit.cumul.back().value, 0, 1e-12);
  EXPECT_EQ(fit.cumul.back().se, 0);
}

TEST(ExactFit, WorkedExamplesOfTheReport) {
  struct Case {
    double v[4];
    double b1, a1, a2, s;
  } cases[] = {{{1, 2, 3, 4}, -0.5, 1.5, 3.5, 0}, {{1, 2, 3, 5}, -0.75, 1.5, 4.0, 0.5}};
  for (const Case& c : cases) {
    const std::vector<Measurement> data = {{1, 1, 1, c.v[0]}, {1, 2, 2, c.v[1]}, {2, 1, 1, c.v[2]}, {2, 2, 2, c.v[3]}};
    const State s = network(2, 2, data);
    const ExactFit fit = model::exact_fit(s, model::measurements_of(s), Weights::per_year);
    EXPECT_NEAR(fit.year[0].value, c.b1, 1e-12);
    EXPECT_NEAR(fit.year[1].value, -c.b1, 1e-12);
    EXPECT_NEAR(fit.point[0].value, c.a1, 1e-12);
    EXPECT_NEAR(fit.point[1].value, c.a2, 1e-12);
    EXPECT_NEAR(fit.s, c.s, 1e-12);
    EXPECT_EQ(fit.measurements - fit.rank, 1);
  }
}

TEST(ExactFit, PointOrderChangesNoBit) {
  const std::vector<Measurement> data = random_data(30, 12, 0.4, 3, false, 11);
  const State s = network(30, 12, data);
  // The same points in reverse order.
  std::vector<Measurement> reversed;
  for (const Measurement& m : data) reversed.push_back({31 - m.point, m.first, m.last, m.value});
  State r = network(30, 12, reversed);
  for (int j = 1; j <= 30; ++j) {
    r.x(j) = s.x(31 - j);
    r.z(j) = s.z(31 - j);
  }
  const ExactFit a = model::exact_fit(s, model::measurements_of(s), Weights::per_year);
  const ExactFit b = model::exact_fit(r, model::measurements_of(r), Weights::per_year);
  EXPECT_EQ(a.s, b.s);
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(a.year[static_cast<size_t>(i)].value, b.year[static_cast<size_t>(i)].value);
    EXPECT_EQ(a.year[static_cast<size_t>(i)].se, b.year[static_cast<size_t>(i)].se);
    EXPECT_EQ(a.cumul[static_cast<size_t>(i)].se, b.cumul[static_cast<size_t>(i)].se);
  }
  for (int j = 1; j <= 30; ++j) {
    EXPECT_EQ(a.point[static_cast<size_t>(j - 1)].value, b.point[static_cast<size_t>(30 - j)].value);
    EXPECT_EQ(a.point[static_cast<size_t>(j - 1)].se, b.point[static_cast<size_t>(30 - j)].se);
  }
}

}  // namespace

namespace {

// The diagonal of the hat matrix W^1/2 X (X'WX)^+ X' W^1/2, formed whole.
std::vector<double> dense_leverage(int npt, int nann, const std::vector<Measurement>& data, Weights w) {
  const long m = static_cast<long>(data.size());
  Eigen::MatrixXd X = Eigen::MatrixXd::Zero(m, npt + nann);
  for (long r = 0; r < m; ++r) {
    const Measurement& d = data[static_cast<size_t>(r)];
    const double sw = std::sqrt(w == Weights::equal ? 1.0 : 1.0 / d.span());
    X(r, d.point - 1) = d.span() * sw;
    for (int t = d.first; t <= d.last; ++t) X(r, npt + t - 1) = sw;
  }
  const Eigen::MatrixXd H = X * (X.transpose() * X).completeOrthogonalDecomposition().pseudoInverse() * X.transpose();
  std::vector<double> h;
  for (long r = 0; r < m; ++r) h.push_back(H(r, r));
  return h;
}

TEST(ExactFit, LeverageIsTheHatMatrixDiagonal) {
  struct Case {
    const char* name;
    int npt, nann;
    std::vector<Measurement> data;
    Weights w;
  };
  std::vector<Case> cases = {
      {"spans", 10, 7, random_data(10, 7, 0.5, 3, false, 4), Weights::per_year},
      {"overlapping spans, equal weights", 10, 7, random_data(10, 7, 0.6, 4, true, 5), Weights::equal},
      // Point 3 measured once, year 5 only by point 2, and years 3 and 4
      // only together, in point 1's one two-year reading: each of those
      // three measurements is met exactly by its fit.
      {"measured once in three ways", 3, 5,
       {{1, 1, 1, -1}, {1, 2, 2, -2}, {1, 3, 4, -3.5}, {2, 1, 1, 0.5}, {2, 2, 2, -0.25}, {2, 5, 5, 1}, {3, 2, 2, -1}},
       Weights::per_year},
  };
  // Sparse small networks, where measurements met exactly by their fit
  // come in every form.
  for (unsigned seed = 10; seed < 110; ++seed)
    cases.push_back({"sparse", 5, 6, random_data(5, 6, 0.3, 3, seed % 2 == 0, seed),
                     seed % 3 ? Weights::per_year : Weights::equal});
  int met_exactly = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const State s = network(c.npt, c.nann, c.data);
    const std::vector<Measurement> data = model::measurements_of(s);
    const ExactFit fit = model::exact_fit(s, data, c.w);
    const std::vector<double> h = dense_leverage(c.npt, c.nann, data, c.w);
    ASSERT_EQ(fit.leverage.size(), h.size());
    double sum = 0;
    for (size_t k = 0; k < h.size(); ++k) {
      EXPECT_NEAR(fit.leverage[k], h[k], 1e-9) << "measurement " << k;
      EXPECT_TRUE(fit.leverage[k] == 1.0 || fit.leverage[k] < 1 - model::kLeverageScreen) << k;
      met_exactly += fit.leverage[k] == 1.0;
      sum += fit.leverage[k];
    }
    EXPECT_NEAR(sum, fit.rank, 1e-9);  // the trace of the hat matrix
  }
  EXPECT_GT(met_exactly, 50);
  const State s = network(3, 5, cases[2].data);
  const ExactFit fit = model::exact_fit(s, model::measurements_of(s), Weights::per_year);
  const std::vector<Measurement> data = model::measurements_of(s);
  for (size_t k = 0; k < data.size(); ++k) {
    const bool alone = data[k].point == 3 || data[k].first == 5 || data[k].first == 3;
    EXPECT_EQ(fit.leverage[k] == 1.0, alone) << "point " << data[k].point << ", year " << data[k].last;
  }
}

}  // namespace

namespace {

// Residuals over their own standard errors, s sqrt((1 - h) / w), have mean
// square 1 where the model holds (for any design: t^2 / (m - rank) is
// Beta(1/2, (m - rank - 1) / 2)); residuals over s sqrt(1 / w) fall short of
// it by the leverage. Checked on replicates of a sparse network with spans.
TEST(ExactFit, StudentisedResidualsHaveUnitVariance) {
  const std::vector<Measurement> design = random_data(14, 8, 0.35, 3, false, 7);
  std::mt19937 rng(11);
  std::normal_distribution<double> noise(0, 1);
  double t2 = 0, z2 = 0;
  int n = 0;
  for (int rep = 0; rep < 300; ++rep) {
    std::vector<Measurement> data = design;
    for (Measurement& m : data)  // true terms 0; variance 0.04 a year
      m.value = 0.2 * std::sqrt(static_cast<double>(m.span())) * noise(rng);
    const State s = network(14, 8, data);
    const std::vector<Measurement> ms = model::measurements_of(s);
    const ExactFit fit = model::exact_fit(s, ms, Weights::per_year);
    for (size_t k = 0; k < ms.size(); ++k) {
      const double h = fit.leverage[k], w = 1.0 / ms[k].span(), r = ms[k].value - fit.fitted[k];
      if (h == 1.0) continue;
      t2 += r * r / (fit.s * fit.s * (1 - h) / w);
      z2 += r * r * w / (fit.s * fit.s);
      ++n;
    }
  }
  EXPECT_NEAR(t2 / n, 1.0, 0.03);
  EXPECT_LT(z2 / n, 0.9);
}

}  // namespace

namespace {

// Weights given as 1/sigma^2 of each measurement's own uncertainty: where
// the noise has those variances, the year deviations fall within one
// standard error of the truth in about 68 % of cases, within two in 95 %.
TEST(ExactFit, GivenWeightsGiveErrorsThatCover) {
  const int npt = 12, nann = 8;
  const std::vector<Measurement> design = random_data(npt, nann, 0.6, 3, false, 21);
  std::mt19937 rng(5);
  std::normal_distribution<double> noise(0, 1);
  std::uniform_real_distribution<double> spread(0.05, 0.6);
  std::vector<double> b(nann), a(npt);
  for (double& v : b) v = noise(rng);
  for (double& v : a) v = noise(rng);
  double mean_b = 0;
  for (double v : b) mean_b += v / nann;
  int within1 = 0, within2 = 0, n = 0;
  for (int rep = 0; rep < 250; ++rep) {
    std::vector<Measurement> data = design;
    std::vector<double> sigma;
    for (Measurement& m : data) {
      sigma.push_back(spread(rng));
      m.value = m.span() * a[static_cast<size_t>(m.point - 1)] + sigma.back() * noise(rng);
      for (int t = m.first; t <= m.last; ++t) m.value += b[static_cast<size_t>(t - 1)];
    }
    const State s = network(npt, nann, data);
    const std::vector<Measurement> ms = model::measurements_of(s);
    ASSERT_EQ(ms.size(), data.size());
    std::vector<double> w;  // measurements_of keeps the order random_data made: by point, then year
    for (size_t k = 0; k < ms.size(); ++k) {
      ASSERT_EQ(ms[k].point, data[k].point);
      ASSERT_EQ(ms[k].last, data[k].last);
      w.push_back(1 / (sigma[k] * sigma[k]));
    }
    const ExactFit fit = model::exact_fit(s, ms, Weights::given, true, &w);
    EXPECT_EQ(fit.weight, w);
    for (int t = 0; t < nann; ++t) {
      const model::Term& y = fit.year[static_cast<size_t>(t)];
      ASSERT_TRUE(y.determined);
      const double off = std::fabs(y.value - (b[static_cast<size_t>(t)] - mean_b));
      within1 += off <= y.se;
      within2 += off <= 2 * y.se;
      ++n;
    }
  }
  EXPECT_NEAR(static_cast<double>(within1) / n, 0.683, 0.04);
  EXPECT_NEAR(static_cast<double>(within2) / n, 0.954, 0.02);
}

}  // namespace
