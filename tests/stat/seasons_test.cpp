// The seasons end to end: a synthetic stake table of winter, summer and
// annual readings through mbprep --seasons and mbstat --seasons, its
// seasons.csv read back by a plain CSV reader (winter plus summer is the
// annual balance; a year read for the year alone leaves its seasons empty);
// mbplot draws the annual folder's seasons; a layout of annual readings
// alone gives the annual run's own altitude model; and what is wrong with a
// layout is named.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/plain_csv.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ProgramResult;
using testing_support::TempDir;

// A glacier of 14 stakes over 2010-2016; each year each stake read in
// winter and summer, in 2013 for the year alone, and some stakes some
// years for the year alone (with_seasons = false: every reading annual).
std::string table(bool with_seasons) {
  std::mt19937 rng(11);
  std::normal_distribution<double> normal;
  std::string t = "glacier_id,glacier_name,year,original_id,begin_date,end_date,latitude,longitude,elevation,balance,"
                  "balance_code\n";
  for (int year = 2010; year <= 2016; ++year) {
    const double bw = 0.4 * normal(rng), bs = 0.6 * normal(rng);
    for (int j = 0; j < 14; ++j) {
      const double z = 400 + 100 * j;
      const double w = 0.5 + 0.0015 * (z - 400) + bw + 0.1 * normal(rng);
      const double s = -4.5 + 0.004 * (z - 400) - 1e-6 * (z - 400) * (z - 400) + bs + 0.15 * normal(rng);
      char pos[64];
      std::snprintf(pos, sizeof pos, "%.6f,%.6f,%.0f", 61.70 + 0.003 * j, 7.10 + 0.001 * (j % 3), z);
      const std::string head = "G1,SYNTH," + std::to_string(year) + ",S" + std::to_string(j) + ",";
      const std::string y0 = std::to_string(year - 1), y1 = std::to_string(year);
      if (!with_seasons || year == 2013 || (j + year) % 5 == 0) {
        t += head + y0 + "-10-01," + y1 + "-09-30," + pos + "," + std::to_string(w + s) + ",annual\n";
      } else {
        t += head + y0 + "-10-01," + y1 + "-05-01," + pos + "," + std::to_string(w) + ",winter\n";
        t += head + y1 + "-05-01," + y1 + "-09-30," + pos + "," + std::to_string(s) + ",summer\n";
      }
    }
  }
  return t;
}

