// The effect solver: alternating point and year passes until the coarse
// convergence test holds or 200 passes are done, then centring of the year
// terms and their running sum.
//
// w(k, t) is 0 where p(k, t) = -1 and 1 otherwise; each sum multiplies its
// terms by w instead of skipping them, so a term that is not a number makes
// the sum not a number. Every sum runs in increasing index order.
#pragma once

#include "model/state.h"

namespace model {

constexpr int kMaxPasses = 200;

// Sum over years t = 1..nann of w(j, t) * yrold(t): the previous year terms
// of the years point j's measurements cover.
double sommej(int j, int nann, const Array<double>& yrold, const Grid<int32_t>& p);

// Sum over points k = 1..npt of w(k, i) * ptmb(k): the point terms of the
// points whose measurements cover year i.
double sommt(int i, int npt, const Array<double>& ptmb, const Grid<int32_t>& p);

// The share of the other covered years in the multi-year measurements that
// cover year i: for each point whose measurement spans year i, the span's
// length m and end year are decoded from bilan1 and yrold(t) / m is added for
// every other year t of the span.
double sommtt(int i, int npt, const Array<double>& yrold, const Grid<double>& bilan1, const Grid<int32_t>& p);

// Fills ptmb, yrdev, yrold, ptavg and yrcum; returns the number of passes run.
int solve(State& s);

}  // namespace model
