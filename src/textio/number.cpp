// Number forms and conversions of the free-format reader.
#include "textio/number.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace textio {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool equals_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != b[i]) return false;
  }
  return true;
}

// The shape of a real token once its form has been checked.
struct RealForm {
  bool negative = false;
  bool special = false;  // Inf, Infinity or NaN
  std::string_view mantissa_int, mantissa_frac;
  bool exponent_negative = false;
  std::string_view exponent_digits;
  bool rewrite = false;  // a leading '+' or a D exponent, which from_chars does not read
};

bool check_real_form(std::string_view t, RealForm& f) {
  size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
    f.negative = t[i] == '-';
    f.rewrite = t[i++] == '+';
  }
  if (i < t.size() && !is_digit(t[i]) && t[i] != '.') {
    std::string_view rest = t.substr(i);
    f.special = equals_nocase(rest, "inf") || equals_nocase(rest, "infinity") || equals_nocase(rest, "nan");
    return f.special;
  }
  size_t s = i;
  while (i < t.size() && is_digit(t[i])) ++i;
  f.mantissa_int = t.substr(s, i - s);
  if (i < t.size() && t[i] == '.') {
    ++i;
    s = i;
    while (i < t.size() && is_digit(t[i])) ++i;
    f.mantissa_frac = t.substr(s, i - s);
  }
  if (f.mantissa_int.empty() && f.mantissa_frac.empty()) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E' || t[i] == 'd' || t[i] == 'D')) {
    f.rewrite |= t[i] == 'd' || t[i] == 'D';
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) f.exponent_negative = t[i++] == '-';
    s = i;
    while (i < t.size() && is_digit(t[i])) ++i;
    f.exponent_digits = t.substr(s, i - s);
    if (f.exponent_digits.empty()) return false;
  }
  return i == t.size();
}

// Whether a value reported out of range by from_chars is too large (true) or
// too small (false): the decimal exponent of its first significant digit.
bool overflows(const RealForm& f) {
  constexpr int64_t kCap = int64_t{1} << 40;
  int64_t e = 0;
  for (char c : f.exponent_digits) {
    e = e * 10 + (c - '0');
    if (e > kCap) break;
  }
  if (f.exponent_negative) e = -e;
  for (size_t k = 0; k < f.mantissa_int.size(); ++k)
    if (f.mantissa_int[k] != '0') return e + static_cast<int64_t>(f.mantissa_int.size() - k - 1) > 0;
  for (size_t k = 0; k < f.mantissa_frac.size(); ++k)
    if (f.mantissa_frac[k] != '0') return e - static_cast<int64_t>(k + 1) > 0;
  return false;  // all zeros never get here
}

template <class T>
NumStatus parse_real(std::string_view token, T& out, std::string& scratch) {
  // Most tokens are plain decimals, which from_chars reads whole exactly as
  // the forms above allow. Its only extra form, NaN(chars), is refused here.
  {
    T value{};
    const char* last = token.data() + token.size();
    auto r = std::from_chars(token.data(), last, value, std::chars_format::general);
    if (r.ec == std::errc() && r.ptr == last) {
      if (value != value && token.find('(') != std::string_view::npos) return NumStatus::bad_form;
      out = value;
      return NumStatus::ok;
    }
  }
  RealForm f;
  if (!check_real_form(token, f)) return NumStatus::bad_form;
  const char* first = token.data();
  const char* last = first + token.size();
  if (f.rewrite) {  // from_chars reads neither a leading '+' nor a D exponent
    scratch.clear();
    for (char c : token) {
      if (c == '+' && scratch.empty()) continue;
      scratch += (c == 'd' || c == 'D') ? 'e' : c;
    }
    first = scratch.data();
    last = first + scratch.size();
  }
  T value{};
  auto r = std::from_chars(first, last, value, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range && r.ptr == last) {
    value = overflows(f) ? std::numeric_limits<T>::infinity() : T(0);
    if (f.negative) value = -value;
  } else if (r.ec != std::errc() || r.ptr != last) {
    return NumStatus::bad_form;
  }
  out = value;
  return NumStatus::ok;
}

}  // namespace

NumStatus parse_int32(std::string_view t, int32_t& out) {
  // from_chars reads [-]digits, and must read the whole token: the forms
  // agree but for a leading '+', which it does not take.
  const char* last = t.data() + t.size();
  if (!t.empty() && t[0] != '+') {
    int32_t v = 0;
    auto r = std::from_chars(t.data(), last, v);
    if (r.ec == std::errc() && r.ptr == last) {
      out = v;
      return NumStatus::ok;
    }
  }
  size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  if (i == t.size()) return NumStatus::bad_form;
  for (size_t k = i; k < t.size(); ++k)
    if (!is_digit(t[k])) return NumStatus::bad_form;
  const char* first = t.data() + (negative ? 0 : i);
  int32_t v = 0;
  auto r = std::from_chars(first, last, v);
  if (r.ec == std::errc::result_out_of_range) return NumStatus::out_of_range;
  if (r.ec != std::errc() || r.ptr != last) return NumStatus::bad_form;
  out = v;
  return NumStatus::ok;
}

NumStatus parse_double(std::string_view token, double& out, std::string& scratch) {
  return parse_real(token, out, scratch);
}

NumStatus parse_float(std::string_view token, float& out, std::string& scratch) {
  return parse_real(token, out, scratch);
}

}  // namespace textio
