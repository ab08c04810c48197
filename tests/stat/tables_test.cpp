// mbstat's tables written and read back by the one module that holds their
// format: every value comes back as the same double, every empty field as
// absent, and the records of the set check out; and tables that are not
// whole or not of one run named with their file and line.
#include "stat/tables.h"


#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <cmath>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "model/inputs.h"
#include "textio/number_text.h"
#include "support/plain_csv.h"
#include "support/stat_fixture.h"
#include "support/temp_dir.h"
#include "textio/error.h"

namespace {

using testing_support::TempDir;

void expect_same(const formats::Value& read, const model::Term& t, bool se, const std::string& what) {
  const bool known = t.determined && (!se || std::isfinite(t.se));
  ASSERT_EQ(read.has_value(), known) << what;
  if (known) {
    EXPECT_EQ(*read, se ? t.se : t.value) << what;
  }
}

TEST(StatTables, RoundTripOnAnExample) {
  const std::string dir = std::string(EXAMPLES_DIR) + "/alfotbreen";
  model::State s = model::read_inputs_text(testing_support::read_file(dir + "/input1.txt"),
                                           testing_support::read_file(dir + "/massbaln"));
  const stats::Analysis a = stats::analyse(std::move(s), stats::Options{});
  TempDir out;
  stats::write_tables(a, out.path(), "in", {{"input1.txt", 1, "0"}, {"massbaln", 2, "1"}}, "test");
  const formats::StatTables t = formats::read_stat_dir(out.path());

  ASSERT_EQ(t.years.size(), static_cast<size_t>(a.state.nann));
  for (size_t i = 0; i < t.years.size(); ++i) {
    const std::string y = "year " + std::to_string(t.years[i].year);
    expect_same(t.years[i].deviation, a.fit.year[i], false, y);
    expect_same(t.years[i].se, a.fit.year[i], true, y);
    expect_same(t.years[i].cumulative, a.fit.cumul[i], false, y);
    expect_same(t.years[i].cumulative_se, a.fit.cumul[i], true, y);
    EXPECT_EQ(t.years[i].legacy_deviation, a.state.yrdev(static_cast<int>(i) + 1)) << y;
  }
  ASSERT_EQ(t.points.size(), static_cast<size_t>(a.state.npt));
  for (size_t j = 0; j < t.points.size(); ++j) {
    expect_same(t.points[j].term, a.fit.point[j], false, "point " + std::to_string(j + 1));
    expect_same(t.points[j].se, a.fit.point[j], true, "point " + std::to_string(j + 1));
    // Coordinates are single precision, written as their float's shortest
    // text: that decimal reads back as the same float.
    EXPECT_EQ(static_cast<float>(t.points[j].x), a.state.x(static_cast<int>(j) + 1));
    EXPECT_EQ(static_cast<float>(t.points[j].z), a.state.z(static_cast<int>(j) + 1));
  }
  ASSERT_EQ(t.residuals.size(), a.data.size());
  for (size_t k = 0; k < a.data.size(); ++k) {
    EXPECT_EQ(t.residuals[k].measured, a.data[k].value);
    EXPECT_EQ(t.residuals[k].fitted, a.fit.fitted[k]);
  }
  EXPECT_EQ(t.summary.s, a.fit.s);
  EXPECT_EQ(t.summary.degrees_of_freedom, a.fit.measurements - a.fit.rank);
  EXPECT_EQ(t.summary.fitted.at("massbaln").bytes, 2u);
  EXPECT_EQ(t.summary.tables.size(), 3u);
  EXPECT_EQ(testing_support::lines_of(out.read(formats::kYearsTable))[0],
            "year,deviation,se,cumulative,cumulative_se,measurements,legacy_deviation,legacy_cumulative");

  // The summary lists the largest studentised residuals as a sort of all of
  // the table's gives them: largest first, ties in the table's order.
  std::vector<size_t> order;
  for (size_t k = 0; k < t.residuals.size(); ++k)
    if (t.residuals[k].studentised) order.push_back(k);
  ASSERT_GT(order.size(), 2 * formats::kLargestListed);
  std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) {
    return std::fabs(*t.residuals[x].studentised) > std::fabs(*t.residuals[y].studentised);
  });
  const nlohmann::json listed = nlohmann::json::parse(out.read(formats::kSummary))["largest_studentised_residuals"];
  ASSERT_EQ(listed.size(), formats::kLargestListed);
  for (size_t k = 0; k < listed.size(); ++k) {
    const formats::StatResidual& r = t.residuals[order[k]];
    EXPECT_EQ(listed[k]["point"], r.point) << k;
    EXPECT_EQ(listed[k]["year"], r.year) << k;
    EXPECT_EQ(listed[k]["studentised"].get<double>(), *r.studentised) << k;
  }
}


