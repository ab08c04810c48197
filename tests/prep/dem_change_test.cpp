// The geodetic balance from two DEMs of a known surface: a shift found
// within a fraction of a cell and the volume change within its stated
// uncertainty; over many pairs with correlated noise of a known range, the
// true change within one and two stated uncertainties as often as it
// should be; voids filled and counted.
#include "prep/dem_change.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "textio/error.h"

namespace {

// Hills facing every way, rising eastwards.
double surface(double x, double y) { return 1500 + 0.2 * x + 120 * std::sin(x / 230) * std::cos(y / 170) + 60 * std::sin((x + y) / 90); }

struct Pair {
  prep::DemGrids g;
  double truth = 0;  // the glacier's mean elevation change
};

// n x n cells of `cell` m; the glacier a disc of `radius` cells at the
// centre, lowered by `change` m; the newer DEM the surface moved by (tx,
// ty) and raised by tz, plus noise.
Pair pair_of(int n, double cell, double radius, double change, double tx, double ty, double tz,
             const std::vector<double>& noise) {
  Pair p;
  prep::DemGrids& g = p.g;
  g.nx = g.ny = n;
  g.dx = g.dy = cell;
  const double centre = (n - 1) / 2.0;
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) {
      const double x = c * cell, y = -r * cell;
      const bool in = std::hypot(c - centre, r - centre) <= radius;
      g.older.push_back(surface(x, y));
      g.newer.push_back(surface(x - tx, y - ty) + tz + (in ? change : 0) +
                        (noise.empty() ? 0 : noise[static_cast<size_t>(r * n + c)]));
      g.inside.push_back(in ? 1 : 0);
    }
  g.perimeter = 2 * M_PI * radius * cell;
  p.truth = change;
  return p;
}

TEST(DemChange, ShiftFoundAndChangeWithinItsUncertainty) {
  std::mt19937 rng(3);
  std::normal_distribution<double> normal;
  std::vector<double> noise(200 * 200);
  for (double& v : noise) v = 0.5 * normal(rng);
  const Pair p = pair_of(200, 10, 40, -8, 13.7, -6.2, 1.5, noise);
  prep::DemChangeOptions o;
  const prep::DemChange d = prep::dem_change(p.g, o, "test");
  EXPECT_TRUE(d.converged);
  EXPECT_NEAR(d.shift_x, 13.7, 1.0);  // a tenth of a cell
  EXPECT_NEAR(d.shift_y, -6.2, 1.0);
  EXPECT_NEAR(d.shift_z, 1.5, 0.2);  // (bilinear resampling of curved terrain: a tenth of a metre)
  EXPECT_NEAR(d.dh, -8, 2 * d.dh_se);
  EXPECT_GT(d.nmad, 0.3);  // the noise's 0.5 m, smoothed by the resampling
  EXPECT_LT(d.nmad, 0.55);
  EXPECT_NEAR(d.area, M_PI * 400 * 400, 0.02 * M_PI * 400 * 400);
  EXPECT_NEAR(d.volume, d.dh * d.area, 1e-6 * std::fabs(d.volume));
  EXPECT_NEAR(d.balance, d.dh * 0.85, 1e-12);
  EXPECT_NEAR(d.density_se, 8 * 0.06, 0.05);
  EXPECT_EQ(d.void_share, 0);
  EXPECT_GT(d.uncertainty, d.density_se);

  // A hole in the newer DEM inside the outline: filled by its band's mean.
  Pair holed = p;
  size_t holes = 0, inside = 0;
  for (size_t k = 0; k < holed.g.newer.size(); ++k) {
    inside += holed.g.inside[k] > 0;
    if (holed.g.inside[k] > 0 && (k % 200) < 100 && (k / 200) < 100) {
      holed.g.newer[k] = NAN;
      ++holes;
    }
  }
  const prep::DemChange h = prep::dem_change(holed.g, o, "test");
  // (the hole as the moved DEM has it: its edge moves with the shift)
  EXPECT_NEAR(h.void_share, static_cast<double>(holes) / static_cast<double>(inside), 0.02);
  EXPECT_NEAR(h.dh, -8, 2 * std::hypot(h.dh_se, h.void_se) + 0.05);
  EXPECT_GT(h.void_se, 0);

  // Too little stable terrain; an outline over nothing.
  Pair all = p;
  for (double& v : all.g.inside) v = 1;
  EXPECT_THROW(prep::dem_change(all.g, o, "test"), textio::Error);
  Pair none = p;
  for (size_t k = 0; k < none.g.newer.size(); ++k)
    if (none.g.inside[k] > 0) none.g.newer[k] = none.g.older[k] = NAN;
  EXPECT_THROW(prep::dem_change(none.g, o, "test"), textio::Error);
}

// 200 pairs, their difference noise a disc average of white noise (range
// 8 cells, 2 m): the stated uncertainty of the mean change covers the
// truth at the nominal rates, and the variogram finds the range.
TEST(DemChange, UncertaintyCoversTheTruth) {
  const int n = 120, radius = 4;
  int one = 0, two = 0, total = 0;
  double ranges = 0;
  for (unsigned seed = 1; seed <= 200; ++seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> normal;
    std::vector<double> white(static_cast<size_t>(n + 2 * radius) * static_cast<size_t>(n + 2 * radius));
    for (double& v : white) v = normal(rng);
    std::vector<double> noise(static_cast<size_t>(n) * static_cast<size_t>(n));
    int taps = 0;
    for (int dr = -radius; dr <= radius; ++dr)
      for (int dc = -radius; dc <= radius; ++dc) taps += dr * dr + dc * dc <= radius * radius;
    for (int r = 0; r < n; ++r)
      for (int c = 0; c < n; ++c) {
        double s = 0;
        for (int dr = -radius; dr <= radius; ++dr)
          for (int dc = -radius; dc <= radius; ++dc)
            if (dr * dr + dc * dc <= radius * radius)
              s += white[static_cast<size_t>(r + radius + dr) * static_cast<size_t>(n + 2 * radius) +
                         static_cast<size_t>(c + radius + dc)];
        noise[static_cast<size_t>(r * n + c)] = 2 * s / std::sqrt(taps);
      }
    const Pair p = pair_of(n, 10, 25, -5, 0, 0, 0, noise);
    prep::DemChangeOptions o;
    o.seed = seed;
    const prep::DemChange d = prep::dem_change(p.g, o, "test");
    const double z = std::fabs(d.dh - p.truth) / d.dh_se;
    one += z <= 1;
    two += z <= 2;
    ++total;
    ranges += d.range;
  }
  EXPECT_NEAR(static_cast<double>(one) / total, 0.683, 0.06);
  EXPECT_NEAR(static_cast<double>(two) / total, 0.954, 0.03);
  EXPECT_NEAR(ranges / total, 80, 20);
}

TEST(DemChange, Nmad) {
  EXPECT_EQ(prep::nmad({}), 0);
  EXPECT_NEAR(prep::nmad({1, 2, 3, 4, 100}), 1.4826, 1e-12);
}

}  // namespace
