// Axis ticks on ranges of every size, down to ends equal but for rounding,
// where a step below the values' precision would never move on.
#include "plot/svg.h"

#include "plot/frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Texts wrap between words; a word wider than the line breaks after its
// hyphens, and only then.
TEST(Wrap, BetweenWordsAndAfterHyphensOfWordsTooWide) {
  const double w = plot::text_width("Glacier-wide");
  EXPECT_EQ(plot::wrap("Glacier-wide annual balance", w), (std::vector<std::string>{"Glacier-wide", "annual", "balance"}));
  EXPECT_EQ(plot::wrap("Glacier-wide balance", w * 0.7), (std::vector<std::string>{"Glacier-", "wide", "balance"}));
  EXPECT_EQ(plot::wrap("a-b-c", plot::text_width("a-")), (std::vector<std::string>{"a-", "b-", "c"}));
  EXPECT_EQ(plot::wrap("x", 1), (std::vector<std::string>{"x"}));
}

TEST(NiceTicks, EveryRangeGetsAFewTicksAroundIt) {
  const double tiny = std::numeric_limits<double>::denorm_min();
  struct Case {
    double lo, hi;
  } cases[] = {
      {0, 1},         {-0.35, 2.7},        {1962, 2020},           {2.2, std::nextafter(2.2, 3.0)},
      {1.1, 1.1},     {0, 0},              {-5, -5},               {2.1999999999999997, 2.2},
      {1e300, std::nextafter(1e300, 2e300)}, {0, tiny},            {-1e-300, 1e-300},
      {1e15, 1e15 + 0.25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lo << " to " << c.hi);
    const plot::Ticks t = plot::nice_ticks(c.lo, c.hi, 5);
    ASSERT_GE(t.values.size(), 2u);
    EXPECT_LE(t.values.size(), 12u);
    EXPECT_LE(t.lo, c.lo);
    EXPECT_GE(t.hi, c.hi);
    EXPECT_GT(t.step, 0);
    for (size_t k = 1; k < t.values.size(); ++k) EXPECT_GT(t.values[k], t.values[k - 1]);
  }
}

}  // namespace
