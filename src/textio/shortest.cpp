// Where the decimal k / 10^p (p <= 4, below 10^6) reads back as v, it is the
// only decimal of so few digits that does: such decimals lie 10^-p apart,
// and the doubles that read back as one value span less than 10^-9 there.
// So it is the shortest form, and the one std::to_chars writes, unless the
// exponent form of its digits is shorter (0.0001 is "1e-04", 500000
// "5e+05"); that case, and every other, is left to std::to_chars.
#include "textio/shortest.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace textio {

namespace {

bool few_decimals(char*& out, double v) {
  static constexpr double kScale[] = {1, 10, 100, 1000, 10000};
  const double a = std::fabs(v);
  if (!(a >= 1e-4 && a < 1e6)) return false;
  // A value of at most four decimals is, times 10^4, within rounding (under
  // 1e-5 here) of a whole number: most others are turned away at once.
  const double scaled = a * kScale[4];
  if (std::fabs(scaled - std::nearbyint(scaled)) > 1e-3) return false;
  for (int p = 0; p <= 4; ++p) {
    const double k = std::nearbyint(a * kScale[p]);
    if (k / kScale[p] != a) continue;
    char d[16];  // the digits of k, the last first, at least p + 1 of them
    int n = 0;
    for (long rest = static_cast<long>(k); rest > 0 || n <= p; rest /= 10) d[n++] = static_cast<char>('0' + rest % 10);
    int high = n - 1, low = 0;  // the significant digits: d[high] down to d[low]
    while (d[high] == '0') --high;
    while (d[low] == '0') ++low;
    const int significant = high - low + 1, exponent = high - p;
    const int fixed_length = n - p + (p ? p + 1 : 0);
    const int scientific_length = significant + (significant > 1 ? 1 : 0) + 2 + (std::abs(exponent) >= 100 ? 3 : 2);
    if (scientific_length < fixed_length) return false;
    if (std::signbit(v)) *out++ = '-';
    for (int i = n - 1; i >= p; --i) *out++ = d[i];
    if (p) {
      *out++ = '.';
      for (int i = p - 1; i >= 0; --i) *out++ = d[i];
    }
    return true;
  }
  return false;
}

}  // namespace

char* shortest_text(char* first, char* last, double v) {
  char* out = first;
  if (few_decimals(out, v)) return out;
  return std::to_chars(first, last, v).ptr;
}

double to_significant_digits(double v, int digits) {
  if (v == 0 || !std::isfinite(v)) return v;
  char text[40];
  std::snprintf(text, sizeof text, "%.*e", std::clamp(digits, 1, 17) - 1, v);
  return std::strtod(text, nullptr);
}

}  // namespace textio
