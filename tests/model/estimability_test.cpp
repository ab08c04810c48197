// Which terms the exact fit reports, and their values, against an exact
// rational solve of the full design: on a table of small designs that hide
// years behind common spans, and on 2000 random span designs with both
// weightings. A term the data do not determine must be left empty; one they
// determine must be reported, at the rational solve's value.
#include "model/estimability.h"

#include <gmpxx.h>
#include <gtest/gtest.h>

#include <random>

#include "model/exact_fit.h"
#include "state_builder.h"

namespace {

using model::ExactFit;
using model::Measurement;
using model::State;
using model::Weights;

using Vector = std::vector<mpq_class>;
using Matrix = std::vector<Vector>;

using model::network;

// Reduced row echelon form in place; returns the pivot column of each row.
std::vector<size_t> rref(Matrix& A, size_t columns) {
  std::vector<size_t> pivots;
  size_t r = 0;
  for (size_t c = 0; c < columns && r < A.size(); ++c) {
    size_t p = r;
    while (p < A.size() && A[p][c] == 0) ++p;
    if (p == A.size()) continue;
    std::swap(A[p], A[r]);
    const mpq_class f = A[r][c];
    for (mpq_class& x : A[r]) x /= f;
    for (size_t q = 0; q < A.size(); ++q)
      if (q != r && A[q][c] != 0) {
        const mpq_class g = A[q][c];
        for (size_t k = 0; k < A[q].size(); ++k) A[q][k] -= g * A[r][k];
      }
    pivots.push_back(c);
    ++r;
  }
  return pivots;
}

// The exact answer: the design's null space, and one least-squares solution
// (free unknowns 0) of the weighted normal equations. Unknowns a(1..npt),
// then b(1..nann).
struct Exact {
  Matrix null;     // a basis
  Vector theta;    // a solution
  size_t rank = 0;
};

Exact exact_solve(int npt, int nann, const std::vector<Measurement>& data, Weights w) {
  const size_t p = static_cast<size_t>(npt + nann);
  Matrix X;
  Vector y, wt;
  for (const Measurement& m : data) {
    Vector row(p, 0);
    row[static_cast<size_t>(m.point - 1)] = m.span();
    for (int t = m.first; t <= m.last; ++t) row[static_cast<size_t>(npt + t - 1)] = 1;
    X.push_back(row);
    y.push_back(mpq_class(static_cast<long>(std::lround(m.value * 100)), 100));
    wt.push_back(w == Weights::equal ? mpq_class(1) : mpq_class(1, m.span()));
  }
  Exact e;
  Matrix R = X;
  const std::vector<size_t> piv = rref(R, p);
  e.rank = piv.size();
  for (size_t f = 0; f < p; ++f) {
    if (std::find(piv.begin(), piv.end(), f) != piv.end()) continue;
    Vector v(p, 0);
    v[f] = 1;
    for (size_t r = 0; r < piv.size(); ++r) v[piv[r]] = -R[r][f];
    e.null.push_back(v);
  }
  Matrix N(p, Vector(p + 1, 0));  // [X'WX | X'Wy]
  for (size_t r = 0; r < X.size(); ++r)
    for (size_t i = 0; i < p; ++i) {
      if (X[r][i] == 0) continue;
      for (size_t k = 0; k < p; ++k) N[i][k] += X[r][i] * wt[r] * X[r][k];
      N[i][p] += X[r][i] * wt[r] * y[r];
    }
  const std::vector<size_t> npiv = rref(N, p);
  e.theta.assign(p, 0);
  for (size_t r = 0; r < npiv.size(); ++r) e.theta[npiv[r]] = N[r][p];
  return e;
}

mpq_class dot(const Vector& a, const Vector& b) {
  mpq_class s = 0;
  for (size_t k = 0; k < a.size(); ++k) s += a[k] * b[k];
  return s;
}

// Every reported term against the exact answer. The year terms are centred
// over the reference group's years (passed in as its year set).
void expect_exact(int npt, int nann, const std::vector<Measurement>& data, Weights w, const std::string& what) {
  SCOPED_TRACE(what);
  const State s = network(npt, nann, data);
  const std::vector<Measurement> ms = model::measurements_of(s);
  const ExactFit fit = model::exact_fit(s, ms, w);
  const model::LinkedGroups g = model::linked_groups(npt, nann, ms);
  const Exact e = exact_solve(npt, nann, ms, w);
  ASSERT_EQ(static_cast<size_t>(fit.rank), e.rank);

  const size_t p = static_cast<size_t>(npt + nann);
  Vector level(p, 0);  // the mean of b over the reference group's years
  const int years = g.years_in(g.main);
  for (int t = 0; t < nann; ++t)
    if (g.of_year[static_cast<size_t>(t)] == g.main) level[static_cast<size_t>(npt + t)] = mpq_class(1, years);
  auto check = [&](const Vector& c, const model::Term& term, const std::string& name) {
    bool estimable = true;
    for (const Vector& v : e.null) estimable = estimable && dot(c, v) == 0;
    ASSERT_EQ(term.determined, estimable) << name;
    if (estimable) {
      EXPECT_NEAR(term.value, dot(c, e.theta).get_d(), 1e-9) << name;
    }
  };
  Vector run(p, 0);
  for (int t = 0; t < nann; ++t) {
    Vector c(p, 0);
    for (size_t k = 0; k < p; ++k) c[k] = -level[k];
    c[static_cast<size_t>(npt + t)] += 1;
    check(c, fit.year[static_cast<size_t>(t)], "year " + std::to_string(t + 1));
    for (size_t k = 0; k < p; ++k) run[k] += c[k];
    check(run, fit.cumul[static_cast<size_t>(t)], "running sum to year " + std::to_string(t + 1));
  }
  for (int j = 0; j < npt; ++j) {
    Vector c = level;
    c[static_cast<size_t>(j)] = 1;
    check(c, fit.point[static_cast<size_t>(j)], "point " + std::to_string(j + 1));
  }
}

TEST(Estimability, DesignsThatHideYears) {
  struct Case {
    const char* name;
    int npt, nann;
    std::vector<Measurement> data;
  } cases[] = {
      // Three points, one two-year reading each: nothing but the sum over
      // every year is determined (it is 0 by the centring).
      {"one two-year reading a point", 3, 3, {{1, 1, 2, -3.13}, {2, 2, 3, 0.81}, {3, 1, 2, -0.47}}},
      // A span common to every point hides the two years inside it.
      {"a common span",
       3,
       4,
       {{1, 1, 1, 0.5}, {1, 2, 3, 0.0}, {1, 4, 4, -0.8},
        {2, 1, 1, 1.0}, {2, 2, 3, 1.0}, {2, 4, 4, -1.8},
        {3, 1, 1, 1.5}, {3, 2, 3, 2.0}, {3, 4, 4, -2.8}}},
      // Every point read once over the whole period: its mean annual balance
      // is determined, no year is.
      {"one long reading a point", 4, 6, {{1, 1, 6, -3.1}, {2, 1, 6, 0.7}, {3, 1, 6, 1.4}, {4, 1, 6, -6.2}}},
      // The chain of two-year spans beside annual readings at one point.
      {"chain and annual",
       3,
       6,
       {{1, 1, 2, -1.2}, {1, 3, 4, 0.4}, {1, 5, 6, -0.2},
        {2, 1, 2, -0.6}, {2, 3, 4, 1.1}, {2, 5, 6, 0.3},
        {3, 1, 1, -0.3}, {3, 2, 2, 0.2}, {3, 3, 3, 0.9}, {3, 4, 4, -0.4}, {3, 5, 5, 0.1}, {3, 6, 6, 0.0}}},
      // Overlapping spans at one point, and two groups.
      {"overlap and two groups",
       4,
       5,
       {{1, 1, 1, 0.3}, {1, 1, 3, 0.6}, {1, 2, 2, -0.1}, {2, 1, 2, 0.5}, {2, 3, 3, 0.2}, {3, 4, 5, 1.0},
        {4, 4, 4, 0.4}, {4, 5, 5, 0.3}}},
  };
  for (const Case& c : cases)
    for (Weights w : {Weights::per_year, Weights::equal})
      expect_exact(c.npt, c.nann, c.data, w,
                   std::string(c.name) + (w == Weights::equal ? ", equal weights" : ", weights 1/n"));
}

TEST(Estimability, TheFirstCaseLeavesEverythingEmptyButTheLastSum) {
  const std::vector<Measurement> data = {{1, 1, 2, -3.13}, {2, 2, 3, 0.81}, {3, 1, 2, -0.47}};
  const State s = network(3, 3, data);
  for (Weights w : {Weights::per_year, Weights::equal}) {
    const ExactFit fit = model::exact_fit(s, model::measurements_of(s), w);
    EXPECT_EQ(fit.rank, 3);
    for (int t = 0; t < 3; ++t) EXPECT_FALSE(fit.year[static_cast<size_t>(t)].determined);
    for (int j = 0; j < 3; ++j) EXPECT_FALSE(fit.point[static_cast<size_t>(j)].determined);
    EXPECT_FALSE(fit.cumul[1].determined);
    ASSERT_TRUE(fit.cumul[2].determined);
    EXPECT_EQ(fit.cumul[2].value, 0);
    EXPECT_EQ(fit.cumul[2].se, 0);
  }
}

// Random designs: 2-6 points, 2-7 years, spans of 1-4 years (overlapping
// at a point where they happen to), every point and year measured.
TEST(Estimability, RandomSpanDesignsMatchTheRationalSolve) {
  std::mt19937 rng(20261219);
  auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  int made = 0;
  while (made < 2000) {
    const int npt = uniform(2, 6), nann = uniform(2, 7);
    std::vector<Measurement> data;
    std::vector<bool> covered(static_cast<size_t>(nann), false);
    bool every_point = true;
    for (int j = 1; j <= npt; ++j) {
      int count = 0;
      for (int i = 1; i <= nann; ++i) {
        if (uniform(0, 99) >= 45) continue;
        const int n = std::min(uniform(1, 4), i);
        data.push_back({j, i - n + 1, i, uniform(-400, 300) / 100.0});
        for (int t = i - n; t < i; ++t) covered[static_cast<size_t>(t)] = true;
        ++count;
      }
      every_point = every_point && count > 0;
    }
    if (!every_point || std::find(covered.begin(), covered.end(), false) != covered.end()) continue;
    ++made;
    for (Weights w : {Weights::per_year, Weights::equal}) {
      expect_exact(npt, nann, data, w, "design " + std::to_string(made));
      if (testing::Test::HasFatalFailure()) return;
    }
  }
}

}  // namespace
