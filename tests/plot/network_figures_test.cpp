// The network's figures from mbstat's tables: the map's sites by sign of
// their term, at one scale north and east, its scale bar; the counts of
// each year.
#include "plot/network_figures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "support/stat_fixture.h"
#include "xml_check.h"

namespace {

using testing_support::attr;
using testing_support::count;
using testing_support::elements_of;

formats::StatTables small_tables() { return formats::read_stat_texts(testing_support::small_stat_texts(), "stat"); }

// The red and blue of a "#rrggbb" fill.
std::pair<unsigned, unsigned> red_blue(const std::string& fill) {
  unsigned r = 0, g = 0, b = 0;
  std::sscanf(fill.c_str(), "#%02x%02x%02x", &r, &g, &b);
  return {r, b};
}

TEST(NetworkFigures, SitesByTheirTermAtOneScale) {
  formats::StatTables t = small_tables();
  // A network wider than it is tall, and a point the data leave open.
  t.points[0].x = 500000, t.points[0].y = 6800000;
  t.points[1].x = 503000, t.points[1].y = 6800400;
  t.points[2].x = 501000, t.points[2].y = 6800100;
  t.points[2].term.reset();
  for (const plot::FigureSize& size : {plot::FigureSize{}, plot::FigureSize{340, 264}}) {
    const auto el = elements_of(plot::drawn_to_fit(size, {[&](const plot::FigureSize& s) { return plot::sites_svg(t, {}, {}, s); }})[0]);
    EXPECT_EQ(count(el, "site"), 2u);
    EXPECT_EQ(count(el, "site none"), 1u);
    for (const auto& e : el)
      if (e.cls() == "site") {
        const auto [red, blue] = red_blue(e.attrs.at("fill"));
        EXPECT_EQ(attr(e, "data-term") > 0, blue > red) << e.attrs.at("fill");
      }
    // One metre as long north as east: the same metres a pixel each way.
    const auto& area = testing_support::plot_area(el);
    // The plot area's size: the rectangle of its clip path.
    double width = 0, height = 0;
    for (size_t k = 0; k + 1 < el.size(); ++k)
      if (el[k].name == "clipPath" && el[k + 1].name == "rect") {
        width = attr(el[k + 1], "width");
        height = attr(el[k + 1], "height");
      }
    ASSERT_GT(width, 0);
    const double per_x = (attr(area, "data-x-max") - attr(area, "data-x-min")) / width;
    const double per_y = (attr(area, "data-y-max") - attr(area, "data-y-min")) / height;
    EXPECT_NEAR(per_x / per_y, 1, 1e-4) << size.width;  // to the SVG attributes' hundredths of a pixel
    EXPECT_EQ(count(el, "scale-bar"), 1u);
    EXPECT_EQ(count(el, "north"), 1u);
  }
}

TEST(NetworkFigures, ScaleBarsAreRound) {
  const struct {
    double span, metres;
    const char* text;
  } cases[] = {{9000, 1000, "1 km"}, {12000, 2000, "2 km"}, {1000, 200, "200 m"}, {300, 50, "50 m"}, {80000, 10000, "10 km"},
               {3, 1, "1 m"}};
  for (const auto& c : cases) {
    const plot::ScaleBar b = plot::scale_bar(c.span);
    EXPECT_EQ(b.metres, c.metres) << c.span;
    EXPECT_EQ(b.text, c.text) << c.span;
  }
}

// The readings' own positions and counts, where readings.csv gives them: a
// dot each reading used, and their count each year over the bars.
TEST(NetworkFigures, TheReadingsWhereReadingsCsvGivesThem) {
  formats::StatTables t = small_tables();
  std::vector<formats::ReadingRow> readings(4);
  for (size_t k = 0; k < readings.size(); ++k) {
    readings[k].line = static_cast<long>(k + 2);
    readings[k].site = k < 3 ? 1 : 0;  // the last one left out
    readings[k].year = k < 2 ? 1990 : 1992;
    readings[k].x = 100 + 5.0 * static_cast<double>(k);
    readings[k].y = 200;
    if (k == 3) readings[k].left_out = "another balance code";
  }
  const auto map = elements_of(plot::sites_svg(t, readings, {}, {}));
  EXPECT_EQ(count(map, "reading"), 3u);
  const auto counts = elements_of(plot::stakes_svg(t, readings, {}));
  EXPECT_EQ(count(counts, "readings"), 2u);  // 1990 (two) and 1992 (one); 1991 none
  for (const auto& e : counts)
    if (e.cls() == "readings") {
      EXPECT_EQ(attr(e, "data-value"), attr(e, "data-year") == 1990 ? 2 : 1);
    }
  EXPECT_EQ(count(elements_of(plot::stakes_svg(t, {}, {})), "readings"), 0u);
}

TEST(NetworkFigures, MeasurementsOfEachYear) {
  const formats::StatTables t = small_tables();
  const auto el = elements_of(plot::stakes_svg(t, {}, {}));
  ASSERT_EQ(count(el, "count"), t.years.size());
  size_t k = 0;
  for (const auto& e : el)
    if (e.cls() == "count") {
      EXPECT_EQ(attr(e, "data-year"), t.years[k].year);
      EXPECT_EQ(attr(e, "data-value"), t.years[k].measurements);
      ++k;
    }
}

}  // namespace
