// The straightforward passes.
#include "reference_solver.h"

#include "model/observations.h"
#include "model/solver.h"
#include "model/trunc.h"

namespace reference {

using model::Array;
using model::Grid;

namespace {
double w(const Grid<int32_t>& p, int k, int t) { return p(k, t) == -1 ? 0.0 : 1.0; }
}  // namespace

double sommej(int j, int nann, const Array<double>& yrold, const Grid<int32_t>& p) {
  double r = 0;
  for (int t = 1; t <= nann; ++t) r += w(p, j, t) * yrold(t);
  return r;
}

double sommt(int i, int npt, const Array<double>& ptmb, const Grid<int32_t>& p) {
  double r1 = 0;
  for (int k = 1; k <= npt; ++k) r1 += w(p, k, i) * ptmb(k);
  return r1;
}

// Sums the other years' terms from each multi-year span covering year i, each divided by the
// span's length. For a span over years 2 to 4 and i = 3, it adds (yrold(2) + yrold(4)) / 3.
double sommtt(int i, int npt, const Array<double>& yrold, const Grid<double>& bilan1, const Grid<int32_t>& p) {
  double r2 = 0;
  for (int k = 1; k <= npt; ++k) {
    if (p(k, i) == -1) continue;
    int32_t m = model::decoded_span(bilan1(k, i));
    if (m == 1) continue;
    int jj = i;
    // A zero marks a year inside a span that ends later; the walk relies on a later year holding
    // the length.
    while (m == 0) {
      jj = jj + 1;
      m = model::decoded_span(bilan1(k, jj));
    }
    for (int l = 1; l <= m; ++l) {
      const int t = jj - l + 1;
      if (t != i) r2 += yrold(t) / m;
    }
  }
  return r2;
}

int solve(model::State& s) {
  bool remembered = false;
  int32_t last1 = 0, last2 = 0;
  int iter = 1;
  for (;; ++iter) {
    for (int j = 1; j <= s.npt; ++j) s.ptmb(j) = (s.sumpt(j) - sommej(j, s.nann, s.yrold, s.p)) / s.nbpt(j);
    for (int i = 1; i <= s.nann; ++i) {
      const double r1 = sommt(i, s.npt, s.ptmb, s.p);
      const double r2 = sommtt(i, s.npt, s.yrold, s.bilan1, s.p);
      s.yrdev(i) = ((s.sumyr(i) - r1) - r2) / s.wyr(i);
    }
    // Copied only once all years are done, so each year in a pass is worked out from the previous
    // pass's terms.
    for (int i = 1; i <= s.nann; ++i) s.yrold(i) = s.yrdev(i);
    const int32_t t1 = model::trunc_i32(1000 * s.yrdev(1));
    // Either value holding its whole thousandths ends the passes: 0.1234 then 0.1239 both give
    // 123. The first pass has nothing to compare with.
    if (remembered && t1 == last1) break;
    const int32_t t2 = model::trunc_i32(1000 * s.ptmb(1));
    if (remembered && t2 == last2) break;
    last1 = t1;
    last2 = t2;
    remembered = true;
    if (iter == model::kMaxPasses) break;
  }
  model::centre(s);  // the same after the passes
  return iter;
}

}  // namespace reference
