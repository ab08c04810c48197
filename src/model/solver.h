// The effect solver: alternating point and year passes until the coarse
// convergence test holds or 200 passes are done, then centring of the year
// terms and their running sum.
//
// The three sums of a pass, for every index at once:
//   sommej  r(j)  = sum over years t = 1..nann of w(j, t) * yrold(t)
//   sommt   r1(i) = sum over points k = 1..npt of w(k, i) * ptmb(k)
//   sommtt  r2(i) = for each point k whose measurement spans year i (code
//           not -1, decoded span length m not 1; a covered year looks ahead
//           to the span's end year jj), the sum of yrold(t) / m over the
//           other years t = jj - m + 1 .. jj of the span
// where w(k, t) is 0 where p(k, t) = -1 and 1 otherwise. Each sum is a
// running sum in increasing index order (t for sommej, k for sommt, k then
// t for sommtt), one addition at a time; the terms of sommej and sommt are
// multiplied by w, not skipped, so a term that is not a number makes the
// sum not a number. Computing all sums of a kind in one sweep changes none
// of this: each r(j) or r1(i) still receives its terms in the same order.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "model/state.h"

namespace model {

constexpr int kMaxPasses = 200;

// What the passes read and never change, built once after the spreading:
// the weights in both layouts and the spans that sommtt decodes. How the
// lists are laid out and why each keeps the sums' order is said where they
// are built (solver.cpp); callers other than the passes read the weights
// only.
struct SolverTables {
  int npt = 0, nann = 0;
  std::vector<uint8_t> w_by_year;   // w(k, t) as 0 or 1, at (t - 1) * npt + (k - 1)
  std::vector<uint8_t> w_by_point;  // the same at (k - 1) * nann + (t - 1)
  std::vector<int32_t> first, covered;  // covered years of point k: covered[first[k - 1] .. first[k] - 1]
  bool sparse = false;                  // few enough covered cells for the lists to pay
  struct Run {
    int32_t first, last;   // the years i whose r2 receive terms
    int32_t end, length;   // the span's end year jj and length m
    int32_t length_index;  // position of m in lengths
  };
  std::vector<Run> runs;     // sommtt's spans, by point, then year
  std::vector<int> lengths;  // the distinct span lengths, for the quotients of a pass
  struct Segment {
    size_t run_begin = 0, run_end = 0;
    bool by_year = false;
    std::vector<int32_t> year_first, terms;
  };
  std::vector<Segment> segments;  // the runs in segments of consecutive points
  size_t terms = 0;               // the additions of sommtt in a pass
};

// sommtt forms its years' sums on several threads, each a range of years
// (every sum still takes its terms in their order), where a pass adds at
// least this many terms: below it, starting the threads costs more than
// they save.
constexpr size_t kThreadedTerms = size_t{1} << 20;
// At most this many threads, and each a range of 8 years or more.
constexpr unsigned kMaxSolverThreads = 8;

constexpr int kShortSpan = 16;

SolverTables solver_tables(const State& s);

// Each fills one array, indexed from 0 (r[j - 1] is the sum of point j).
void sommej(const SolverTables& t, const Array<double>& yrold, std::span<double> r);
void sommt(const SolverTables& t, const Array<double>& ptmb, std::span<double> r1);
void sommtt(const SolverTables& t, const Array<double>& yrold, std::span<double> r2, std::span<double> quotients);

// The sums of one pass, sized once before the passes; quotients holds
// yrold(t) / m for each span length m, computed once per pass and added by
// every span of that length.
struct SolverWork {
  std::vector<double> r, r1, r2, quotients;
  explicit SolverWork(const SolverTables& t)
      : r(static_cast<size_t>(t.npt)),
        r1(static_cast<size_t>(t.nann)),
        r2(static_cast<size_t>(t.nann)),
        quotients(t.lengths.size() * static_cast<size_t>(t.nann)) {}
};

// One pass: the point terms ptmb from yrold, the year terms yrdev from them
// and yrold, then yrold = yrdev. Allocates nothing.
void solver_pass(State& s, const SolverTables& t, SolverWork& w);

// After the passes: moves the mean year term into the point terms (yrdev
// becomes the year deviation, ptavg the point term) and builds yrcum, the
// running sum of the year deviations.
void centre(State& s);

// Fills ptmb, yrdev, yrold, ptavg and yrcum; returns the number of passes run.
// The second form takes the tables already built (solver_tables(s)).
int solve(State& s);
int solve(State& s, const SolverTables& tables);

}  // namespace model
