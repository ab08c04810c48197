// Point and year passes, convergence test, centring.
#include "model/solver.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "model/observations.h"
#include "model/trunc.h"

namespace model {

SolverTables solver_tables(const State& s) {
  SolverTables t;
  t.npt = s.npt;
  t.nann = s.nann;
  const size_t npt = static_cast<size_t>(s.npt), nann = static_cast<size_t>(s.nann);
  t.w_by_year.resize(npt * nann);
  t.w_by_point.resize(npt * nann);
  t.first.assign(1, 0);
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
      t.spans.push_back({i, jj, m, static_cast<int>(at - t.lengths.begin())});
    }
    t.first.push_back(static_cast<int32_t>(t.covered.size()));
  }
  t.sparse = t.covered.size() * 2 < npt * nann;

  // The terms of each year, spans taken in point order.
  std::vector<std::vector<int32_t>> by_year(nann);
  for (const SolverTables::Span& sp : t.spans) {
    auto& out = by_year[static_cast<size_t>(sp.year - 1)];
    const int32_t block = static_cast<int32_t>(static_cast<size_t>(sp.length_index) * nann);
    // The span's years from its end down, year i itself left out. (Where
    // spans overlap, the span found may end later than one covering i and
    // not hold year i at all.)
    for (int l = 1; l <= sp.length; ++l) {
      const int year = sp.end - l + 1;
      if (year != sp.year) out.push_back(block + year - 1);
    }
  }
  t.year_first.assign(1, 0);
  for (const auto& v : by_year) {
    t.terms.insert(t.terms.end(), v.begin(), v.end());
    t.year_first.push_back(static_cast<int32_t>(t.terms.size()));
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
    for (size_t k = 0; k < npt; ++k) {
      double sum = 0;
      for (int32_t c = t.first[k]; c < t.first[k + 1]; ++c) sum += yrold(t.covered[static_cast<size_t>(c)]);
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

void sommtt(const SolverTables& t, const Array<double>& yrold, std::span<double> r2, std::span<double> quotients) {
  const size_t nann = static_cast<size_t>(t.nann);
  for (size_t li = 0; li < t.lengths.size(); ++li)
    for (int year = 1; year <= t.nann; ++year)
      quotients[li * nann + static_cast<size_t>(year - 1)] = yrold(year) / t.lengths[li];
  for (size_t i = 0; i < nann; ++i) {
    double r = 0;
    for (int32_t c = t.year_first[i]; c < t.year_first[i + 1]; ++c)
      r += quotients[static_cast<size_t>(t.terms[static_cast<size_t>(c)])];
    r2[i] = r;
  }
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

int solve(State& s) {
  const SolverTables tables = solver_tables(s);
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
