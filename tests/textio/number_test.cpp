// The forms a number may take, and the conversions at the edges of range.
#include "textio/number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace textio {
namespace {

// Checks which spellings the integer, double and float parsers accept and what they do at the
// limits of their types. Each returns a NumStatus and stores the value through a reference; the
// real parsers also take a scratch string, which the tests reuse from call to call. An integer out
// of range is refused, while a real out of range is accepted as infinity or zero with its sign
// kept.
TEST(ParseInt32, AcceptsAndRejects) {
  struct Case {
    const char* text;
    NumStatus status;
    int32_t value;
  } cases[] = {
      {"0", NumStatus::ok, 0},
      {"+5", NumStatus::ok, 5},
      {"-0", NumStatus::ok, 0},
      {"-17", NumStatus::ok, -17},
      {"007", NumStatus::ok, 7},
      {"2147483647", NumStatus::ok, 2147483647},
      {"-2147483648", NumStatus::ok, std::numeric_limits<int32_t>::min()},
      {"2147483648", NumStatus::out_of_range, 0},
      {"-2147483649", NumStatus::out_of_range, 0},
      {"99999999999999999999999", NumStatus::out_of_range, 0},
      {"2.5", NumStatus::bad_form, 0},
      {"5.", NumStatus::bad_form, 0},
      {"1e3", NumStatus::bad_form, 0},
      {"+", NumStatus::bad_form, 0},
      {"-", NumStatus::bad_form, 0},
      {"", NumStatus::bad_form, 0},
      {"+-1", NumStatus::bad_form, 0},
      {"12a", NumStatus::bad_form, 0},
      {"0x10", NumStatus::bad_form, 0},
  };
  for (const Case& c : cases) {
    int32_t v = -99;
    EXPECT_EQ(parse_int32(c.text, v), c.status) << c.text;
    // On failure the target must be left as it was, hence the -99 set before each call.
    EXPECT_EQ(v, c.status == NumStatus::ok ? c.value : -99) << c.text;
  }
}

TEST(ParseDouble, Forms) {
  struct Case {
    const char* text;
    bool ok;
    double value;
  } cases[] = {
      {"1", true, 1},        {"-2.5", true, -2.5},  {"+2.5", true, 2.5}, {"5.", true, 5},     {".5", true, 0.5},
      {"-.5", true, -0.5},   {"1e3", true, 1000},   {"1E3", true, 1000}, {"1d3", true, 1000}, {"1D-3", true, 0.001},
      {"2.5e+2", true, 250}, {"1.0+3", false, 0},   {"1e", false, 0},    {"1e+", false, 0},   {".", false, 0},
      {"-", false, 0},       {"abc", false, 0},     {"1,5", false, 0},   {"0x1p3", false, 0}, {"1.5.2", false, 0},
      {"nan(1)", false, 0},  {"infinit", false, 0}, {"--1", false, 0},   {"1e3.5", false, 0},
  };
  // One scratch string serves all cases, so a result must not depend on what an earlier call left
  // in it.
  std::string scratch;
  for (const Case& c : cases) {
    double v = -99;
    // Only acceptance is compared here, not which failure status a refused text gets.
    EXPECT_EQ(parse_double(c.text, v, scratch) == NumStatus::ok, c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

TEST(ParseDouble, SpecialValuesAndRange) {
  std::string scratch;
  double v = 0;
  for (const char* t : {"Inf", "inf", "INFINITY", "+Infinity"}) {
    ASSERT_EQ(parse_double(t, v, scratch), NumStatus::ok) << t;
    EXPECT_EQ(v, std::numeric_limits<double>::infinity()) << t;
  }
  ASSERT_EQ(parse_double("-inf", v, scratch), NumStatus::ok);
  EXPECT_EQ(v, -std::numeric_limits<double>::infinity());
  for (const char* t : {"NaN", "nan", "-NAN", "+nan"}) {
    ASSERT_EQ(parse_double(t, v, scratch), NumStatus::ok) << t;
    // NaN equals nothing, itself included, so it needs isnan.
    EXPECT_TRUE(std::isnan(v)) << t;
  }
  // Beyond the range: infinity of the sign; below it: zero of the sign.
  ASSERT_EQ(parse_double("1e999", v, scratch), NumStatus::ok);
  EXPECT_EQ(v, std::numeric_limits<double>::infinity());
  // This exponent does not fit even a 64-bit integer, so it must not wrap round to a small one.
  ASSERT_EQ(parse_double("-1e99999999999999999999", v, scratch), NumStatus::ok);
  EXPECT_EQ(v, -std::numeric_limits<double>::infinity());
  ASSERT_EQ(parse_double("1e-400", v, scratch), NumStatus::ok);
  EXPECT_EQ(v, 0.0);
  // 0.0 and -0.0 compare equal; only signbit tells them apart.
  EXPECT_FALSE(std::signbit(v));
  ASSERT_EQ(parse_double("-0.0001e-400", v, scratch), NumStatus::ok);
  EXPECT_EQ(v, 0.0);
  EXPECT_TRUE(std::signbit(v));
  ASSERT_EQ(parse_double("0.000000001e-300", v, scratch), NumStatus::ok);  // a denormal, kept
  // The value is 1e-309, below the smallest normal double, about 2.2e-308, but still above zero.
  EXPECT_GT(v, 0.0);
  // The exponent alone is far below the range, but the 30 digits bring the value to about
  // 1.2e-311, so judging by the exponent would wrongly give zero.
  ASSERT_EQ(parse_double("123456789012345678901234567890e-340", v, scratch), NumStatus::ok);
  EXPECT_GT(v, 0.0);
}

TEST(ParseFloat, RoundsOnceFromTheText) {
  std::string scratch;
  float f = 0;
  // Halfway between two floats only when read through a double first:
  // 1 + 2^-24 + 2^-60 lies just above the midpoint of 1 and 1 + 2^-23.
  ASSERT_EQ(parse_float("1.00000005960464477550", f, scratch), NumStatus::ok);
  // Doubles just above 1 are 2^-52 apart, so a double would take this text to the midpoint
  // exactly, and the second rounding, ties to even, would give 1.
  EXPECT_EQ(f, 1.00000011920928955078125f);
  ASSERT_EQ(parse_float("7780085.3", f, scratch), NumStatus::ok);
  EXPECT_EQ(f, 7780085.5f);
  ASSERT_EQ(parse_float("1e39", f, scratch), NumStatus::ok);
  EXPECT_EQ(f, std::numeric_limits<float>::infinity());
  // A double holds -1e-50, but the smallest float above zero is about 1.4e-45, so the result is
  // zero with the sign kept.
  ASSERT_EQ(parse_float("-1e-50", f, scratch), NumStatus::ok);
  EXPECT_EQ(f, 0.0f);
  EXPECT_TRUE(std::signbit(f));
  EXPECT_EQ(parse_float("1.0+3", f, scratch), NumStatus::bad_form);
}

}  // namespace
}  // namespace textio
