// The observation file as mbprep writes it reads back, through the checks of
// the model run, as the points and measurements it was written from.
#include "model/observations.h"

#include <gtest/gtest.h>

#include <cmath>

#include "model/inputs.h"
#include "model/params.h"

namespace model {
namespace {

TEST(Observations, WrittenTextReadsBack) {
  const std::vector<int> years = {1990, 1991, 1993};
  const std::vector<ObservedPoint> points = {
      {512345.44, 6789012.06, 1234.5, {-1.2345, 0, -3.0005}, {1, 0, 3}},
      {-12.5, 0.04, 0, {0.5, -0.25, 0}, {1, 1, 0}},
  };
  const std::string massbaln = observations_text(years, points);
  EXPECT_EQ(massbaln.substr(0, massbaln.find('\n')), "1990 1991 1993");
  const State s = read_inputs_text(params_text({1, 0, 0, 1}, "G", 1990, 3), massbaln);
  ASSERT_EQ(s.npt, 2);
  ASSERT_EQ(s.nann, 3);
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(s.annee(i), years[static_cast<size_t>(i - 1)]);
  for (int j = 1; j <= 2; ++j) {
    const ObservedPoint& p = points[static_cast<size_t>(j - 1)];
    // Coordinates to a tenth of a metre (read as single precision), values to the millimetre.
    EXPECT_NEAR(s.x(j), p.x, 0.05 + std::fabs(p.x) * 1e-7);
    EXPECT_NEAR(s.y(j), p.y, 0.05 + std::fabs(p.y) * 1e-7);
    EXPECT_NEAR(s.z(j), p.z, 0.05);
    for (int i = 1; i <= 3; ++i) {
      const size_t k = static_cast<size_t>(i - 1);
      EXPECT_NEAR(s.bilan1(j, i), p.values[k], 0.0005 + 1e-12) << j << " " << i;
      EXPECT_EQ(s.p(j, i), p.durations[k]) << j << " " << i;
    }
  }
}

}  // namespace
}  // namespace model
