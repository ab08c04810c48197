// Numbers for diagnostics.
#include "textio/number_text.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

namespace textio {

namespace {

// Turns doubles and floats into text with std::to_chars, in shortest or fixed form. Trimming works
// on the fixed form, which falls back to the shortest for NaN and infinities.
template <class Real>
std::string shortest(Real v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  char buf[64];  // the shortest form of any double takes at most 24
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  if (res.ec != std::errc{}) throw std::logic_error("number_text: buffer too small");
  return std::string(buf, res.ptr);
}

}  // namespace

std::string number_text(double v) { return shortest(v); }
std::string number_text(float v) { return shortest(v); }

std::string fixed_text(double v, int decimals) {
  if (!std::isfinite(v)) return shortest(v);
  char buf[512];  // a double's 309 integer digits, the decimals and the sign
  const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  if (res.ec != std::errc{}) throw std::logic_error("fixed_text: buffer too small");
  std::string s(buf, res.ptr);
  // -0.004 to 2 decimals gives "-0.00", which holds no other digit, so its sign goes; "-0.01"
  // keeps it.
  if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
  return s;
}

std::string trimmed_text(double v, int decimals, int least_decimals) {
  std::string s = fixed_text(v, decimals);
  if (!std::isfinite(v)) return s;
  // Without a point, the trimming below would eat integer zeros, making "100" into "1".
  if (s.find('.') == std::string::npos) {
    if (least_decimals == 0) return s;
    s += ".0";
  }
  // "2.00" stops at "2.0" with least_decimals 1; with 0 it reaches "2." and then loses the point.
  const size_t least_end = s.find('.') + 1 + static_cast<size_t>(least_decimals);
  while (s.size() > least_end && s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

}  // namespace textio
