// Where the report's passes settle, solved directly, against the passes
// themselves run on until they stop moving; and the contraction factor
// against the rate at which they do.
#include "model/pass_limit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "model/design.h"
#include "model/solver.h"
#include "model/spread.h"
#include "state_builder.h"

namespace {

using model::State;

// Random networks: every point and year measured; spans up to max_span,
// overlapping at a point only when overlap is set. With hide, years 2 and 3
// are only ever read together, as one two-year span: the data do not tell
// them apart.
State random_state(int npt, int nann, int max_span, bool overlap, double density, unsigned seed, bool hide = false) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0, 1);
  for (;;) {
    std::vector<std::vector<double>> v(static_cast<size_t>(npt), std::vector<double>(static_cast<size_t>(nann), 0));
    std::vector<std::vector<int32_t>> d(static_cast<size_t>(npt), std::vector<int32_t>(static_cast<size_t>(nann), 0));
    std::vector<bool> covered(static_cast<size_t>(nann), false);
    bool every_point = true;
    for (int j = 0; j < npt; ++j) {
      std::vector<bool> used(static_cast<size_t>(nann), false);
      int count = 0;
      for (int i = nann - 1; i >= 0; --i) {
        const bool hidden_span = hide && i == 2;
        if (!hidden_span && (u(rng) > density || (!overlap && used[static_cast<size_t>(i)]) || (hide && i == 1)))
          continue;
        int n = std::min(1 + static_cast<int>(u(rng) * max_span), i + 1);
        if (!overlap)
          while (n > 1 && used[static_cast<size_t>(i - n + 1)]) --n;
        if (hide) n = hidden_span ? 2 : std::min(n, i > 2 ? i - 2 : n);
        for (int t = i - n + 1; t <= i; ++t) covered[static_cast<size_t>(t)] = used[static_cast<size_t>(t)] = true;
        d[static_cast<size_t>(j)][static_cast<size_t>(i)] = n;
        v[static_cast<size_t>(j)][static_cast<size_t>(i)] = std::round((u(rng) * 5 - 3) * n * 100) / 100;
        ++count;
      }
      every_point = every_point && count > 0;
    }
    if (every_point && std::find(covered.begin(), covered.end(), false) == covered.end()) {
      State s = model::make_state(v, d);
      model::spread(s);
      return s;
    }
  }
}

struct Continued {
  std::vector<double> yrdev;  // centred, where the passes stopped moving
  double rate = 0;            // the step's geometric mean factor near the end
  bool settled = false;
};

// The report's passes, then the same passes on and on.
Continued continue_passes(State s, int most) {
  const model::SolverTables t = model::solver_tables(s);
  model::SolverWork w(t);
  model::solve(s, t);
  Continued c;
  std::vector<double> steps;
  std::vector<double> before(static_cast<size_t>(s.nann));
  for (int k = 0; k < most && !c.settled; ++k) {
    for (int i = 1; i <= s.nann; ++i) before[static_cast<size_t>(i - 1)] = s.yrdev(i);
    model::solver_pass(s, t, w);
    model::centre(s);
    double step = 0;
    for (int i = 1; i <= s.nann; ++i) step = std::max(step, std::fabs(s.yrdev(i) - before[static_cast<size_t>(i - 1)]));
    steps.push_back(step);
    c.settled = step < 1e-14;
  }
  // Over the stretch from 1e-8 down to 1e-12: late enough for the slowest
  // part of the error to be all that is left, early enough for rounding.
  size_t begin = 0, end = steps.size();
  while (begin < end && steps[begin] > 1e-8) ++begin;
  while (end > begin && steps[end - 1] < 1e-12) --end;
  if (end > begin + 20) c.rate = std::pow(steps[end - 1] / steps[begin], 1.0 / static_cast<double>(end - 1 - begin));
  for (int i = 1; i <= s.nann; ++i) c.yrdev.push_back(s.yrdev(i));
  return c;
}

TEST(PassLimit, TheLimitIsWhereThePassesSettle) {
  struct Case {
    const char* name;
    int npt, nann, max_span;
    bool overlap;
    double density;
    bool hide;
  } cases[] = {
      {"annual", 8, 6, 1, false, 0.6, false},
      {"spans", 10, 8, 3, false, 0.5, false},
      {"sparse spans", 6, 8, 4, false, 0.25, false},
      {"two years hidden in a common span", 8, 7, 3, false, 0.6, true},
      {"overlapping spans", 10, 7, 3, true, 0.5, false},
  };
  int compared = 0, rates = 0;
  for (const Case& c : cases)
    for (unsigned seed = 1; seed <= 8; ++seed) {
      SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
      State s = random_state(c.npt, c.nann, c.max_span, c.overlap, c.density, seed, c.hide);
      State solved = s;
      const model::SolverTables t = model::solver_tables(solved);
      model::solve(solved, t);
      const model::Design design = model::design_of(solved);
      if (c.hide) {
        ASSERT_GE(design.estimability.nullity(), 2);  // the level, and years 2 and 3 apart
      }
      const model::PassLimit limit = model::pass_limit(solved, design, t);
      const Continued run = continue_passes(s, 200000);
      if (limit.contraction < 0.999) {
        ASSERT_TRUE(limit.settles);
        ASSERT_TRUE(run.settled);
        for (int i = 0; i < c.nann; ++i)
          EXPECT_NEAR(limit.yrdev[static_cast<size_t>(i)], run.yrdev[static_cast<size_t>(i)], 1e-9) << "year " << i + 1;
        ++compared;
        if (run.rate > 0 && limit.contraction > 0.5) {
          EXPECT_NEAR(run.rate, limit.contraction, 0.01);
          ++rates;
        }
      } else if (limit.contraction > 1.001) {
        EXPECT_FALSE(limit.settles);
        EXPECT_FALSE(run.settled);
      }
    }
  EXPECT_GT(compared, 30);
  EXPECT_GT(rates, 5);
}

TEST(PassLimit, PassesThatGrowNeverSettle) {
  // Sparse overlapping spans, where the passes can overshoot.
  for (unsigned seed = 1; seed < 400; ++seed) {
    const State s = random_state(4, 8, 4, true, 0.6, seed);
    State solved = s;
    const model::SolverTables t = model::solver_tables(solved);
    model::solve(solved, t);
    const model::PassLimit limit = model::pass_limit(solved, model::design_of(solved), t);
    if (limit.contraction <= 1.01) continue;
    EXPECT_FALSE(limit.settles);
    EXPECT_TRUE(limit.yrdev.empty());
    const Continued run = continue_passes(s, 3000);
    EXPECT_FALSE(run.settled);
    return;
  }
  ADD_FAILURE() << "in none of these sparse overlapping networks do the passes grow, so nothing was checked";
}

}  // namespace
