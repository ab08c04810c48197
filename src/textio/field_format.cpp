// Integer and real fields.
#include "textio/field_format.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace textio {

namespace {

void right_justify(char* out, int width, const char* text, int len) {
  if (len > width) {
    std::memset(out, '*', width);
    return;
  }
  std::memset(out, ' ', width - len);
  std::memcpy(out + (width - len), text, len);
}

}  // namespace

void format_integer(char* out, int width, int64_t value) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  right_justify(out, width, buf, static_cast<int>(r.ptr - buf));
}

namespace {

constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr uint64_t kPow10Int[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};

// Writes n in decimal at p; returns the end.
char* put_digits(char* p, uint64_t n) { return std::to_chars(p, p + 20, n).ptr; }

}  // namespace

char* fixed_digits_exact(char* p, double magnitude, int decimals) {
  char* end = std::to_chars(p, p + kMaxFixedDigits, magnitude, std::chars_format::fixed, decimals).ptr;
  if (decimals == 0) *end++ = '.';  // "12." as a fixed field always has its point
  return end;
}

char* fixed_digits_fast(char* p, double magnitude, int decimals) {
  // The scaled value m * 10^d is within a relative 2^-53 of the exact
  // product; unless it lies that close to a half, rounding it gives the
  // same integer as rounding the exact value would.
  if (decimals > 9 || !(magnitude < 1e15 / kPow10[decimals])) return nullptr;
  const double scaled = magnitude * kPow10[decimals];
  const double whole = std::floor(scaled);
  const double frac = scaled - whole;
  if (std::fabs(frac - 0.5) <= scaled * 0x1p-51) return nullptr;
  const uint64_t rounded = static_cast<uint64_t>(whole) + (frac > 0.5 ? 1 : 0);
  const uint64_t unit = kPow10Int[decimals];
  p = put_digits(p, rounded / unit);
  *p++ = '.';
  uint64_t fraction = rounded % unit;
  for (int k = decimals - 1; k >= 0; --k) {
    p[k] = static_cast<char>('0' + fraction % 10);
    fraction /= 10;
  }
  return p + decimals;
}

void format_real(char* out, int width, int decimals, double value) {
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
  char* end = fixed_digits_fast(p, magnitude, decimals);
  if (!end) end = fixed_digits_exact(p, magnitude, decimals);
  int len = static_cast<int>(end - buf);
  if (len > width && p[0] == '0' && p[1] == '.') {  // drop the leading zero
    std::memmove(p, p + 1, end - (p + 1));
    --len;
  }
  right_justify(out, width, buf, len);
}

}  // namespace textio
