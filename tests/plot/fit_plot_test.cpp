// The figures and page of the exact fit: reading mbstat's tables, what the
// SVG figures hold, report.html, and mbplot's outputs beside other files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>

#include "model/number_text.h"
#include "plot/fit_charts.h"
#include "plot/frame.h"
#include "plot/png.h"
#include "plot/html_report.h"
#include "plot/own_files.h"
#include "plot/sites_reader.h"
#include "stat/tables.h"
#include "stat_fixture.h"
#include "support/temp_dir.h"
#include "textio/error.h"
#include "xml_check.h"

namespace {

using testing_support::attr;
using testing_support::count;
using testing_support::elements_of;
using testing_support::plot_area;
using testing_support::TempDir;
using testing_support::XmlElement;

// Parses the fixture texts into a fresh value on each call. The second argument, "stat", is the
// directory name that error messages put before the file, as in "stat/years.csv:3" below.
stats::StatTables small_tables() { return stats::read_stat_texts(testing_support::small_stat_texts(), "stat"); }

// The message of the error reading these texts throws.
std::string error_of(const stats::StatTexts& t) {
  // A read that succeeds falls through to "no error", which is the start of no expected message,
  // so a fault that stops being detected shows up as a mismatch in the caller. Only textio::Error
  // is turned into text; another exception type passes on to the test.
  try {
    stats::read_stat_texts(t, "stat");
  } catch (const textio::Error& e) {
    return e.file() + ":" + std::to_string(e.line()) + ": " + e.what();
  }
  return "no error";
}

TEST(StatReader, SmallTables) {
  const stats::StatTables t = small_tables();
  // ASSERT rather than EXPECT, because the lines below index into the vector and would read past
  // its end if rows were lacking.
  ASSERT_EQ(t.years.size(), 3u);
  EXPECT_EQ(t.years[1].year, 1991);
  EXPECT_FALSE(t.years[1].deviation);  // empty: not determined
  // The report's value for 1991 is there although the exact deviation is not: the columns are
  // optional one by one, not row by row.
  EXPECT_EQ(*t.years[1].legacy_cumulative, 0.55);
  EXPECT_FALSE(t.years[2].cumulative);
  ASSERT_EQ(t.points.size(), 3u);
  EXPECT_EQ(*t.points[2].term, 0.1);  // exponent notation, as shortest round-trip text may be
  EXPECT_FALSE(t.points[2].se);
  ASSERT_EQ(t.residuals.size(), 5u);
  // The second residual row is point 1's measurement of 1992, which covers two years and therefore
  // has span 2.
  EXPECT_EQ(t.residuals[1].span, 2);
  EXPECT_FALSE(t.residuals[3].standardised);
  EXPECT_EQ(t.summary.glacier, "TESTBREEN");
  EXPECT_TRUE(t.summary.stopped_before_convergence);
  EXPECT_EQ(t.summary.largest_difference_year, 1992);
  EXPECT_EQ(t.summary.notes, std::vector<std::string>{"year 1991 is not determined"});
}

// Reads tables from a real run instead of the hand-written fixture, so a format change in the
// writer that the reader does not follow fails here. The row counts are those of the nigardsbreen
// example.
TEST(StatReader, WhatMbstatWrites) {
  TempDir dir;
  testing_support::run_example("nigardsbreen", dir.path());
  const stats::StatTables t = stats::read_stat_dir(dir / "stat");
  EXPECT_EQ(t.summary.glacier, "NIGARDSBREEN");
  EXPECT_EQ(t.years.size(), 59u);
  EXPECT_EQ(t.points.size(), 430u);
  EXPECT_EQ(t.residuals.size(), 945u);
  // Every point and year is kept, with full precision.
  const std::string csv = dir.read("stat/years.csv");
  // The value went from text to double when it was read; turning it back with number_text must
  // give characters that occur in the CSV. A digit lost either way would give another text.
  EXPECT_NE(csv.find(model::number_text(*t.years[0].deviation)), std::string::npos);
}

TEST(StatReader, BadTablesAreNamedWithTheirLine) {
  // One fault per case: the first occurrence of from in the named text is replaced by to, and the
  // rest of the tables stay as they were.
  struct Case {
    const char* file;  // which text to spoil
    std::string from, to, expected;
  };
  const std::vector<Case> cases = {
      {"years", "year,deviation,se,", "year,deviation,", "stat/years.csv:1: the header lacks the column(s) se"},
      {"years", "1991,,,", "1991,abc,,", "stat/years.csv:3: column deviation: expected a number, found \"abc\""},
      {"years", "1992,-0.5,0.2,,,2,-0.55,0", "1992,-0.5", "stat/years.csv:4: expected 8 fields as in the header"},
      {"years", "1991,", "1989,", "stat/years.csv:3: year 1989 does not follow 1990"},
      {"points", "3,120,", "4,120,", "stat/points.csv:4: expected point 3, found 4"},
      {"points", "2,110,210,1500", "2,110,210,nan", "stat/points.csv:3: column z: expected a finite number"},
      {"residuals", "2,1992,1,", "2,1993,1,", "stat/residuals.csv:5: point 2, year 1993 is outside"},
      {"residuals", "1,1992,2,", "1,1992,0,", "stat/residuals.csv:3: column span: a measurement covers 1 year"},
      {"residuals", "3,1992,1,0.1,0.1,0,0\n", "", "stat/residuals.csv:0: 4 rows, but summary.json gives 5"},
      {"summary", "\"points\": 3", "\"points\": 3,,", "stat/summary.json:3: not valid JSON"},
      {"summary", "\"glacier\": \"TESTBREEN\",", "", "stat/summary.json:0: \"glacier\" is missing"},
      {"summary", "\"passes\": 7", "\"passes\": \"7\"", "stat/summary.json:0: \"legacy.passes\" is not an integer"},
      {"summary", "\"points\": 3", "\"points\": 3e999999", "stat/summary.json:0: not a summary of mbstat's"},
      {"summary", "\"points\": 3", "\"points\": 30000000000", "stat/summary.json:0: \"points\" is not an integer"},
      {"summary", "\"first_year\": 1990", "\"first_year\": 1980",
       "stat/years.csv:0: its years do not run from 1980 to 1992"},
  };
  // Takes new texts each time round, so that one case's damage does not reach the next.
  for (const Case& c : cases) {
    stats::StatTexts t = testing_support::small_stat_texts();
    // A reference, so that the replacement below changes the member of t that is then read. A name
    // other than the three tested selects the residuals.
    std::string& text = std::string(c.file) == "years"     ? t.years
                        : std::string(c.file) == "points"  ? t.points
                        : std::string(c.file) == "summary" ? t.summary
                                                           : t.residuals;
    // Guards against a fixture that has moved on: with from absent, find gives npos and replace
    // would throw std::out_of_range instead of testing the reader.
    ASSERT_NE(text.find(c.from), std::string::npos) << c.from;
    text.replace(text.find(c.from), c.from.size(), c.to);
    const std::string e = error_of(t);
    // rfind with position 0 can match only at the very start, so this is a starts-with test. The
    // expected texts may therefore stop before the end of the message.
    EXPECT_EQ(e.rfind(c.expected, 0), 0u) << e;
  }
}

// Checks the years figure by counting elements of a class, by searching for its texts and by
// reading the axis ranges from the plot area's data attributes, so that no pixel position is fixed
// here.
TEST(FitCharts, YearsFigure) {
  const stats::StatTables t = small_tables();
  const std::string svg = plot::fit_years_svg(t, {});
  const auto el = elements_of(svg);
  // Bars are classed by sign, so the two counts are added to get the number of bars whatever the
  // signs.
  EXPECT_EQ(count(el, "bar pos") + count(el, "bar neg"), 2u);  // 1991 is not determined
  EXPECT_EQ(count(el, "errorbar"), 2u);
  EXPECT_EQ(count(el, "band"), 1u);  // the running sum of 1990 alone
  EXPECT_EQ(count(el, "legacy"), 3u);
  EXPECT_EQ(count(el, "legacy-cumulative"), 3u);
  // The leading ">" and the closing tag make this the whole content of a text element, not a part
  // of a longer label.
  EXPECT_NE(svg.find(">TESTBREEN, 1990\u20131992</text>"), std::string::npos);
  EXPECT_NE(svg.find("3\u00a0points, 5\u00a0measurements"), std::string::npos);
  EXPECT_NE(svg.find("report (resul)"), std::string::npos);
  EXPECT_NE(svg.find("1 year is not determined by the data and not drawn (1991)"), std::string::npos);
  EXPECT_NE(svg.find("m w.e. a\u207b\u00b9"), std::string::npos);

  // Zero at the same height on both axes, and every value within its axis.
  const XmlElement& a = plot_area(el);
  // -y0 / (y1 - y0) is how far up an axis its zero lies, as a share of the height: a range of -1
  // to 3 gives 1 / 4. The check below compares that share for the two ranges.
  const double y0 = attr(a, "data-y-min"), y1 = attr(a, "data-y-max");
  const double c0 = attr(a, "data-y2-min"), c1 = attr(a, "data-y2-max");
  EXPECT_NEAR(-y0 / (y1 - y0), -c0 / (c1 - c0), 1e-12);
  // The bar of 1992 reaches -0.5 and its error bar 0.2 further, so the axis has to go down to -0.7
  // at least for the error bar to stay inside.
  EXPECT_LE(y0, -0.7);  // -0.5 - 0.2
  EXPECT_GE(y1, 0.6);
  EXPECT_GE(c1, 0.6);
}

// Repeats the axis checks on the tables of three whole runs, with the expected counts and extents
// worked out from those tables instead of written in.
TEST(FitCharts, ZeroAlignedTicksOnTheExamples) {
  for (const char* example : {"nigardsbreen", "langfjordjokelen", "alfotbreen"}) {
    TempDir dir;
    testing_support::run_example(example, dir.path());
    const stats::StatTables t = stats::read_stat_dir(dir / "stat");
    const auto el = elements_of(plot::fit_years_svg(t, {}));
    const XmlElement& a = plot_area(el);
    const double y0 = attr(a, "data-y-min"), y1 = attr(a, "data-y-max");
    const double c0 = attr(a, "data-y2-min"), c1 = attr(a, "data-y2-max");
    EXPECT_NEAR(-y0 / (y1 - y0), -c0 / (c1 - c0), 1e-12) << example;
    size_t bars = 0, errorbars = 0;
    for (const stats::StatYear& y : t.years) {
      bars += y.deviation.has_value();
      // Counted apart from the bars, because a deviation may come without a standard error and
      // then has no error bar to draw.
      errorbars += y.deviation && y.se;
      // A cumulative value is taken to come with its standard error, which is dereferenced without
      // a test of its own.
      if (y.cumulative) {
        EXPECT_LE(c0, *y.cumulative - *y.cumulative_se) << example << " " << y.year;
        EXPECT_GE(c1, *y.cumulative + *y.cumulative_se) << example << " " << y.year;
      }
    }
    EXPECT_EQ(count(el, "bar pos") + count(el, "bar neg"), bars) << example;
    EXPECT_EQ(count(el, "errorbar"), errorbars) << example;
    // The axes are not wasted: the data fill more than half of each.
    double dlo = 0, dhi = 0, clo = 0, chi = 0;
    // The extents start from 0 because the axes contain zero: for deviations that are all
    // positive, the stretch from 0 up to the lowest of them counts as used. Each deviation is
    // taken to have a standard error here, which an example added to the list must satisfy too.
    for (const stats::StatYear& y : t.years) {
      if (y.deviation) dlo = std::min(dlo, *y.deviation - *y.se), dhi = std::max(dhi, *y.deviation + *y.se);
      if (y.cumulative)
        clo = std::min(clo, *y.cumulative - *y.cumulative_se), chi = std::max(chi, *y.cumulative + *y.cumulative_se);
    }
    // Data from -1 to 1 on an axis from -1.5 to 1.5 give 2 / 3 and pass; on an axis from -2 to 2
    // they give exactly 0.5, which does not.
    EXPECT_GT((dhi - dlo) / (y1 - y0), 0.5) << example;
    EXPECT_GT((chi - clo) / (c1 - c0), 0.5) << example;
  }
}

// Checks that the altitude figure copes with a point that lacks a standard error: the point is
// still drawn, without an error bar, and the line's label changes with it.
TEST(FitCharts, AltitudeFigure) {
  const stats::StatTables t = small_tables();
  const std::string svg = plot::fit_altitude_svg(t, {});
  const auto el = elements_of(svg);
  EXPECT_EQ(count(el, "point"), 3u);
  EXPECT_EQ(count(el, "errorbar"), 2u);  // point 3 has no standard error
  EXPECT_EQ(count(el, "legacy"), 3u);
  EXPECT_EQ(count(el, "fit"), 1u);
  EXPECT_EQ(svg.find("5600"), std::string::npos);  // no legend entry for what is not drawn
  // The line spans the points' altitudes, not the axis.
  const XmlElement& a = plot_area(el);
  // Rebuilds the figure's own mapping from altitude to x coordinate out of the plot area's
  // attributes: data-x-min falls on data-left, data-x-max on data-right. The line's ends can then
  // be checked in altitudes, whatever margins the layout chose.
  const plot::Scale sx{attr(a, "data-x-min"), attr(a, "data-x-max"), attr(a, "data-left"), attr(a, "data-right")};
  for (const XmlElement& e : el)
    if (e.cls().rfind("fit", 0) == 0) {
      // 1000 and 2000 are the lowest and highest altitude among the fixture's points; point 2 lies
      // between them at 1500.
      EXPECT_NEAR(attr(e, "x1"), sx(1000), 0.01);
      EXPECT_NEAR(attr(e, "x2"), sx(2000), 0.01);
    }
  // A point without a standard error: the line is unweighted, and says so.
  EXPECT_NE(svg.find("least-squares fit"), std::string::npos);
  // n counts all three points, the one without a standard error included.
  EXPECT_NE(svg.find("n\u00a0=\u00a03"), std::string::npos);
}

// Tests the line fit on points small enough to work out by hand, with no tables or drawing
// involved.
TEST(FitCharts, WeightedGradient) {
  // Sets only the three fields given; the other fields keep their defaults.
  auto point = [](double z, double term, double se) {
    stats::StatPoint p;
    p.z = z;
    p.term = term;
    p.se = se;
    return p;
  };
  // On a line: the gradient exactly, R^2 1, no scatter.
  auto g = plot::weighted_gradient({point(1000, -1, 0.1), point(1500, 0, 0.2), point(2000, 1, 0.3)});
  // The result is an optional, empty where no line can be fitted, so it is asserted before it is
  // dereferenced.
  ASSERT_TRUE(g);
  // The term rises by 2 over 1000 m. All three points lie on that line, so their different errors
  // cannot move it.
  EXPECT_NEAR(g->slope, 0.002, 1e-15);
  EXPECT_NEAR(g->r2, 1, 1e-12);
  EXPECT_NEAR(g->slope_se, 0, 1e-12);
  // Every point here has a standard error. In the altitude figure above one point has none, and
  // the label there is that of the unweighted fit.
  EXPECT_TRUE(g->weighted);
  EXPECT_EQ(g->z_lo, 1000);
  EXPECT_EQ(g->z_hi, 2000);
  // A point with a large error barely moves the line of two exact ones.
  g = plot::weighted_gradient({point(1000, 0, 0.01), point(2000, 1, 0.01), point(1500, 5, 100)});
  ASSERT_TRUE(g);
  // The two points with errors of 0.01 rise by 1 over 1000 m.
  EXPECT_NEAR(g->slope, 0.001, 1e-6);
  // Scatter about the line gives the gradient an error; two points give none.
  g = plot::weighted_gradient({point(1000, 0, 1), point(1500, 1, 1), point(2000, 1, 1), point(2500, 2, 1)});
  ASSERT_TRUE(g);
  // With equal weights, the altitudes lie -750, -250, 250 and 750 from their mean 1750, and their
  // squares add up to 1.25e6. The products with the terms' distances from their mean, -1, 0, 0 and
  // 1, add up to 1500, and 1500 / 1.25e6 = 0.0012.
  EXPECT_NEAR(g->slope, 0.0012, 1e-12);
  // The fitted terms are 0.1, 0.7, 1.3 and 1.9, which leaves residuals of -0.1, 0.3, -0.3 and 0.1
  // with squares adding up to 0.2. Dividing by n - 2 = 2 gives the variance about the line, and by
  // 1.25e6 that of the slope.
  EXPECT_NEAR(g->slope_se, std::sqrt(0.2 / 2 / 1.25e6), 1e-12);
  // Two points leave n - 2 = 0 degrees of freedom, so the error is not a number. It is not 0,
  // which would read as an exact gradient.
  EXPECT_TRUE(std::isnan(plot::weighted_gradient({point(1000, 0, 1), point(2000, 1, 1)})->slope_se));
  // With a single altitude the spread in z is zero and a slope would divide by it, so the result
  // is empty.
  EXPECT_FALSE(plot::weighted_gradient({point(1000, 0, 1), point(1000, 1, 1)}));  // one altitude
  EXPECT_FALSE(plot::weighted_gradient({point(1000, 0, 1)}));
}

TEST(FitCharts, ResidualsFigureAndItsBins) {
  const stats::StatTables t = small_tables();
  // Point 3 is measured once, one residual of point 2 has no value.
  EXPECT_EQ(plot::drawn_residuals(t), (std::vector<double>{0.5, -1.25, 0.25}));
  // Of the five measurements three are drawn, one belongs to the point measured once and one has
  // no residual. The bin counts and the two notes below have to account for all five.
  const std::string svg = plot::fit_residuals_svg(t, {});
  const auto el = elements_of(svg);
  size_t in_bins = 0;
  for (const XmlElement& e : el)
    if (e.cls() == "bin") in_bins += static_cast<size_t>(attr(e, "data-count"));
  EXPECT_EQ(in_bins, 3u);
  EXPECT_EQ(count(el, "normal"), 1u);
  EXPECT_NE(svg.find("1 measurement of points measured once left out"), std::string::npos);
  EXPECT_NE(svg.find("1 measurement has no residual"), std::string::npos);

  // The rule: the same data in any order give the same bins; the width is
  // 2 IQR / cbrt(n) rounded down to 1, 2 or 5 times a power of ten; zero is
  // an edge; every value is counted; an outlier does not make a million bins.
  std::vector<double> v;
  // Values k and 999 - k are opposite in sign and equal in size, since erf is odd, so the set is
  // symmetric about zero and lies within 2 on either side.
  for (int k = 0; k < 1000; ++k) v.push_back(std::erf((k - 499.5) / 500.0) * 2);
  // The second argument is the least reach of the bins on each side of zero: the data end near
  // 1.7, yet the bins are expected to go to 3.5 or beyond.
  const plot::Bins b = plot::fixed_bins(v, 3.5);
  std::reverse(v.begin(), v.end());
  const plot::Bins r = plot::fixed_bins(v, 3.5);
  // Compared exactly, with no tolerance: the order of the input must not change even the last
  // digit.
  EXPECT_EQ(b.width, r.width);
  EXPECT_EQ(b.counts, r.counts);
  // The quartiles of the set lie near erf(-0.5) * 2 and erf(0.5) * 2, which makes the
  // interquartile range about 2.08.
  const double iqr = 2 * (std::erf(0.5) - std::erf(-0.5));  // about, for this set
  // 2 * 2.08 / cbrt(1000) is about 0.42, and the next step down in the series 0.1, 0.2, 0.5 is
  // 0.2. Rounding to the nearest step would give 0.5.
  EXPECT_EQ(b.width, 0.2) << 2 * iqr / 10;
  // The lower end is a whole number of widths from zero, so zero falls on an edge and no bin mixes
  // the two signs.
  EXPECT_DOUBLE_EQ(std::round(b.lo / b.width), b.lo / b.width);
  EXPECT_EQ(b.lo, -b.hi);
  EXPECT_GE(b.hi, 3.5);
  int total = 0;
  for (int c : b.counts) total += c;
  EXPECT_EQ(total, 1000);
  v.push_back(1e6);
  // One outlier hardly moves the interquartile range, so the width would stay near 0.2, and
  // reaching 1e6 on both sides at that width would take some ten million bins.
  EXPECT_LE(plot::fixed_bins(v, 3.5).counts.size(), 400u);
  EXPECT_FALSE(plot::fixed_bins({}, 3.5).counts.empty());
  // Three equal values have an interquartile range of 0, for which the rule gives a width of 0;
  // usable bins are still expected, as for no values at all.
  EXPECT_FALSE(plot::fixed_bins({1, 1, 1}, 3.5).counts.empty());
}

// Text sizes and the room the text takes: 11 pt at the default size, one
// smaller scale for the whole set where a figure is small, and a plot area
// that keeps its share of the figure.
TEST(FitCharts, TextFitsAtAnySizeWithOneScaleForTheSet) {
  TempDir dir;
  testing_support::run_example("nigardsbreen", dir.path());
  const stats::StatTables t = stats::read_stat_dir(dir / "stat");
  // Pixels per millimetre and per point at 96 pixels to the inch: 90 mm is 340.16 px and 11 pt is
  // 14.67 px.
  const double mm = 96 / 25.4, pt = 96 / 72.0;
  const struct {
    // The size asked for. It differs from the layout size in the viewBox wherever the figure is
    // scaled down.
    plot::FigureSize size;
    // Bounds on the text size as the reader sees it, after scaling.
    double least_pt, most_pt;
  } cases[] = {
      {{}, 11, 11.5},                 // the default
      {{1200, 900}, 11, 11.5},        // larger: the text stays 11 pt
      {{90 * mm, 70 * mm}, 7, 10.5},  // a journal's column: scaled down
      {{90 * mm, 100 * mm}, 7, 11.5},
  };
  for (const auto& c : cases) {
    // Each function receives the size it must lay itself out for, which need not be c.size.
    // Drawing at c.size instead would bypass the scale shared by the set.
    const std::vector<std::string> svgs =
        plot::drawn_to_fit(c.size, {[&](const plot::FigureSize& at) { return plot::fit_years_svg(t, at); },
                                    [&](const plot::FigureSize& at) { return plot::fit_altitude_svg(t, at); },
                                    [&](const plot::FigureSize& at) { return plot::fit_residuals_svg(t, at); }});
    ASSERT_EQ(svgs.size(), 3u);
    std::string view_box;
    for (const std::string& svg : svgs) {
      const auto el = elements_of(svg);
      ASSERT_FALSE(el.empty());
      const XmlElement& root = el.front();
      // The first figure of the set gives the viewBox that the others must repeat; it starts empty
      // again for each case.
      if (view_box.empty()) view_box = root.attrs.at("viewBox");
      EXPECT_EQ(root.attrs.at("viewBox"), view_box) << "one scale for the set";
      double vx = 0, vy = 0, layout_w = 0, layout_h = 0;
      // A viewBox is four numbers, x, y, width and height; only the last two are used below.
      std::istringstream(view_box) >> vx >> vy >> layout_w >> layout_h;
      EXPECT_NEAR(attr(root, "width"), c.size.width, 0.01);
      EXPECT_NEAR(attr(root, "height"), c.size.height, 0.01);
      EXPECT_NEAR(layout_w / c.size.width, layout_h / c.size.height, 0.01) << "scaled alike both ways";
      // From layout units to pixels shown: a font size of 14.67 in a layout 500 wide, shown at
      // 340.16, comes to 9.98 px, or about 7.5 pt.
      const double shown = attr(root, "font-size") * c.size.width / layout_w;
      EXPECT_GE(shown, c.least_pt * pt - 0.01) << c.size.width << " x " << c.size.height;
      EXPECT_LE(shown, c.most_pt * pt) << c.size.width << " x " << c.size.height;
      std::vector<double> ticks;  // x tick labels along the bottom, in layout units
      for (const XmlElement& e : el) {
        // Only the two 90 mm cases are this narrow. There margins and legend press hardest on the
        // plot, which must keep a third of the height and half of the width.
        if (e.name == "g" && e.cls() == "plot" && c.size.width < 520) {
          EXPECT_GE(attr(e, "data-bottom") - attr(e, "data-top"), layout_h / 3 - 0.01);
          EXPECT_GE(attr(e, "data-right") - attr(e, "data-left"), layout_w / 2 - 0.01);
        }
        if (e.name != "text") continue;
        // A text with a size of its own may be larger than the root's but not smaller; otherwise
        // the lower bound checked on the root would not hold for it.
        if (e.attrs.count("font-size")) {
          EXPECT_GE(attr(e, "font-size"), attr(root, "font-size"));
        }
        EXPECT_GE(attr(e, "x"), 0);
        EXPECT_LE(attr(e, "x"), layout_w);
        EXPECT_LE(attr(e, "y"), layout_h);
        // The labels under the x axis are told from other ticks by being centred on their
        // position.
        if (e.cls() == "tick" && e.attrs.at("text-anchor") == "middle") ticks.push_back(attr(e, "x"));
      }
      // Without two labels the loop below would compare nothing and pass.
      ASSERT_GE(ticks.size(), 2u);
      // Four digits at 0.62 of a font size of 15 take 37.2 units, so centres further apart than
      // that keep labels like "2000" from overlapping. The labels must also come from left to
      // right in the document.
      for (size_t k = 1; k < ticks.size(); ++k) EXPECT_GT(ticks[k] - ticks[k - 1], 4 * 0.62 * 15);  // "2000" wide
    }
  }
  // Too small for its text even at 7 pt: a diagnostic, not a broken figure.
  try {
    // The result is dropped: the call has to throw, and reaching the next line is the failure.
    plot::drawn_to_fit({150, 150}, {[&](const plot::FigureSize& at) { return plot::fit_years_svg(t, at); }});
    ADD_FAILURE() << "drawn at 150 x 150 px";
  } catch (const plot::FigureTooSmall& e) {
    EXPECT_NE(std::string(e.what()).find("with text at 7 pt); make --width or --height larger"), std::string::npos)
        << e.what();
  }
}

TEST(HtmlReport, SelfContainedPageWithEveryFigureAndTable) {
  const stats::StatTables t = small_tables();
  plot::HtmlReport r;
  // A pointer, not a copy: t has to outlive r.
  r.tables = &t;
  r.figures = {{"years", "Years.", plot::fit_years_svg(t, {})},
               {"altitude", "Altitude.", plot::fit_altitude_svg(t, {})},
               {"residuals", "Residuals.", plot::fit_residuals_svg(t, {})}};
  r.stat_dir = "run/stat";
  r.run_dir = "/data/run";
  r.mbplot = "mbplot 9.9";
  // The angle brackets are there on purpose: the page must show them escaped, as &lt;grouped&gt;,
  // or they would be read as a tag.
  r.prep_summary = "mbprep 9.9\n18 sites <grouped>\n";
  // One entry for each point, in point order. An entry may name several stakes and still fills one
  // cell, as "L1 L2" does below.
  r.stake_ids = {"L1 L2", "L3", "L4"};
  const std::string html = plot::report_html(r);
  ASSERT_EQ(html.rfind("<!DOCTYPE html>\n", 0), 0u);
  const auto el = elements_of(html);

  size_t svgs = 0, figures = 0, year_rows = 0, point_rows = 0, scripts = 0;
  // The elements come as a flat list in document order, so a row belongs to the table seen last.
  // Rows of a table without an id, or with another id, are counted for neither.
  const XmlElement* table = nullptr;
  for (const XmlElement& e : el) {
    svgs += e.name == "svg";
    figures += e.name == "figure";
    scripts += e.name == "script";
    if (e.name == "table") table = &e;
    if (e.name == "tr" && table && table->attrs.count("id")) {
      year_rows += table->attrs.at("id") == "years-table";
      point_rows += table->attrs.at("id") == "points-table";
    }
    // Nothing refers outside the page.
    for (const char* a : {"src", "href", "xlink:href", "action", "srcset", "poster"})
      if (e.attrs.count(a)) {
        // References within the page start with "#". Anything else would make the page depend on
        // another file or on the network.
        EXPECT_EQ(e.attrs.at(a).rfind('#', 0), 0u) << e.name << " " << a;
      }
  }
  EXPECT_EQ(svgs, 3u);
  EXPECT_EQ(figures, 3u);
  EXPECT_EQ(scripts, 1u);
  EXPECT_EQ(year_rows, 1u + 3u);  // the head and a row a year
  EXPECT_EQ(point_rows, 1u + 3u);
  // Looks at every "url(" in the text, styles and attributes alike, since the loop over attributes
  // above does not see those.
  for (size_t at = html.find("url("); at != std::string::npos; at = html.find("url(", at + 1))
    EXPECT_EQ(html.compare(at, 5, "url(#"), 0) << html.substr(at, 40);
  EXPECT_EQ(html.find("@import"), std::string::npos);
  EXPECT_NE(html.find("default-src 'none'"), std::string::npos);  // and the browser is told so

  // The summary, its warnings, mbprep's summary, the stake ids, versions and inputs.
  for (const char* text :
       {"TESTBREEN, 1990\u20131992", "year 1991 is not determined", "stopped after 7 before converging",
        "off the exact fit by up to 0.050 m w.e. (1992)", "18 sites &lt;grouped&gt;", "<td>L1 L2</td>", "mbstat 9.9",
        "mbplot 9.9", "input1.txt and massbaln in /data/run", "data-v=\"-1.5\">-1.500</td>"})
    EXPECT_NE(html.find(text), std::string::npos) << text;
  // Undetermined values are empty cells, sorted last.
  EXPECT_NE(html.find("<td class=\"none\" data-v=\"\">\u2013</td>"), std::string::npos);
}

TEST(SitesReader, StakeIdsOfThesePointsOnly) {
  TempDir dir;
  const std::string head = "site,point_ids,x,y,z,readings,max_distance,max_height_difference\n";
  dir.write("sites.csv", head + "1,\"A1 A2\",0,0,0,2,1,1\n2,B,0,0,0,1,0,0\n");
  // The 2 is the number of points the tables have. The quoted field comes back whole, as the one
  // entry of site 1.
  EXPECT_EQ(plot::read_stake_ids(dir / "sites.csv", 2), (std::vector<std::string>{"A1 A2", "B"}));
  // The file must number its sites 1, 2 and so on without a gap and end at the number of points. A
  // list that is too short and one that jumps from 1 to 3 give different messages.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {head + "1,A,0,0,0,1,0,0\n", "does not list these 2 points"},
      {head + "1,A,0,0,0,1,0,0\n3,B,0,0,0,1,0,0\n", "expected site 2"},
      {"site,ids\n1,A\n2,B\n", "the header lacks the columns site and point_ids"},
      {"", "the file is empty"},
  };
  for (const auto& [text, expected] : cases) {
    dir.write("sites.csv", text);
    try {
      plot::read_stake_ids(dir / "sites.csv", 2);
      ADD_FAILURE() << expected;
    } catch (const textio::Error& e) {
      // Compared in full, so this also fixes that what() holds neither file name nor line.
      EXPECT_EQ(std::string(e.what()), expected);
    }
  }
}

