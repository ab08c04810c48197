// report.html: one self-contained page with every figure and table.
#include <gtest/gtest.h>

#include "plot/fit_charts.h"
#include "plot/html_report.h"
#include "stat/tables.h"
#include "support/stat_fixture.h"
#include "xml_check.h"

namespace {

using testing_support::count;
using testing_support::elements_of;
using testing_support::XmlElement;

stats::StatTables small_tables() { return stats::read_stat_texts(testing_support::small_stat_texts(), "stat"); }

TEST(HtmlReport, SelfContainedPageWithEveryFigureAndTable) {
  const stats::StatTables t = small_tables();
  plot::HtmlReport r;
  r.tables = &t;
  r.figures = {{"years", "Years.", plot::fit_years_svg(t, {})},
               {"altitude", "Altitude.", plot::fit_altitude_svg(t, {})},
               {"residuals", "Residuals.", plot::fit_residuals_svg(t, {})}};
  r.stat_dir = "run/stat";
  r.run_dir = "/data/run";
  r.mbplot = "mbplot 9.9";
  r.prep_summary = "mbprep 9.9\n18 sites <grouped>\n";
  r.stake_ids = {"L1 L2", "L3", "L4"};
  const std::string html = plot::report_html(r);
  ASSERT_EQ(html.rfind("<!DOCTYPE html>\n", 0), 0u);
  const auto el = elements_of(html);

  size_t svgs = 0, figures = 0, year_rows = 0, point_rows = 0, scripts = 0;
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
        EXPECT_EQ(e.attrs.at(a).rfind('#', 0), 0u) << e.name << " " << a;
      }
  }
  EXPECT_EQ(svgs, 3u);
  EXPECT_EQ(figures, 3u);
  EXPECT_EQ(scripts, 1u);
  EXPECT_EQ(year_rows, 1u + 3u);  // the head and a row a year
  EXPECT_EQ(point_rows, 1u + 3u);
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

}  // namespace
