// mbprep: dates and durations, units, sites, years, capacity, both column
// sets, the projection, the program, and its output through mbfit.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>

#include "prep/network.h"
#include "prep/projection.h"
#include "prep/readings.h"
#include "prepare_csv.h"
#include "support/temp_dir.h"
#include "textio/csv.h"
#include "textio/error.h"

namespace {

using testing_support::TempDir;

const char* const kUpper =
    "POLITICAL_UNIT,NAME,WGMS_ID,YEAR,POINT_ID,FROM_DATE,TO_DATE,POINT_LAT,POINT_LON,POINT_ELEVATION,POINT_BALANCE,"
    "POINT_BALANCE_UNCERTAINTY,DENSITY,DENSITY_UNCERTAINTY,BALANCE_CODE,REMARKS\n";

// An upper-case row: year, stake, dates, position offset north in metres
// (from 70 N, 21.75 E; about 111.3 km a degree), balance in mm, code.
std::string row(int year, const std::string& id, const std::string& from, const std::string& to, double north_m, int mm,
                const char* code = "BA", const char* name = "TESTBREEN") {
  std::ostringstream s;
  s.precision(10);
  s << "NO," << name << ",," << year << "," << id << "," << from << "," << to << "," << 70.0 + north_m / 111300.0
    << ",21.75,1200," << mm << ",,,," << code << ",\n";
  return s.str();
}

prep::Prepared prepare(const std::string& csv, const prep::Options& o = {}) {
  return testing_support::prepare_csv(csv, o);
}

std::vector<std::string> lines(const std::string& text) { return testing_support::lines_of(text); }

TEST(Dates, FormsAndUnknownParts) {
  EXPECT_EQ(prep::parse_date("19700101"), 0.0);
  EXPECT_EQ(prep::parse_date("1970-01-02"), 1.0);
  EXPECT_EQ(prep::parse_date("20099999"), prep::parse_date("2009-07-02"));  // an unknown month: mid-year
  EXPECT_EQ(prep::parse_date("20090999"), prep::parse_date("2009-09-15"));  // an unknown day: mid-month
  for (const char* bad : {"", "2009", "2009-9-15", "20091399", "abcdefgh", "2009-13-01"})
    EXPECT_FALSE(prep::parse_date(bad)) << bad;
}

TEST(Prepare, DurationsUnitsAndUnknownDates) {
  const prep::Prepared p =
      prepare(std::string(kUpper) + row(2009, "A1", "20080915", "20090920", 0, -1250) +
              row(2011, "A2", "20090920", "20110920", 10, -2400) +  // two years, ending 2011
              row(2012, "A3", "20119999", "20120999", 20, 350) +    // 99 dates: mid-year to mid-September
              row(2013, "A4", "", "20130920", 30, 10));             // no start date: one year
  const auto m = lines(p.massbaln);
  ASSERT_EQ(m.size(), 4u);
  EXPECT_EQ(m[0], "2009 2010 2011 2012 2013");
  EXPECT_EQ(m[2], "-1.25 0.0 -2.4 0.35 0.01");  // mm become m w.e.
  EXPECT_EQ(m[3], "1 0 2 1 1");
  EXPECT_EQ(lines(p.input1)[4], "2009");
  EXPECT_EQ(lines(p.input1)[5], "5");
  bool counted = false;
  for (const std::string& s : p.summary) counted |= s == "1 reading has no usable dates and count as one year";
  EXPECT_TRUE(counted);
}

TEST(Prepare, SitesByRadiusAveragingAndCollisions) {
  const prep::Prepared p = prepare(std::string(kUpper) + row(2000, "S1", "19990915", "20000915", 0, -1000) +
                                   row(2000, "S2", "19990915", "20000915", 40, -1200) +   // same site: averaged
                                   row(2001, "S3", "20000915", "20010915", 30, -900) +    // re-drilled: joins
                                   row(2001, "F1", "20000915", "20010915", 900, -500) +   // far: a new site
                                   row(2002, "F2", "20000915", "20020915", 905, -1100) +  // joins F1's site
                                   row(2002, "F3", "20010915", "20020915", 910, -400));   // other duration: left out
  const auto m = lines(p.massbaln);
  ASSERT_EQ(m.size(), 1u + 2 * 3);
  EXPECT_EQ(m[2], "-1.1 -0.9 0.0");  // (-1.0 - 1.2) / 2
  EXPECT_EQ(m[3], "1 1 0");
  EXPECT_EQ(m[5], "0.0 -0.5 -1.1");
  EXPECT_EQ(m[6], "0 1 2");
  EXPECT_EQ(lines(p.sites_csv)[1].rfind("1,\"S1 S2 S3\",", 0), 0u) << p.sites_csv;
  EXPECT_EQ(lines(p.sites_csv)[2].rfind("2,\"F1 F2\",", 0), 0u) << p.sites_csv;
  std::string all;
  for (const std::string& s : p.summary) all += s + "\n";
  EXPECT_NE(all.find("1 averaged"), std::string::npos) << all;
  EXPECT_NE(all.find("1 colliding with a reading of another duration"), std::string::npos) << all;
}

TEST(Prepare, PositionsBorrowedFromTheSameStake) {
  // Stake Q has no position in 2001: it takes 2000's (nearer than 2003's),
  // so it stays in Q's site; stake R never has one and is left out.
  std::string t = std::string(kUpper) + row(2000, "Q", "", "", 0, 100) + row(2003, "Q", "", "", 5000, 400) +
                  row(2001, "P", "", "", 5000, 900);
  t += "NO,TESTBREEN,,2001,Q,,,,,1200,200,,,,BA,\n";
  t += "NO,TESTBREEN,,2002,R,,,,,1200,300,,,,BA,\n";
  const prep::Prepared p = prepare(t);
  const auto m = lines(p.massbaln);
  EXPECT_EQ(m[0], "2000 2001 2003");  // 2002 only had R
  EXPECT_EQ(m[2], "0.1 0.2 0.0");     // Q's site: 2000 and the borrowed 2001
  std::string all;
  for (const std::string& s : p.summary) all += s + "\n";
  EXPECT_NE(all.find("1 reading without a position takes that of the same stake"), std::string::npos) << all;
  EXPECT_NE(all.find("point \"R\" in 2002 has no position, nor has it in another year; left out"), std::string::npos)
      << all;
}

TEST(Prepare, YearsLeftOutAndCapacity) {
  const prep::Prepared p = prepare(std::string(kUpper) + row(1990, "A", "19890915", "19900915", 0, 100) +
                                   row(1993, "A", "19920915", "19930915", 0, 200));
  EXPECT_EQ(lines(p.massbaln)[0], "1990 1993");
  bool named = false;
  for (const std::string& s : p.summary) named |= s == "years left out, no reading covers them: 1991, 1992";
  EXPECT_TRUE(named);

  std::string wide = kUpper;
  for (int y = 1900; y <= 2000; ++y) wide += row(y, "A", "", "", 0, 100);
  try {
    prepare(wide);
    FAIL();
  } catch (const textio::Error& e) {
    EXPECT_NE(std::string(e.what()).find("101 year columns (1900 to 2000), 1 more than the 100"), std::string::npos)
        << e.what();
    EXPECT_NE(std::string(e.what()).find("--from and --to"), std::string::npos);
  }
  prep::Options o;
  o.from = 1901;
  EXPECT_EQ(lines(prepare(wide, o).input1)[5], "100");

  std::string many = kUpper;
  for (int k = 0; k < 4001; ++k) many += row(2000, "P" + std::to_string(k), "", "", k * 300.0, 100);
  try {
    prepare(many);
    FAIL();
  } catch (const textio::Error& e) {
    EXPECT_NE(std::string(e.what()).find("4001 sites, 1 more than the 4000"), std::string::npos) << e.what();
  }
}

TEST(Prepare, GlacierChoice) {
  const std::string two =
      std::string(kUpper) + row(2000, "A", "", "", 0, 100, "BA", "ONE") + row(2000, "B", "", "", 0, 100, "BA", "TWO");
  try {
    prepare(two);
    FAIL();
  } catch (const textio::Error& e) {
    EXPECT_NE(std::string(e.what()).find("2 glaciers; choose one by its id with --glacier: \"ONE\", \"TWO\""),
              std::string::npos)
        << e.what();
  }
  prep::Options o;
  o.glacier = "two";  // any case
  EXPECT_EQ(lines(prepare(two, o).input1)[3], "'TWO'");
  o.glacier = "three";
  EXPECT_THROW(prepare(two, o), textio::Error);
  o.glacier = "one";
  o.code = prep::Code::winter;
  EXPECT_THROW(prepare(two, o), textio::Error);  // no winter readings
}

TEST(Csv, SemicolonsQuotesBomAndCrLf) {
  const std::string lower =
      "\xEF\xBB\xBF"
      "glacier_id;year;id;original_id;begin_date;end_date;latitude;longitude;elevation;balance;"
      "balance_code;country\r\n"
      "\"12;34\";2001;1;\"S \"\"one\"\"\";2000-09-15;2001-09-15;70.0;21.75;1200;-1.5;annual;NO\r\n"
      "\"12;34\";2002;2;S2;2001-09-15;2002-09-15;70.0001;21.75;1200;-0.5;ANNUAL;NO\r\n";
  const prep::Table t = prep::read_table(textio::read_csv(lower, "t.csv"), "t.csv");
  ASSERT_EQ(t.readings.size(), 2u);
  EXPECT_FALSE(t.upper_case);
  EXPECT_EQ(t.readings[0].glacier, "12;34");
  EXPECT_EQ(t.readings[0].point_id, "S \"one\"");
  EXPECT_EQ(t.readings[0].balance_m, -1.5);  // already m w.e.
  EXPECT_EQ(t.readings[1].line, 3);
  EXPECT_THROW(textio::read_csv("a,b\n\"open,2\n", "t.csv"), textio::Error);
  try {
    prep::read_table(textio::read_csv("year,balance\n2000,1\n", "t.csv"), "t.csv");
    FAIL();
  } catch (const textio::Error& e) {
    EXPECT_EQ(e.line(), 1);
  }
}

TEST(Projection, PublishedPairToTheCentimetre) {
  // 529480 E, 7780100 N in UTM zone 34 (ETRS89) is 70.125888608 N,
  // 21.777015666 E; the centre of zone 31 on the equator is 500000 E, 0 N.
  prep::Projection p(prep::utm_crs(34, true));
  double x = 0, y = 0;
  ASSERT_TRUE(p.project(70.125888608, 21.777015666, x, y));
  EXPECT_NEAR(x, 529480.0, 0.005);
  EXPECT_NEAR(y, 7780100.0, 0.005);
  prep::Projection q(prep::utm_crs(31, true));
  ASSERT_TRUE(q.project(0, 3, x, y));
  EXPECT_NEAR(x, 500000.0, 0.005);
  EXPECT_NEAR(y, 0.0, 0.005);
  EXPECT_EQ(prep::utm_zone(70, 5e10).zone, 60);  // found by fuzzing: no overflow
  EXPECT_EQ(prep::utm_crs(33, false), "EPSG:32733");
  EXPECT_THROW(prep::Projection("EPSG:0"), textio::Error);
}

// --- the program ---

testing_support::ProgramResult mbprep(const TempDir& dir, const std::vector<std::string>& args) {
  return testing_support::run_program(MBPREP_BINARY, dir.path(), args);
}

TEST(Mbprep, ThroughMbfit) {
  TempDir dir;
  dir.write("t.csv", std::string(kUpper) + row(2000, "A", "19990915", "20000915", 0, 1000) +
                         row(2001, "A", "20000915", "20010915", 0, 2000) +
                         row(2000, "B", "19990915", "20000915", 900, 3000) +
                         row(2001, "B", "20000915", "20010915", 900, 5000));
  auto r = mbprep(dir, {"t.csv"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  r = testing_support::run_program(MBFIT_BINARY, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const auto l = lines(dir.read("resul"));
  EXPECT_EQ(l[0], "  2000   2001");
  EXPECT_EQ(l[13], " 2000      -0.75            -0.75");  // the two-point case: deviations -0.75, 0.75
  EXPECT_EQ(l.back(), "  0.29");

  r = mbprep(dir, {"t.csv"});  // the outputs exist
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "mbprep: ./input1.txt, ./massbaln, ./sites.csv, ./mbprep-summary.txt: exist already; --force replaces "
            "them\n");
  EXPECT_EQ(mbprep(dir, {"t.csv", "--force"}).status, 0);
}

TEST(Mbprep, AMixedPairOfInputsIsNamed) {
  // A crash among mbprep's renames can leave input1.txt of one run beside
  // massbaln of another: mbfit and mbstat say so from mbprep's record.
  TempDir dir;
  dir.write("t.csv", std::string(kUpper) + row(2000, "A", "19990915", "20000915", 0, 1000) +
                         row(2001, "A", "20000915", "20010915", 0, 2000) +
                         row(2002, "A", "20010915", "20020915", 0, 2500) +
                         row(2000, "B", "19990915", "20000915", 900, 3000) +
                         row(2001, "B", "20000915", "20010915", 900, 5000) +
                         row(2002, "B", "20010915", "20020915", 900, 4000));
  ASSERT_EQ(mbprep(dir, {"t.csv", "--to", "2001"}).status, 0);
  const std::string older = dir.read("massbaln");
  ASSERT_EQ(mbprep(dir, {"t.csv", "--force"}).status, 0);
  for (const char* program : {MBFIT_BINARY, MBSTAT_BINARY})
    EXPECT_EQ(testing_support::run_program(program, dir.path()).err.find("warning: massbaln is not"), std::string::npos);
  dir.write("massbaln", older);  // the new input1.txt, the old massbaln
  for (const char* program : {MBFIT_BINARY, MBSTAT_BINARY}) {
    const auto r = testing_support::run_program(program, dir.path());
    EXPECT_NE(r.err.find(": warning: massbaln is not the file mbprep wrote with input1.txt (mbprep-summary.txt "
                         "records "),
              std::string::npos)
        << r.err;
  }
}

TEST(Mbprep, BadRowsUsageAndHelp) {
  TempDir dir;
  dir.write("t.csv", std::string(kUpper) + row(2000, "A", "", "", 0, 1000) +
                         "NO,TESTBREEN,,2000,B,,,70.0,21.75,1200,lots,,,,BA,\n");
  auto r = mbprep(dir, {"t.csv"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "mbprep: t.csv:3: column POINT_BALANCE: the balance \"lots\" is not a number (--skip-bad leaves such "
            "rows out)\n");
  EXPECT_FALSE(dir.exists("massbaln"));
  r = mbprep(dir, {"t.csv", "--skip-bad", "--out", "o"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(
      r.err.rfind("mbprep: t.csv:3: column POINT_BALANCE: the balance \"lots\" is not a number; row left out\n", 0), 0u)
      << r.err;
  EXPECT_TRUE(dir.exists("o/massbaln"));
  EXPECT_EQ(mbprep(dir, {"t.csv", "--skip-bad", "--out=eq"}).status, 0);  // an option's value after "=" too
  EXPECT_TRUE(dir.exists("eq/massbaln"));
  dir.write("far.csv", std::string(kUpper) + "NO,TESTBREEN,,2000,B,,,70.0,5e10,1200,100,,,,BA,\n");
  r = mbprep(dir, {"far.csv", "--out", "far"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "mbprep: far.csv:2: column POINT_LON: the longitude \"5e10\" is not within -180 to 180 degrees "
            "(--skip-bad leaves such rows out)\n");
  EXPECT_EQ(mbprep(dir, {"--help"}).status, 0);
  EXPECT_EQ(mbprep(dir, {}).status, 2);
  EXPECT_EQ(mbprep(dir, {"t.csv", "--code", "autumn"}).status, 2);
  EXPECT_EQ(mbprep(dir, {"t.csv", "--radius"}).status, 2);
  EXPECT_EQ(mbprep(dir, {"t.csv", "--max-span=x"}).err.rfind("mbprep: --max-span needs a whole number, not \"x\"\n", 0),
            0u);
  EXPECT_EQ(mbprep(dir, {"missing.csv"}).status, 1);
}

TEST(Mbprep, RealTablesBothColumnSetsAgree) {
  const std::string data = SHARED_DATA_DIR;
  if (!std::filesystem::exists(data + "/langfjordjokelen/wgms-points.csv"))
    GTEST_SKIP() << "the shared stake tables are not beside this checkout (" << data << ")";
  TempDir upper, lower;
  auto r = testing_support::run_program(MBPREP_BINARY, upper.path(), {data + "/langfjordjokelen/wgms-points.csv"});
  ASSERT_EQ(r.status, 0) << r.err;
  r = testing_support::run_program(
      MBPREP_BINARY, lower.path(),
      {data + "/langfjordjokelen/wgms-points-lowercase.csv", "--name", "LANGFJORDJOEKELEN"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* f : {"input1.txt", "massbaln", "sites.csv"}) EXPECT_EQ(upper.read(f), lower.read(f)) << f;
  EXPECT_NE(r.err.find("18 sites grouped by position, 31 year columns (1989 to 2021)"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("years left out, no reading covers them: 1994, 1995"), std::string::npos) << r.err;
  for (const char* g : {"langfjordjokelen", "alfotbreen", "nigardsbreen"}) {
    TempDir d;
    ASSERT_EQ(testing_support::run_program(MBPREP_BINARY, d.path(), {data + "/" + g + "/wgms-points.csv"}).status, 0);
    r = testing_support::run_program(MBFIT_BINARY, d.path());
    EXPECT_EQ(r.status, 0) << g << ": " << r.err;
    // At most the note that the report's passes stopped short of the exact fit.
    EXPECT_TRUE(r.err.empty() || r.err.rfind("mbfit: warning: the year deviations in resul differ", 0) == 0)
        << g << ": " << r.err;
  }
}

}  // namespace

namespace {

TEST(Mbprep, MalformedFieldsAreBadRows) {
  struct Case {
    const char* field;  // replaces one field of a good row
    int column;         // its position in the row, from 0
    const char* message;
  } cases[] = {
      {"70.1x", 7, "column POINT_LAT: the latitude \"70.1x\" is not a number"},
      {"7O.1", 7, "column POINT_LAT: the latitude \"7O.1\" is not a number"},
      {"21.7.5", 8, "column POINT_LON: the longitude \"21.7.5\" is not a number"},
      {"12OO", 9, "column POINT_ELEVATION: the elevation \"12OO\" is not a number"},
      {"2O140924", 6, "column TO_DATE: \"2O140924\" is not a date"},
      {"20040230", 6, "column TO_DATE: \"20040230\" is not a date"},
      {"20050101", 5, "column FROM_DATE: the begin date \"20050101\" comes after the end date \"20040920\""},
      {"00000101", 5, "column FROM_DATE: \"00000101\" is not a date"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> f = {"NO",    "TESTBREEN", "",     "2004", "A", "20030920", "20040920", "70.0",
                                  "21.75", "1200",      "-500", "",     "",  "",         "BA",       ""};
    f[static_cast<size_t>(c.column)] = c.field;
    std::string bad;
    for (size_t k = 0; k < f.size(); ++k) bad += (k ? "," : "") + f[k];
    TempDir dir;
    dir.write("t.csv", std::string(kUpper) + row(2003, "B", "", "", 0, 100) + bad + "\n");
    auto r = mbprep(dir, {"t.csv"});
    EXPECT_EQ(r.status, 1) << c.field;
    EXPECT_EQ(r.err, std::string("mbprep: t.csv:3: ") + c.message + " (--skip-bad leaves such rows out)\n");
    EXPECT_FALSE(dir.exists("massbaln"));
    r = mbprep(dir, {"t.csv", "--skip-bad"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.rfind(std::string("mbprep: t.csv:3: ") + c.message + "; row left out\n", 0), 0u) << r.err;
  }
  // A span reaching back to the year 0.
  TempDir dir;
  dir.write("t.csv", std::string(kUpper) + row(1, "A", "00010101", "00030101", 0, 100));
  EXPECT_NE(mbprep(dir, {"t.csv"}).err.find("reaches back to the year 0"), std::string::npos);
}

TEST(Mbprep, OutputsNeverReplaceTheTableOrEachOtherInPart) {
  TempDir dir;
  const std::string table = std::string(kUpper) + row(2000, "A", "", "", 0, 100) + row(2001, "A", "", "", 0, 200);
  for (const char* name : {"input1.txt", "sites.csv"}) {
    dir.write(name, table);
    auto r = mbprep(dir, {name, "--force"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string("mbprep: ./") + name + ": is the table being read; choose another --out directory\n");
    EXPECT_EQ(dir.read(name), table);
    std::filesystem::remove(dir / name);
  }
  dir.write("t.csv", table);
  dir.write("input1.txt", "1 0 0 2\n0 0\n0 0 0\nmine\n2000\n2\n");  // a hand-made parameter file
  auto r = mbprep(dir, {"t.csv"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "mbprep: ./input1.txt: exist already; --force replaces them\n");
  EXPECT_EQ(dir.read("input1.txt"), "1 0 0 2\n0 0\n0 0 0\nmine\n2000\n2\n");
  // A set that cannot be written whole is not written in part.
  std::filesystem::create_directory(dir / "massbaln");
  r = mbprep(dir, {"t.csv", "--force"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("./massbaln: cannot write it (Is a directory)"), std::string::npos) << r.err;
  EXPECT_EQ(dir.read("input1.txt"), "1 0 0 2\n0 0\n0 0 0\nmine\n2000\n2\n");
  EXPECT_FALSE(dir.exists("sites.csv"));
  EXPECT_FALSE(dir.exists("mbprep-summary.txt"));
}

TEST(Mbprep, HugeNumbersAreWrittenWhole) {
  TempDir dir;
  std::string t = std::string(kUpper) + "NO,TESTBREEN,,2000,A,,,70.0,21.75,1e300,100,,,,BA,\n";
  dir.write("t.csv", t);
  ASSERT_EQ(mbprep(dir, {"t.csv", "--norm", "1e300,0,0,1"}).status, 0);
  for (const char* f : {"input1.txt", "massbaln", "sites.csv"}) {
    const std::string text = dir.read(f);
    for (char c : text) EXPECT_TRUE(c == '\n' || (c >= ' ' && c <= '~')) << f << ": byte " << int(c);
  }
  EXPECT_EQ(std::stod(lines(dir.read("input1.txt"))[0].substr(0, lines(dir.read("input1.txt"))[0].find(' '))), 1e300);
}

TEST(Prepare, AmbiguousNamesAndEmptySelections) {
  const std::string t = std::string(kUpper) + "NO,TWIN,11,2000,A,,,70.0,21.75,1200,100,,,,BA,\n" +
                        "NO,TWIN,12,2000,B,,,70.0,21.75,1200,100,,,,BA,\n";
  prep::Options o;
  o.glacier = "twin";
  try {
    prepare(t, o);
    FAIL();
  } catch (const textio::Error& e) {
    EXPECT_NE(std::string(e.what()).find("\"twin\" names 2 glaciers; choose one by its id with --glacier: \"11\" "
                                         "(\"TWIN\"), \"12\" (\"TWIN\")"),
              std::string::npos)
        << e.what();
  }
  o.glacier = "11";
  o.code = prep::Code::winter;
  try {
    prepare(t, o);
    FAIL();
  } catch (const textio::Error& e) {
    EXPECT_NE(std::string(e.what()).find("(left out: 1 of another balance code)"), std::string::npos) << e.what();
  }
}

}  // namespace
