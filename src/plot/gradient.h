// The gradient of the point terms with altitude, as the altitude figures
// draw and state it. No line (nullopt) for fewer than two points, one
// altitude, or weights so large that the line overflows.
#pragma once

#include <optional>
#include <vector>

namespace plot {

struct GradientPoint {
  double z = 0, term = 0;         // m, m w.e. a-1
  std::optional<double> se;       // of the term, where known
};

// The weighted least-squares line of the point terms on altitude, weights
// 1/SE^2 (all 1 where a standard error is missing or 0). slope_se is
// scaled by the scatter about the line, sqrt(chi^2 / (n - 2) / Sxx); NaN
// for two points.
struct Gradient {
  double slope = 0, slope_se = 0, intercept = 0, r2 = 0;  // slope in m w.e. a-1 per metre
  int n = 0;
  double z_lo = 0, z_hi = 0;  // the altitudes it was fitted over
  bool weighted = false;
};
std::optional<Gradient> weighted_gradient(const std::vector<GradientPoint>& points);

}  // namespace plot
