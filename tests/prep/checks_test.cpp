// The checks of a stake table: each on a one-line change of a small real
// table (Langfjordjøkelen 1989-1993, tests/data/prep/SOURCE.md), as a
// warning, as a bad row under --strict, and as readings.csv records it.
#include "prep/checks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>

#include "formats/readings_table.h"
#include "prep/network.h"
#include "prep/projection.h"
#include "support/temp_dir.h"
#include "textio/csv.h"
#include "textio/error.h"

namespace {

const std::string kTable =
    testing_support::read_file(std::string(TEST_DATA_DIR) + "/prep/langfjordjokelen-1989-1993.csv");

// Line 15 of the table: stake L2090's annual balance of 1990.
const std::string kLine15 = "NO,LANGFJORDJOEKELEN,,1990,L2090,19891019,19900905,70.127233,21.756241,651,-680,,,,BA,";

// Needs kLine15 to be in the table character for character, otherwise replace throws. A
// replacement with a newline in it adds a row and moves all later lines down by one.
std::string with_line15(const std::string& replacement) {
  std::string t = kTable;
  const size_t at = t.find(kLine15);
  return t.replace(at, kLine15.size(), replacement);
}

// Runs a table from text to result in memory. The date is set here, in days since 1970-01-01, over
// whatever the options hold, so the check for end dates after today does not depend on the day the
// tests run.
prep::Prepared prepare(const std::string& csv, prep::Options o = {}) {
  o.today = 20441;  // 2025-12-19
  const prep::Table t = prep::read_table(textio::read_csv(csv, "t.csv"), "t.csv");
  return prep::prepare(t, o, "t.csv");
}

// Joins the summary into one string, so that one search covers all of its lines.
std::string said(const prep::Prepared& p) {
  std::string all;
  for (const std::string& l : p.summary) all += l + "\n";
  return all;
}

formats::ReadingRow row_of(const prep::Prepared& p, long line) {
  for (const formats::ReadingRow& r : formats::read_readings_csv(p.readings_csv, "readings.csv"))
    if (r.line == line) return r;
  ADD_FAILURE() << "no line " << line << " in readings.csv";
  return {};
}

// The baseline for the cases below: as the unchanged table gives no warning, a warning there comes
// from the one change made.
TEST(Checks, TheRealTableAsItIsRaisesNone) {
  const prep::Prepared p = prepare(kTable);
  EXPECT_EQ(said(p).find("warning"), std::string::npos) << said(p);
}

// A begin date of unknown month or day (99), as the shipped tables write
// the start of a winter balance, is the tables' convention, not a fault: no
// length is judged (no warning, no bad row under --strict), and the count
// is said once.
TEST(Checks, UnknownMonthsOrDaysAreAConvention) {
  std::string t = kTable;
  size_t changed = 0;
  for (size_t at = 0; (at = t.find(",BW,", at)) != std::string::npos; at += 4) {
    const size_t line = t.rfind('\n', at) + 1;
    std::vector<size_t> commas;
    for (size_t c = line; c < at && commas.size() < 6; ++c)
      if (t[c] == ',') commas.push_back(c);
    t.replace(commas[5] + 1 + 4, 4, "9999");  // FROM_DATE YYYY9999
    ++changed;
  }
  ASSERT_GT(changed, 0u);
  prep::Options o;
  o.code = prep::Code::winter;
  const prep::Prepared p = prepare(t, o);
  EXPECT_EQ(said(p).find("warning"), std::string::npos) << said(p);
  EXPECT_NE(said(p).find(std::to_string(changed) + " readings have a date with an unknown month or day (99): their "
                                                   "lengths are not judged"),
            std::string::npos)
      << said(p);
  o.strict = true;
  EXPECT_NO_THROW(prepare(t, o));
}

// The typing errors the checks are sure of are bad rows without --strict:
// a year years from its end date, and a position far outside the network
// (which then enters neither the projection's centre nor a site).
TEST(Checks, SureMistakesAreBadRows) {
  const std::string moved = "NO,LANGFJORDJOEKELEN,,1990,L2090,19891019,19900905,";
  const struct {
    const char* mistake;
    std::string table, message;
  } cases[] = {
      {"YEAR 2050 for 1990", with_line15("NO,LANGFJORDJOEKELEN,,2050,L2090,19891019,19900905,70.127233,21.756241,651,-680,,,,BA,"),
       "column YEAR: the year \"2050\" is more than a year from the end date \"19900905\", of 1990 (--skip-bad leaves "
       "such rows out)"},
      {"YEAR 205 for 2005", with_line15("NO,LANGFJORDJOEKELEN,,205,L2090,19891019,19900905,70.127233,21.756241,651,-680,,,,BA,"),
       "column YEAR: the year \"205\" is more than a year from the end date \"19900905\", of 1990"},
      {"latitude 7.1 for 70.1", with_line15(moved + "7.127233,21.756241,651,-680,,,,BA,"),
       "point \"L2090\" in 1990: its position (7.127233, 21.756241) is 7005 km from the middle of the readings, far "
       "outside their spread"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mistake);
    try {
      prepare(c.table);
      ADD_FAILURE() << "prepared";
    } catch (const textio::Error& e) {
      EXPECT_EQ(e.line(), 15);
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    prep::Options skip;
    skip.skip_bad = true;
    const prep::Prepared p = prepare(c.table, skip);
    EXPECT_EQ(row_of(p, 15).site, 0);
    EXPECT_TRUE(said(p).find("t.csv:15: ") != std::string::npos || said(p).find("line 15: ") != std::string::npos) << said(p);
    // The rest of the network keeps its zone.
    EXPECT_NE(said(p).find("EPSG:32634"), std::string::npos) << said(p);
  }
}

// A compound CRS, UTM with a height system (ETRS89 / UTM 33 + NN2000,
// EPSG:5973), is its horizontal part: the positions of EPSG:25833.
TEST(Checks, ACompoundCrsIsItsHorizontalPart) {
  prep::Options compound, plain;
  compound.crs = "EPSG:5973";
  plain.crs = "EPSG:25833";
  EXPECT_EQ(prepare(kTable, compound).massbaln, prepare(kTable, plain).massbaln);
  ASSERT_TRUE(prep::central_meridian("EPSG:5973").has_value());
  EXPECT_NEAR(*prep::central_meridian("EPSG:5973"), 15, 1e-9);
  EXPECT_EQ(prep::central_meridian("EPSG:3857"), std::nullopt);
}

TEST(Checks, EachMistakeIsNamedWithItsLine) {
  struct Case {
    const char* mistake;
    std::string table;
    prep::Options options;
    std::string warning;  // as it starts after "warning: "
    long line;            // 0: no bad row under --strict (a check of the projection)
  };
  auto opts = [](const std::function<void(prep::Options&)>& set) {
    prep::Options o;
    set(o);
    return o;
  };
  const std::string moved = "NO,LANGFJORDJOEKELEN,,1990,L2090,19891019,19900905,";
  const std::vector<Case> cases = {
      {"YEAR 1991 for 1990", with_line15("NO,LANGFJORDJOEKELEN,,1991,L2090,19891019,19900905,70.127233,21.756241,651,-680,,,,BA,"),
       {}, "line 15: point \"L2090\" in 1991: the year 1991 does not match the end date 1990-09-05", 15},
      {"an annual reading of 22 days", with_line15(moved.substr(0, moved.size() - 18) + "19900814,19900905,70.127233,21.756241,651,-680,,,,BA,"),
       {}, "line 15: point \"L2090\" in 1990: its dates 1990-08-14 to 1990-09-05 span 22 days, which is no whole number of years for an annual balance", 15},
      {"an end date after today", with_line15("NO,LANGFJORDJOEKELEN,,2026,L2090,20251019,20260905,70.127233,21.756241,651,-680,,,,BA,"),
       {}, "line 15: point \"L2090\" in 2026: the end date 2026-09-05 is after today, 2025-12-19", 15},
      {"the same stake and year twice", with_line15(kLine15 + "\n" + moved + "70.127233,21.756241,651,-4320,,,,BA,"),
       {}, "line 16: point \"L2090\" in 1990: the same stake, year and balance code as line 15, with another reading", 16},
      {"the same stake and year twice, 189 m apart", with_line15(kLine15 + "\n" + moved + "70.128933,21.756241,651,-4320,,,,BA,"),
       {}, "line 16: point \"L2090\" in 1990: the same stake, year and balance code as line 15, with another reading, 189 m from it", 16},
      {"elevation 6510 for 651", with_line15(moved + "70.127233,21.756241,6510,-680,,,,BA,"),
       {}, "line 15: point \"L2090\" in 1990: its elevation 6510 m is 5870 m above that of line 5, the other reading of site 1", 15},
      {"EPSG:3857", kTable, opts([](prep::Options& o) { o.crs = "EPSG:3857"; }),
       "EPSG:3857 stretches distances by 193.6 % at the middle of the readings", 0},
      {"UTM zone 2 for Norway", kTable, opts([](prep::Options& o) { o.utm_zone = 2; }),
       "the readings lie", 0},
      {"ETRS89 / UTM 33 for readings of zone 34", kTable, opts([](prep::Options& o) { o.crs = "EPSG:25833"; }),
       "the readings lie 7 degrees from the central meridian of EPSG:25833 (15 degrees); UTM zone 34 is theirs", 0},
      {"a southern zone for northern readings", kTable, opts([](prep::Options& o) { o.crs = "EPSG:32734"; }),
       "EPSG:32734 puts the readings at a northing of", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mistake);
    const prep::Prepared p = prepare(c.table, c.options);
    EXPECT_NE(said(p).find("warning: " + c.warning), std::string::npos) << said(p);
    if (c.line == 0) continue;
    prep::Options strict = c.options;
    strict.strict = true;
    try {
      prepare(c.table, strict);
      ADD_FAILURE() << "no bad row under --strict";
    } catch (const textio::Error& e) {
      EXPECT_EQ(e.line(), c.line);
      EXPECT_NE(std::string(e.what()).find("(--strict; --skip-bad leaves such readings out)"), std::string::npos);
    }
    strict.skip_bad = true;
    const prep::Prepared left = prepare(c.table, strict);
    const formats::ReadingRow r = row_of(left, c.line);
    EXPECT_EQ(r.site, 0);
    EXPECT_NE(r.left_out.find("(--strict)"), std::string::npos) << r.left_out;
  }
}

TEST(Checks, AnExactCopyCountsOnceAndAnEmptyBalanceIsMissing) {
  const prep::Prepared once = prepare(kTable);
  const prep::Prepared copied = prepare(with_line15(kLine15 + "\n" + kLine15));
  EXPECT_NE(said(copied).find("warning: line 16: point \"L2090\" in 1990: an exact copy of line 15; counted once"),
            std::string::npos)
      << said(copied);
  EXPECT_EQ(copied.massbaln, once.massbaln);
  EXPECT_EQ(row_of(copied, 16).left_out, "an exact copy of line 15");
  // Three readings of one stake and year: the third copies the second, not
  // the first, and is named as its copy; the second differs from the first.
  const std::string other = "NO,LANGFJORDJOEKELEN,,1990,L2090,19891019,19900905,70.127233,21.756241,651,-700,,,,BA,";
  const std::string three = said(prepare(with_line15(kLine15 + "\n" + other + "\n" + other)));
  EXPECT_NE(three.find("line 16: point \"L2090\" in 1990: the same stake, year and balance code as line 15"),
            std::string::npos)
      << three;
  EXPECT_NE(three.find("line 17: point \"L2090\" in 1990: an exact copy of line 16"), std::string::npos) << three;
  // A winter row without a balance, preparing the annual balance: nothing
  // to judge; preparing the winter balance: a reading without a value.
  const std::string empty = "NO,LANGFJORDJOEKELEN,,1990,L2090,19891019,19900524,70.127233,21.756241,651,,,,,BW,";
  const std::string t = kTable.substr(0, kTable.find("NO,LANGFJORDJOEKELEN,,1990,L2090,19891019,19900524")) + empty +
                        kTable.substr(kTable.find("\n", kTable.find("NO,LANGFJORDJOEKELEN,,1990,L2090,19891019,19900524")));
  EXPECT_EQ(prepare(t).massbaln, once.massbaln);
  // Nor is a winter row that cannot be read: it is not judged beyond its code.
  std::string bad_winter = t;
  bad_winter.replace(bad_winter.find(empty), empty.size(),
                     "NO,LANGFJORDJOEKELEN,,1990,L2090,19891019,19900524,70.127233,21.756241,651,lots,,,,BW,");
  const prep::Prepared b = prepare(bad_winter);
  EXPECT_EQ(b.massbaln, once.massbaln);
  EXPECT_EQ(row_of(b, 13).left_out, "another balance code");
  prep::Options winter;
  winter.code = prep::Code::winter;
  const prep::Prepared w = prepare(t, winter);
  EXPECT_NE(said(w).find("1 without a balance"), std::string::npos) << said(w);
  EXPECT_EQ(row_of(w, 13).left_out, "no balance");
}

TEST(Checks, ReadingsTraceEveryLineToItsSite) {
  const prep::Prepared p = prepare(kTable);
  const std::vector<formats::ReadingRow> rows = formats::read_readings_csv(p.readings_csv, "readings.csv");
  ASSERT_EQ(rows.size(), 39u);  // every line of the table
  size_t used = 0;
  for (const formats::ReadingRow& r : rows) {
    EXPECT_EQ(r.site > 0, r.left_out.empty()) << r.line;
    if (r.site == 0) {
      EXPECT_EQ(r.left_out, "another balance code") << r.line;  // the winter and summer rows
      continue;
    }
    ++used;
    EXPECT_EQ(r.code, "annual");
    for (long other : r.averaged_with) EXPECT_EQ(row_of(p, other).site, r.site);
  }
  EXPECT_NE(said(p).find(std::to_string(used) + " readings used"), std::string::npos) << said(p);
  // Line 15 is L2090's 1990 reading of -0.68 m w.e., at the site whose
  // 1990 column holds it.
  const formats::ReadingRow r = row_of(p, 15);
  EXPECT_EQ(r.point_id, "L2090");
  EXPECT_EQ(r.year, 1990);
  EXPECT_EQ(r.balance, -0.68);
  // Each line used at its own position, within the site's radius of the
  // site's position in massbaln; a line left out has none.
  ASSERT_TRUE(r.x && r.y);
  const std::vector<std::string> m = testing_support::lines_of(p.massbaln);
  double sx = 0, sy = 0, sz = 0;
  std::sscanf(m[1 + 3 * static_cast<size_t>(r.site - 1)].c_str(), "%lf %lf %lf", &sx, &sy, &sz);
  EXPECT_LT(std::hypot(*r.x - sx, *r.y - sy), 100.0);
  for (const formats::ReadingRow& left : rows)
    if (left.site == 0) {
      EXPECT_FALSE(left.x || left.y) << left.line;
    }
}

}  // namespace
