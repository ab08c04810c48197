// The figures of the glacier's balance, from mbstat's tables of a synthetic
// glacier with and without a hypsometry: what each draws, counted, and the
// page that holds them.
#include "plot/balance_figures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <set>

#include "formats/hypsometry_table.h"
#include "model/synthetic_glacier.h"
#include "plot/fit_charts.h"
#include "support/temp_dir.h"
#include "xml_check.h"

namespace {

using testing_support::attr;
using testing_support::count;
using testing_support::elements_of;
using testing_support::TempDir;

double curve(double z) { return -5 + 0.006 * (z - 300); }

// mbstat's tables of the altitude model, with a hypsometry where asked.
// code: the balance code of mbprep's summary, or none.
formats::StatTables tables(const TempDir& dir, bool hypsometry, const std::string& code = "") {
  const model::InputTexts in = model::synthetic_inputs(model::synthetic_glacier(50, 7, 0.3, 0.3, 5, curve));
  dir.write("input1.txt", in.input1);
  dir.write("massbaln", in.massbaln);
  if (!code.empty()) dir.write("mbprep-summary.txt", "mbprep 0\nglacier: NAME=SYNTHETIC; BALANCE_CODE=" + code + "\n");
  if (hypsometry) {
    std::vector<formats::Band> bands;
    for (double z = 200; z < 2000; z += 100) bands.push_back({z, z + 100, 1 + std::sin(z / 600)});
    dir.write("hypsometry.csv", formats::hypsometry_csv_text(bands));
  }
  const auto r = testing_support::run_program(MBSTAT_BINARY, dir.path(), {"--points", "altitude"});
  EXPECT_EQ(r.status, 0) << r.err;
  return formats::read_stat_dir(dir / "stat");
}

TEST(BalanceFigures, WithAHypsometry) {
  TempDir dir;
  const formats::StatTables t = tables(dir, true);
  ASSERT_TRUE(plot::has_profile(t) && plot::has_glacier(t));

  const auto profile = elements_of(plot::profile_svg(t, {}));
  size_t terms = 0;
  for (const formats::StatPoint& p : t.points) terms += p.term.has_value();
  EXPECT_EQ(count(profile, "point"), terms);
  EXPECT_EQ(count(profile, "area"), 18u);
  // The hypsometry in its own panel, right of the profile's plot area, with
  // its own axis.
  {
    double plot_right = NAN;
    for (size_t k = 0; k + 1 < profile.size(); ++k)
      if (profile[k].name == "clipPath" && profile[k].attrs.count("id") && profile[k].attrs.at("id") == "profile-area")
        plot_right = attr(profile[k + 1], "x") + attr(profile[k + 1], "width");
    ASSERT_FALSE(std::isnan(plot_right));
    for (const auto& e : profile) {
      if (e.cls() == "area") {
        EXPECT_GT(attr(e, "x"), plot_right);
      }
    }
    EXPECT_NE(plot::profile_svg(t, {}).find(">Area (km\u00b2)<"), std::string::npos);
  }
  EXPECT_EQ(count(profile, "profile-band"), 1u);
  EXPECT_GE(count(profile, "profile"), 2u);  // dashed beyond the stakes, 200-300 m and 1800-2000 m
  EXPECT_EQ(count(profile, "mean-ela"), 1u);
  for (const auto& e : profile)
    if (e.cls() == "mean-ela") {
      EXPECT_NEAR(attr(e, "data-z"), *t.summary.mean_ela, 1e-3);
    }

  // Under the altitude model the altitude figure draws the model's own
  // profile, not a straight line (and its R^2) through terms shrunk onto it.
  {
    const std::string svg = plot::fit_altitude_svg(t, {});
    const auto altitude = elements_of(svg);
    EXPECT_EQ(count(altitude, "profile"), 1u);
    EXPECT_EQ(count(altitude, "profile-band"), 1u);
    EXPECT_EQ(count(altitude, "fit"), 0u);
    EXPECT_EQ(svg.find("R\u00b2"), std::string::npos);
  }

  // The glacier-wide balance: a bar a year, two panels, ids of its own.
  const std::string glacier_svg = plot::glacier_svg(t, {});
  const auto glacier = elements_of(glacier_svg);
  EXPECT_EQ(count(glacier, "bar pos") + count(glacier, "bar neg"), 7u);
  EXPECT_EQ(testing_support::plot_areas(glacier).size(), 2u);
  EXPECT_NE(glacier_svg.find("id=\"glacier-area\""), std::string::npos);
  EXPECT_NE(glacier_svg.find("cumulative balance \u00b11 SE"), std::string::npos);
  // The cumulative balance starts at 0 at the start of the first year: its
  // line's first point lies on the lower panel's zero line.
  {
    double zero_y = NAN, first_y = NAN;
    for (const auto& e : glacier) {
      if (e.cls() == "zero") zero_y = attr(e, "y1");  // the last zero line: the lower panel's
      if (e.cls() == "cumulative" && e.name == "polyline" && std::isnan(first_y)) {
        double x = 0;
        std::sscanf(e.attrs.at("points").c_str(), "%lf,%lf", &x, &first_y);
      }
    }
    EXPECT_NEAR(first_y, zero_y, 1e-6);
  }
  for (const auto& e : glacier)
    if (e.cls().rfind("bar", 0) == 0) {
      const int year = std::stoi(e.attrs.at("data-year"));
      EXPECT_NEAR(attr(e, "data-value"), *t.glacier[static_cast<size_t>(year - 2000)].balance, 1e-5);
    }

  // The ELA above, the AAR below, in percent.
  const auto ela = elements_of(plot::ela_svg(t, {}));
  size_t elas = 0, aars = 0;
  for (const formats::StatYear& y : t.years) elas += y.ela.has_value();
  for (const formats::StatGlacierYear& y : t.glacier) aars += y.aar.has_value();
  EXPECT_EQ(count(ela, "ela"), elas);
  EXPECT_EQ(count(ela, "aar"), aars);
  EXPECT_EQ(testing_support::plot_areas(ela).size(), 2u);
  for (const auto& e : ela)
    if (e.cls() == "aar") {
      EXPECT_TRUE(attr(e, "data-value") > 0 && attr(e, "data-value") < 100);
    }

  // mbplot draws them all into one page, every id in it once.
  const auto r = testing_support::run_program(MBPLOT_BINARY, dir.path(), {});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* f : {"plot/profile.svg", "plot/ela.svg", "plot/glacier.svg"}) EXPECT_TRUE(dir.exists(f)) << f;
  std::set<std::string> ids;
  for (const auto& e : elements_of(dir.read("plot/report.html")))
    if (e.attrs.count("id")) {
      EXPECT_TRUE(ids.insert(e.attrs.at("id")).second) << e.attrs.at("id");
    }
  EXPECT_TRUE(ids.count("figure-glacier") && ids.count("figure-profile") && ids.count("figure-ela"));
  EXPECT_TRUE(ids.count("glacier-table"));
  const std::string page = dir.read("plot/report.html");
  EXPECT_NE(page.find("altitude model"), std::string::npos);
  EXPECT_NE(page.find("Patterson"), std::string::npos);  // REML's reference under "How to cite"
}