formats::StatTables small_tables() { return formats::read_stat_texts(testing_support::small_stat_texts(), "stat"); }

// The message of the error reading these texts throws.
std::string error_of(const formats::StatTexts& t) {
  try {
    formats::read_stat_texts(t, "stat");
  } catch (const textio::Error& e) {
    return e.file() + ":" + std::to_string(e.line()) + ": " + e.what();
  }
  return "no error";
}

TEST(StatReader, SmallTables) {
  const formats::StatTables t = small_tables();
  ASSERT_EQ(t.years.size(), 3u);
  EXPECT_EQ(t.years[1].year, 1991);
  EXPECT_FALSE(t.years[1].deviation);  // empty: not determined
  EXPECT_EQ(*t.years[1].legacy_cumulative, 0.55);
  EXPECT_FALSE(t.years[2].cumulative);
  ASSERT_EQ(t.points.size(), 3u);
  EXPECT_EQ(*t.points[2].term, 0.1);  // exponent notation, as shortest round-trip text may be
  EXPECT_FALSE(t.points[2].se);
  ASSERT_EQ(t.residuals.size(), 5u);
  EXPECT_EQ(t.residuals[1].span, 2);
  EXPECT_FALSE(t.residuals[3].standardised);
  EXPECT_EQ(t.summary.glacier, "TESTBREEN");
  EXPECT_TRUE(t.summary.stopped_before_convergence);
  EXPECT_EQ(t.summary.largest_difference_year, 1992);
  EXPECT_EQ(t.summary.notes, std::vector<std::string>{"year 1991 is not determined"});
}

TEST(StatReader, WhatMbstatWrites) {
  TempDir dir;
  testing_support::run_example("nigardsbreen", dir.path());
  const formats::StatTables t = formats::read_stat_dir(dir / "stat");
  EXPECT_EQ(t.summary.glacier, "NIGARDSBREEN");
  EXPECT_EQ(t.years.size(), 59u);
  EXPECT_EQ(t.points.size(), 430u);
  EXPECT_EQ(t.residuals.size(), 945u);
  // Every point and year is kept, with full precision.
  const std::string csv = dir.read("stat/years.csv");
  EXPECT_NE(csv.find(textio::number_text(*t.years[0].deviation)), std::string::npos);
  // The summary says its layout, for readers to come.
  EXPECT_NE(dir.read("stat/summary.json").find("\"format\": " + std::to_string(formats::kSummaryFormat) + ","),
            std::string::npos);
}

TEST(StatReader, BadTablesAreNamedWithTheirLine) {
  struct Case {
    const char* file;  // which text to spoil
    std::string from, to, expected;
  };
  const std::vector<Case> cases = {
      {"years", "year,deviation,se,", "year,deviation,", "stat/years.csv:1: the header lacks the column(s) se"},
      {"years", "1991,,,", "1991,abc,,", "stat/years.csv:3: column deviation: expected a number, found \"abc\""},
      {"years", "1992,-0.5,0.2,,,2,-0.55,0", "1992,-0.5", "stat/years.csv:4: expected 8 fields as in the header"},
      {"years", "1991,", "1989,", "stat/years.csv:3: year 1989 does not follow 1990"},
      // One column of a pair without the other (the fuzzer's find: an abort once).
      {"years", "legacy_cumulative\n1990,0.5,0.1,0.5,0.1,3,0.45,0.45\n",
       "legacy_cumulative,ela_beyond\n1990,0.5,0.1,0.5,0.1,3,0.45,0.45,above\n",
       "stat/years.csv:1: the header lacks the column ela_limit that goes with the others"},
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
      {"summary", "\"glacier\": \"TESTBREEN\",", "\"format\": 2, \"glacier\": \"TESTBREEN\",",
       "stat/summary.json:0: written by a later mbstat (summary format 2; this one reads up to 1)"},
      {"summary", "\"glacier\": \"TESTBREEN\",", "\"format\": \"1\", \"glacier\": \"TESTBREEN\",",
       "stat/summary.json:0: \"format\" is not a format of mbstat's summary"},
      {"summary", "\"first_year\": 1990", "\"first_year\": 1980",
       "stat/years.csv:0: its years do not run from 1980 to 1992"},
  };
  for (const Case& c : cases) {
    formats::StatTexts t = testing_support::small_stat_texts();
    std::string& text = std::string(c.file) == "years"     ? t.years
                        : std::string(c.file) == "points"  ? t.points
                        : std::string(c.file) == "summary" ? t.summary
                                                           : t.residuals;
    ASSERT_NE(text.find(c.from), std::string::npos) << c.from;
    text.replace(text.find(c.from), c.from.size(), c.to);
    const std::string e = error_of(t);
    EXPECT_EQ(e.rfind(c.expected, 0), 0u) << e;
  }
}

