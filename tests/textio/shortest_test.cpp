// The fast shortest form against std::to_chars, byte for byte, where the
// fast path applies, at its edges, and where it must give way.
#include "textio/shortest.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <random>
#include <string>

namespace {

std::string fast(double v) {
  char buf[64];
  return std::string(buf, textio::shortest_text(buf, buf + sizeof buf, v));
}

std::string reference(double v) {
  char buf[64];
  return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

TEST(ShortestText, SameBytesAsToChars) {
  // Edges: the exponent form shorter or as short, the range's ends, zeros,
  // halves that nearbyint rounds to even, values just off a short decimal.
  const double edges[] = {0.0,      -0.0,     0.0001,   -0.0001,  0.001,      0.01,     0.5,      1.5,
                          2.5,      0.25,     10,       100,      1000,       10000,    100000,   500000,
                          120000,   123000,   999999,   999999.9999, 1e6,     1e-5,     0.00015,  0.1 + 0.2,
                          -3.13,    2.675,    1.0000001, 99.995,  4.35,       -1e-4,    1234.5678, 0.9999};
  for (double v : edges) EXPECT_EQ(fast(v), reference(v)) << reference(v);

  std::mt19937_64 rng(7);
  std::uniform_int_distribution<long> digits(-999999999, 999999999);
  std::uniform_int_distribution<int> decimals(0, 7);
  for (int k = 0; k < 200000; ++k) {
    const double scale = std::pow(10.0, decimals(rng));
    const double v = static_cast<double>(digits(rng) % 100000000) / scale;
    ASSERT_EQ(fast(v), reference(v)) << reference(v);
    const double next = std::nextafter(v, 2e6);  // full precision: the general path
    ASSERT_EQ(fast(next), reference(next)) << reference(next);
  }
}

}  // namespace
