// The fast path of real fields must give the very characters of the exact
// one, wherever it answers; and it must answer nearly always.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "textio/field_format.h"

namespace textio {
namespace {

// Compares both paths on one field; true when the fast one answered.
bool same_field(double v, int w, int d) {
  char a[16], b[16];
  if (!format_real_fast_only(a, w, d, v)) return false;
  format_real_exact(b, w, d, v);
  EXPECT_EQ(std::string(a, static_cast<size_t>(w)), std::string(b, static_cast<size_t>(w)))
      << "f" << w << "." << d << " of " << v;
  return true;
}

TEST(FastFixed, HalvesAndTheirNeighbours) {
  for (int d : {0, 1, 2, 3, 4, 6, 9}) {
    const double unit = std::pow(10.0, d);
    for (int k = 0; k < 20000; ++k) {
      const double half = (k + 0.5) / unit;
      const double down = std::nextafter(half, 0.0), up = std::nextafter(half, 1e300);
      for (double v : {down, half, up, std::nextafter(down, 0.0), std::nextafter(up, 1e300), -down, -up})
        same_field(v, 15, d);
    }
  }
  // Exact binary ties are left to the exact path, which goes to even.
  char f[6];
  EXPECT_FALSE(format_real_fast_only(f, 6, 2, 0.125));
  EXPECT_FALSE(format_real_fast_only(f, 6, 0, 2.5));
}

TEST(FastFixed, LargeMagnitudesZerosAndNonFinite) {
  for (double v : {0.0, -0.0, 1e-300, 5e-324, -5e-324, 0.004999999999999999, 0.005000000000000001, 99999999999.995,
                   9.99e12, 1e13, 123456789012.34567, 4503599627370495.5, 1e15})
    for (int d : {2, 3, 4})
      for (int w : {3, 4, 5, 6, 10, 15}) same_field(v, w, d);
  char f[16];
  EXPECT_FALSE(format_real_fast_only(f, 15, 2, 1e20));
  EXPECT_FALSE(format_real_fast_only(f, 15, 12, 1.0));
  EXPECT_FALSE(format_real_fast_only(f, 6, 2, NAN));
  EXPECT_FALSE(format_real_fast_only(f, 6, 2, -INFINITY));
}

TEST(FastFixed, MillionsOfRandomFields) {
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> exponent(-5.0, 9.0);
  std::uniform_int_distribution<int> width(1, 14), decimals(0, 5), sign(0, 1);
  long fast = 0;
  const long total = 3000000;
  for (long k = 0; k < total; ++k) {
    const int w = width(rng), d = decimals(rng);
    double v = std::pow(10.0, exponent(rng));
    if (k % 4 == 0) v = std::round(v * 100) / 100;  // two-decimal data, as in the report
    if (sign(rng)) v = -v;
    if (k % 1000 == 0) v = sign(rng) ? -0.0 : 0.0;
    fast += same_field(v, w, d);
  }
  EXPECT_GT(fast, total * 9 / 10) << "the fast path should answer nearly always";
}

}  // namespace
}  // namespace textio