// A residuals table of megabytes is read in pieces on threads: the same
// rows in the same order as one reading gives, blank lines passed over, and
// of two bad rows in different pieces the first named with its line.
TEST(StatReader, LargeResidualsTablesReadInPiecesAsInOne) {
  constexpr int kRows = 60000;  // about 1.5 MB
  formats::StatTexts t = testing_support::small_stat_texts();
  std::string rows = "point,year,span,measured,fitted,residual,standardised\n";
  std::vector<long> line_of(kRows);
  long line = 1;
  for (int k = 0; k < kRows; ++k) {
    if (k % 1000 == 7) {  // a blank line, some with a carriage return
      rows += k % 2000 == 7 ? "\n" : "\r\n";
      ++line;
    }
    line_of[static_cast<size_t>(k)] = ++line;
    rows += std::to_string(k % 3 + 1) + ",1992,1," + std::to_string(k) + ".25," + (k % 5 ? "0.5" : "") + ",,\n";
  }
  t.residuals = rows;
  const std::string five = "\"measurements\": 5";
  t.summary.replace(t.summary.find(five), five.size(), "\"measurements\": " + std::to_string(kRows));
  const formats::StatTables read = formats::read_stat_texts(t, "stat");
  ASSERT_EQ(read.residuals.size(), static_cast<size_t>(kRows));
  for (int k = 0; k < kRows; ++k) {
    const formats::StatResidual& r = read.residuals[static_cast<size_t>(k)];
    ASSERT_EQ(r.point, k % 3 + 1) << k;
    ASSERT_EQ(r.measured, k + 0.25) << k;
    ASSERT_EQ(r.fitted.has_value(), k % 5 != 0) << k;
  }

  auto spoil = [&](std::string& text, int k) {
    const std::string row = std::to_string(k % 3 + 1) + ",1992,1," + std::to_string(k) + ".25,";
    text.replace(text.find("\n" + row) + 1, row.size(), std::to_string(k % 3 + 1) + ",1992,0," + std::to_string(k) + ".25,");
  };
  spoil(t.residuals, 50001);
  spoil(t.residuals, 20002);
  EXPECT_EQ(error_of(t), "stat/residuals.csv:" + std::to_string(line_of[20002]) +
                             ": column span: a measurement covers 1 year or more, found 0");
}

}  // namespace

