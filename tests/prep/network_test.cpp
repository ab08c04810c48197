// From readings to the model run's inputs: durations, sites, borrowed positions, years,
// capacity and the choice of glacier.
#include <gtest/gtest.h>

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

using testing_support::kUpper;
using testing_support::row;

// Goes through testing_support::prepare_csv, which fails the test if the table has a bad row. A
// textio::Error thrown on the way reaches the caller, and the tests below catch it.
prep::Prepared prepare(const std::string& csv, const prep::Options& o = {}) {
  return testing_support::prepare_csv(csv, o);
}

// The diagnostic prepare() stops with; empty where it does not stop (so
// that a find in it fails).
std::string error_of(const std::string& csv, const prep::Options& o = {}) {
  try {
    prepare(csv, o);
  } catch (const textio::Error& e) {
    return e.what();
  }
  return "";
}

std::vector<std::string> lines(const std::string& text) { return testing_support::lines_of(text); }

TEST(Prepare, DurationsUnitsAndUnknownDates) {
  const prep::Prepared p =
      prepare(std::string(kUpper) + row(2009, "A1", "20080915", "20090920", 0, -1250) +
              row(2011, "A2", "20090920", "20110920", 10, -2400) +  // two years, ending 2011
              row(2012, "A3", "20119999", "20120999", 20, 350) +    // 99 dates: mid-year to mid-September
              row(2013, "A4", "", "20130920", 30, 10));             // no start date: one year
  const auto m = lines(p.massbaln);
  ASSERT_EQ(m.size(), 4u);
  EXPECT_EQ(m[0], "2009 2010 2011 2012 2013");
  // 2010 keeps its column because the two-year reading that ends in 2011 covers it. It gets
  // balance 0.0 and duration 0, since no reading ends there.
  EXPECT_EQ(m[2], "-1.25 0.0 -2.4 0.35 0.01");  // mm become m w.e.
  // A3 runs from 2 July 2011 to 15 September 2012, 441 days, and counts as 1 year.
  EXPECT_EQ(m[3], "1 0 2 1 1");
  EXPECT_EQ(lines(p.input1)[4], "2009");
  // Counts the year columns, 2009 to 2013, with the empty 2010 among them.
  EXPECT_EQ(lines(p.input1)[5], "5");
  bool counted = false;
  // The whole sentence must match, but it may stand anywhere in the summary.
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
  // A cell holds one duration. F2 covers two years and F3 one, both ending in 2002, so they cannot
  // be averaged: F2's -1.1 stays with duration 2 and F3's -0.4 is dropped.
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
  // Written by hand because row() puts a position in every row. Had Q's 2001 reading taken the
  // position of 2003, it would share P's place 5000 m north and leave the first site without a
  // value for 2001.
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

TEST(Prepare, ABorrowedPositionTakesTheEarlierYearOnATie) {
  // T has positions in 2000 and 2002, 5 km apart, none in 2001: 2001 takes
  // 2000's and joins its site.
  std::string t = std::string(kUpper) + row(2000, "T", "", "", 0, 100) + row(2002, "T", "", "", 5000, 300);
  t += "NO,TESTBREEN,,2001,T,,,,,1200,200,,,,BA,\n";
  const auto m = lines(prepare(t).massbaln);
  ASSERT_EQ(m.size(), 7u);
  EXPECT_EQ(m[2], "0.1 0.2 0.0");
  EXPECT_EQ(m[5], "0.0 0.0 0.3");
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
  {
    const std::string e = error_of(wide);
    EXPECT_NE(e.find("101 year columns (1900 to 2000), 1 more than the 100"), std::string::npos) << e;
    EXPECT_NE(e.find("--from and --to"), std::string::npos);
  }
  prep::Options o;
  o.from = 1901;
  EXPECT_EQ(lines(prepare(wide, o).input1)[5], "100");

  std::string many = kUpper;
  for (int k = 0; k < 4001; ++k) {
    std::string id = "P";  // (appended, not "P" + ...: GCC 12 takes that for an overlapping copy)
    id += std::to_string(k);
    many += row(2000, id, "", "", k * 300.0, 100);
  }
  {
    const std::string e = error_of(many);
    EXPECT_NE(e.find("4001 sites, 1 more than the 4000"), std::string::npos) << e;
  }
}

TEST(Prepare, GlacierChoice) {
  const std::string two =
      std::string(kUpper) + row(2000, "A", "", "", 0, 100, "BA", "ONE") + row(2000, "B", "", "", 0, 100, "BA", "TWO");
  {
    const std::string e = error_of(two);
    EXPECT_NE(e.find("2 glaciers; choose one by its id with --glacier: \"ONE\", \"TWO\""), std::string::npos) << e;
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

// An id and a glacier without one named as the id are two glaciers; the
// id given exactly is chosen first, then the name given exactly, so that
// glaciers whose names differ in case can each be chosen.
TEST(Prepare, IdsNamesAndCase) {
  const std::string t = std::string(kUpper) + "NO,ONE,317,2000,A,,,70.0,21.75,1200,100,,,,BA,\n" +
                        "NO,317,,2000,B,,,70.0,21.75,1300,900,,,,BA,\n" +
                        "NO,Storbreen,,2000,C,,,70.0,21.75,1400,200,,,,BA,\n" +
                        "NO,STORBREEN,,2000,D,,,70.0,21.75,1500,300,,,,BA,\n";
  prep::Options o;
  o.glacier = "317";
  const auto by_id = prepare(t, o);
  EXPECT_EQ(lines(by_id.input1)[3], "'ONE'");
  EXPECT_EQ(lines(by_id.massbaln).at(2), "0.1") << by_id.massbaln;
  EXPECT_EQ(lines(by_id.massbaln).size(), 4u) << by_id.massbaln;  // not the glacier named 317 beside it
  for (const char* name : {"Storbreen", "STORBREEN"}) {
    o.glacier = name;
    std::string quoted = "'";
    quoted.append(name).append("'");
    EXPECT_EQ(lines(prepare(t, o).input1)[3], quoted);
  }
  o.glacier = "storbreen";  // neither exactly: both, and the error names them
  EXPECT_THROW(prepare(t, o), textio::Error);
}

// A table of the other unit stops, naming its column set's unit: balances
// in m w.e. in the upper-case (mm) set, or in mm w.e. in the lower-case
// (m) set; a real table with a few small balances does not.
TEST(Prepare, WrongUnitStops) {
  std::string in_metres = kUpper, in_mm = kUpper, usual = kUpper;
  for (int k = 0; k < 12; ++k) {
    in_metres += row(2000 + k, "A", "", "", 0, k % 3 - 1);  // -1, 0, 1 "mm": metres typed
    usual += row(2000 + k, "A", "", "", 0, k == 0 ? 20 : -800 - 10 * k);
  }
  {
    const std::string e = error_of(in_metres);
    EXPECT_NE(e.find("every one of the 12 balances is below 0.05 m w.e. (50 mm w.e.) in magnitude: "
                     "wrong unit? (mm w.e. vs m w.e.: the upper-case column set gives "
                     "POINT_BALANCE in mm w.e.)"),
              std::string::npos)
        << e;
  }
  EXPECT_NO_THROW(prepare(usual));
  const std::string lower =
      "glacier_id,glacier_name,year,original_id,begin_date,end_date,latitude,longitude,elevation,balance,balance_code\n"
      "1,ONE,2000,A,,,70.0,21.75,1200,-850,annual\n1,ONE,2001,A,,,70.0,21.75,1200,-1250,annual\n"
      "1,ONE,2002,A,,,70.0,21.75,1200,400,annual\n";
  {
    const std::string e = error_of(lower);
    EXPECT_NE(e.find("3 of the 3 balances are 100 m w.e. or more: wrong unit? (mm w.e. vs m w.e.: "
                     "the lower-case column set gives balance in m w.e.)"),
              std::string::npos)
        << e;
  }
}

TEST(Prepare, AmbiguousNamesAndEmptySelections) {
  const std::string t = std::string(kUpper) + "NO,TWIN,11,2000,A,,,70.0,21.75,1200,100,,,,BA,\n" +
                        "NO,TWIN,12,2000,B,,,70.0,21.75,1200,100,,,,BA,\n";
  prep::Options o;
  o.glacier = "twin";
  {
    const std::string e = error_of(t, o);
    EXPECT_NE(e.find("\"twin\" names 2 glaciers; choose one by its id with --glacier: \"11\" "
                     "(\"TWIN\"), \"12\" (\"TWIN\")"),
              std::string::npos)
        << e;
  }
  o.glacier = "11";
  o.code = prep::Code::winter;
  {
    const std::string e = error_of(t, o);
    EXPECT_NE(e.find("(left out: 1 of another balance code)"), std::string::npos) << e;
  }
}

}  // namespace
