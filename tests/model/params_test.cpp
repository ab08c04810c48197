// The parameter file and the altitude normalisation factor.
#include "model/params.h"

#include <gtest/gtest.h>

#include <cmath>

#include "textio/error.h"
#include "textio/line_source.h"

namespace model {
namespace {

struct Parsed {
  State s;
  std::string error;  // the diagnostic, empty on success
  long error_line = 0;
};

Parsed parse(const std::string& text) {
  Parsed p;
  textio::StringSource src("input1.txt", text);
  textio::ListReader reader(src);
  try {
    read_params(reader, p.s);
  } catch (const textio::Error& e) {
    p.error = e.what();
    p.error_line = e.line();
  }
  return p;
}

TEST(Params, SixRecords) {
  Parsed p = parse("1.0 0.0 0.0 1.0\n0 0\n0 0 0\nbasin\n1995\n5\n");
  ASSERT_EQ(p.error, "");
  EXPECT_EQ(p.s.c0, 1.0);
  EXPECT_EQ(p.s.cnorm, 1.0);
  EXPECT_EQ(p.s.ncol, 5);
  EXPECT_EQ(p.s.annee(1), 1995);
  EXPECT_EQ(p.s.annee.size(), 5);
}

TEST(Params, RecordsSplitOverLinesQuotedTextAndDiscardedRest) {
  Parsed p = parse("1 0\n0 2\n7 8 junk\n0,0,0\n'a basin' more words\n1996 x\n3\nignored lines\n'");
  ASSERT_EQ(p.error, "");
  EXPECT_EQ(p.s.cnorm, 2.0);
  EXPECT_EQ(p.s.annee(1), 1996);
  EXPECT_EQ(p.s.ncol, 3);
  // Unquoted words: the first is the value, the rest of the line is passed over.
  EXPECT_EQ(parse("1 0 0 1\n0 0\n0 0 0\nbasin of ice\n2000\n4\n").error, "");
}

// What mbprep writes reads back as written: the polynomial exactly (a
// small c2 too), the name (of which the run keeps 14 characters; quotes in
// it and all), the first year and ncol.
TEST(Params, WrittenTextReadsBack) {
  EXPECT_EQ(params_text({1, 0, 0, 1}, "X", 1990, 3), "1.0 0.0 0.0 1.0\n0.0 0.0\n0.0 0.0 0.0\n'X'\n1990\n3\n");
  for (const std::string& name : {std::string("NIGARDSBREEN"), std::string("l'\u00e5, \"x\""), std::string(200, 'A')}) {
    ASSERT_TRUE(name_fits_record(name));
    const std::string text = params_text({1.25, -0.000125, 3e-7, 1000}, name, 1962, 59);
    Parsed p = parse(text);
    ASSERT_EQ(p.error, "") << text;
    EXPECT_EQ(p.s.c0, 1.25);
    EXPECT_EQ(p.s.c1, -0.000125);
    EXPECT_EQ(p.s.c2, 3e-7);
    EXPECT_EQ(p.s.cnorm, 1000);
    EXPECT_EQ(p.s.name, name.substr(0, 14));
    EXPECT_EQ(p.s.annee(1), 1962);
    EXPECT_EQ(p.s.ncol, 59);
  }
  EXPECT_FALSE(name_fits_record("two\nlines"));
  EXPECT_FALSE(name_fits_record(std::string(textio::kMaxValue - 1, 'A')));
  EXPECT_TRUE(name_fits_record(std::string(textio::kMaxValue - 2, 'A')));
  EXPECT_FALSE(name_fits_record(std::string(textio::kMaxValue / 2, '\'')));
}

TEST(Params, Failures) {
  struct Case {
    const char* text;
    long line;
    const char* message;
  } cases[] = {
      {"", 0, "the file ends before record 1 (the altitude polynomial c0 c1 c2 and its divisor); it needs 6 records"},
      {"1 0\n", 0,
       "the file ends inside record 1 (the altitude polynomial c0 c1 c2 and its divisor), after 2 of its 4 values; "
       "it needs 6 records"},
      {"1 0 0 1\n0 0\n0 0 0\nx\n", 0, "the file ends before record 5 (the first year label); it needs 6 records"},
      {"1 abc 0 1\n", 1, "record 1, value 2: expected a number, found \"abc\""},
      {"1 0 0 1\n0 0\n0 0 0\nx\n1995.5\n5\n", 5, "record 5: expected an integer, found \"1995.5\""},
      {"1 0 0 1\n0 0\n0 0 0\nx\n1995\n0\n", 6, "record 6: the number of year columns is 0; it must be 1 to 100"},
      {"1 0 0 1\n0 0\n0 0 0\nx\n1995\n101\n", 6, "record 6: the number of year columns is 101; it must be 1 to 100"},
  };
  for (const Case& c : cases) {
    Parsed p = parse(c.text);
    EXPECT_EQ(p.error, c.message) << c.text;
    EXPECT_EQ(p.error_line, c.line) << c.text;
  }
}

TEST(Znorm, PolynomialAndFixedFactor) {
  State s;
  s.c0 = 1;
  s.cnorm = 1;
  EXPECT_EQ(znorm(s, 5600.0f), 1.0);  // the comparison is strict
  EXPECT_EQ(znorm(s, 5600.5f), 0.30000001192092896);
  s.c0 = 0;
  s.c1 = 0.001;
  s.cnorm = 2;
  EXPECT_EQ(znorm(s, 3000.0f), 1.5);
  // ((z*c1) + c0) + ((z*z)*c2) with z widened: z*z is not rounded to float.
  s.c0 = 0;
  s.c1 = 0;
  s.c2 = 1;
  s.cnorm = 1;
  const float z = 4097.0f;  // 4097^2 needs 25 bits
  EXPECT_EQ(znorm(s, z), 16785409.0);
  s.cnorm = 0;
  EXPECT_EQ(znorm(s, 1.0f), INFINITY);
}

}  // namespace
}  // namespace model
