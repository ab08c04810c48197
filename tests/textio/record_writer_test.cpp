// Fixed-field lines: the field rules and the layouts of the report and the
// point records, with awkward values.
#include "textio/record_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "textio/field_format.h"

namespace textio {
namespace {

// The string is exactly w characters with no room for a terminator, and it is filled with '?' so
// that a position format_real leaves unwritten shows up in the comparison instead of passing as a
// blank.
std::string real_field(int w, int d, double v) {
  std::string s(static_cast<size_t>(w), '?');
  format_real(s.data(), w, d, v);
  return s;
}

// Builds the layout and writes the record in one call, so an exception seen by a caller can come
// from parsing the layout or from a value that does not match its field.
std::string line(const char* layout, std::vector<Value> values) {
  std::string out;
  write_record(out, Layout(layout), values);
  return out;
}

const double kInf = std::numeric_limits<double>::infinity();
// Negating this flips only the sign bit; the table expects the same "NaN" either way.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Each row is a field f<w>.<d>. Text is right-aligned, and text that cannot fit becomes w
// asterisks, never a cut number. The width is judged after rounding: 999.995 in f6.2 becomes
// 1000.00, seven characters, hence asterisks. A leading zero may be dropped to save one place, so
// -0.5 fits f4.2 as "-.50" but not f3.2. Infinity is spelled out from width 8, or 9 with a minus
// sign, and shortened to "Inf" below that.
TEST(RealField, Table) {
  struct Case {
    int w, d;
    double v;
    const char* want;
  } cases[] = {
      {6, 2, 1.5, "  1.50"},
      {6, 2, -0.004, " -0.00"},
      {6, 2, -0.0, " -0.00"},
      {6, 2, 0.0, "  0.00"},
      {6, 2, 0.125, "  0.12"},  // exact tie: to even
      {6, 2, 0.375, "  0.38"},
      {6, 2, 2.675, "  2.67"},  // 2.675 is just below the half in binary
      {6, 2, 9.995, "  9.99"},
      {6, 2, 9.9951, " 10.00"},  // rounds across a power of ten
      {6, 2, 999.995, "******"},
      {6, 2, 999.994, "999.99"},
      {6, 2, -99.995, "******"},  // just beyond the half in binary: -100.00
      {6, 2, -99.994, "-99.99"},
      {6, 2, -99.996, "******"},
      {5, 2, -10.5, "*****"},
      {6, 4, 10.0, "******"},
      {6, 4, 0.3, "0.3000"},
      {6, 4, static_cast<double>(0.3f), "0.3000"},
      {5, 2, 0.5, " 0.50"},
      {4, 2, 0.5, "0.50"},
      {4, 3, 0.5, ".500"},  // the leading zero goes when the text is one too long
      {4, 2, -0.5, "-.50"},
      {3, 2, 0.5, ".50"},
      {3, 2, -0.5, "***"},
      {10, 2, static_cast<double>(123456.789f), " 123456.79"},
      {10, 2, 7780085.5, "7780085.50"},
      {10, 2, 17780085.5, "**********"},
      {6, 2, 1e300, "******"},
      {29, 2, 1e25, "10000000000000000905969664.00"},
      {6, 2, 5e-324, "  0.00"},
      {6, 2, -5e-324, " -0.00"},
      {5, 0, 12.5, "  12."},  // a tie to even with no decimals
      {5, 0, 13.5, "  14."},
      {6, 2, kNaN, "   NaN"},
      {6, 2, -kNaN, "   NaN"},
      {3, 1, kNaN, "NaN"},
      {2, 1, kNaN, "**"},
      {6, 2, kInf, "   Inf"},
      {8, 2, kInf, "Infinity"},
      {10, 2, kInf, "  Infinity"},
      {3, 1, kInf, "Inf"},
      {2, 1, kInf, "**"},
      {6, 2, -kInf, "  -Inf"},
      {4, 1, -kInf, "-Inf"},
      {8, 2, -kInf, "    -Inf"},
      {9, 2, -kInf, "-Infinity"},
      {10, 2, -kInf, " -Infinity"},
      {3, 1, -kInf, "***"},
  };
  for (const Case& c : cases) EXPECT_EQ(real_field(c.w, c.d, c.v), c.want) << "f" << c.w << "." << c.d << " " << c.v;
}

// The minus sign counts towards the width: -999 fills i4, while -1000 needs five places and gives
// asterisks.
TEST(IntegerField, Table) {
  struct Case {
    int w;
    int64_t v;
    const char* want;
  } cases[] = {
      {6, 2000, "  2000"},
      {1, 0, "0"},
      {1, 9, "9"},
      {1, 12, "*"},
      {1, -1, "*"},
      {4, -999, "-999"},
      {4, -1000, "****"},
      {5, -2147483648, "*****"},
      {11, -2147483648, "-2147483648"},
  };
  for (const Case& c : cases) {
    std::string s(static_cast<size_t>(c.w), '?');
    format_integer(s.data(), c.w, c.v);
    EXPECT_EQ(s, c.want) << c.v;
  }
}

// Blanks from nx are held back until another value follows. Three values under 80(i6,1x) therefore
// give two separators, and none after 2002.
TEST(Layout, ExamplesLinesHaveNoTrailingBlanks) {
  EXPECT_EQ(line("(80(i6,1x))", {2000, 2001, 2002}), "  2000   2001   2002\n");
  EXPECT_EQ(line("(2x,80(i1,6x))", {1, 0, 12}), "  1      0      *\n");
  EXPECT_EQ(line("(1x,i4,5x,f6.2,7x,f10.2)", {2000, -0.004, 0.123}), " 2000      -0.00             0.12\n");
  EXPECT_EQ(line("(f10.2,2x,f10.2,2x,f10.2)", {100.0f, 200.0f, 2500.0f}), "    100.00      200.00     2500.00\n");
  EXPECT_EQ(line("(f10.2,1x,f10.2,1x,f8.2,3x,f5.2,3x,f5.2,3x,f6.4)", {100.0, 200.0, 2500.0, 1.5, 1.5, 1.0}),
            "    100.00     200.00  2500.00    1.50    1.50   1.0000\n");
  EXPECT_EQ(line("(f6.2)", {0.2886751345948129}), "  0.29\n");
  EXPECT_EQ(line("(i5,2x,f12.3,2x,f12.3,2x,f10.3,1x,i4,i4)", {12, 1234.5, -0.0, 2450.25, 3, -12}),
            "   12      1234.500        -0.000    2450.250    3 -12\n");
}

// Even a leading 2x leaves nothing behind when no value follows it, but the line end is still
// written.
TEST(Layout, NoValuesWritesOneEmptyLine) {
  for (const char* l : {"(80(i6,1x))", "(2x,80(i1,6x))", "(f6.2)", "(1x,i4,5x,f6.2,7x,f10.2)"})
    EXPECT_EQ(line(l, {}), "\n") << l;
}

// With only 2000 given, output stops at f6.2, and the 5x before it is dropped too.
TEST(Layout, FewerValuesStopAtTheNextValueField) {
  EXPECT_EQ(line("(1x,i4,5x,f6.2,7x,f10.2)", {2000}), " 2000\n");
  EXPECT_EQ(line("(f10.2,2x,f10.2,2x,f10.2)", {1.0, 2.0}), "      1.00        2.00\n");
}

TEST(Layout, ContinuationFromTheLastRepeatedGroup) {
  // Expected text for n values of 1.00, n at least 1: the first takes six characters, each later
  // one seven with its separating blank.
  auto fields = [](int n) {
    std::string s = "  1.00";
    for (int k = 1; k < n; ++k) s += "   1.00";
    return s;
  };
  EXPECT_EQ(line("(80(f6.2,1x))", std::vector<Value>(100, Value(1.0))), fields(80) + "\n" + fields(20) + "\n");
  // Using up the group exactly must not start a second, empty line.
  EXPECT_EQ(line("(80(f6.2,1x))", std::vector<Value>(80, Value(1.0))), fields(80) + "\n");

  // 85 values leave 5 for a second line. That line resumes at the repeated group, not at the start
  // of the layout, so the 2x is not applied again and it begins with the digit.
  std::vector<Value> digits(85, Value(int32_t{3}));
  std::string out = line("(2x,80(i1,6x))", digits);
  std::string first = "  3";
  for (int k = 1; k < 80; ++k) first += "      3";
  std::string second = "3";
  for (int k = 1; k < 5; ++k) second += "      3";
  EXPECT_EQ(out, first + "\n" + second + "\n");

  // Without a repeated group the whole layout starts again.
  EXPECT_EQ(line("(1x,i4,5x,f6.2,7x,f10.2)", {1, 2.0, 3.0, 4, 5.0}),
            "    1       2.00             3.00\n    4       5.00\n");
}

// Spans of plain numbers follow the same rules as Value lists: no trailing blank, and 12 overflows
// i1 to an asterisk.
TEST(Layout, TypedSpansMatchValues) {
  const double r[] = {1.0, -2.5};
  const int32_t i[] = {7, 12};
  std::string a, b;
  write_record(a, Layout("(80(f6.2,1x))"), std::span<const double>(r));
  write_record(b, Layout("(2x,80(i1,6x))"), std::span<const int32_t>(i));
  EXPECT_EQ(a, "  1.00  -2.50\n");
  EXPECT_EQ(b, "  7      *\n");
}

// Values are not converted to suit the field: a real under i5 or an integer under f5.2 throws. An
// unknown edit letter or missing outer parentheses already fail when the Layout is constructed,
// before any value is seen.
TEST(Layout, MismatchedValueIsAProgrammingError) {
  EXPECT_THROW(line("(i5)", {1.0}), std::logic_error);
  EXPECT_THROW(line("(f5.2)", {1}), std::logic_error);
  EXPECT_THROW(Layout("(80(q6,1x))"), std::invalid_argument);
  EXPECT_THROW(Layout("80(i6)"), std::invalid_argument);
}

// Text lines gain one leading blank and keep their own trailing blanks, unlike records. An empty
// line gets only the newline, without the leading blank.
TEST(TextLines, LeadingBlankTrailingBlanksKept) {
  std::string out;
  write_text_line(out, "year   MB deviation    Cumul. Deviation ");
  write_empty_line(out);
  write_text_line(out, "numero ");
  EXPECT_EQ(out, " year   MB deviation    Cumul. Deviation \n\n numero \n");
}

}  // namespace
}  // namespace textio
