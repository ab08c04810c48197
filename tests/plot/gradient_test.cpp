// The gradient of the point terms with altitude.
#include "plot/gradient.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(Gradient, WeightedLeastSquaresOnAltitude) {
  auto point = [](double z, double term, double se) { return plot::GradientPoint{z, term, se}; };
  // On a line: the gradient exactly, R^2 1, no scatter.
  auto g = plot::weighted_gradient({point(1000, -1, 0.1), point(1500, 0, 0.2), point(2000, 1, 0.3)});
  ASSERT_TRUE(g);
  EXPECT_NEAR(g->slope, 0.002, 1e-15);
  EXPECT_NEAR(g->r2, 1, 1e-12);
  EXPECT_NEAR(g->slope_se, 0, 1e-12);
  EXPECT_TRUE(g->weighted);
  EXPECT_EQ(g->z_lo, 1000);
  EXPECT_EQ(g->z_hi, 2000);
  // A point with a large error barely moves the line of two exact ones.
  g = plot::weighted_gradient({point(1000, 0, 0.01), point(2000, 1, 0.01), point(1500, 5, 100)});
  ASSERT_TRUE(g);
  EXPECT_NEAR(g->slope, 0.001, 1e-6);
  // Scatter about the line gives the gradient an error; two points give none.
  g = plot::weighted_gradient({point(1000, 0, 1), point(1500, 1, 1), point(2000, 1, 1), point(2500, 2, 1)});
  ASSERT_TRUE(g);
  EXPECT_NEAR(g->slope, 0.0012, 1e-12);
  EXPECT_NEAR(g->slope_se, std::sqrt(0.2 / 2 / 1.25e6), 1e-12);
  EXPECT_TRUE(std::isnan(plot::weighted_gradient({point(1000, 0, 1), point(2000, 1, 1)})->slope_se));
  EXPECT_FALSE(plot::weighted_gradient({point(1000, 0, 1), point(1000, 1, 1)}));  // one altitude
  EXPECT_FALSE(plot::weighted_gradient({point(1000, 0, 1)}));
}

}  // namespace
