// The weighted least-squares line of point terms on altitude.
#include "plot/gradient.h"

#include <cmath>

#include "plot/frame.h"

namespace plot {

// The sums are taken about the weighted means zm and tm, so the slope is sxy / sxx alone and the
// intercept follows from the means. Points (1000, -2) and (2000, 0) without errors give zm 1500,
// tm -1, sxx 500000, sxy 1000, so slope 0.002 and intercept -4.
std::optional<Gradient> weighted_gradient(const std::vector<GradientPoint>& points) {
  std::vector<const GradientPoint*> used;
  bool weighted = true;
  for (const GradientPoint& p : points) {
    used.push_back(&p);
    // The negated comparison catches NaN as well as 0. One such point turns the weights off for
    // every point, so that 1 and 1/SE^2 are never mixed in one fit.
    if (!p.se || !(*p.se > 0)) weighted = false;
  }
  if (used.size() < 2) return std::nullopt;
  auto w = [&](const GradientPoint* p) { return weighted ? 1 / (*p->se * *p->se) : 1.0; };
  double sw = 0, swz = 0, swt = 0;
  Gradient g;
  g.z_lo = g.z_hi = used.front()->z;
  for (const GradientPoint* p : used) {
    sw += w(p);
    swz += w(p) * p->z;
    swt += w(p) * p->term;
    widen(p->z, g.z_lo, g.z_hi);
  }
  const double zm = swz / sw, tm = swt / sw;
  double sxx = 0, sxy = 0, syy = 0;
  for (const GradientPoint* p : used) {
    sxx += w(p) * (p->z - zm) * (p->z - zm);
    sxy += w(p) * (p->z - zm) * (p->term - tm);
    syy += w(p) * (p->term - tm) * (p->term - tm);
  }
  if (!(sxx > 0)) return std::nullopt;  // one altitude
  g.slope = sxy / sxx;
  g.intercept = tm - g.slope * zm;
  double chi2 = 0;
  for (const GradientPoint* p : used) {
    const double r = p->term - (g.intercept + g.slope * p->z);
    chi2 += w(p) * r * r;
  }
  g.n = static_cast<int>(used.size());
  g.slope_se = g.n > 2 ? std::sqrt(chi2 / (g.n - 2) / sxx) : NAN;
  // Equal terms leave syy at 0, where the flat line meets each of them; 1 stands in for 0 / 0.
  g.r2 = syy > 0 ? 1 - chi2 / syy : 1;
  g.weighted = weighted;
  // Weights of errors near 0 overflow; then there is no line to draw.
  if (!std::isfinite(g.slope) || !std::isfinite(g.intercept) || !std::isfinite(g.r2)) return std::nullopt;
  return g;
}

}  // namespace plot
