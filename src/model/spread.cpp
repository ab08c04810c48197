// Spreading of the measurements over the years they cover.
#include "model/spread.h"

#include "model/observations.h"

namespace model {

void spread(State& s) {
  for (int j = 1; j <= s.npt; ++j) {
    for (int i = 1; i <= s.nann; ++i) {
      const double v = s.bilan1(j, i);
      const int32_t n = s.p(j, i);
      s.bilan2(j, i) = v;
      s.p2(j, i) = n;
      if (n == 0) {
        s.p(j, i) = -1;  // may become 0 when a later span of this point covers it
        continue;
      }
      s.sumpt(j) += v;
      for (int k = 1; k <= n; ++k) {
        const int t = i - k + 1;
        s.nbpt(j) += 1;
        s.sumyr(t) += v / n;
        s.wyr(t) += 1.0 / n;
        if (k == 1) {
          s.bilan1(j, i) = encoded_end_value(v, n);
        } else {
          s.bilan1(j, t) = v / n;
          s.p(j, t) = 0;
        }
      }
    }
  }
}

}  // namespace model
