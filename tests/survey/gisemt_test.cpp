// Bearings and distances in all four quadrants and the edge cases.
#include "survey/gisemt.h"

#include <gtest/gtest.h>

#include <cmath>

namespace survey {
namespace {

TEST(Gisemt, Table) {
  struct Case {
    double x2, y2, z2;
    double gis, dh, d3;
  } cases[] = {
      {3, 4, 12, 40.9665546, 5, 13},  // 100 - acos(0.6) * 200 / pi
      {-1, -1, 0, 250.0000014, std::sqrt(2.0), std::sqrt(2.0)},
      {1, -1, 0, 149.9999986, std::sqrt(2.0), std::sqrt(2.0)},
      {1, 1, 0, 50.0000014, std::sqrt(2.0), std::sqrt(2.0)},    // north-east
      {-1, 1, 0, 349.9999986, std::sqrt(2.0), std::sqrt(2.0)},  // north-west
      {0, -5, 0, 200, 5, 5},                                    // due south: 200, not the formula's ~400
      {1e-9, -5, 0, 199.9999972, 5, 5},                         // just east of south
      {-1e-9, -5, 0, 200.0000028, 5, 5},                        // just west of south
      {0, 5, 0, 399.9999972, 5, 5},                             // due north
  };
  for (const Case& c : cases) {
    Gisement g = gisemt(0, 0, 0, c.x2, c.y2, c.z2);
    EXPECT_NEAR(g.gis, c.gis, 5e-7) << c.x2 << " " << c.y2;
    EXPECT_DOUBLE_EQ(g.dh, c.dh);
    EXPECT_DOUBLE_EQ(g.d3, c.d3);
  }
  // Due east and due west are exact.
  EXPECT_EQ(gisemt(10, 10, 0, 12, 10, 1).gis, 100.0);
  EXPECT_EQ(gisemt(10, 10, 0, 8, 10, 1).gis, 300.0);
}

TEST(Gisemt, CoincidentPointsGiveNaNBearing) {
  Gisement g = gisemt(1, 2, 3, 1, 2, -1);
  EXPECT_TRUE(std::isnan(g.gis));
  EXPECT_EQ(g.dh, 0);
  EXPECT_EQ(g.d3, 4);
}

}  // namespace
}  // namespace survey