namespace {

// The database tables' check before they are written: a located error for
// each kind of fault, none for a sound table.
TEST(WgmsCheck, EachFaultNamedWithItsLine) {
  const std::string head =
      "POLITICAL_UNIT,NAME,WGMS_ID,YEAR,LOWER_BOUND,UPPER_BOUND,AREA,WINTER_BALANCE,WINTER_BALANCE_UNC,SUMMER_BALANCE,"
      "SUMMER_BALANCE_UNC,ANNUAL_BALANCE,ANNUAL_BALANCE_UNC,REMARKS\n";
  const std::string good = "NO,X,1,2001,9999,9999,3.200,1500,40,-2500,50,-1000,60,\"made, so\"\n"
                           "NO,X,1,2001,400,600,0.500,900,40,-4000,50,-3100,60,\n";
  EXPECT_NO_THROW(formats::check_wgms_table(head + good, "t.csv"));
  struct Case {
    std::string row, message;
  } cases[] = {
      {"NO,X,1,2002,9999,9999,3.2,1500,40,-2500,50,-1000\n", "t.csv:4: 12 fields under a header of 14"},
      {"NO,X,1,2000,9999,9999,3.2,1500,40,-2500,50,-1000,60,\n", "t.csv:4: the years are not in order"},
      {"NO,X,1,2002,9999,9999,3.2,1500.5,40,-2500,50,-1000,60,\n", "t.csv:4: WINTER_BALANCE: 1500.5 is no value"},
      {"NO,X,1,2002,9999,9999,-3.2,1500,40,-2500,50,-1000,60,\n", "t.csv:4: AREA: -3.2 is no value"},
      {"NO,X,1,2002,9999,9999,3.2,1500,40,-2500,50,-900,60,\n", "t.csv:4: the winter and summer balances do not add up"},
      {"NO,X,1,2002,600,400,3.2,1500,40,-2500,50,-1000,60,\n", "t.csv:4: a band whose bounds do not ascend"},
      {"NO,X,1,2002,9999,9999,3.2,x,40,-2500,50,-1000,60,\n", "t.csv:4: WINTER_BALANCE: expected a number, found \"x\""},
  };
  for (const Case& c : cases) {
    try {
      formats::check_wgms_table(head + good + c.row, "t.csv");
      ADD_FAILURE() << c.row;
    } catch (const textio::Error& e) {
      const std::string located = e.file() + ":" + std::to_string(e.line()) + ": " + e.what();
      EXPECT_NE(located.find(c.message), std::string::npos) << located;
    }
  }
}

}  // namespace

namespace {

// The columns typed by name (for the Python package): a name in two tables
// is of one kind in both, and the database's typed columns are its own.
TEST(StatTables, TypedColumnsAreOfOneKindAndTheTablesOwn) {
  std::map<std::string, formats::Kind> kind;
  for (const formats::DeclaredColumn& c : formats::declared_columns()) {
    const auto [at, added] = kind.emplace(c.name, c.kind);
    EXPECT_TRUE(added || at->second == c.kind) << c.table << ": " << c.name;
  }
  EXPECT_EQ(kind.at("year"), formats::Kind::whole);
  EXPECT_EQ(kind.at("outside"), formats::Kind::whole);      // a flag
  EXPECT_EQ(kind.at("significant"), formats::Kind::number);  // a flag that may be empty
  EXPECT_EQ(kind.at("note"), formats::Kind::text);
  std::set<std::string> database(std::begin(formats::kWgmsBalanceColumns), std::end(formats::kWgmsBalanceColumns));
  database.insert(std::begin(formats::kWgmsOverviewColumns), std::end(formats::kWgmsOverviewColumns));
  for (const char* n : formats::kWgmsWholeNumberColumns) EXPECT_TRUE(database.count(n)) << n;
  for (const char* n : formats::kWgmsTextColumns) EXPECT_TRUE(database.count(n)) << n;
}

}  // namespace

