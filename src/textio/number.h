// Conversion of one free-format token to a number. The token is checked
// against the accepted forms first and then converted with std::from_chars,
// which must consume all of it; nothing here depends on the locale.
//
//   integer: [+|-]digits, within the signed 32-bit range
//   real:    [+|-]digits[.[digits]] or [+|-].digits, then optionally an
//            exponent E, e, D or d with [+|-]digits; or [+|-]Inf, Infinity,
//            NaN in any case
//
// A real beyond the range of its type becomes an infinity of its sign, one
// too small becomes a zero of its sign. A float is converted from the text
// directly, never through a double (which could round twice).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace textio {

enum class NumStatus { ok, bad_form, out_of_range };

NumStatus parse_int32(std::string_view token, int32_t& out);
// scratch is reused between calls so that a conversion allocates nothing.
NumStatus parse_double(std::string_view token, double& out, std::string& scratch);
NumStatus parse_float(std::string_view token, float& out, std::string& scratch);

}  // namespace textio