TEST(OwnFiles, ReplacesOnlyWhatItWrote) {
  TempDir dir;
  const std::filesystem::path d = dir.path();
  // The version goes into the content, so reading a file back tells which call wrote it: "a1" is
  // from the first set, "a2" from the second.
  auto files = [&](const std::string& v) {
    return std::vector<plot::NamedOutput>{{"a.svg", "a" + v}, {"b.svg", "b" + v}};
  };
  // The last argument is the force flag; false means that files not recognised as its own must
  // stop the write.
  plot::write_own_files(d, files("1"), false);
  EXPECT_EQ(dir.read("a.svg"), "a1");
  plot::write_own_files(d, files("2"), false);  // its own: replaced
  EXPECT_EQ(dir.read("b.svg"), "b2");

  struct Case {
    const char* what;
    // Works on the shared directory d, which the loop below has just filled with a set of version
    // 1.
    std::function<void()> spoil;
  };
  const std::vector<Case> cases = {
      {"edited since", [&] { dir.write("b.svg", "edited"); }},
      {"someone else's",
       [&] {
         std::filesystem::remove(d / plot::kOwnList);
         dir.write("c.svg", "mine");
       }},
      {"a directory", [&] { std::filesystem::create_directory(d / "b.svg"); }},
      {"a list not mbplot's", [&] { dir.write(plot::kOwnList, "my notes\n"); }},
  };
  for (const Case& c : cases) {
    // Each case starts from a complete version 1 set with its list. It is written in another
    // directory and then copied, so nothing of the case before is left in d.
    TempDir fresh;
    plot::write_own_files(fresh.path(), files("1"), false);
    std::filesystem::remove_all(d);
    std::filesystem::create_directory(d);
    std::filesystem::copy(fresh.path(), d, std::filesystem::copy_options::recursive);
    // The file has to go first, because a directory cannot be created under the name of an
    // existing file.
    if (std::string(c.what) == "a directory") std::filesystem::remove(d / "b.svg");
    c.spoil();
    std::vector<plot::NamedOutput> out = files("3");
    // c.svg was not part of the first set. In the case where someone else's c.svg is present, this
    // is the name that collides.
    out.push_back({"c.svg", "c3"});
    try {
      plot::write_own_files(d, out, false);
      ADD_FAILURE() << c.what << ": written";
    } catch (const textio::Error& e) {
      EXPECT_NE(std::string(e.what()).find("not written by mbplot"), std::string::npos) << c.what;
    }
    // a.svg comes first in the set and in some cases could itself be replaced. That it still reads
    // "a1" shows that all names are checked before the first one is written.
    EXPECT_EQ(dir.read("a.svg"), "a1") << c.what;  // nothing written
    // The directory case has no forced write: force is tested only on regular files in the way.
    if (std::string(c.what) != "a directory") {
      plot::write_own_files(d, out, true);  // --force
      EXPECT_EQ(dir.read("c.svg"), "c3") << c.what;
    }
  }
}

