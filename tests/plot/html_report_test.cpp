// report.html: one self-contained page with every figure and table.
#include <gtest/gtest.h>

#include "model/exact_fit.h"
#include "plot/fit_charts.h"
#include "plot/html_report.h"
#include "stat/tables.h"
#include "support/stat_fixture.h"
#include "xml_check.h"

namespace {

using testing_support::count;
using testing_support::elements_of;
using testing_support::XmlElement;

formats::StatTables small_tables() { return formats::read_stat_texts(testing_support::small_stat_texts(), "stat"); }

TEST(HtmlReport, SelfContainedPageWithEveryFigureAndTable) {
  const formats::StatTables t = small_tables();
  plot::HtmlReport r;
  r.tables = &t;
  r.figures = {{"years", "Years.", plot::fit_years_svg(t, {})},
               {"altitude", "Altitude.", plot::fit_altitude_svg(t, {})},
               {"residuals", "Residuals.", plot::fit_residuals_svg(t, {})}};
  r.stat_dir = "run/stat";
  r.run_dir = "/data/run";
  r.mbplot = "mbplot 9.9";
  r.prep_summary =
      "mbprep 9.9\ntable: /home/someone/data/wgms-points.csv\ncommand: mbprep /home/someone/data/wgms-points.csv "
      "--id-pattern=^(L)/ --out ./run --dem=/mnt/dems/dem.tif\n18 sites <grouped>\nfiles: input1.txt 1 0123\n";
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
  EXPECT_EQ(svgs, 5u);  // the years figure holds its two panels as SVGs of their own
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
  // mbprep's summary as a page handed on shows it: names, not folders, and
  // no record of the files.
  EXPECT_NE(html.find("table: wgms-points.csv\ncommand: mbprep wgms-points.csv --id-pattern=^(L)/ --out run "
                      "--dem=dem.tif\n"),
            std::string::npos);
  EXPECT_EQ(html.find("/home/someone"), std::string::npos);
  EXPECT_EQ(html.find("files: input1.txt"), std::string::npos);
  // Undetermined values are empty cells, sorted last.
  EXPECT_NE(html.find("<td class=\"none\" data-v=\"\">\u2013</td>"), std::string::npos);
}

}  // namespace

namespace {

// The Warnings box: the fit's notes, mbprep's warnings, and the passes'
// convergence only where they are off by as much as mbfit warns of.
TEST(HtmlReport, WarningsAtTheSizeMbfitWarnsOf) {
  formats::StatSummary s = small_tables().summary;  // stopped before converging, off by 0.05 in 1992
  const std::optional<std::string> prep = "mbprep 9.9\nwarning: line 7: point \"A\" in 2005: an exact copy of line 6; "
                                          "counted once\n3 readings used\n";
  std::vector<std::string> w = plot::warnings_of(s, prep);
  ASSERT_EQ(w.size(), 3u);
  EXPECT_EQ(w[0], "year 1991 is not determined");
  EXPECT_EQ(w[1], "mbprep: line 7: point \"A\" in 2005: an exact copy of line 6; counted once");
  EXPECT_NE(w[2].find("off the exact fit by up to 0.050 m w.e. (1992)"), std::string::npos) << w[2];
  s.largest_difference = -0.004;  // below the report's last printed digit
  w = plot::warnings_of(s, std::nullopt);
  ASSERT_EQ(w.size(), 1u);
  s.largest_difference = model::kWarnDifference;
  EXPECT_EQ(plot::warnings_of(s, std::nullopt).size(), 2u);
}

// The largest residuals, studentised where the tables have them, with the
// table lines each came from.
TEST(HtmlReport, LargestResidualsWithTheirTableLines) {
  formats::StatTexts texts = testing_support::small_stat_texts();
  texts.residuals =
      "point,year,span,measured,fitted,residual,standardised,leverage,studentised\n"
      "1,1990,1,-1,-1.1,0.1,0.5,0.5,0.71\n"
      "1,1992,2,-2,-1.8,-0.2,-1.25,1,\n"
      "2,1990,1,0.8,0.75,0.05,0.25,0.2,-2.8\n"
      "2,1992,1,-0.2,,,,,\n"
      "3,1992,1,0.1,0.1,0,0,1,\n";
  const formats::StatTables t = formats::read_stat_texts(texts, "stat");
  const std::vector<const formats::StatResidual*> largest = plot::largest_residuals(t);
  ASSERT_EQ(largest.size(), 2u);  // those with a studentised residual, largest first
  EXPECT_EQ(largest[0]->point, 2);
  EXPECT_EQ(largest[1]->point, 1);
  plot::HtmlReport r;
  r.tables = &t;
  r.readings = {{12, "G", "B1", 1990, "annual", 1, 0.8, 2, {13}, ""},
                {13, "G", "B2", 1990, "annual", 1, 0.8, 2, {12}, ""},
                {14, "G", "B3", 1990, "annual", 1, 0.5, 0, {}, "no elevation"}};
  const std::string html = plot::report_html(r);
  const size_t at = html.find("id=\"residuals-table\"");
  ASSERT_NE(at, std::string::npos);
  const std::string first = html.substr(html.find("<tbody>", at), html.find("</tr>", html.find("<tbody>", at)) -
                                                                      html.find("<tbody>", at));
  EXPECT_NE(first.find("<td>12, 13</td>"), std::string::npos) << first;
}

}  // namespace
