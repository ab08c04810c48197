// Integer and real fields.
#include "textio/field_format.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace textio {

namespace {

constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
// Below these magnitudes, magnitude * 10^d stays under 10^15 (< 2^53): the
// scaled value and its integer part are exact enough for the fast path.
constexpr double kFastLimit[] = {1e15, 1e14, 1e13, 1e12, 1e11, 1e10, 1e9, 1e8, 1e7, 1e6};
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";
constexpr int kMaxFixedDigits = 400;  // a double's 309 integer digits, the point, the decimals, the sign
static_assert(kMaxFixedDigits >= 309 + 1 + kMaxDecimals + 1);

void right_justify(char* out, int width, const char* text, int len) {
  if (len > width) {
    std::memset(out, '*', static_cast<size_t>(width));
    return;
  }
  std::memset(out, ' ', static_cast<size_t>(width - len));
  std::memcpy(out + (width - len), text, static_cast<size_t>(len));
}

// The digits of a finite magnitude rounded to d decimals by std::to_chars
// (exact, ties to even), "123.45" or "12." for d = 0; returns the end.
char* fixed_digits_exact(char* p, double magnitude, int decimals) {
  const auto r = std::to_chars(p, p + kMaxFixedDigits, magnitude, std::chars_format::fixed, decimals);
  if (r.ec != std::errc()) throw std::logic_error("fixed field: digit buffer too small");
  char* end = r.ptr;
  if (decimals == 0) *end++ = '.';  // "12." as a fixed field always has its point
  return end;
}

// Copies n bytes (n at most 40) with a few fixed-size moves, some of them
// overlapping, instead of a call to memcpy.
inline void copy_small(char* to, const char* from, int n) {
  if (n >= 8) {
    int k = 0;
    for (; k + 8 < n; k += 8) std::memcpy(to + k, from + k, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
  } else {
    for (int k = 0; k < n; ++k) to[k] = from[k];
  }
}

// The whole field through the integer magnitude * 10^d, written right to
// left into a row of blanks; false when the rounding is not certain this way
// and the exact path must decide. Signs and lengths
// vary from one value to the next, so the common steps avoid branches.
inline bool format_real_fast(char* out, int width, int decimals, double value) {
  constexpr int kRow = 48;
  const double magnitude = std::fabs(value);
  // The scaled value m * 10^d is within a relative 2^-53 of the exact
  // product; unless it lies that close to a half, rounding it gives the
  // same integer as rounding the exact value would.
  if (width > kRow - 8 || decimals > 9 || !(magnitude < kFastLimit[decimals])) return false;
  const double scaled = magnitude * kPow10[decimals];
  const uint64_t whole = static_cast<uint64_t>(static_cast<int64_t>(scaled));
  const double frac = scaled - static_cast<double>(whole);
  if (std::fabs(frac - 0.5) <= scaled * 0x1p-51) return false;
  uint64_t rounded = whole + static_cast<uint64_t>(frac > 0.5);

  char row[kRow];
  std::memset(row, ' ', sizeof row);
  char* const end = row + kRow;
  char* p = end;
  int k = decimals;
  for (; k >= 2; k -= 2) {  // two digits at a time
    p -= 2;
    std::memcpy(p, &kDigitPairs[2 * (rounded % 100)], 2);
    rounded /= 100;
  }
  if (k) {
    *--p = static_cast<char>('0' + rounded % 10);
    rounded /= 10;
  }
  *--p = '.';
  const bool zero_integer = rounded == 0;
  // The last two integer digits, less the leading zero of a single digit
  // (a zero integer part keeps its one 0); then any further pairs.
  p -= 2;
  std::memcpy(p, &kDigitPairs[2 * (rounded % 100)], 2);
  p += rounded < 10;
  rounded /= 100;
  while (rounded) {
    p -= 2;
    std::memcpy(p, &kDigitPairs[2 * (rounded % 100)], 2);
    p += rounded < 10;
    rounded /= 100;
  }
  const bool negative = std::signbit(value);
  p[-1] = negative ? '-' : ' ';
  p -= negative;
  if (end - p > width && zero_integer) {  // drop the leading zero
    p[negative] = negative ? '-' : ' ';
    ++p;
  }
  if (end - p > width) {
    std::memset(out, '*', static_cast<size_t>(width));
    return true;
  }
  copy_small(out, end - width, width);
  return true;
}

}  // namespace

// Everything the fast path leaves: not-a-number, infinities, huge values,
// many decimals and values within rounding error of a half.
[[gnu::noinline]] void format_real_exact(char* out, int width, int decimals, double value) {
  if (std::isnan(value)) return right_justify(out, width, "NaN", 3);
  if (std::isinf(value)) {
    if (value > 0) return width >= 8 ? right_justify(out, width, "Infinity", 8) : right_justify(out, width, "Inf", 3);
    return width >= 9 ? right_justify(out, width, "-Infinity", 9) : right_justify(out, width, "-Inf", 4);
  }
  const double magnitude = std::fabs(value);
  // With w or more integer digits the text cannot fit: no need to spell out
  // a value of 1e300 digit by digit.
  if (width <= 22 && magnitude >= kPow10[width]) return right_justify(out, width, "", width + 1);

  char buf[kMaxFixedDigits + 2];
  char* p = buf;
  if (std::signbit(value)) *p++ = '-';
  char* end = fixed_digits_exact(p, magnitude, decimals);
  int len = static_cast<int>(end - buf);
  if (len > width && p[0] == '0' && p[1] == '.') {  // drop the leading zero
    std::memmove(p, p + 1, static_cast<size_t>(end - (p + 1)));
    --len;
  }
  right_justify(out, width, buf, len);
}

void format_real(char* out, int width, int decimals, double value) {
  if (!format_real_fast(out, width, decimals, value)) format_real_exact(out, width, decimals, value);
}

// The fast path of a whole field, exposed for the tests that compare it with
// the exact one; false where it defers.
bool format_real_fast_only(char* out, int width, int decimals, double value) {
  return std::isfinite(value) && format_real_fast(out, width, decimals, value);
}

void format_integer(char* out, int width, int64_t value) {
  // Digits right to left into a row of blanks, then the field's width of it.
  constexpr int kRow = 32;
  if (width > kRow - 8) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);  // 20 digits and a sign at most
    if (r.ec != std::errc()) throw std::logic_error("integer field: digit buffer too small");
    return right_justify(out, width, buf, static_cast<int>(r.ptr - buf));
  }
  char row[kRow];
  std::memset(row, ' ', sizeof row);
  char* const end = row + kRow;
  char* p = end;
  const bool negative = value < 0;
  uint64_t v = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  do {
    *--p = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v);
  if (negative) *--p = '-';
  if (end - p > width) {
    std::memset(out, '*', static_cast<size_t>(width));
    return;
  }
  copy_small(out, end - width, width);
}

}  // namespace textio
