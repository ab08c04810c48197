// Point and year passes, convergence test, centring.
#include "model/solver.h"

#include <algorithm>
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
  for (int k = 1; k <= s.npt; ++k) {
    for (int i = 1; i <= s.nann; ++i) {
      const double w = s.p(k, i) == -1 ? 0.0 : 1.0;
      t.w_by_year[static_cast<size_t>(i - 1) * npt + static_cast<size_t>(k - 1)] = w;
      t.w_by_point[static_cast<size_t>(k - 1) * nann + static_cast<size_t>(i - 1)] = w;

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
      t.spans.push_back({i, jj, m});
    }
  }
  return t;
}

void sommej(const SolverTables& t, const Array<double>& yrold, std::span<double> r) {
  const size_t npt = static_cast<size_t>(t.npt);
  std::fill(r.begin(), r.end(), 0.0);
  for (int year = 1; year <= t.nann; ++year) {
    const double y = yrold(year);
    const double* w = &t.w_by_year[static_cast<size_t>(year - 1) * npt];
    for (size_t k = 0; k < npt; ++k) r[k] += w[k] * y;
  }
}

void sommt(const SolverTables& t, const Array<double>& ptmb, std::span<double> r1) {
  const size_t nann = static_cast<size_t>(t.nann);
  std::fill(r1.begin(), r1.end(), 0.0);
  for (int k = 1; k <= t.npt; ++k) {
    const double pt = ptmb(k);
    const double* w = &t.w_by_point[static_cast<size_t>(k - 1) * nann];
    for (size_t i = 0; i < nann; ++i) r1[i] += w[i] * pt;
  }
}

void sommtt(const SolverTables& t, const Array<double>& yrold, std::span<double> r2) {
  std::fill(r2.begin(), r2.end(), 0.0);
  for (const SolverTables::Span& sp : t.spans) {
    double& r = r2[static_cast<size_t>(sp.year - 1)];
    for (int l = 1; l <= sp.length; ++l) {
      const int year = sp.end - l + 1;
      if (year != sp.year) r += yrold(year) / sp.length;
    }
  }
}

void solver_pass(State& s, const SolverTables& t, SolverWork& w) {
  sommej(t, s.yrold, w.r);
  for (int j = 1; j <= s.npt; ++j) s.ptmb(j) = (s.sumpt(j) - w.r[static_cast<size_t>(j - 1)]) / s.nbpt(j);
  sommt(t, s.ptmb, w.r1);
  sommtt(t, s.yrold, w.r2);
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

  double sum = 0;
  for (int i = 1; i <= s.nann; ++i) sum += s.yrold(i);
  const double mean = sum / s.nann;
  for (int i = 1; i <= s.nann; ++i) s.yrdev(i) = s.yrold(i) - mean;
  for (int j = 1; j <= s.npt; ++j) s.ptavg(j) = s.ptmb(j) + mean;
  s.yrcum(1) = s.yrdev(1);
  for (int i = 2; i <= s.nann; ++i) s.yrcum(i) = s.yrcum(i - 1) + s.yrdev(i);
  return iter;
}

}  // namespace model
