// The figures of the exact fit drawn from mbstat's tables: what each SVG holds,
// its ticks and gradient, and its text at every size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "plot/fit_charts.h"
#include "plot/frame.h"
#include "plot/histogram.h"
#include "stat/tables.h"
#include "support/stat_fixture.h"
#include "support/temp_dir.h"
#include "xml_check.h"

namespace {

using testing_support::attr;
using testing_support::count;
using testing_support::elements_of;
using testing_support::plot_area;
using testing_support::TempDir;
using testing_support::XmlElement;

formats::StatTables small_tables() { return formats::read_stat_texts(testing_support::small_stat_texts(), "stat"); }

TEST(FitCharts, YearsFigure) {
  const formats::StatTables t = small_tables();
  const std::string svg = plot::fit_years_svg(t, {});
  const auto el = elements_of(svg);
  EXPECT_EQ(count(el, "bar pos") + count(el, "bar neg"), 2u);  // 1991 is not determined
  EXPECT_EQ(count(el, "errorbar"), 2u);
  EXPECT_EQ(count(el, "band"), 1u);  // the running sum of 1990 alone
  // The report's values only beside an exact counterpart: never alone, where
  // they would read as the result (1991's deviation, 1991's and 1992's sums).
  EXPECT_EQ(count(el, "legacy"), 2u);
  EXPECT_EQ(count(el, "legacy-cumulative"), 1u);
  EXPECT_NE(svg.find(">TESTBREEN, 1990\u20131992</text>"), std::string::npos);
  EXPECT_NE(svg.find("3\u00a0points, 5\u00a0measurements"), std::string::npos);
  EXPECT_NE(svg.find("report (resul)"), std::string::npos);
  EXPECT_NE(svg.find("1 year is not determined by the data and not drawn (1991)"), std::string::npos);
  {
    std::string caption;
    plot::FigureSize captioned;
    captioned.caption = &caption;
    plot::fit_years_svg(t, captioned);
    EXPECT_NE(caption.find("The cumulative anomaly sums the years up to its own, so from 1991 on it is not determined "
                           "and not drawn."),
              std::string::npos)
        << caption;
  }
  EXPECT_NE(svg.find("(m\u00a0w.e.\u00a0a\u207b\u00b9)"), std::string::npos);
  // A unit is never broken across lines, even where the labels wrap.
  const plot::FigureSize narrow{340, 260, 1, 0};  // 90 mm
  auto occurrences = [](const std::string& text, const std::string& of) {
    size_t n = 0;
    for (size_t at = text.find(of); at != std::string::npos; at = text.find(of, at + 1)) ++n;
    return n;
  };
  const std::vector<std::string> drawn = plot::drawn_to_fit(
      narrow, {[&](const plot::FigureSize& at) { return plot::fit_years_svg(t, at); },
               [&](const plot::FigureSize& at) { return plot::fit_altitude_svg(t, at); }});
  for (const std::string& small : drawn) {
    EXPECT_GT(occurrences(small, "w.e."), 0u);
    EXPECT_EQ(occurrences(small, "w.e."), occurrences(small, "m\u00a0w.e."));
  }

  // Two panels over one year axis, one axis each: the deviations above,
  // the cumulative anomaly below, each axis taking 0 and its values.
  const std::vector<const XmlElement*> areas = plot_areas(el);
  ASSERT_EQ(areas.size(), 2u);
  for (const char* shared : {"data-x-min", "data-x-max", "data-left", "data-right"})
    EXPECT_EQ(attr(*areas[0], shared), attr(*areas[1], shared)) << shared;
  EXPECT_LE(attr(*areas[0], "data-y-min"), -0.7);  // -0.5 - 0.2
  EXPECT_GE(attr(*areas[0], "data-y-max"), 0.6);
  EXPECT_LE(attr(*areas[1], "data-y-min"), 0);
  EXPECT_GE(attr(*areas[1], "data-y-max"), 0.6);
  EXPECT_NE(svg.find("cumulative anomaly \u00b11 SE"), std::string::npos);
}

TEST(FitCharts, YearsPanelsOnTheExamples) {
  for (const char* example : {"nigardsbreen", "langfjordjokelen", "alfotbreen"}) {
    TempDir dir;
    testing_support::run_example(example, dir.path());
    const formats::StatTables t = formats::read_stat_dir(dir / "stat");
    const auto el = elements_of(plot::fit_years_svg(t, {}));
    const std::vector<const XmlElement*> areas = plot_areas(el);
    ASSERT_EQ(areas.size(), 2u) << example;
    const double y0 = attr(*areas[0], "data-y-min"), y1 = attr(*areas[0], "data-y-max");
    const double c0 = attr(*areas[1], "data-y-min"), c1 = attr(*areas[1], "data-y-max");
    EXPECT_TRUE(y0 <= 0 && 0 <= y1 && c0 <= 0 && 0 <= c1) << example;
    size_t bars = 0, errorbars = 0;
    for (const formats::StatYear& y : t.years) {
      bars += y.deviation.has_value();
      errorbars += y.deviation && y.se;
      if (y.cumulative) {
        EXPECT_LE(c0, *y.cumulative - *y.cumulative_se) << example << " " << y.year;
        EXPECT_GE(c1, *y.cumulative + *y.cumulative_se) << example << " " << y.year;
      }
    }
    EXPECT_EQ(count(el, "bar pos") + count(el, "bar neg"), bars) << example;
    EXPECT_EQ(count(el, "errorbar"), errorbars) << example;
    // The axes are not wasted: the data fill much of each (a panel of half
    // the height holds fewer ticks, so its steps are coarser).
    double dlo = 0, dhi = 0, clo = 0, chi = 0;
    for (const formats::StatYear& y : t.years) {
      if (y.deviation) dlo = std::min(dlo, *y.deviation - *y.se), dhi = std::max(dhi, *y.deviation + *y.se);
      if (y.cumulative)
        clo = std::min(clo, *y.cumulative - *y.cumulative_se), chi = std::max(chi, *y.cumulative + *y.cumulative_se);
    }
    EXPECT_GT((dhi - dlo) / (y1 - y0), 0.4) << example;
    EXPECT_GT((chi - clo) / (c1 - c0), 0.4) << example;
  }
}

TEST(FitCharts, AltitudeFigure) {
  const formats::StatTables t = small_tables();
  const std::string svg = plot::fit_altitude_svg(t, {});
  const auto el = elements_of(svg);
  EXPECT_EQ(count(el, "point"), 3u);
  EXPECT_EQ(count(el, "errorbar"), 2u);  // point 3 has no standard error
  EXPECT_EQ(count(el, "legacy"), 3u);
  EXPECT_EQ(count(el, "fit"), 1u);
  EXPECT_EQ(svg.find("5600"), std::string::npos);  // no legend entry for what is not drawn
  // The line spans the points' altitudes, not the axis.
  const XmlElement& a = plot_area(el);
  const plot::Scale sx{attr(a, "data-x-min"), attr(a, "data-x-max"), attr(a, "data-left"), attr(a, "data-right")};
  for (const XmlElement& e : el)
    if (e.cls().rfind("fit", 0) == 0) {
      EXPECT_NEAR(attr(e, "x1"), sx(1000), 0.01);
      EXPECT_NEAR(attr(e, "x2"), sx(2000), 0.01);
    }
  // A point without a standard error: the line is unweighted, and says so.
  EXPECT_NE(svg.find("least-squares fit"), std::string::npos);
  EXPECT_NE(svg.find("n\u00a0=\u00a03"), std::string::npos);
}

TEST(FitCharts, ResidualsFigureAndItsBins) {
  const formats::StatTables t = small_tables();
  // Tables without the leverage: point 3 is measured once, one residual of
  // point 2 has no value.
  EXPECT_EQ(plot::drawn_residuals(t).values, (std::vector<double>{0.5, -1.25, 0.25}));
  EXPECT_FALSE(plot::drawn_residuals(t).studentised);
  // With it: what the fit meets exactly has no studentised residual, and
  // that is what is left out, point measured once or not.
  formats::StatTexts texts = testing_support::small_stat_texts();
  texts.residuals =
      "point,year,span,measured,fitted,residual,standardised,leverage,studentised\n"
      "1,1990,1,-1,-1.1,0.1,0.5,0.5,0.71\n"
      "1,1992,2,-2,-1.8,-0.2,-1.25,1,\n"
      "2,1990,1,0.8,0.75,0.05,0.25,0.2,0.28\n"
      "2,1992,1,-0.2,,,,,\n"
      "3,1992,1,0.1,0.1,0,0,1,\n";
  const plot::DrawnResiduals d = plot::drawn_residuals(formats::read_stat_texts(texts, "stat"));
  EXPECT_TRUE(d.studentised);
  EXPECT_EQ(d.values, (std::vector<double>{0.71, 0.28}));
  EXPECT_EQ(d.met_exactly, 2u);
  EXPECT_EQ(d.without, 1u);
  const std::string qq = plot::fit_qq_svg(formats::read_stat_texts(texts, "stat"), {});
  const auto q = elements_of(qq);
  EXPECT_EQ(count(q, "qq"), 2u);
  EXPECT_EQ(count(q, "identity"), 1u);
  for (const XmlElement& e : q)  // (i - 1/2) / 2 of the normal: -0.674, 0.674, against 0.28, 0.71
    if (e.cls() == "qq") {
      EXPECT_NEAR(std::fabs(attr(e, "data-x")), 0.6745, 1e-4);
    }
  EXPECT_NE(qq.find("2 measurements met exactly by the fit (leverage 1"), std::string::npos);
  // Many residuals: both tails whole, evenly spaced ones between, in order.
  EXPECT_EQ(plot::qq_markers(plot::kMostQqMarkers).size(), plot::kMostQqMarkers);
  const std::vector<size_t> many = plot::qq_markers(400000);
  EXPECT_LE(many.size(), plot::kMostQqMarkers + 1);
  EXPECT_GE(many.size(), plot::kMostQqMarkers - 10);
  EXPECT_TRUE(std::is_sorted(many.begin(), many.end()));
  EXPECT_EQ(std::adjacent_find(many.begin(), many.end()), many.end());
  for (size_t k = 0; k < plot::kQqTail; ++k) {
    EXPECT_EQ(many[k], k);
    EXPECT_EQ(many[many.size() - 1 - k], 399999 - k);
  }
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
  for (int k = 0; k < 1000; ++k) v.push_back(std::erf((k - 499.5) / 500.0) * 2);
  const plot::Bins b = plot::fixed_bins(v, 3.5);
  std::reverse(v.begin(), v.end());
  const plot::Bins r = plot::fixed_bins(v, 3.5);
  EXPECT_EQ(b.width, r.width);
  EXPECT_EQ(b.counts, r.counts);
  const double iqr = 2 * (std::erf(0.5) - std::erf(-0.5));  // about, for this set
  EXPECT_EQ(b.width, 0.2) << 2 * iqr / 10;
  EXPECT_DOUBLE_EQ(std::round(b.lo / b.width), b.lo / b.width);
  EXPECT_EQ(b.lo, -b.hi);
  EXPECT_GE(b.hi, 3.5);
  int total = 0;
  for (int c : b.counts) total += c;
  EXPECT_EQ(total, 1000);
  v.push_back(1e6);
  EXPECT_LE(plot::fixed_bins(v, 3.5).counts.size(), 400u);
  EXPECT_FALSE(plot::fixed_bins({}, 3.5).counts.empty());
  EXPECT_FALSE(plot::fixed_bins({1, 1, 1}, 3.5).counts.empty());
}

// Text sizes and the room the text takes: 11 pt at the default size, one
// smaller scale for the whole set where a figure is small, and a plot area
// that keeps its share of the figure.
TEST(FitCharts, TextFitsAtAnySizeWithOneScaleForTheSet) {
  TempDir dir;
  testing_support::run_example("nigardsbreen", dir.path());
  const formats::StatTables t = formats::read_stat_dir(dir / "stat");
  const double mm = 96 / 25.4, pt = 96 / 72.0;
  const struct {
    plot::FigureSize size;
    double least_pt, most_pt;
  } cases[] = {
      {{}, 11, 11.5},                 // the default
      {{1200, 900}, 11, 11.5},        // larger: the text stays 11 pt
      {{90 * mm, 70 * mm}, 7, 10.5},  // a journal's column: scaled down
      {{90 * mm, 100 * mm}, 7, 11.5},
  };
  for (const auto& c : cases) {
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
      if (view_box.empty()) view_box = root.attrs.at("viewBox");
      EXPECT_EQ(root.attrs.at("viewBox"), view_box) << "one scale for the set";
      double vx = 0, vy = 0, layout_w = 0, layout_h = 0;
      std::istringstream(view_box) >> vx >> vy >> layout_w >> layout_h;
      EXPECT_NEAR(attr(root, "width"), c.size.width, 0.01);
      EXPECT_NEAR(attr(root, "height"), c.size.height, 0.01);
      EXPECT_NEAR(layout_w / c.size.width, layout_h / c.size.height, 0.01) << "scaled alike both ways";
      const double shown = attr(root, "font-size") * c.size.width / layout_w;
      EXPECT_GE(shown, c.least_pt * pt - 0.01) << c.size.width << " x " << c.size.height;
      EXPECT_LE(shown, c.most_pt * pt) << c.size.width << " x " << c.size.height;
      // x tick labels along the bottom of each panel, in layout units; a
      // panel of stacked ones (a nested svg) counts as a figure of its size.
      std::vector<std::vector<double>> ticks(1);
      double panel_h = layout_h;
      for (const XmlElement& e : el) {
        if (e.name == "svg" && &e != &root) {
          panel_h = attr(e, "height");
          if (!ticks.back().empty()) ticks.emplace_back();
        }
        if (e.name == "g" && e.cls() == "plot" && c.size.width < 520) {
          EXPECT_GE(attr(e, "data-bottom") - attr(e, "data-top"), panel_h / 3 - 0.01);
          EXPECT_GE(attr(e, "data-right") - attr(e, "data-left"), layout_w / 2 - 0.01);
        }
        if (e.name != "text") continue;
        if (e.attrs.count("font-size")) {
          EXPECT_GE(attr(e, "font-size"), attr(root, "font-size"));
        }
        EXPECT_GE(attr(e, "x"), 0);
        EXPECT_LE(attr(e, "x"), layout_w);
        EXPECT_LE(attr(e, "y"), layout_h);
        if (e.cls() == "tick" && e.attrs.at("text-anchor") == "middle") ticks.back().push_back(attr(e, "x"));
      }
      for (const std::vector<double>& panel : ticks) {
        ASSERT_GE(panel.size(), 2u);
        for (size_t k = 1; k < panel.size(); ++k) EXPECT_GT(panel[k] - panel[k - 1], 4 * 0.62 * 15);  // "2000" wide
      }
    }
  }
  // Too small for its text even at 7 pt: a diagnostic, not a broken figure.
  try {
    plot::drawn_to_fit({150, 150}, {[&](const plot::FigureSize& at) { return plot::fit_years_svg(t, at); }});
    ADD_FAILURE() << "drawn at 150 x 150 px";
  } catch (const plot::FigureTooSmall& e) {
    EXPECT_NE(std::string(e.what()).find("with text at 7 pt); make --width or --height larger"), std::string::npos)
        << e.what();
  }
}

}  // namespace
