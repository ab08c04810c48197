// The solver's sweeps against the plain passes, bit for bit, on generated
// states: dense and sparse networks, long overlapping spans, states that
// diverge and states whose terms are not a number.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "model/report.h"
#include "model/rules.h"
#include "model/params.h"
#include "model/solver.h"
#include "model/spread.h"
#include "reference_solver.h"
#include "state_builder.h"

namespace model {
namespace {

size_t at(int i) { return static_cast<size_t>(i); }

struct Recipe {
  int points, years;
  double density;     // chance of a measurement ending in a year
  int max_span;       // longest duration
  double span_share;  // share of measurements longer than a year
  bool empty_point;   // a point without data (not-a-number terms)
};

State generate(const Recipe& r, std::mt19937_64& rng) {
  std::uniform_real_distribution<double> u(0, 1);
  std::normal_distribution<double> value(-0.8, 1.5);
  std::vector<std::vector<double>> v(static_cast<size_t>(r.points), std::vector<double>(static_cast<size_t>(r.years)));
  std::vector<std::vector<int32_t>> d(static_cast<size_t>(r.points),
                                      std::vector<int32_t>(static_cast<size_t>(r.years)));
  for (int j = 0; j < r.points; ++j) {
    for (int i = 0; i < r.years; ++i) {
      v[at(j)][at(i)] = std::round(value(rng) * 100) / 100;
      if (u(rng) >= r.density) continue;
      int n = 1;
      if (u(rng) < r.span_share) n = 2 + static_cast<int>(u(rng) * (r.max_span - 1));
      n = std::min(n, i + 1);
      d[at(j)][at(i)] = n;
      v[at(j)][at(i)] = std::round(value(rng) * n * 100) / 100;
    }
  }
  if (r.empty_point) std::fill(d.back().begin(), d.back().end(), 0);
  return make_state(v, d);
}

// A weakly linked chain: point k measured in years k and k + link only.
// Information crosses the network one link per pass, so it converges very
// slowly and runs all 200 passes.
State chain(int years, int link, std::mt19937_64& rng) {
  std::normal_distribution<double> value(-0.8, 1.5);
  const int points = years - link;
  std::vector<std::vector<double>> v(static_cast<size_t>(points), std::vector<double>(static_cast<size_t>(years)));
  std::vector<std::vector<int32_t>> d(static_cast<size_t>(points), std::vector<int32_t>(static_cast<size_t>(years)));
  for (int k = 0; k < points; ++k)
    for (int i : {k, k + link}) {
      d[at(k)][at(i)] = 1;
      v[at(k)][at(i)] = std::round(value(rng) * 100) / 100;
    }
  return make_state(v, d);
}

// The shapes that stress sommtt: half the points read one span over every
// year (or a span of `span` years ending in the last), half a chain of
// two-year spans; with `both`, every point both.
State long_spans(int points, int years, int span, bool both, std::mt19937_64& rng) {
  std::normal_distribution<double> value(-0.8, 1.5);
  std::vector<std::vector<double>> v(at(points), std::vector<double>(at(years)));
  std::vector<std::vector<int32_t>> d(at(points), std::vector<int32_t>(at(years)));
  for (int k = 0; k < points; ++k) {
    const bool chain = both || k % 2 == 1;
    if (chain)
      for (int i = 1 + k % 2; i < years - 1; i += 2) d[at(k)][at(i)] = 2;
    if (chain && k % 2 == 1) d[at(k)][0] = 1;
    if (both || k % 2 == 0) d[at(k)][at(years - 1)] = span;
    for (int i = 0; i < years; ++i) v[at(k)][at(i)] = std::round(value(rng) * std::max(1, d[at(k)][at(i)]) * 100) / 100;
  }
  return make_state(v, d);
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void expect_same(const Array<double>& a, const Array<double>& b, const char* name, int run) {
  ASSERT_EQ(a.size(), b.size());
  for (int k = 1; k <= a.size(); ++k)
    ASSERT_TRUE(same_bits(a(k), b(k))) << name << "(" << k << ") run " << run << ": " << a(k) << " vs " << b(k);
}

TEST(SolverEquivalence, GeneratedStates) {
  const Recipe recipes[] = {
      {1, 1, 1.0, 1, 0.0, false},     {2, 2, 1.0, 1, 0.0, false},      {40, 20, 0.6, 1, 0.0, false},
      {120, 50, 0.3, 8, 0.3, false},  {300, 100, 0.1, 20, 0.5, false}, {60, 80, 0.05, 30, 0.9, false},
      {25, 40, 0.08, 12, 1.0, false}, {50, 30, 0.5, 5, 0.2, true},     {500, 100, 0.7, 16, 0.1, false},
  };
  std::mt19937_64 rng(7);
  int run = 0, long_runs = 0, nan_runs = 0;
  for (size_t kind = 0; kind <= std::size(recipes); ++kind) {
    for (int rep = 0; rep < 6; ++rep, ++run) {
      State a = kind < std::size(recipes) ? generate(recipes[kind], rng) : chain(100, 2, rng);
      if (kind == std::size(recipes) && rep >= 2) a = long_spans(40, 100 - rep, 100 - rep - rep % 3, rep % 2, rng);
      spread(a);
      State b = a;
      const int na = solve(a), nb = reference::solve(b);
      ASSERT_EQ(na, nb) << "run " << run;
      expect_same(a.ptmb, b.ptmb, "ptmb", run);
      expect_same(a.yrdev, b.yrdev, "yrdev", run);
      expect_same(a.yrold, b.yrold, "yrold", run);
      expect_same(a.ptavg, b.ptavg, "ptavg", run);
      expect_same(a.yrcum, b.yrcum, "yrcum", run);
      long_runs += na == kMaxPasses;
      nan_runs += std::isnan(a.yrdev(1));
    }
  }
  // The recipes reach the pass limit and not-a-number terms at least once.
  EXPECT_GT(long_runs, 0);
  EXPECT_GT(nan_runs, 0);
}

// Passes heavy enough for sommtt to take its threads (each a range of
// years): every year's sum still the plain pass's, bit for bit, on long
// overlapping spans and on a mix of short spans (summed by year) and long
// ones, for yrold of every sign and a term that is not a number.
TEST(SolverEquivalence, ThreadedSpansAreThePlainSums) {
  std::mt19937_64 rng(11);
  State states[] = {long_spans(400, 100, 100, true, rng), generate({3000, 100, 0.8, 30, 0.5, false}, rng)};
  for (State& s : states) {
    spread(s);
    const SolverTables t = solver_tables(s);
    ASSERT_GE(t.terms, kThreadedTerms);
    SolverWork w(t);
    std::normal_distribution<double> y(0, 2);
    for (int trial = 0; trial < 3; ++trial) {
      for (int i = 1; i <= s.nann; ++i) s.yrold(i) = y(rng);
      if (trial == 2) s.yrold(37) = NAN;
      sommtt(t, s.yrold, w.r2, w.quotients);
      for (int i = 1; i <= s.nann; ++i)
        ASSERT_TRUE(same_bits(w.r2[at(i - 1)], reference::sommtt(i, s.npt, s.yrold, s.bilan1, s.p)))
            << "year " << i << ", trial " << trial;
    }
  }
}

// The report's residuals, formed on threads point by point: each the plain
// loop's, and their standard deviation the plain sum's, bit for bit.
TEST(SolverEquivalence, ThreadedResidualsAreThePlainOnes) {
  std::mt19937_64 rng(13);
  State a = generate({3000, 100, 0.8, 30, 0.5, false}, rng);
  spread(a);
  solve(a);
  State b = a;
  const double threaded = form_residuals(a);
  // The plain loop: each residual's subtractions in the method's order.
  double ssres = 0;
  int nres = 0;
  for (int j = 1; j <= b.npt; ++j) {
    const double factor = znorm(b, b.z(j));
    for (int i = 1; i <= b.nann; ++i) {
      const int n = b.p2(j, i);
      if (n < 1 || n > kMaxResidualSpan) continue;
      double r = 0;
      if (n == 1) {
        r = (b.bilan2(j, i) - b.yrdev(i)) - b.ptavg(j);
      } else {
        r = b.bilan2(j, i) - n * b.ptavg(j);
        for (int t = i; t > i - n; --t) r -= b.yrdev(t);
      }
      b.epsilo(j, i) = r * factor;
      ssres += b.epsilo(j, i) * b.epsilo(j, i);
      nres += 1;
    }
  }
  ASSERT_GT(nres, 100000);
  EXPECT_TRUE(same_bits(threaded, std::sqrt(ssres / (nres - 1))));
  for (int j = 1; j <= a.npt; ++j)
    for (int i = 1; i <= a.nann; ++i) ASSERT_TRUE(same_bits(a.epsilo(j, i), b.epsilo(j, i))) << j << " " << i;
}

}  // namespace
}  // namespace model
