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
// the weights in both layouts and the spans that sommtt decodes.
struct SolverTables {
  int npt = 0, nann = 0;
  // w(k, t) as 0 or 1, one byte each (widened exactly to 0.0 or 1.0 where
  // it multiplies): the passes stream these, and bytes take an eighth of
  // the memory traffic of doubles.
  std::vector<uint8_t> w_by_year;   // at (t - 1) * npt + (k - 1)
  std::vector<uint8_t> w_by_point;  // at (k - 1) * nann + (t - 1)
  // The covered years of each point (w = 1), in increasing order: years of
  // point k at covered[first[k - 1] .. first[k] - 1]. Where every term is
  // finite, a term with w = 0 adds a zero, which leaves a running sum as it
  // is (it is never -0, starting from +0), so the sums may skip those terms
  // exactly; sparse networks, the slow ones to converge, then cost little.
  std::vector<int32_t> first, covered;
  bool sparse = false;  // few enough covered cells for the lists to pay
  // What sommtt decodes, as runs: the years first..last of one point whose
  // codes lead to one span, ending in year end and m = length years long,
  // in the order of point, then year. A year lies in one run of a point at
  // most, so a run adds each of its span's terms to all of its years at
  // once and every r2(i) still receives them in the order the sum takes
  // them: point by point, each span from its end down. Memory: a run a
  // span, at most one a (point, year).
  struct Run {
    int32_t first, last;   // the years i whose r2 receive terms
    int32_t end, length;   // jj and m
    int32_t length_index;  // position of m in lengths
  };
  std::vector<Run> runs;
  std::vector<int> lengths;  // the distinct span lengths, for the quotients of a pass
  // The runs in segments of consecutive points. Where every span of the
  // segment's points is short (kShortSpan years or less), its terms are
  // listed by year, year i's at terms[year_first[i - 1] .. year_first[i] - 1]
  // as indices into a pass's quotients, and each year's sum over the segment
  // is built in a register (at most kShortSpan - 1 entries a run's year).
  // Otherwise the segment's runs add their terms to blocks of years at once.
  // Taking the segments in order keeps the sums' order.
  struct Segment {
    size_t run_begin = 0, run_end = 0;
    bool by_year = false;
    std::vector<int32_t> year_first, terms;
  };
  std::vector<Segment> segments;
};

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
