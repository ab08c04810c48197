// Numbers as messages and figures print them.
#include "textio/number_text.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(NumberText, FixedRoundsKeepsZerosAndDropsTheSignOfZero) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const struct {
    double v;
    int decimals;
    const char* text;
  } cases[] = {
      {0.2134, 2, "0.21"},   {0.215, 2, "0.21"},  // 0.215 is 0.21499... as a double
      {1.5, 3, "1.500"},     {-0.004, 2, "0.00"},     {-0.0, 1, "0.0"},
      {-0.006, 2, "-0.01"},  {-2.5, 0, "-2"},         {1e20, 1, "100000000000000000000.0"},
      {kInf, 2, "Infinity"}, {-kInf, 2, "-Infinity"}, {std::numeric_limits<double>::quiet_NaN(), 2, "NaN"},
  };
  // Comparing text rather than numbers lets the NaN row match and tells 0.0 from -0.0.
  for (const auto& c : cases) EXPECT_EQ(textio::fixed_text(c.v, c.decimals), c.text) << c.v;
}

}  // namespace