namespace {

namespace fs = std::filesystem;

// The names of a declared table's columns, whatever groups it has.
template <class Row>
std::vector<std::string> declared_names(std::span<const formats::Column<Row>> columns) {
  std::vector<std::string> out;
  for (const formats::Column<Row>& c : columns) out.push_back(c.name);
  return out;
}

// Every table mbstat writes, as a plain CSV reader sees it: each row as
// many fields as its header (a glacier without a country has an empty first
// field in the database's rows), each header a declared one -- the declared
// columns in their order, groups left out whole -- and every table mbstat's
// own reader reads with as many rows.
TEST(StatTables, EveryTableWrittenHasAFieldUnderEachColumnAndReadsBack) {
  TempDir dir;
  const fs::path example = fs::path(EXAMPLES_DIR) / "synthetic";
  const auto run = [&](const char* program, const std::vector<std::string>& args) {
    const testing_support::ProgramResult r = testing_support::run_program(program, dir.path(), args);
    ASSERT_EQ(r.status, 0) << program << ": " << r.err;
  };
  // One run of one code, its hypsometry by periods and a geodetic balance
  // (so that every table is written), and a seasons layout.
  run(MBPREP_BINARY, {(example / "points.csv").string(), "--out", "one"});
  fs::copy_file(example / "hypsometry.csv", dir / "one" / "hypsometry.csv");
  testing_support::write_file(dir / "one" / "geodetic.csv",
                              "from_date,to_date,balance,uncertainty\n20000930,20060930,-3.5,0.3\n");
  testing_support::run_program(MBFIT_BINARY, dir / "one");
  run(MBSTAT_BINARY, {"one", "--points", "altitude"});
  run(MBPREP_BINARY, {(example / "points.csv").string(), "--seasons", "--out", "lay"});
  fs::copy_file(example / "hypsometry.csv", dir / "lay" / "hypsometry.csv");
  run(MBSTAT_BINARY, {"lay", "--seasons"});

  const std::map<std::string, std::vector<std::vector<std::string>>> declared = {
      {formats::kYearsTable, {declared_names<formats::StatYear>(formats::kYearsColumns)}},
      {formats::kPointsTable, {declared_names<formats::StatPoint>(formats::kPointsColumns)}},
      {formats::kResidualsTable, {declared_names<formats::StatResidual>(formats::kResidualsColumns)}},
      {formats::kProfileTable, {declared_names<formats::StatProfileBand>(formats::kProfileColumns)}},
      {formats::kGlacierTable, {declared_names<formats::StatGlacierYear>(formats::kGlacierColumns)}},
      {formats::kBandsTable, {declared_names<formats::StatBand>(formats::kBandsColumns)}},
      {formats::kCalibrationTable, {declared_names<formats::StatCalibration>(formats::kCalibrationColumns)}},
      {formats::kSeasonsTable,
       {declared_names<formats::StatSeasonYear>(formats::kSeasonsColumns),
        declared_names<formats::StatSeasonYear>(formats::kSeasonsDeviationColumns)}},
      {formats::kWgmsBalanceTable, {{std::begin(formats::kWgmsBalanceColumns), std::end(formats::kWgmsBalanceColumns)}}},
      {formats::kWgmsOverviewTable,
       {{std::begin(formats::kWgmsOverviewColumns), std::end(formats::kWgmsOverviewColumns)}}}};
  // Whether header is the declared columns in order, some left out.
  auto in_order = [](const std::vector<std::string>& header, const std::vector<std::string>& columns) {
    size_t k = 0;
    for (const std::string& name : header) {
      while (k < columns.size() && columns[k] != name) ++k;
      if (k++ == columns.size()) return false;
    }
    return true;
  };
  std::set<std::string> seen;
  bool empty_first = false;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir.path())) {
    if (e.path().extension() != ".csv" || e.path().parent_path().filename() == "plot") continue;
    const fs::path stat = e.path().parent_path().filename() == formats::kWgmsFolder ? e.path().parent_path().parent_path()
                                                                                   : e.path().parent_path();
    if (stat.filename() != formats::kStatFolder) continue;
    const std::string name = e.path().filename().string(), shown = fs::relative(e.path(), dir.path()).string();
    const testing_support::Csv t = testing_support::read_csv(testing_support::read_file(e.path()));
    ASSERT_TRUE(declared.count(name)) << shown << " is no declared table";
    EXPECT_TRUE(std::any_of(declared.at(name).begin(), declared.at(name).end(),
                            [&](const std::vector<std::string>& columns) { return in_order(t.header, columns); }))
        << shown;
    EXPECT_FALSE(t.rows.empty()) << shown;
    for (size_t r = 0; r < t.rows.size(); ++r) {
      ASSERT_EQ(t.rows[r].size(), t.header.size()) << shown << " row " << r + 1;
      empty_first = empty_first || t.rows[r].front().empty();
    }
    seen.insert(name);
    if (name == formats::kSeasonsTable) {
      EXPECT_EQ(formats::read_seasons_csv(testing_support::read_file(e.path()), shown).years.size(), t.rows.size());
    } else if (e.path().parent_path().filename() == formats::kStatFolder) {
      const formats::StatTables back = formats::read_stat_dir(stat);
      const std::map<std::string, size_t> rows = {
          {formats::kYearsTable, back.years.size()},       {formats::kPointsTable, back.points.size()},
          {formats::kResidualsTable, back.residuals.size()}, {formats::kProfileTable, back.profile.size()},
          {formats::kGlacierTable, back.glacier.size()},   {formats::kBandsTable, back.bands.size()},
          {formats::kCalibrationTable, back.calibration.size()}};
      EXPECT_EQ(rows.at(name), t.rows.size()) << shown;
    }
  }
  EXPECT_EQ(seen.size(), declared.size()) << "a declared table was not written";
  EXPECT_TRUE(empty_first) << "no row began with an empty field";
}

}  // namespace