void write(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }
std::string read(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

using testing_support::Csv;
using testing_support::read_csv;

ProgramResult run(const char* program, const TempDir& dir, const std::vector<std::string>& args) {
  return testing_support::run_program(program, dir.path(), args);
}

void hypsometry(const fs::path& p) {
  write(p, "z_low,z_high,area_km2\n400,700,0.6\n700,1000,1.1\n1000,1300,1.4\n1300,1700,0.9\n");
}

TEST(Seasons, WinterPlusSummerIsTheYearEveryYear) {
  TempDir dir;
  write(dir / "points.csv", table(true));
  // The database's id and country, which the table lacks, given.
  ASSERT_EQ(run(MBPREP_BINARY, dir, {"points.csv", "--seasons", "--out", "lay", "--wgms-id", "4242", "--political-unit", "no"})
                .status,
            0);
  for (const char* f : {"seasons.csv", "annual/massbaln", "winter/massbaln", "summer/massbaln"})
    EXPECT_TRUE(fs::exists(dir / "lay" / f)) << f;
  hypsometry(dir / "lay" / "hypsometry.csv");
  const ProgramResult r = run(MBSTAT_BINARY, dir, {"lay", "--seasons"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Csv t = read_csv(read(dir / "lay" / "stat" / "seasons.csv"));
  ASSERT_EQ(t.rows.size(), 7u);
  for (size_t i = 0; i < t.rows.size(); ++i) {
    ASSERT_EQ(t.rows[i].size(), t.header.size()) << i;
    const bool annual_only = t.at(i, "year") == "2013";
    EXPECT_EQ(t.at(i, "winter").empty(), annual_only) << i;
    EXPECT_EQ(t.at(i, "summer_se").empty(), annual_only) << i;
    ASSERT_FALSE(t.at(i, "annual").empty()) << i;
    if (!annual_only) {
      EXPECT_NEAR(std::stod(t.at(i, "winter")) + std::stod(t.at(i, "summer")), std::stod(t.at(i, "annual")), 1e-12);
    }
    EXPECT_EQ(t.at(i, "winter_readings"), annual_only ? "0" : t.at(i, "summer_readings"));
  }
  // The database's table: every row as many fields as its header, the
  // whole glacier's row the table's balances in mm, winter plus summer the
  // annual to the rounding, 2013's seasons empty.
  const Csv db = read_csv(read(dir / "lay" / "stat" / "wgms" / "mass_balance.csv"));
  ASSERT_EQ(db.rows.size(), 7u * 5);  // a year: the glacier and its 4 bands
  for (size_t i = 0; i < db.rows.size(); ++i) {
    ASSERT_EQ(db.rows[i].size(), db.header.size()) << i;
    EXPECT_EQ(db.at(i, "NAME"), "SYNTH");
    EXPECT_EQ(db.at(i, "WGMS_ID"), "4242");
    EXPECT_EQ(db.at(i, "POLITICAL_UNIT"), "NO");
    EXPECT_EQ(db.at(i, "AREA").size() - db.at(i, "AREA").find('.'), 4u) << db.at(i, "AREA");
    const bool annual_only = db.at(i, "YEAR") == "2013";
    ASSERT_EQ(db.at(i, "WINTER_BALANCE").empty(), annual_only) << i;
    if (!annual_only) {
      EXPECT_LE(std::abs(std::stol(db.at(i, "WINTER_BALANCE")) + std::stol(db.at(i, "SUMMER_BALANCE")) -
                         std::stol(db.at(i, "ANNUAL_BALANCE"))),
                1);
    }
    if (db.at(i, "LOWER_BOUND") != "9999") continue;
    EXPECT_EQ(db.at(i, "AREA"), "4.000");
    for (size_t k = 0; k < t.rows.size(); ++k) {
      if (t.at(k, "year") != db.at(i, "YEAR")) continue;
      EXPECT_EQ(std::stol(db.at(i, "ANNUAL_BALANCE")), std::lround(1000 * std::stod(t.at(k, "annual"))));
    }
  }
  // The annual folder's glacier.csv: the same three, its years' own.
  const Csv g = read_csv(read(dir / "lay" / "annual" / "stat" / "glacier.csv"));
  ASSERT_FALSE(g.rows.empty());
  for (size_t i = 0; i < g.rows.size(); ++i) {
    ASSERT_EQ(g.rows[i].size(), g.header.size());
    for (size_t k = 0; k < t.rows.size(); ++k)
      if (t.at(k, "year") == g.at(i, "year")) {
        EXPECT_EQ(g.at(i, "balance"), t.at(k, "annual"));
        EXPECT_EQ(g.at(i, "winter"), t.at(k, "winter"));
      }
  }
  // The winter folder's tables carry no ELA, AAR or cumulative balance.
  const Csv w = read_csv(read(dir / "lay" / "winter" / "stat" / "glacier.csv"));
  for (size_t i = 0; i < w.rows.size(); ++i) {
    EXPECT_EQ(w.at(i, "ela"), "");
    EXPECT_EQ(w.at(i, "aar"), "");
    EXPECT_EQ(w.at(i, "cumulative"), "");
  }
  const nlohmann::json j = nlohmann::json::parse(read(dir / "lay" / "summer" / "stat" / "summary.json"));
  ASSERT_TRUE(j.contains("seasons_fit"));
  EXPECT_EQ(j["seasons_fit"]["seasons"].size(), 2u);
  // The annual folder's figures: every year of the layout, its winter and
  // summer where they are determined.
  const fs::path annual = dir / "lay" / "annual";
  ASSERT_EQ(testing_support::run_program(MBFIT_BINARY, annual, {}).status, 0);
  const ProgramResult p = testing_support::run_program(MBPLOT_BINARY, annual, {});
  ASSERT_EQ(p.status, 0) << p.err;
  const std::string svg = read(annual / "plot" / "seasons.svg");
  auto count = [&](const std::string& what) {
    size_t n = 0;
    for (size_t at = svg.find(what); at != std::string::npos; at = svg.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("class=\"annual\""), 7u);
  EXPECT_EQ(count("class=\"winter\""), 6u);
  EXPECT_EQ(count("class=\"summer\""), 6u);
  EXPECT_NE(read(annual / "plot" / "report.html").find("Winter (m w.e.)"), std::string::npos);
}

// The README's path to a submission, on the shipped synthetic glacier:
// each year's three balances near the truth it was drawn from (4 SE: the
// years share the profile's error, so this is no coverage test), 2006 (read
// for the year alone) without seasons, each year its own map's area.
TEST(Seasons, TheSyntheticGlacierToASubmission) {
  TempDir dir;
  const fs::path example = fs::path(EXAMPLES_DIR) / "synthetic";
  // What the table lacks, from --meta: the investigators (a ';' in a value
  // is a ','), the agency, the reference.
  write(dir / "meta.txt", "# for the database\ninvestigator: A. Glaciologist; B. Surveyor\nagency: Nowhere Institute\n"
                          "reference: Doe, 2027\ntime_system: FLO\n");
  ASSERT_EQ(run(MBPREP_BINARY, dir,
                {(example / "points.csv").string(), "--seasons", "--wgms-id", "9999", "--political-unit", "NO", "--meta",
                 "meta.txt", "--out", "sub"})
                .status,
            0);
  fs::copy_file(example / "hypsometry.csv", dir / "sub" / "hypsometry.csv");
  const ProgramResult r = run(MBSTAT_BINARY, dir, {"sub", "--seasons"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Csv truth = read_csv(read(example / "truth.csv"));
  const Csv t = read_csv(read(dir / "sub" / "stat" / "seasons.csv"));
  ASSERT_EQ(t.rows.size(), truth.rows.size());
  for (size_t i = 0; i < t.rows.size(); ++i) {
    ASSERT_EQ(t.at(i, "year"), truth.at(i, "year"));
    for (const char* s : {"winter", "summer", "annual"}) {
      if (t.at(i, "year") == "2006" && std::string(s) != "annual") {
        EXPECT_EQ(t.at(i, s), "");
        continue;
      }
      const double v = std::stod(t.at(i, s)), se = std::stod(t.at(i, std::string(s) + "_se"));
      EXPECT_LT(std::fabs(v - std::stod(truth.at(i, s))), 4 * se) << t.at(i, "year") << " " << s;
    }
  }
  const Csv db = read_csv(read(dir / "sub" / "stat" / "wgms" / "mass_balance.csv"));
  for (size_t i = 0; i < db.rows.size(); ++i) {
    if (db.at(i, "LOWER_BOUND") != "9999") continue;
    EXPECT_EQ(db.at(i, "AREA"), std::stoi(db.at(i, "YEAR")) <= 2006 ? "7.940" : "7.400") << db.at(i, "YEAR");
  }
  const Csv overview = read_csv(read(dir / "sub" / "stat" / "wgms" / "mass_balance_overview.csv"));
  ASSERT_EQ(overview.rows.size(), 12u);
  for (size_t i = 0; i < overview.rows.size(); ++i) {
    ASSERT_EQ(overview.rows[i].size(), overview.header.size());
    EXPECT_EQ(overview.at(i, "WGMS_ID"), "9999");
    EXPECT_FALSE(overview.at(i, "AAR").empty());
    EXPECT_EQ(overview.at(i, "INVESTIGATOR"), "A. Glaciologist, B. Surveyor");
    EXPECT_EQ(overview.at(i, "SPONS_AGENCY"), "Nowhere Institute");
    EXPECT_EQ(overview.at(i, "REFERENCE"), "Doe, 2027");
    EXPECT_EQ(overview.at(i, "TIME_SYSTEM"), "FLO");
    // The balance year's dates, the stake table's: of winter, then summer.
    const std::string year = overview.at(i, "YEAR");
    EXPECT_EQ(overview.at(i, "BEGIN_PERIOD"), std::to_string(std::stoi(year) - 1) + "1001");
    EXPECT_EQ(overview.at(i, "END_WINTER"), year == "2006" ? "" : year + "0510");
    EXPECT_EQ(overview.at(i, "END_PERIOD"), year + "0930");
    // The sites read that year, above and below its ELA: some of the 24.
    const int acc = std::stoi(overview.at(i, "MIN_SITES_ACC")), abl = std::stoi(overview.at(i, "MIN_SITES_ABL"));
    EXPECT_EQ(overview.at(i, "MAX_SITES_ACC"), overview.at(i, "MIN_SITES_ACC"));
    EXPECT_GT(acc + abl, 12) << year;
    EXPECT_LE(acc + abl, 24) << year;
    EXPECT_NE(overview.at(i, "REMARKS").find("winter and summer fitted together"), std::string::npos);
  }

  // A geodetic balance of 2001-2012 two metres above the truth: the layout
  // calibrated, winter as it was, summer and annual moved alike (winter plus
  // summer still the annual balance in the database's rows), the calibrated
  // years summing to the geodetic balance; without it again, none of it.
  double sum = 0;
  for (size_t i = 0; i < truth.rows.size(); ++i) sum += std::stod(truth.at(i, "annual"));
  write(dir / "sub" / "annual" / "geodetic.csv",
        "from_date,to_date,balance,uncertainty\n20000930,20120930," + std::to_string(sum + 2) + ",0.3\n");
  ProgramResult g = run(MBSTAT_BINARY, dir, {"sub", "--seasons"});
  ASSERT_EQ(g.status, 0) << g.err;
  EXPECT_NE(g.err.find("significant at 0.05"), std::string::npos) << g.err;
  const Csv c = read_csv(read(dir / "sub" / "stat" / "seasons.csv"));
  double calibrated = 0;
  for (size_t i = 0; i < c.rows.size(); ++i) {
    ASSERT_EQ(c.rows[i].size(), c.header.size());
    calibrated += std::stod(c.at(i, "calibrated_annual"));
    if (c.at(i, "summer").empty()) continue;
    const double moved = std::stod(c.at(i, "calibrated_annual")) - std::stod(c.at(i, "annual"));
    EXPECT_NEAR(std::stod(c.at(i, "calibrated_summer")) - std::stod(c.at(i, "summer")), moved, 1e-9) << i;
    EXPECT_GT(std::stod(c.at(i, "calibrated_summer_se")), 0);
  }
  EXPECT_NEAR(calibrated, sum + 2, 1e-6);
  const Csv cdb = read_csv(read(dir / "sub" / "stat" / "wgms" / "mass_balance.csv"));
  for (size_t i = 0; i < cdb.rows.size(); ++i) {
    if (cdb.at(i, "LOWER_BOUND") != "9999" || cdb.at(i, "WINTER_BALANCE").empty()) continue;
    EXPECT_LE(std::abs(std::stoi(cdb.at(i, "WINTER_BALANCE")) + std::stoi(cdb.at(i, "SUMMER_BALANCE")) -
                       std::stoi(cdb.at(i, "ANNUAL_BALANCE"))),
              1);
    EXPECT_NE(cdb.at(i, "REMARKS").find("calibrated to the geodetic balance 20000930-20120930"), std::string::npos);
  }
  EXPECT_TRUE(fs::exists(dir / "sub" / "stat" / "calibration.csv"));
  EXPECT_FALSE(fs::exists(dir / "sub" / "annual" / "stat" / "calibration.csv"));  // (the layout's alone)
  fs::remove(dir / "sub" / "annual" / "geodetic.csv");
  g = run(MBSTAT_BINARY, dir, {"sub", "--seasons"});
  ASSERT_EQ(g.status, 0) << g.err;
  EXPECT_FALSE(fs::exists(dir / "sub" / "stat" / "calibration.csv"));
  EXPECT_EQ(read(dir / "sub" / "stat" / "seasons.csv").find("calibrated"), std::string::npos);
}

TEST(Seasons, AnnualReadingsAloneAreTheAnnualRun) {
  TempDir dir;
  write(dir / "points.csv", table(false));
  ASSERT_EQ(run(MBPREP_BINARY, dir, {"points.csv", "--seasons", "--out", "lay"}).status, 0);
  EXPECT_FALSE(fs::exists(dir / "lay" / "winter"));
  const ProgramResult r = run(MBSTAT_BINARY, dir, {"lay", "--seasons"});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(run(MBSTAT_BINARY, dir, {"lay/annual", "--points", "altitude", "--out", "alone"}).status, 0);
  const Csv a = read_csv(read(dir / "lay" / "annual" / "stat" / "years.csv"));
  const Csv b = read_csv(read(dir / "alone" / "years.csv"));
  ASSERT_EQ(a.rows.size(), b.rows.size());
  for (size_t i = 0; i < a.rows.size(); ++i)
    for (const char* c : {"deviation", "se", "cumulative", "cumulative_se", "ela", "ela_se"}) {
      ASSERT_EQ(a.at(i, c).empty(), b.at(i, c).empty()) << c << " " << i;
      if (!a.at(i, c).empty()) {
        EXPECT_NEAR(std::stod(a.at(i, c)), std::stod(b.at(i, c)), 1e-9) << c << " " << i;
      }
    }
  const Csv s = read_csv(read(dir / "lay" / "stat" / "seasons.csv"));
  ASSERT_EQ(s.header[1], "winter_deviation");
  for (size_t i = 0; i < s.rows.size(); ++i) EXPECT_EQ(s.at(i, "winter_deviation"), "");
}

TEST(Seasons, WhatIsWrongWithALayoutIsNamed) {
  TempDir dir;
  write(dir / "points.csv", table(true));
  ASSERT_EQ(run(MBPREP_BINARY, dir, {"points.csv", "--seasons", "--out", "lay"}).status, 0);
  struct Case {
    std::string seasons_csv;  // replaces the map; empty: removes it
    std::string message;
  };
  const std::string map = read(dir / "lay" / "seasons.csv");
  std::string beyond = map;
  beyond.replace(beyond.find(",1,1,1\n"), 7, ",99,1,1\n");
  std::string twice = map;
  twice.replace(twice.find(",2,2,2\n"), 7, ",1,2,2\n");
  for (const Case& c : {Case{"", "seasons.csv: no such file"},
                        Case{beyond, "seasons.csv: site 1 is point 99 of"},
                        Case{twice, "seasons.csv:3: annual: point 1 is another site's already"}}) {
    if (c.seasons_csv.empty())
      fs::remove(dir / "lay" / "seasons.csv");
    else
      write(dir / "lay" / "seasons.csv", c.seasons_csv);
    const ProgramResult r = run(MBSTAT_BINARY, dir, {"lay", "--seasons"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "lay" / "stat")) << r.err;
  }
  EXPECT_NE(run(MBSTAT_BINARY, dir, {"lay", "--seasons", "--out", "x"}).err.find("no --out"), std::string::npos);
  EXPECT_NE(run(MBPREP_BINARY, dir, {"points.csv", "--seasons", "--code", "winter"}).err.find("no --code"),
            std::string::npos);
}

}  // namespace
