// Histogram bins and bars.
#include "plot/histogram.h"

#include <algorithm>
#include <cmath>

#include "plot/svg.h"

namespace plot {

Bins fixed_bins(std::vector<double> v, double min_half) {
  std::sort(v.begin(), v.end());
  Bins b;
  const size_t n = v.size();
  double most = min_half;
  for (double x : v) most = std::max(most, std::fabs(x));
  if (!(most > 0)) most = 1;  // no data, or all at 0
  double raw = 0;
  if (n >= 2) {
    // Quartiles by linear interpolation between order statistics.
    auto quantile = [&](double q) {
      const double at = q * static_cast<double>(n - 1);
      const size_t k = static_cast<size_t>(std::floor(at));
      return k + 1 < n ? v[k] + (at - static_cast<double>(k)) * (v[k + 1] - v[k]) : v[k];
    };
    raw = 2 * (quantile(0.75) - quantile(0.25)) / std::cbrt(static_cast<double>(n));
  }
  if (!(raw > 0)) raw = 2 * most / 10;
  const double mag = std::pow(10.0, std::floor(std::log10(raw)));
  b.width = mag;
  for (double m : {2.0, 5.0})
    if (m * mag <= raw) b.width = m * mag;
  // At most 400 bins: the next width of the rule up.
  while (2 * most / b.width > 400) {
    // m is the width's leading digit, 1, 2 or 5; the 1e-9 keeps a power of ten whose logarithm
    // falls just short from being read a decade too low. The factors step 1 to 2, 2 to 5 and 5 to
    // 10.
    const double m = b.width / std::pow(10.0, std::floor(std::log10(b.width) + 1e-9));
    b.width *= m < 1.5 ? 2 : (m < 3 ? 2.5 : 2);
  }
  const double half = std::ceil(most / b.width - 1e-9) * b.width;
  b.lo = -half;
  b.hi = half;
  const size_t nb = std::max<size_t>(1, static_cast<size_t>(std::llround(2 * half / b.width)));
  b.counts.assign(nb, 0);
  for (double x : v) {
    const double at = std::floor((x - b.lo) / b.width);
    // A value at the upper edge hi gives the index nb, which the clamp puts into the last bin.
    b.counts[static_cast<size_t>(std::clamp(at, 0.0, static_cast<double>(nb - 1)))]++;
  }
  return b;
}

std::string bins_rule(const Bins& b) {
  return "Bins " + num(b.width, 6) +
         " wide: 2 IQR / \u221bn (Freedman\u2013Diaconis), rounded down to 1, 2 or 5 \u00d7 10\u1d4f.";
}

Svg histogram_frame(Frame& f, const Bins& b, double top, const std::string& x_label) {
  int most = 0;
  for (int c : b.counts) most = std::max(most, c);
  // The 1 keeps the axis from having no height when there are no counts.
  const Ticks ty = nice_ticks(0, std::max({1.0, top, static_cast<double>(most)}), f.y_tick_count());
  f.set_y({ty, "Measurements", tick_decimals(ty.step)});
  const Ticks tx = f.x_ticks(b.lo, b.hi, false);
  f.set_x({tx, x_label, tick_decimals(tx.step)}, b.lo, b.hi);
  Svg svg = f.svg();
  f.draw(svg);
  const Scale sx = f.x(), sy = f.y();
  for (size_t k = 0; k < b.counts.size(); ++k) {
    if (b.counts[k] == 0) continue;
    const double x0 = sx(b.lo + b.width * static_cast<double>(k)), x1 = sx(b.lo + b.width * static_cast<double>(k + 1));
    // SVG y grows downwards, so the bar starts at its count's height and reaches down to sy(0).
    svg.rect(x0 + 0.25, sy(b.counts[k]), std::max(0.5, x1 - x0 - 0.5), sy(0) - sy(b.counts[k]),
             "class=\"bin\" fill=\"#7f9fc4\" data-count=\"" + std::to_string(b.counts[k]) + "\"");
  }
  return svg;
}

}  // namespace plot
