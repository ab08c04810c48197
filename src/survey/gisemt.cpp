// Bearing and distances.
#include "survey/gisemt.h"

#include <cmath>

namespace survey {

Gisement gisemt(double x1, double y1, double z1, double x2, double y2, double z2) {
  const double dx = x2 - x1, dy = y2 - y1, dz = z2 - z1;
  Gisement g;
  g.dh = std::sqrt(dy * dy + dx * dx);
  g.d3 = std::sqrt(dz * dz + (dy * dy + dx * dx));
  // A line due south (dx = 0, dy < 0) is 200 grads, the value bearings on
  // either side of south approach; the quadrant formula would give ~400
  // there, the same as due north.
  if (dx == 0 && dy < 0) {
    g.gis = 200;
    return g;
  }
  const double offset = dx > 0 ? 100 : 300;
  const double sign = dx * dy > 0 ? -1 : 1;
  const double pi = static_cast<double>(3.1415927f);
  g.gis = ((std::acos(std::fabs(dx / g.dh)) * sign) * 200) / pi + offset;
  return g;
}

}  // namespace survey