// The ELA and AAR with notes under them (years without an ELA, a long
// subtitle) fit both at the default size and in a journal's column, and an
// error names the figure's file, not a panel's.
TEST(BalanceFigures, ElaAndAarWithTheirNotesFit) {
  TempDir dir;
  formats::StatTables t = tables(dir, true);
  for (size_t k = 0; k < t.years.size(); k += 2) t.years[k].ela.reset();
  // One year's ELA above the glacier: a triangle at its top, pointing up.
  t.years[1].ela.reset();
  t.years[1].ela_beyond = formats::kAbove;
  t.years[1].ela_limit = 2000;
  t.summary.glacier = "LANGFJORDJOEKELEN, A GLACIER OF A LONG NAME";
  for (const plot::FigureSize& size : {plot::FigureSize{}, plot::FigureSize{340, 264}}) {
    std::string caption;
    plot::FigureSize at = size;
    at.caption = &caption;
    const std::vector<std::string> svgs =
        plot::drawn_to_fit(at, {[&](const plot::FigureSize& s) { return plot::ela_svg(t, s); }});
    const auto ela = elements_of(svgs.at(0));
    EXPECT_EQ(testing_support::plot_areas(ela).size(), 2u) << size.width;
    EXPECT_NE(caption.find("have no ELA (the year's profile is not determined"), std::string::npos) << caption;
    EXPECT_NE(caption.find("Triangles: the year's balance is of one sign over the whole glacier"), std::string::npos)
        << caption;
    ASSERT_EQ(count(ela, "ela-beyond"), 1u);
    for (const auto& e : ela)
      if (e.cls() == "ela-beyond") {
        EXPECT_EQ(attr(e, "data-limit"), 2000);
        double x[3], y[3];
        ASSERT_EQ(std::sscanf(e.attrs.at("points").c_str(), "%lf,%lf %lf,%lf %lf,%lf", &x[0], &y[0], &x[1], &y[1],
                              &x[2], &y[2]),
                  6);
        EXPECT_LT(y[2], y[0]);  // the apex above the base
      }
  }
  // An AAR near 0 or 1 with a wide error: its bar stops at 0 and 100 %,
  // inside the AAR's panel.
  t.glacier[0].aar = 0.02, t.glacier[0].aar_se = 0.2;
  t.glacier[1].aar = 0.98, t.glacier[1].aar_se = 0.2;
  {
    const auto el = elements_of(plot::ela_svg(t, {}));
    double top = NAN, bottom = NAN;
    bool in_aar = false;
    size_t bars = 0;
    for (size_t k = 0; k < el.size(); ++k) {
      if (el[k].name == "clipPath" && el[k].attrs.count("id")) {
        in_aar = el[k].attrs.at("id") == "aar-area";
        if (in_aar && k + 1 < el.size()) {
          top = attr(el[k + 1], "y");
          bottom = top + attr(el[k + 1], "height");
        }
      }
      if (in_aar && el[k].cls() == "errorbar") {
        double x = 0, y1 = 0, y2 = 0;
        ASSERT_EQ(std::sscanf(el[k].attrs.at("d").c_str(), "M%lf %lfV%lf", &x, &y1, &y2), 3) << el[k].attrs.at("d");
        EXPECT_GE(std::min(y1, y2), top - 1e-6);
        EXPECT_LE(std::max(y1, y2), bottom + 1e-6);
        ++bars;
      }
    }
    EXPECT_GE(bars, 2u);
  }
  try {
    plot::drawn_to_fit({200, 120}, {[&](const plot::FigureSize& s) { return plot::ela_svg(t, s); }});
    ADD_FAILURE() << "drawn at 200 x 120 px";
  } catch (const plot::FigureTooSmall& e) {
    EXPECT_EQ(e.file(), "ela.svg") << e.what();
  }
}

