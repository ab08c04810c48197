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

void format_real(char* out, int width, int decimals, double value) {
  if (std::isnan(value)) return right_justify(out, width, "NaN", 3);
  if (std::isinf(value)) {
    if (value > 0) return width >= 8 ? right_justify(out, width, "Infinity", 8) : right_justify(out, width, "Inf", 3);
    return width >= 9 ? right_justify(out, width, "-Infinity", 9) : right_justify(out, width, "-Inf", 4);
  }
  const double magnitude = std::fabs(value);
  // With w or more integer digits the text cannot fit: no need to spell out
  // a value of 1e300 digit by digit.
  static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  if (width <= 22 && magnitude >= kPow10[width]) return right_justify(out, width, "", width + 1);

  char buf[400];
  char* p = buf;
  if (std::signbit(value)) *p++ = '-';
  auto r = std::to_chars(p, buf + sizeof buf - 1, magnitude, std::chars_format::fixed, decimals);
  char* end = r.ptr;
  if (decimals == 0) *end++ = '.';  // "12." as a fixed field always has its point
  int len = static_cast<int>(end - buf);
  if (len > width && p[0] == '0' && p[1] == '.') {  // drop the leading zero
    std::memmove(p, p + 1, end - (p + 1));
    --len;
  }
  right_justify(out, width, buf, len);
}

}  // namespace textio