// A PNG's width and its resolution in pixels per metre (0 without pHYs).
std::pair<uint32_t, uint32_t> png_width_and_ppm(const std::string& png) {
  // PNG stores integers with the high byte first. Each char goes through unsigned char because
  // plain char may be signed, and a byte of 0x80 or more would then spread ones over the higher
  // bits.
  auto be32 = [&](size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(png[at])) << 24 |
           static_cast<uint32_t>(static_cast<unsigned char>(png[at + 1])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(png[at + 2])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(png[at + 3]));
  };
  // The eight-byte PNG signature. EXPECT, because gtest's ASSERT macros return without a value and
  // do not compile in a function that returns one.
  EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
  const size_t phys = png.find("pHYs");
  // The width is at byte 16, after the signature (8), the first chunk's length (4) and its type
  // "IHDR" (4). In pHYs the horizontal pixels per unit follow directly after the four letters of
  // the type.
  return {be32(16), phys == std::string::npos ? 0 : be32(phys + 4)};
}

TEST(Mbplot, ExactFitFromTheTables) {
  TempDir dir;
  testing_support::run_example("langfjordjokelen", dir.path());
  // What mbprep leaves beside the inputs: mbplot reads it and leaves it be.
  std::string sites = "site,point_ids,x,y,z,readings,max_distance,max_height_difference\n";
  // Site k gets the stakes "Lk0 Lk1": L10 L11 for the first and L180 L181 for the last. The count
  // must be the example's 18 points or the ids would be left out.
  for (int k = 1; k <= 18; ++k)
    sites += std::to_string(k) + ",\"L" + std::to_string(k) + "0 L" + std::to_string(k) + "1\",0,0,0,1,0,0\n";
  dir.write("sites.csv", sites);
  dir.write("points.csv", "not mbplot's\n");
  dir.write("mbprep-summary.txt", "mbprep 0.1.0\n189 readings used\n");

  auto r = testing_support::run_program(MBPLOT_BINARY, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  // A successful run keeps standard output empty and names what it wrote on standard error.
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("plot/report.html"), std::string::npos) << r.err;
  const std::vector<std::string> outputs = {"years.svg",     "years.png",     "altitude.svg", "altitude.png",
                                            "residuals.svg", "residuals.png", "report.html",  "mbplot-files.txt"};
  for (const std::string& f : outputs) EXPECT_TRUE(dir.exists("plot/" + f)) << f;
  EXPECT_EQ(dir.read("sites.csv"), sites);
  EXPECT_EQ(dir.read("points.csv"), "not mbplot's\n");
  // Kept for the comparison further down, where a refused run must leave this page as it is.
  const std::string html = dir.read("plot/report.html");
  EXPECT_NE(html.find("<td>L10 L11</td>"), std::string::npos);
  EXPECT_NE(html.find("189 readings used"), std::string::npos);
  EXPECT_NE(html.find("LANGFJORD, 1989"), std::string::npos);
  // PNGs at 300 dpi, which they say.
  const auto [width, ppm] = png_width_and_ppm(dir.read("plot/years.png"));
  EXPECT_EQ(width, 1625u);  // 520 px at 300 / 96
  // 300 dots per inch are 300 / 0.0254 = 11811.02 pixels per metre, stored as a whole number.
  EXPECT_EQ(ppm, 11811u);

  // Again: its own files are replaced. An edited one stops the run, and
  // nothing is written.
  ASSERT_EQ(testing_support::run_program(MBPLOT_BINARY, dir.path()).status, 0);
  dir.write("plot/years.svg", "my edit");
  r = testing_support::run_program(MBPLOT_BINARY, dir.path(), {"--width", "90mm"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("plot/years.svg: not written by mbplot, or changed since ("), std::string::npos) << r.err;
  // The page itself was not edited, yet it is not redrawn at the new width either: one changed
  // file holds back the whole set.
  EXPECT_EQ(dir.read("plot/report.html"), html);
  // Both ways of giving a value are used, as a separate argument and after "=". The forced run
  // also makes all files mbplot's own again, so that the next run needs no --force.
  r = testing_support::run_program(MBPLOT_BINARY, dir.path(), {".", "--width", "90mm", "--height=100mm", "--force"});
  ASSERT_EQ(r.status, 0) << r.err;
  // 90 mm is 90 * 96 / 25.4 = 340.16 px and 100 mm is 377.95 px.
  EXPECT_NE(dir.read("plot/years.svg").find("width=\"340.16\" height=\"377.95\""), std::string::npos);

  // A sites.csv of other points: no stake ids, and a note saying why.
  dir.write("sites.csv", "site,point_ids,x,y,z,readings,max_distance,max_height_difference\n1,\"A\",0,0,0,1,0,0\n");
  r = testing_support::run_program(MBPLOT_BINARY, dir.path(), {"--width", "90mm", "--height=100mm"});
  // Stake ids are an extra, so a list that does not fit costs only the ids and a note; the run
  // still succeeds.
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("mbplot: note: ./sites.csv: does not list these 18 points; stake ids left out"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(dir.read("plot/report.html").find("Stake ids"), std::string::npos);

  // The tables' directory itself, and another output directory.
  r = testing_support::run_program(MBPLOT_BINARY, dir.path(), {"stat", "--out", "figures", "--dpi", "96"});
  ASSERT_EQ(r.status, 0) << r.err;
  // At 96 dpi one layout pixel is one image pixel, so the PNG is as wide as the figure's default
  // of 520 px.
  EXPECT_EQ(png_width_and_ppm(dir.read("figures/years.png")).first, 520u);

  // A bad table: named with its line, and nothing written.
  const std::string years = dir.read("stat/years.csv");
  dir.write("stat/years.csv", years.substr(0, years.find('\n') + 1) + "1989,x,,,,,,\n");
  r = testing_support::run_program(MBPLOT_BINARY, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "mbplot: ./stat/years.csv:2: column deviation: expected a number, found \"x\"\n");
  // Still the width of the 90 mm run before: a run with the default width would have replaced it
  // had it got as far as writing.
  EXPECT_NE(dir.read("plot/years.svg").find("width=\"340.16\""), std::string::npos);
}

// mbplot draws only tables it can trust as the fit of the inputs beside
// them, and says why it will not.
TEST(Mbplot, TablesOfOtherInputsOrOfAMixedSetAreRefused) {
  TempDir dir;
  namespace fs = std::filesystem;
  struct Case {
    const char* name;
    // Receives the folder of its own case, after the example has been run there.
    std::function<void(const fs::path& run)> spoil;
    std::vector<std::string> args;
    std::string err;  // the start of the diagnostic
  };
  const std::vector<Case> cases = {
      {"inputs changed since mbstat",
       [](const fs::path& run) { testing_support::write_file(run / "massbaln", testing_support::read_file(run / "massbaln") + "\n"); },
       {}, "mbplot: ./massbaln: not the file the tables in ./stat were fitted to ("},
      // A table still readable and of the same shape (a column more), so
      // that only the record tells it from the one written.
      {"a table not the one written with the summary",
       [](const fs::path& run) {
         // Appends a column to every line: ",note" to the header, recognised by edited still being
         // empty, and an empty field to each row after it.
         std::string edited;
         for (const std::string& l : testing_support::lines_of(testing_support::read_file(run / "stat/years.csv")))
           edited += l + (edited.empty() ? ",note\n" : ",\n");
         testing_support::write_file(run / "stat/years.csv", edited);
       },
       {}, "mbplot: ./stat/years.csv: not the table summary.json was written with ("},
      {"a table missing", [](const fs::path& run) { fs::remove(run / "stat/years.csv"); }, {},
       "mbplot: ./stat/years.csv: cannot open it"},
      {"no summary in stat/", [](const fs::path& run) { fs::remove(run / "stat/summary.json"); }, {},
       "mbplot: ./stat: holds no summary.json of mbstat's"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A folder for each case, so that the check for plot/ cannot be met or spoiled by another
    // case.
    const fs::path run = dir / c.name;
    testing_support::run_example("langfjordjokelen", run);
    c.spoil(run);
    const auto r = testing_support::run_program(MBPLOT_BINARY, run, c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
    // Not even the output directory may exist after a refusal.
    EXPECT_FALSE(fs::exists(run / "plot"));
  }

  // Tables written into the run folder itself (mbstat --out .): that folder
  // is the run, not the one above it, which holds another glacier.
  testing_support::run_example("alfotbreen", dir / "parent");
  // The run folder lies inside another complete run. Taking the parent of the tables' directory as
  // the run, as is right for stat/, would here find the parent's inputs and summary.
  fs::create_directories(dir / "parent/run");
  for (const char* f : {"input1.txt", "massbaln"})
    fs::copy_file(fs::path(EXAMPLES_DIR) / "langfjordjokelen" / f, dir / "parent/run" / f);
  testing_support::write_file(dir / "parent/mbprep-summary.txt", "not this run's\n");
  // With --out . the tables land beside the inputs instead of in stat/.
  ASSERT_EQ(testing_support::run_program(MBSTAT_BINARY, dir / "parent/run", {"--out", "."}).status, 0);
  const auto r = testing_support::run_program(MBPLOT_BINARY, dir / "parent/run", {"."});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string page = testing_support::read_file(dir / "parent/run/plot/report.html");
  EXPECT_EQ(page.find("not this run's"), std::string::npos);
  // The page names its run folder as an absolute, normalised path, so this tells the inner folder
  // from the parent.
  EXPECT_NE(page.find((fs::absolute(dir / "parent/run").lexically_normal()).string()), std::string::npos);
}

// Inputs mbfit takes: each either goes through mbstat and mbplot, or mbstat
// refuses it with its line; never does mbstat write what mbplot refuses.
TEST(Mbplot, WhatMbstatWritesMbplotDraws) {
  namespace fs = std::filesystem;
  const std::string params = "1 0 0 1\n0 0\n0 0 0\nT\n2000\n3\n";
  const std::string two_points = "0 0 1000\n1 2 3\n1 1 1\n10 7 1100\n1.5 2.5 3.1\n1 1 1\n";
  struct Case {
    const char* name;
    std::string input1, massbaln;
    // Also decides the path through the loop: with a text here mbstat must refuse the input, with
    // "" both mbstat and mbplot must succeed.
    std::string mbstat_err;  // the start of mbstat's diagnostic, or "" where it writes its tables
  } cases[] = {
      {"cnorm 0: every factor infinite", "1 0 0 0\n0 0\n0 0 0\nT\n2000\n3\n", "2000 2001 2002\n" + two_points, ""},
      {"a coordinate beyond 1e15", params, "2000 2001 2002\n2e15 -3e30 1000\n1 2 3\n1 1 1\n10 7 1100\n1.5 2.5 3.1\n1 1 1\n", ""},
      {"a control character in the name", "1 0 0 1\n0 0\n0 0 0\nT\001X\x7f\n2000\n3\n", "2000 2001 2002\n" + two_points, ""},
      {"a name cut inside a character", "1 0 0 1\n0 0\n0 0 0\nMidtdalsbreen\xc3\xa5\n2000\n3\n",
       "2000 2001 2002\n" + two_points, ""},
      {"years out of order", params, "2001 2000 2002\n" + two_points,
       "mbstat: massbaln:1: year list, label 2: 2000 does not follow 2001"},
      {"an altitude beyond any", params, "2000 2001 2002\n0 0 2e15\n1 2 3\n1 1 1\n10 7 1100\n1.5 2.5 3.1\n1 1 1\n",
       "mbstat: massbaln:2: point 1, coordinates: the altitude 2e+15 m is beyond any altitude mbstat fits"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("input1.txt", c.input1);
    dir.write("massbaln", c.massbaln);
    // mbfit has to accept every case, the ones mbstat then refuses included; otherwise the case
    // would not be about a difference between the programs.
    EXPECT_EQ(testing_support::run_program(MBFIT_BINARY, dir.path()).status, 0);
    const auto stat = testing_support::run_program(MBSTAT_BINARY, dir.path());
    if (!c.mbstat_err.empty()) {
      EXPECT_EQ(stat.status, 1);
      EXPECT_EQ(stat.err.rfind(c.mbstat_err, 0), 0u) << stat.err;
      // A refusal leaves no tables behind, so mbplot has nothing to draw and the case ends here.
      EXPECT_FALSE(dir.exists("stat"));
      continue;
    }
    ASSERT_EQ(stat.status, 0) << stat.err;
    const auto plot = testing_support::run_program(MBPLOT_BINARY, dir.path());
    ASSERT_EQ(plot.status, 0) << plot.err;  // with librsvg, the PNGs parsed each SVG as XML
    for (const char* f : {"plot/years.svg", "plot/altitude.svg", "plot/residuals.svg", "plot/report.html"}) {
      const std::string text = dir.read(f);
      // The elements are not used; the call is there to put each output through the same reader as
      // the other tests.
      testing_support::elements_of(text);
      // The control characters given in a glacier name must not reach an output, where XML would
      // not allow \x01. The length 2 fixes the set as exactly these two bytes.
      EXPECT_EQ(text.find_first_of(std::string("\x01\x7f", 2)), std::string::npos) << f;
    }
  }
}

TEST(Mbplot, UsageAndDirectoriesWithoutTables) {
  TempDir dir;
  struct Case {
    std::vector<std::string> args;
    // 2 for arguments that are wrong in themselves, 1 for a run that failed on what it found.
    int status;
    std::string err;  // the start of the diagnostic
  };
  std::filesystem::create_directory(dir / "empty");
  // 120 is within the accepted 100 to 20000, so that case passes the argument check and fails with
  // 1 for want of tables.
  const std::vector<Case> cases = {
      {{}, 1, "mbplot: .: holds neither mbstat's tables (stat/summary.json) nor a report \"resul\""},
      {{"empty"}, 1, "mbplot: empty: holds neither"},
      {{"--width", "5"}, 2, "mbplot: --width takes a length from 100 to 20000 pixels"},
      {{"--height", "9furlongs"}, 2, "mbplot: --height takes a length"},
      {{"--dpi", "0"}, 2, "mbplot: --dpi takes a number from 24 to 1200"},
      {{"--width"}, 2, "mbplot: --width needs a value"},
      {{"--width", "120", "--height", "120"}, 1, "mbplot: "},  // no tables here either
  };
  // PNGs beyond the renderer's limits are refused before anything is drawn
  // (cairo failed with "InvalidSize" on --width 11000, in the documented range).
  const std::vector<Case> png_cases = {
      {{"--width", "11000"}, 2, "mbplot: a PNG of 34375 x 1250 pixels (at 300 dpi) is beyond what the renderer"},
      {{"--width", "9000", "--height", "9000"}, 2, "mbplot: a PNG of 28125 x 28125 pixels"},
      {{"--width", "11000", "--dpi", "96"}, 1, "mbplot: .: holds neither"},  // fits: on to the tables
  };
  for (const Case& c : cases) {
    const auto r = testing_support::run_program(MBPLOT_BINARY, dir.path(), c.args);
    EXPECT_EQ(r.status, c.status) << c.err;
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
  }
  for (const Case& c : png_cases) {
    // Without PNG support there is no image to be too large, so none of these cases applies.
    if (!plot::png_available()) break;
    const auto r = testing_support::run_program(MBPLOT_BINARY, dir.path(), c.args);
    EXPECT_EQ(r.status, c.status) << c.err;
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
  }
  // Too small a figure for its text.
  testing_support::run_example("alfotbreen", dir / "run");
  // The same arguments as in the last case of the first list, but with tables present: the run now
  // gets as far as drawing and fails there, still with status 1.
  const auto r = testing_support::run_program(MBPLOT_BINARY, dir / "run", {"--width", "120", "--height", "120"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("the figure is too small for its text"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "run" / "plot" / "report.html"));
}

}  // namespace