// The balance named as mbprep's summary names it: a winter balance here.
TEST(BalanceFigures, WithoutAHypsometry) {
  TempDir dir;
  const formats::StatTables t = tables(dir, false, "BW");
  EXPECT_EQ(t.summary.balance_code, "BW");
  EXPECT_NE(plot::profile_svg(t, {}).find(">Winter balance ("), std::string::npos);
  EXPECT_NE(plot::fit_years_svg(t, {}).find("winter balance, altitude model"), std::string::npos);
  EXPECT_TRUE(plot::has_profile(t));
  EXPECT_FALSE(plot::has_glacier(t));
  const auto profile = elements_of(plot::profile_svg(t, {}));
  EXPECT_EQ(count(profile, "area"), 0u);
  const auto ela = elements_of(plot::ela_svg(t, {}));
  EXPECT_EQ(testing_support::plot_areas(ela).size(), 1u);
  EXPECT_EQ(count(ela, "aar"), 0u);
  const auto r = testing_support::run_program(MBPLOT_BINARY, dir.path(), {});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(dir.exists("plot/profile.svg"));
  EXPECT_FALSE(dir.exists("plot/glacier.svg"));
  // A winter balance has no equilibrium line: no ELA in the tables, no
  // figure of it, no column of it in the page.
  for (const formats::StatYear& y : t.years) EXPECT_FALSE(y.ela.has_value()) << y.year;
  EXPECT_FALSE(t.summary.mean_ela.has_value());
  EXPECT_FALSE(dir.exists("plot/ela.svg"));
  EXPECT_EQ(dir.read("plot/report.html").find(">ELA (m)</th>"), std::string::npos);
}

