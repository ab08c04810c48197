// The spreading, the three sums and the passes, checked on the state.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "model/solver.h"
#include "model/spread.h"
#include "model/state.h"
#include "reference_solver.h"
#include "state_builder.h"

namespace model {
namespace {

TEST(Spread, MultiYearTable) {
  State s = make_state({{0.5, 9.9, -1.8, 0.7}}, {{1, 0, 2, 0}});
  spread(s);
  const double bilan2[] = {0.5, 9.9, -1.8, 0.7}, bilan1[] = {100.5, -0.9, -200.9, 0.7};
  const int32_t p2[] = {1, 0, 2, 0}, p[] = {1, 0, 2, -1};
  const double sumyr[] = {0.5, -0.9, -0.9, 0}, wyr[] = {1, 0.5, 0.5, 0};
  for (int i = 1; i <= 4; ++i) {
    EXPECT_EQ(s.bilan2(1, i), bilan2[i - 1]) << i;
    EXPECT_EQ(s.p2(1, i), p2[i - 1]) << i;
    EXPECT_DOUBLE_EQ(s.bilan1(1, i), bilan1[i - 1]) << i;
    EXPECT_EQ(s.p(1, i), p[i - 1]) << i;
    EXPECT_DOUBLE_EQ(s.sumyr(i), sumyr[i - 1]) << i;
    EXPECT_EQ(s.wyr(i), wyr[i - 1]) << i;
  }
  EXPECT_DOUBLE_EQ(s.sumpt(1), -1.3);
  EXPECT_EQ(s.nbpt(1), 3);

  // sommtt for this point: nothing for year 1 (m = 1), yrold(3)/2 for year 2
  // (the scan reaches the end year 3), yrold(2)/2 for year 3, nothing for year 4.
  s.yrold(1) = 1;
  s.yrold(2) = 10;
  s.yrold(3) = 100;
  s.yrold(4) = 1000;
  const double want_r2[] = {0, 50, 5, 0};
  std::vector<double> r2(4), r(1);
  const SolverTables tables = solver_tables(s);
  SolverWork work(tables);
  sommtt(tables, s.yrold, r2, work.quotients);
  for (int i = 1; i <= 4; ++i) {
    EXPECT_EQ(reference::sommtt(i, 1, s.yrold, s.bilan1, s.p), want_r2[i - 1]) << i;
    EXPECT_EQ(r2[static_cast<size_t>(i - 1)], want_r2[i - 1]) << i;
  }
  // w is 0 only for code -1: year 4 is left out, year 2 (code 0) counts.
  EXPECT_EQ(reference::sommej(1, 4, s.yrold, s.p), 111);
  sommej(tables, s.yrold, r);
  EXPECT_EQ(r[0], 111);
}

TEST(Spread, EncodingCases) {
  State s = make_state({{0, -0.25, 0, 0, 3.0}, {0, 0, 0, 0, 0}}, {{1, 1, 0, 0, 3}, {0, 0, 0, 0, 0}});
  spread(s);
  EXPECT_EQ(s.bilan1(1, 1), 100);
  EXPECT_EQ(s.bilan1(1, 2), -100.25);
  EXPECT_EQ(s.bilan1(1, 5), 301);
  EXPECT_EQ(s.bilan1(1, 4), 1);
  EXPECT_EQ(s.bilan1(1, 3), 1);
  EXPECT_EQ(s.p(1, 5), 3);
  EXPECT_EQ(s.p(1, 4), 0);
  EXPECT_EQ(s.p(1, 3), 0);
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(s.p(2, i), -1);
  EXPECT_EQ(s.sumpt(2), 0);
  EXPECT_EQ(s.nbpt(2), 0);
}

TEST(Solver, OnePointOneYear) {
  State s = make_state({{1.5}}, {{1}});
  spread(s);
  EXPECT_EQ(solve(s), 2);
  EXPECT_EQ(s.yrdev(1), 0);
  EXPECT_EQ(s.ptavg(1), 1.5);
  EXPECT_EQ(s.yrcum(1), 0);
}

TEST(Solver, TwoPointsTwoYears) {
  State s = make_state({{1, 2}, {3, 4}}, {{1, 1}, {1, 1}});
  spread(s);
  EXPECT_EQ(solve(s), 2);
  EXPECT_EQ(s.yrdev(1), -0.5);
  EXPECT_EQ(s.yrdev(2), 0.5);
  EXPECT_EQ(s.ptavg(1), 1.5);
  EXPECT_EQ(s.ptavg(2), 3.5);
  EXPECT_EQ(s.yrcum(2), 0);
}

TEST(Solver, NotANumberSpreadsThroughTheSums) {
  // A point without data: its term is 0/0, and because the sums multiply by
  // w instead of skipping, every term becomes not-a-number; the test sees
  // -2147483648 twice and stops after pass 2.
  State s = make_state({{1, 2}, {0, 0}}, {{1, 1}, {0, 0}});
  spread(s);
  EXPECT_EQ(solve(s), 2);
  EXPECT_TRUE(std::isnan(s.yrdev(1)));
  EXPECT_TRUE(std::isnan(s.ptavg(1)));
}

}  // namespace
}  // namespace model
