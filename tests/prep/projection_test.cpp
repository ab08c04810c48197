// Projecting positions to metres.
#include <gtest/gtest.h>

#include <filesystem>

#include "prep/network.h"
#include "prep/projection.h"
#include "prep/readings.h"
#include "prepare_csv.h"
#include "textio/csv.h"
#include "textio/error.h"

namespace {

TEST(Projection, PublishedPairToTheCentimetre) {
  // 529480 E, 7780100 N in UTM zone 34 (ETRS89) is 70.125888608 N,
  // 21.777015666 E; the centre of zone 31 on the equator is 500000 E, 0 N.
  prep::Projection p(prep::utm_crs(34, true));
  double x = 0, y = 0;
  ASSERT_TRUE(p.project(70.125888608, 21.777015666, x, y));
  EXPECT_NEAR(x, 529480.0, 0.005);
  EXPECT_NEAR(y, 7780100.0, 0.005);
  prep::Projection q(prep::utm_crs(31, true));
  ASSERT_TRUE(q.project(0, 3, x, y));
  EXPECT_NEAR(x, 500000.0, 0.005);
  EXPECT_NEAR(y, 0.0, 0.005);
  EXPECT_EQ(prep::utm_zone(70, 5e10).zone, 60);  // found by fuzzing: no overflow
  EXPECT_EQ(prep::utm_crs(33, false), "EPSG:32733");
  EXPECT_THROW(prep::Projection("EPSG:0"), textio::Error);
}

}  // namespace
