// The mbplot program: its outputs from mbstat's tables or a report, and its refusals.
#include <gtest/gtest.h>

#include <functional>

#include "plot/png.h"
#include "support/stat_fixture.h"
#include "report_fixture.h"
#include "support/temp_dir.h"
#include "xml_check.h"

namespace {

using testing_support::kWorkedExample;
using testing_support::long_report;
using testing_support::mbfit_report;
using testing_support::TempDir;

using testing_support::elements_of;

TEST(Mbplot, Program) {
  TempDir dir;
  dir.write("resul", kWorkedExample);
  // A run folder without mbstat's tables: the report's values, into plot/,
  // and it says so.
  auto r = testing_support::run_program(MBPLOT_BINARY, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.rfind("mbplot: note: no tables of mbstat in ./stat; drawing the report's own values from ./resul", 0),
            0u)
      << r.err;
  for (const char* f : {"years.svg", "altitude.svg", "residuals.svg", "report-years.csv", "report-points.csv", "report-residuals.csv"})
    EXPECT_TRUE(dir.exists(std::string("plot/") + f)) << f;
  EXPECT_EQ(dir.read("resul"), kWorkedExample);

  r = testing_support::run_program(MBPLOT_BINARY, dir.path(), {"resul", "--out", "pictures"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(dir.exists("pictures/years.svg"));

  // mbstat's tables beside the report are not in the way: the report's own
  // are named apart.
  dir.write("pictures/points.csv", "point,x,y,z,factor,term,se,measurements,legacy_term\n");
  r = testing_support::run_program(MBPLOT_BINARY, dir.path(), {"resul", "--out", "pictures"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.read("pictures/points.csv"), "point,x,y,z,factor,term,se,measurements,legacy_term\n");
  // A file of an output's name that mbplot did not write stays as it is.
  dir.write("pictures/report-points.csv", "site,point_ids\n1,\"A1 A2\"\n");
  r = testing_support::run_program(MBPLOT_BINARY, dir.path(), {"resul", "--out", "pictures"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "mbplot: pictures/report-points.csv: not written by mbplot, or changed since (a run of mbplot killed while "
            "it wrote its files leaves them so); --force replaces it, or "
            "choose --out\n");
  EXPECT_EQ(dir.read("pictures/report-points.csv"), "site,point_ids\n1,\"A1 A2\"\n");

  EXPECT_EQ(testing_support::run_program(MBPLOT_BINARY, dir.path(), {"--help"}).status, 0);
  EXPECT_EQ(testing_support::run_program(MBPLOT_BINARY, dir.path(), {"--bogus"}).status, 2);
  EXPECT_EQ(testing_support::run_program(MBPLOT_BINARY, dir.path(), {"a", "b"}).status, 2);
  r = testing_support::run_program(MBPLOT_BINARY, dir.path(), {"missing"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "mbplot: missing: cannot open it (No such file or directory)\n");
  dir.write("bad", "  2000\n");
  r = testing_support::run_program(MBPLOT_BINARY, dir.path(), {"bad"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("mbplot: bad: no year table", 0), 0u) << r.err;
}

// A PNG's width and its resolution in pixels per metre (0 without pHYs).
std::pair<uint32_t, uint32_t> png_width_and_ppm(const std::string& png) {
  auto be32 = [&](size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(png[at])) << 24 |
           static_cast<uint32_t>(static_cast<unsigned char>(png[at + 1])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(png[at + 2])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(png[at + 3]));
  };
  EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
  const size_t phys = png.find("pHYs");
  return {be32(16), phys == std::string::npos ? 0 : be32(phys + 4)};
}

TEST(Mbplot, ExactFitFromTheTables) {
  TempDir dir;
  testing_support::run_example("langfjordjokelen", dir.path());
  // What mbprep leaves beside the inputs: mbplot reads it and leaves it be.
  std::string sites = "site,point_ids,x,y,z,readings,max_distance,max_height_difference\n";
  for (int k = 1; k <= 18; ++k)
    sites += std::to_string(k) + ",\"L" + std::to_string(k) + "0 L" + std::to_string(k) + "1\",0,0,0,1,0,0\n";
  dir.write("sites.csv", sites);
  dir.write("points.csv", "not mbplot's\n");
  dir.write("mbprep-summary.txt", "mbprep 0.1.0\n189 readings used\n");

  auto r = testing_support::run_program(MBPLOT_BINARY, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("plot/report.html"), std::string::npos) << r.err;
  const std::vector<std::string> outputs = {"years.svg",     "years.png",     "altitude.svg", "altitude.png",
                                            "residuals.svg", "residuals.png", "report.html",  "mbplot-files.txt"};
  for (const std::string& f : outputs) EXPECT_TRUE(dir.exists("plot/" + f)) << f;
  EXPECT_EQ(dir.read("sites.csv"), sites);
  EXPECT_EQ(dir.read("points.csv"), "not mbplot's\n");
  const std::string html = dir.read("plot/report.html");
  EXPECT_NE(html.find("<td>L10 L11</td>"), std::string::npos);
  EXPECT_NE(html.find("189 readings used"), std::string::npos);
  EXPECT_NE(html.find("LANGFJORD, 1989"), std::string::npos);
  // PNGs at 300 dpi, which they say.
  const auto [width, ppm] = png_width_and_ppm(dir.read("plot/years.png"));
  EXPECT_EQ(width, 1625u);  // 520 px at 300 / 96
  EXPECT_EQ(ppm, 11811u);

  // Again: its own files are replaced. An edited one stops the run, and
  // nothing is written.
  ASSERT_EQ(testing_support::run_program(MBPLOT_BINARY, dir.path()).status, 0);
  dir.write("plot/years.svg", "my edit");
  r = testing_support::run_program(MBPLOT_BINARY, dir.path(), {"--width", "90mm"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("plot/years.svg: not written by mbplot, or changed since ("), std::string::npos) << r.err;
  EXPECT_EQ(dir.read("plot/report.html"), html);
  r = testing_support::run_program(MBPLOT_BINARY, dir.path(), {".", "--width", "90mm", "--height=100mm", "--force"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(dir.read("plot/years.svg").find("width=\"340.16\" height=\"377.95\""), std::string::npos);

  // A sites.csv of other points: no stake ids, and a note saying why.
  dir.write("sites.csv", "site,point_ids,x,y,z,readings,max_distance,max_height_difference\n1,\"A\",0,0,0,1,0,0\n");
  r = testing_support::run_program(MBPLOT_BINARY, dir.path(), {"--width", "90mm", "--height=100mm"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("mbplot: note: ./sites.csv: does not list these 18 points; stake ids left out"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(dir.read("plot/report.html").find("Stake ids"), std::string::npos);

  // The tables' directory itself, and another output directory.
  r = testing_support::run_program(MBPLOT_BINARY, dir.path(), {"stat", "--out", "figures", "--dpi", "96"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(png_width_and_ppm(dir.read("figures/years.png")).first, 520u);
  // PNGs opaque (colour type 2, RGB) unless asked; PDFs of the figures'
  // size, where --format asks for them, and only the files it names.
  EXPECT_EQ(dir.read("figures/years.png")[25], '\x02');
  r = testing_support::run_program(MBPLOT_BINARY, dir.path(),
                                   {"stat", "--out", "print", "--format", "pdf,png", "--width", "90mm", "--transparent"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(dir.exists("print/years.svg"));
  EXPECT_EQ(dir.read("print/years.png")[25], '\x06');  // RGBA
  const std::string pdf = dir.read("print/years.pdf");
  EXPECT_EQ(pdf.rfind("%PDF-", 0), 0u);
  EXPECT_NE(pdf.find("/MediaBox [ 0 0 255.12"), std::string::npos);  // 90 mm, in points
  EXPECT_NE(pdf.find("/FontFile"), std::string::npos);                     // the fonts embedded
  EXPECT_EQ(testing_support::run_program(MBPLOT_BINARY, dir.path(), {"stat", "--format", "jpg"}).status, 2);
  // For a journal: no title, notes or report's markers in the figures, their
  // texts in captions.txt instead.
  r = testing_support::run_program(MBPLOT_BINARY, dir.path(), {"stat", "--out", "paper", "--style", "paper"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string paper = dir.read("paper/years.svg");
  EXPECT_EQ(paper.find(">LANGFJORD, 1989\u20132021</text>"), std::string::npos);
  EXPECT_EQ(paper.find("class=\"legacy"), std::string::npos);
  EXPECT_EQ(dir.read("paper/altitude.svg").find("Gradient "), std::string::npos);
  const std::string captions = dir.read("paper/captions.txt");
  EXPECT_EQ(captions.rfind("years: LANGFJORD, 1989\u20132021: Year deviations and their cumulative anomaly", 0), 0u) << captions;
  EXPECT_NE(captions.find("altitude: LANGFJORD"), std::string::npos);
  EXPECT_NE(captions.find("Gradient "), std::string::npos);
  EXPECT_NE(dir.read("figures/years.svg").find(">LANGFJORD, 1989\u20132021</text>"), std::string::npos);
  EXPECT_FALSE(dir.exists("figures/captions.txt"));
  // At 60 x 45 mm, a journal's narrow column, the two-panel figures give
  // their lower panel (the legend's) more of the height.
  r = testing_support::run_program(MBPLOT_BINARY, dir.path(),
                                   {"stat", "--out", "narrow", "--style", "paper", "--width", "60mm", "--height", "45mm"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(testing_support::plot_areas(testing_support::elements_of(dir.read("narrow/years.svg"))).size(), 2u);

  // A bad table: named with its line, and nothing written.
  const std::string years = dir.read("stat/years.csv");
  dir.write("stat/years.csv", years.substr(0, years.find('\n') + 1) + "1989,x,,,,,,\n");
  r = testing_support::run_program(MBPLOT_BINARY, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "mbplot: ./stat/years.csv:2: column deviation: expected a number, found \"x\"\n");
  EXPECT_NE(dir.read("plot/years.svg").find("width=\"340.16\""), std::string::npos);
}

// mbplot draws only tables it can trust as the fit of the inputs beside
// them, and says why it will not.
TEST(Mbplot, TablesOfOtherInputsOrOfAMixedSetAreRefused) {
  TempDir dir;
  namespace fs = std::filesystem;
  struct Case {
    const char* name;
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
    const fs::path run = dir / c.name;
    testing_support::run_example("langfjordjokelen", run);
    c.spoil(run);
    const auto r = testing_support::run_program(MBPLOT_BINARY, run, c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
    EXPECT_FALSE(fs::exists(run / "plot"));
  }

  // Tables written into the run folder itself (mbstat --out .): that folder
  // is the run, not the one above it, which holds another glacier.
  testing_support::run_example("alfotbreen", dir / "parent");
  fs::create_directories(dir / "parent/run");
  for (const char* f : {"input1.txt", "massbaln"})
    fs::copy_file(fs::path(EXAMPLES_DIR) / "langfjordjokelen" / f, dir / "parent/run" / f);
  testing_support::write_file(dir / "parent/mbprep-summary.txt", "not this run's\n");
  ASSERT_EQ(testing_support::run_program(MBSTAT_BINARY, dir / "parent/run", {"--out", "."}).status, 0);
  const auto r = testing_support::run_program(MBPLOT_BINARY, dir / "parent/run", {"."});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string page = testing_support::read_file(dir / "parent/run/plot/report.html");
  EXPECT_EQ(page.find("not this run's"), std::string::npos);
  // The run folder, named from the page's folder: no path of this machine.
  EXPECT_NE(page.find("massbaln in .. (from this page&apos;s folder)"), std::string::npos);
  EXPECT_EQ(page.find(fs::absolute(dir.path()).string()), std::string::npos);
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
    EXPECT_EQ(testing_support::run_program(MBFIT_BINARY, dir.path()).status, 0);
    const auto stat = testing_support::run_program(MBSTAT_BINARY, dir.path());
    if (!c.mbstat_err.empty()) {
      EXPECT_EQ(stat.status, 1);
      EXPECT_EQ(stat.err.rfind(c.mbstat_err, 0), 0u) << stat.err;
      EXPECT_FALSE(dir.exists("stat"));
      continue;
    }
    ASSERT_EQ(stat.status, 0) << stat.err;
    const auto plot = testing_support::run_program(MBPLOT_BINARY, dir.path());
    ASSERT_EQ(plot.status, 0) << plot.err;  // with librsvg, the PNGs parsed each SVG as XML
    for (const char* f : {"plot/years.svg", "plot/altitude.svg", "plot/residuals.svg", "plot/report.html"}) {
      const std::string text = dir.read(f);
      testing_support::elements_of(text);
      EXPECT_EQ(text.find_first_of(std::string("\x01\x7f", 2)), std::string::npos) << f;
    }
  }
}

TEST(Mbplot, UsageAndDirectoriesWithoutTables) {
  TempDir dir;
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;  // the start of the diagnostic
  };
  std::filesystem::create_directory(dir / "empty");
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
    if (!plot::png_available()) break;
    const auto r = testing_support::run_program(MBPLOT_BINARY, dir.path(), c.args);
    EXPECT_EQ(r.status, c.status) << c.err;
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
  }
  // Too small a figure for its text.
  testing_support::run_example("alfotbreen", dir / "run");
  const auto r = testing_support::run_program(MBPLOT_BINARY, dir / "run", {"--width", "120", "--height", "120"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("the figure is too small for its text"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "run" / "plot" / "report.html"));
}

}  // namespace
