// The fast path of real fields must give the very digits of the exact one.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "textio/field_format.h"

namespace textio {
namespace {

// Compares both paths; true when the fast one answered.
bool same_digits(double m, int d) {
  char a[kMaxFixedDigits], b[kMaxFixedDigits];
  char* fa = fixed_digits_fast(a, m, d);
  char* eb = fixed_digits_exact(b, m, d);
  if (!fa) return false;
  EXPECT_EQ(std::string(a, fa), std::string(b, eb)) << "value " << m << " decimals " << d;
  return true;
}

TEST(FastFixed, HalvesAndTheirNeighbours) {
  for (int d : {0, 1, 2, 3, 4, 6, 9}) {
    const double unit = std::pow(10.0, d);
    for (int k = 0; k < 20000; ++k) {
      const double half = (k + 0.5) / unit;
      for (double v : {std::nextafter(half, 0.0), half, std::nextafter(half, 1e300),
                       std::nextafter(std::nextafter(half, 0.0), 0.0), std::nextafter(std::nextafter(half, 1e300), 1e300)})
        same_digits(v, d);
    }
  }
  // Exact binary ties go to even on both paths (the fast one defers them).
  EXPECT_FALSE(same_digits(0.125, 2));
  EXPECT_FALSE(same_digits(2.5, 0));
}

TEST(FastFixed, LargeMagnitudesAndZeros) {
  for (double v : {0.0, 1e-300, 5e-324, 0.004999999999999999, 0.005000000000000001, 99999999999.995, 9.99e12, 1e13,
                   123456789012.34567, 4503599627370495.5, 1e15})
    for (int d : {2, 3, 4}) same_digits(v, d);
  char a[kMaxFixedDigits];
  EXPECT_EQ(fixed_digits_fast(a, 1e20, 2), nullptr);  // beyond the integer path: exact
  EXPECT_EQ(fixed_digits_fast(a, 1.0, 12), nullptr);
}

TEST(FastFixed, FieldsOfNegativeZeroAndRounding) {
  char f[6];
  format_real(f, 6, 2, -0.0);
  EXPECT_EQ(std::string(f, 6), " -0.00");
  format_real(f, 6, 2, -0.004999);
  EXPECT_EQ(std::string(f, 6), " -0.00");
  format_real(f, 6, 2, 9.995000000000001);
  EXPECT_EQ(std::string(f, 6), " 10.00");
}

TEST(FastFixed, MillionsOfRandomValues) {
  std::mt19937_64 rng(20261218);
  std::uniform_real_distribution<double> exponent(-6.0, 8.0);
  std::uniform_int_distribution<int> decimals(0, 6);
  std::uniform_int_distribution<int> cents(-100000, 100000);
  long fast = 0, total = 0;
  for (int k = 0; k < 3000000; ++k) {
    const int d = decimals(rng);
    // Half random magnitudes, half values near two-decimal data (the report's).
    const double v = k % 2 ? std::pow(10.0, exponent(rng)) : std::fabs(cents(rng) / 100.0 * 1.0000001);
    fast += same_digits(v, d);
    ++total;
  }
  EXPECT_GT(fast, total * 99 / 100) << "the fast path should answer nearly always";
}

}  // namespace
}  // namespace textio