// Of an annual balance without a hypsometry, the years' table gives each
// year's ELA (with one, the glacier's table does).
TEST(BalanceFigures, AnnualWithoutAHypsometry) {
  TempDir dir;
  const formats::StatTables t = tables(dir, false, "BA");
  const auto r = testing_support::run_program(MBPLOT_BINARY, dir.path(), {});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(dir.exists("plot/ela.svg"));
  const std::string page = dir.read("plot/report.html");
  const size_t table = page.find("id=\"years-table\"");
  ASSERT_NE(table, std::string::npos);
  EXPECT_LT(page.find(">ELA (m)</th>", table), page.find("</table>", table));
  // The report's passes are compared with the exact fit they approximate,
  // shown beside the altitude model's deviation: in each row, Report -
  // exact fit is the report's deviation less the exact fit's.
  EXPECT_LT(page.find(">Exact fit's deviation</th>", table), page.find("</table>", table));
  size_t rows = 0;
  for (size_t at = page.find("<tbody>", table); (at = page.find("<tr>", at)) < page.find("</table>", table); ++at) {
    std::vector<std::string> v;
    const size_t end = page.find("</tr>", at);
    for (size_t c = page.find("data-v=\"", at); c < end; c = page.find("data-v=\"", c + 1))
      v.push_back(page.substr(c + 8, page.find('"', c + 8) - c - 8));
    ASSERT_EQ(v.size(), 13u);  // year, deviation, SE, cumulative, SE, ELA, SE, measurements, exact, SE, report's two, difference
    if (v[8].empty() || v[10].empty()) continue;
    EXPECT_NEAR(std::stod(v[12]), std::stod(v[10]) - std::stod(v[8]), 1e-12) << v[0];
    ++rows;
  }
  EXPECT_GT(rows, 0u);
}

// A winter balance over a hypsometry: its glacier-wide balance, but no
// cumulative balance, ELA or AAR, in the tables or the figures.
TEST(BalanceFigures, ASeasonalGlacierWideBalance) {
  TempDir dir;
  const formats::StatTables t = tables(dir, true, "BW");
  ASSERT_FALSE(t.glacier.empty());
  for (const formats::StatGlacierYear& y : t.glacier) {
    EXPECT_TRUE(y.balance.has_value()) << y.year;
    EXPECT_FALSE(y.cumulative || y.ela || y.aar) << y.year;
  }
  const auto glacier = elements_of(plot::glacier_svg(t, {}));
  EXPECT_EQ(testing_support::plot_areas(glacier).size(), 1u);  // the bars alone
  EXPECT_EQ(count(glacier, "cumulative"), 0u);
  EXPECT_EQ(count(glacier, "bar pos") + count(glacier, "bar neg"), t.glacier.size());
  const auto r = testing_support::run_program(MBPLOT_BINARY, dir.path(), {});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(dir.exists("plot/ela.svg"));
  EXPECT_TRUE(dir.exists("plot/glacier.svg"));
  EXPECT_EQ(dir.read("plot/report.html").find("Cumulative balance (m w.e.)"), std::string::npos);
}

}  // namespace
