// The pictures of a report's own values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "plot/charts.h"
#include "plot/report_reader.h"
#include "report_fixture.h"
#include "support/temp_dir.h"
#include "xml_check.h"

namespace {

using testing_support::kWorkedExample;
using testing_support::long_report;
using testing_support::mbfit_report;
using testing_support::TempDir;

using testing_support::attr;
using testing_support::count;
using testing_support::elements_of;
using testing_support::plot_area;

TEST(Charts, ExampleReportCountsAndRanges) {
  TempDir dir;
  for (const char* f : {"input1.txt", "massbaln"})
    dir.write(f, testing_support::read_file(std::string(EXAMPLES_DIR) + "/langfjordjokelen/" + f));
  const plot::Report r = plot::read_report(mbfit_report(dir.read("input1.txt"), dir.read("massbaln")), "resul");

  auto years = elements_of(plot::years_svg(r));
  EXPECT_EQ(count(years, "bar pos") + count(years, "bar neg"), 31u);
  EXPECT_EQ(count(years, "marker"), 31u);
  EXPECT_EQ(count(years, "cumulative"), 2u);  // the line breaks at the gap 1993-1996
  // The deviations in the upper panel, the cumulative anomaly in the lower,
  // each within its panel's axes.
  const std::vector<const testing_support::XmlElement*> areas = testing_support::plot_areas(years);
  ASSERT_EQ(areas.size(), 2u);
  for (const auto& e : years) {
    if (e.cls().rfind("bar", 0) != 0 && e.cls() != "marker") continue;
    const double year = std::stod(e.attrs.at("data-year")), v = std::stod(e.attrs.at("data-value"));
    const auto& area = *areas[e.cls() == "marker" ? 1 : 0];
    EXPECT_GE(year, attr(area, "data-x-min"));
    EXPECT_LE(year, attr(area, "data-x-max"));
    EXPECT_GE(v, attr(area, "data-y-min"));
    EXPECT_LE(v, attr(area, "data-y-max"));
  }

  const std::string alt_svg = plot::altitude_svg(r);
  auto alt = elements_of(alt_svg);
  EXPECT_EQ(count(alt, "point"), 18u);
  EXPECT_EQ(count(alt, "point fixed"), 0u);
  EXPECT_EQ(alt_svg.find("fixed factor"), std::string::npos);  // no legend entry for what is not drawn
  // The line spans the points' altitudes, not the axis.
  double zlo = INFINITY, zhi = -INFINITY;
  for (const auto& e : alt)
    if (e.cls() == "point") zlo = std::min(zlo, attr(e, "data-x")), zhi = std::max(zhi, attr(e, "data-x"));
  const auto& aa = plot_area(alt);
  const plot::Scale sz{attr(aa, "data-x-min"), attr(aa, "data-x-max"), attr(aa, "data-left"), attr(aa, "data-right")};
  for (const auto& e : alt)
    if (e.cls() == "fit") {
      EXPECT_NEAR(attr(e, "x1"), sz(zlo), 0.01);
      EXPECT_NEAR(attr(e, "x2"), sz(zhi), 0.01);
    }
  EXPECT_EQ(count(alt, "fit"), 1u);
  const auto& a = plot_area(alt);
  for (const auto& e : alt)
    if (e.cls() == "point") {
      EXPECT_GE(attr(e, "data-x"), attr(a, "data-x-min"));
      EXPECT_LE(attr(e, "data-x"), attr(a, "data-x-max"));
      EXPECT_GE(attr(e, "data-y"), attr(a, "data-y-min"));
      EXPECT_LE(attr(e, "data-y"), attr(a, "data-y-max"));
    }

  auto res = elements_of(plot::residuals_svg(r));
  size_t in_bins = 0;
  for (const auto& e : res)
    if (e.cls() == "bin") in_bins += std::stoul(e.attrs.at("data-count"));
  EXPECT_EQ(in_bins, 168u);  // every measurement of the example has a residual
  EXPECT_EQ(count(res, "stdev"), 2u);
}

TEST(Charts, FixedFactorPointsAndNonFiniteValues) {
  const plot::Report r = plot::read_report(long_report("0"), "resul");
  auto alt = elements_of(plot::altitude_svg(r));
  EXPECT_EQ(count(alt, "point") + count(alt, "point fixed"), 2u);
  EXPECT_EQ(count(alt, "point fixed"), 1u);  // the point at 7000 m
  EXPECT_NE(plot::altitude_svg(r).find("above 5600 m (fixed factor)"), std::string::npos);
  auto res = elements_of(plot::residuals_svg(r));
  EXPECT_EQ(count(res, "bin"), 0u);  // every residual is not a number here
  bool noted = false;
  for (const auto& e : res) noted |= e.cls() == "note";
  EXPECT_TRUE(noted);
}

TEST(Charts, FixedFactorDecidedAsTheRunDecidesIt) {
  // 5600.004 prints as 5600.00 but lies above the limit; 5599.996 too, below it.
  struct Case {
    const char* cnorm;
    const char* z1;
    const char* z2;
    size_t fixed;
  } cases[] = {
      {"1", "5600.004", "2000", 1},  // no point clearly above: the Norm 0.3000 decides
      {"1", "5599.996", "2000", 0},
      {"2", "5600.004", "6000", 2},  // a point clearly above shows the fixed Norm, 0.1500
      {"2", "5599.996", "6000", 1},
  };
  for (const Case& c : cases) {
    const std::string resul =
        mbfit_report(std::string("1 0 0 ") + c.cnorm + "\n0 0\n0 0 0\nx\n2000\n2\n",
                     std::string("2000 2001\n1 2 ") + c.z1 + "\n1 2\n1 1\n3 4 " + c.z2 + "\n3 5\n1 1\n");
    const plot::Report r = plot::read_report(resul, "resul");
    EXPECT_EQ(count(elements_of(plot::altitude_svg(r)), "point fixed"), c.fixed) << c.z1 << " " << c.z2;
  }
}

}  // namespace
