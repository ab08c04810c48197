// Prints the bearing and distances from (0, 0, 0) to (3, 4, 12).
#include <cstdio>

#include "survey/gisemt.h"
#include "survey/point_file.h"

int main() {
  const survey::Gisement g = survey::gisemt(0, 0, 0, 3, 4, 12);
  std::printf("%.5f %.3f %.3f %s\n", g.gis, g.dh, g.d3, survey::format_record({1, 2, 3, 4, 5, 6}).c_str());
}
