// Point and year passes, convergence test, centring.
#include "model/solver.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "model/observations.h"
#include "model/trunc.h"
#include "textio/cores.h"
#include "textio/parallel_for.h"

namespace model {

// The tables' layout.
//
// w(k, t) is held as 0 or 1, one byte each (widened exactly to 0.0 or 1.0
// where it multiplies): the passes stream these, and bytes take an eighth
// of the memory traffic of doubles.
//
// covered lists the covered years of each point (w = 1), in increasing
// order. Where every term is finite, a term with w = 0 adds a zero, which
// leaves a running sum as it is (it is never -0, starting from +0), so the
// sums may skip those terms exactly; sparse networks, the slow ones to
// converge, then cost little.
//
// runs is what sommtt decodes: the years first..last of one point whose
// codes lead to one span, ending in year end and m = length years long, in
// the order of point, then year. A year lies in one run of a point at
// most, so a run adds each of its span's terms to all of its years at once
// and every r2(i) still receives them in the order the sum takes them:
// point by point, each span from its end down. Memory: a run a span, at
// most one a (point, year).
//
// segments cut the runs into consecutive points. Where every span of the
// segment's points is short (kShortSpan years or less), its terms are
// listed by year, year i's at terms[year_first[i - 1] .. year_first[i] - 1]
// as indices into a pass's quotients, and each year's sum over the segment
// is built in a register (at most kShortSpan - 1 entries a run's year).
// Otherwise the segment's runs add their terms to blocks of years at once.
// Taking the segments in order keeps the sums' order.

SolverTables solver_tables(const State& s) {
  SolverTables t;
  t.npt = s.npt;
  t.nann = s.nann;
  const size_t npt = static_cast<size_t>(s.npt), nann = static_cast<size_t>(s.nann);
  t.w_by_year.resize(npt * nann);
  t.w_by_point.resize(npt * nann);
  t.first.assign(1, 0);
  size_t runs_of_point = 0;        // runs before this point's: a run never joins two points
  std::vector<bool> long_point;    // of the points with a run: one of its spans is long
  std::vector<size_t> point_runs;  // the first run of each of those points
  for (int k = 1; k <= s.npt; ++k) {
    for (int i = 1; i <= s.nann; ++i) {
      const uint8_t w = s.p(k, i) == -1 ? 0 : 1;
      t.w_by_year[static_cast<size_t>(i - 1) * npt + static_cast<size_t>(k - 1)] = w;
      t.w_by_point[static_cast<size_t>(k - 1) * nann + static_cast<size_t>(i - 1)] = w;
      if (w) t.covered.push_back(i);

      // The span sommtt decodes at (k, i), if it adds anything.
      if (s.p(k, i) == -1) continue;
      int32_t m = decoded_span(s.bilan1(k, i));
      if (m == 1) continue;
      int jj = i;
      while (m == 0) {  // year i lies inside a span that ends later
        if (++jj > s.nann) throw std::logic_error("sommtt: span without an end year");
        m = decoded_span(s.bilan1(k, jj));
      }
      if (m > jj) throw std::logic_error("sommtt: span reaching before the first year");
      auto at = std::find(t.lengths.begin(), t.lengths.end(), m);
      if (at == t.lengths.end()) at = t.lengths.insert(at, m);
      const int32_t li = static_cast<int32_t>(at - t.lengths.begin());
      if (runs_of_point < t.runs.size() && t.runs.back().last == i - 1 && t.runs.back().end == jj &&
          t.runs.back().length == m)
        t.runs.back().last = i;
      else
        t.runs.push_back({i, i, jj, m, li});
      t.terms += static_cast<size_t>(m - 1);
    }
    if (t.runs.size() > runs_of_point) {
      bool has_long = false;
      for (size_t r = runs_of_point; r < t.runs.size(); ++r) has_long |= t.runs[r].length > kShortSpan;
      long_point.push_back(has_long);
      point_runs.push_back(runs_of_point);
    }
    runs_of_point = t.runs.size();
    t.first.push_back(static_cast<int32_t>(t.covered.size()));
  }
  t.sparse = t.covered.size() * 2 < npt * nann;

  // Segments of points alike, short spans listed by year.
  for (size_t p = 0; p < long_point.size();) {
    size_t q = p;
    while (q < long_point.size() && long_point[q] == long_point[p]) ++q;
    SolverTables::Segment seg;
    seg.run_begin = point_runs[p];
    seg.run_end = q < point_runs.size() ? point_runs[q] : t.runs.size();
    seg.by_year = !long_point[p];
    if (seg.by_year) {
      std::vector<std::vector<int32_t>> by_year(nann);
      for (size_t r = seg.run_begin; r < seg.run_end; ++r) {
        const SolverTables::Run& run = t.runs[r];
        const int32_t block = run.length_index * static_cast<int32_t>(nann);
        for (int32_t i = run.first; i <= run.last; ++i)
          for (int32_t tt = run.end; tt > run.end - run.length; --tt)  // from the span's end down
            if (tt != i) by_year[static_cast<size_t>(i - 1)].push_back(block + tt - 1);
      }
      seg.year_first.assign(1, 0);
      for (const auto& v : by_year) {
        seg.terms.insert(seg.terms.end(), v.begin(), v.end());
        seg.year_first.push_back(static_cast<int32_t>(seg.terms.size()));
      }
    }
    t.segments.push_back(std::move(seg));
    p = q;
  }
  return t;
}

namespace {

bool all_finite(const Array<double>& a) {
  bool finite = true;
  for (double v : a.all()) finite &= std::isfinite(v);
  return finite;
}

}  // namespace

void sommej(const SolverTables& t, const Array<double>& yrold, std::span<double> r) {
  const size_t npt = static_cast<size_t>(t.npt);
  if (t.sparse && all_finite(yrold)) {
    // Four points' sums side by side, each its own chain of additions in its
    // own order (one chain at a time waits on each addition).
    const double* const y = yrold.all().data();  // y[t - 1] = yrold(t)
    const int32_t* const covered = t.covered.data();
    size_t k = 0;
    for (; k + 4 <= npt; k += 4) {
      double sum[4] = {0, 0, 0, 0};
      int32_t c[4], stop[4];
      for (size_t l = 0; l < 4; ++l) c[l] = t.first[k + l], stop[l] = t.first[k + l + 1];
      const int32_t common = std::min(std::min(stop[0] - c[0], stop[1] - c[1]), std::min(stop[2] - c[2], stop[3] - c[3]));
      for (int32_t n = 0; n < common; ++n)
        for (size_t l = 0; l < 4; ++l) sum[l] += y[covered[c[l] + n] - 1];
      for (size_t l = 0; l < 4; ++l) {
        for (int32_t at = c[l] + common; at < stop[l]; ++at) sum[l] += y[covered[at] - 1];
        r[k + l] = sum[l];
      }
    }
    for (; k < npt; ++k) {
      double sum = 0;
      for (int32_t c = t.first[k]; c < t.first[k + 1]; ++c) sum += y[covered[c] - 1];
      r[k] = sum;
    }
    return;
  }
  std::fill(r.begin(), r.end(), 0.0);
  for (int year = 1; year <= t.nann; ++year) {
    const double y = yrold(year);
    const uint8_t* w = &t.w_by_year[static_cast<size_t>(year - 1) * npt];
    for (size_t k = 0; k < npt; ++k) r[k] += static_cast<double>(w[k]) * y;
  }
}

void sommt(const SolverTables& t, const Array<double>& ptmb, std::span<double> r1) {
  const size_t nann = static_cast<size_t>(t.nann);
  std::fill(r1.begin(), r1.end(), 0.0);
  if (t.sparse && all_finite(ptmb)) {
    for (int k = 1; k <= t.npt; ++k) {
      const double pt = ptmb(k);
      for (int32_t c = t.first[static_cast<size_t>(k - 1)]; c < t.first[static_cast<size_t>(k)]; ++c)
        r1[static_cast<size_t>(t.covered[static_cast<size_t>(c)] - 1)] += pt;
    }
    return;
  }
  for (int k = 1; k <= t.npt; ++k) {
    const double pt = ptmb(k);
    const uint8_t* w = &t.w_by_point[static_cast<size_t>(k - 1) * nann];
    for (size_t i = 0; i < nann; ++i) r1[i] += static_cast<double>(w[i]) * pt;
  }
}

namespace {

// The years i0 .. i0 + years - 1 of one run (years at most 2 * Vectors),
// each sum formed in registers over all the span's terms, from the span's
// end down. The year's own term is replaced by +0, which adds nothing: a sum
// that starts at +0 is never -0, and x + 0 is x for every other x, infinite
// and NaN too. A lane past the last year is neither read nor written.
// (Vectors of two doubles, the width every x86-64 has; the compiler does not
// find this form by itself.)
using v2d = double __attribute__((vector_size(16)));
using v2l = long long __attribute__((vector_size(16)));
template <int32_t Vectors>
inline void add_span_to_years(const double* q, int32_t end, int32_t low, double* r, int32_t i0, int32_t years) {
  v2d acc[static_cast<size_t>(Vectors)];
  for (int32_t l = 0; l < Vectors; ++l) {
    const int32_t lanes = std::min<int32_t>(2, years - 2 * l);
    acc[l] = v2d{0, 0};
    std::memcpy(&acc[l], &r[i0 + 2 * l], sizeof(double) * static_cast<size_t>(lanes));
  }
  auto add = [&](int32_t tt) {
    const v2d v = {q[tt], q[tt]};
    for (int32_t l = 0; l < Vectors; ++l) acc[l] += v;
  };
  // The terms after the block's years, those among them, those before.
  const int32_t block_end = i0 + 2 * Vectors - 1;
  int32_t tt = end;
  for (; tt > low && tt > block_end; --tt) add(tt);
  for (; tt > low && tt >= i0; --tt) {
    const v2d v = {q[tt], q[tt]};
    for (int32_t l = 0; l < Vectors; ++l) {
      const v2l year = {i0 + 2 * l, i0 + 2 * l + 1}, own = {tt, tt};
      const v2l keep = ~(year == own);  // all ones but in the lane of year tt
      acc[l] += reinterpret_cast<v2d>(reinterpret_cast<v2l>(v) & keep);
    }
  }
  for (; tt > low; --tt) add(tt);
  for (int32_t l = 0; l < Vectors; ++l) {
    const int32_t lanes = std::min<int32_t>(2, years - 2 * l);
    std::memcpy(&r[i0 + 2 * l], &acc[l], sizeof(double) * static_cast<size_t>(lanes));
  }
}

// The terms of runs[begin .. end - 1] that fall in the years lo..hi: r[i]
// is r2(i). A year's sum is the same whichever block of years it is formed
// in, so ranges of years may be formed apart, on threads of their own.
void add_runs(const SolverTables& t, size_t begin, size_t end, const double* quotients, double* r, int32_t lo,
              int32_t hi) {
  constexpr int32_t kBlock = kShortSpan;
  static_assert(kBlock == 16, "the blocks below are of 16 years: 8 vectors");
  const size_t nann = static_cast<size_t>(t.nann);
  for (size_t k = begin; k < end; ++k) {
    const SolverTables::Run& run = t.runs[k];
    const int32_t first = std::max(run.first, lo), last = std::min(run.last, hi);
    if (first > last) continue;
    const double* const q = &quotients[static_cast<size_t>(run.length_index) * nann] - 1;  // q[t] = yrold(t) / m
    const int32_t low = run.end - run.length;
    int32_t i0 = first;
    for (; i0 + kBlock - 1 <= last; i0 += kBlock) add_span_to_years<8>(q, run.end, low, r, i0, kBlock);
    // The rest, fewer than a block, in as few vectors as hold them.
    const int32_t rest = last - i0 + 1;
    switch ((rest + 1) / 2) {
      case 0: break;
      case 1: add_span_to_years<1>(q, run.end, low, r, i0, rest); break;
      case 2: add_span_to_years<2>(q, run.end, low, r, i0, rest); break;
      case 3: add_span_to_years<3>(q, run.end, low, r, i0, rest); break;
      case 4: add_span_to_years<4>(q, run.end, low, r, i0, rest); break;
      case 5: add_span_to_years<5>(q, run.end, low, r, i0, rest); break;
      case 6: add_span_to_years<6>(q, run.end, low, r, i0, rest); break;
      case 7: add_span_to_years<7>(q, run.end, low, r, i0, rest); break;
      default: add_span_to_years<8>(q, run.end, low, r, i0, rest); break;
    }
  }
}

}  // namespace

namespace {

// The sums r[lo..hi] (r[i] is r2(i)) over every segment, in their order.
void sommtt_years(const SolverTables& t, const double* quotients, double* r, int32_t lo, int32_t hi) {
  for (const SolverTables::Segment& seg : t.segments) {
    if (!seg.by_year) {
      add_runs(t, seg.run_begin, seg.run_end, quotients, r, lo, hi);
      continue;
    }
    for (int32_t i = lo; i <= hi; ++i) {
      double sum = r[i];
      for (int32_t c = seg.year_first[static_cast<size_t>(i - 1)]; c < seg.year_first[static_cast<size_t>(i)]; ++c)
        sum += quotients[static_cast<size_t>(seg.terms[static_cast<size_t>(c)])];
      r[i] = sum;
    }
  }
}

}  // namespace

void sommtt(const SolverTables& t, const Array<double>& yrold, std::span<double> r2, std::span<double> quotients) {
  const size_t nann = static_cast<size_t>(t.nann);
  for (size_t li = 0; li < t.lengths.size(); ++li)
    for (int year = 1; year <= t.nann; ++year)
      quotients[li * nann + static_cast<size_t>(year - 1)] = yrold(year) / t.lengths[li];
  std::fill(r2.begin(), r2.end(), 0.0);
  double* const r = r2.data() - 1;
  unsigned workers = 1;
  if (t.terms >= kThreadedTerms)
    workers = std::clamp(textio::usable_cores(), 1u,
                         std::min(kMaxSolverThreads, static_cast<unsigned>(t.nann / 8 + 1)));
  if (workers == 1) {
    sommtt_years(t, quotients.data(), r, 1, t.nann);
    return;
  }
  // Ranges of whole cache lines of r (8 years), so that no two threads
  // write one line.
  const int32_t lines = (t.nann + 7) / 8, n = static_cast<int32_t>(workers);
  auto range = [&](int32_t w) {
    const int32_t lo = 1 + (lines * w / n) * 8, hi = std::min(t.nann, (lines * (w + 1) / n) * 8);
    return std::pair{lo, hi};
  };
  textio::parallel_for(workers, workers, [&](size_t w) {
    const auto [lo, hi] = range(static_cast<int32_t>(w));
    sommtt_years(t, quotients.data(), r, lo, hi);
  });
}

void solver_pass(State& s, const SolverTables& t, SolverWork& w) {
  sommej(t, s.yrold, w.r);
  for (int j = 1; j <= s.npt; ++j) s.ptmb(j) = (s.sumpt(j) - w.r[static_cast<size_t>(j - 1)]) / s.nbpt(j);
  sommt(t, s.ptmb, w.r1);
  sommtt(t, s.yrold, w.r2, w.quotients);
  for (int i = 1; i <= s.nann; ++i)
    s.yrdev(i) = ((s.sumyr(i) - w.r1[static_cast<size_t>(i - 1)]) - w.r2[static_cast<size_t>(i - 1)]) / s.wyr(i);
  for (int i = 1; i <= s.nann; ++i) s.yrold(i) = s.yrdev(i);
}

int solve(State& s) { return solve(s, solver_tables(s)); }

int solve(State& s, const SolverTables& tables) {
  SolverWork work(tables);
  bool remembered = false;
  int32_t last1 = 0, last2 = 0;
  int iter = 1;
  for (;; ++iter) {
    solver_pass(s, tables, work);
    const int32_t t1 = trunc_i32(1000 * s.yrdev(1));
    if (remembered && t1 == last1) break;
    const int32_t t2 = trunc_i32(1000 * s.ptmb(1));
    if (remembered && t2 == last2) break;
    last1 = t1;
    last2 = t2;
    remembered = true;
    if (iter == kMaxPasses) break;
  }
  centre(s);
  return iter;
}

void centre(State& s) {
  double sum = 0;
  for (int i = 1; i <= s.nann; ++i) sum += s.yrold(i);
  const double mean = sum / s.nann;
  for (int i = 1; i <= s.nann; ++i) s.yrdev(i) = s.yrold(i) - mean;
  for (int j = 1; j <= s.npt; ++j) s.ptavg(j) = s.ptmb(j) + mean;
  s.yrcum(1) = s.yrdev(1);
  for (int i = 2; i <= s.nann; ++i) s.yrcum(i) = s.yrcum(i - 1) + s.yrdev(i);
}

}  // namespace model
