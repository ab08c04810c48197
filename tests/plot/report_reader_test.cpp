// Reading a report "resul" back.
#include <gtest/gtest.h>

#include "plot/report_reader.h"
#include "report_fixture.h"
#include "support/temp_dir.h"
#include "textio/error.h"

namespace {

using testing_support::kWorkedExample;
using testing_support::long_report;
using testing_support::mbfit_report;
using testing_support::TempDir;

// Indexes run from 0, so points[1].values[1] is the second point in the second year. A field keeps
// both its printed text and its number: a residual is compared as "0.00", with its decimals, a
// year as a number.
TEST(ReportReader, WorkedExample) {
  const plot::Report r = plot::read_report(kWorkedExample, "resul");
  ASSERT_EQ(r.years.size(), 2u);
  EXPECT_EQ(r.years[1].value, 2001);
  ASSERT_EQ(r.points.size(), 2u);
  EXPECT_EQ(r.points[1].x.value, 150.5);
  EXPECT_EQ(r.points[1].values[1].value, 4.0);
  EXPECT_EQ(r.points[0].durations[1].value, 1);
  EXPECT_EQ(r.points[0].residuals[0].text, "0.00");
  EXPECT_EQ(r.year_table[0].deviation.value, -0.5);
  EXPECT_EQ(r.point_table[1].norm_mb.value, 3.5);
  EXPECT_EQ(r.stdev.text, "0.00");
}

TEST(ReportReader, ContinuationLinesAsterisksAndNotANumber) {
  // Factor 1000: measured values and residuals too wide for f6.2.
  const plot::Report wide = plot::read_report(long_report("0.001"), "resul");
  // The years run from 1900, so index 84 is 1900 + 84 = 1984.
  ASSERT_EQ(wide.years.size(), 85u);
  EXPECT_EQ(wide.years[84].value, 1984);
  ASSERT_EQ(wide.points.size(), 2u);
  ASSERT_EQ(wide.points[0].values.size(), 85u);
  EXPECT_TRUE(wide.points[0].values[0].asterisks());  // -500.00 in six columns
  EXPECT_FALSE(wide.points[0].values[0].value);
  // Odd years hold 0.5, and 0.5 times 1000 prints as 500.00, which just fills six columns. The
  // even years' -500.00 needs seven, so the sign alone decides between a number and asterisks.
  EXPECT_EQ(wide.points[0].values[83].value, 500.0);  // on the continuation line
  EXPECT_EQ(wide.points[1].durations[84].value, 1);
  EXPECT_TRUE(wide.point_table[0].norm.asterisks());
  EXPECT_TRUE(wide.point_table[1].aver_mb.asterisks());
  // The normalised balance is printed without the factor 1000, so it is still readable where the
  // average beside it is not.
  EXPECT_EQ(wide.point_table[1].norm_mb.value, 1.25);

  // cnorm 0: factors infinite, values times infinity, residuals NaN.
  const plot::Report inf = plot::read_report(long_report("0"), "resul");
  // The text of an infinite field is kept as printed while its value tests false, so callers must
  // test the value before they use it. plain() turns such a field into an empty string.
  EXPECT_EQ(inf.point_table[0].norm.text, "Inf");
  EXPECT_FALSE(inf.point_table[0].norm.value);
  EXPECT_EQ(inf.points[0].values[0].text, "-Inf");
  EXPECT_EQ(plot::plain(inf.points[0].values[0]), "");
}

TEST(ReportReader, BadReportsNameTheLine) {
  struct Case {
    std::string text;
    long line;
  } cases[] = {
      {"", 0},
      {std::string(kWorkedExample).replace(std::string(kWorkedExample).find("  3.00"), 6, "  3.x0"), 7},
      {std::string(kWorkedExample).replace(std::string(kWorkedExample).find(" 2001       0.50"), 5, " 2OO1"), 15},
      {std::string(kWorkedExample).erase(std::string(kWorkedExample).find("  3.00   4.00\n"), 14), 13},
      // Exponents are none of mbfit's: values beyond what a field prints.
      {std::string(kWorkedExample).replace(std::string(kWorkedExample).find("  0.00   0.00"), 6, "  1e99"), 5},
      {std::string(kWorkedExample).replace(std::string(kWorkedExample).find("   2600.00"), 10, "    -1e308"), 6},
      // Cut inside its last line: "  0.00" became "  0.0".
      {kWorkedExample.substr(0, kWorkedExample.size() - 2), 23},
  };
  // Each text has to throw. A report that is read without an error fails the test and is printed
  // whole, and the error must name the file as it was passed in.
  for (const Case& c : cases) {
    try {
      plot::read_report(c.text, "resul");
      ADD_FAILURE() << c.text;
    } catch (const textio::Error& e) {
      EXPECT_EQ(e.line(), c.line) << e.what();
      EXPECT_EQ(e.file(), "resul");
    }
  }
}

}  // namespace
