// Formatting of one integer or real value in a fixed-width field.
//
// Integer (iw): the digits with a leading '-' when negative, right-justified;
// w asterisks when they do not fit.
//
// Real (fw.d): the exact binary value rounded to d decimals, to nearest with
// exact ties to even (0.125 in f6.2 is 0.12, 0.375 is 0.38); a '-' whenever
// the sign bit is set (so -0.004 and a negative zero give -0.00); a single 0
// for a zero integer part, dropped when the text is one too long; w asterisks
// when it is still too long. NaN, Infinity / Inf and -Infinity / -Inf take the
// longest form that fits, else asterisks.
#pragma once

#include <cstdint>

namespace textio {

// Each writes exactly width characters at out.
void format_integer(char* out, int width, int64_t value);
void format_real(char* out, int width, int decimals, double value);

// The digits of a finite magnitude rounded to d decimals, "123.45" ("12."
// for d = 0), written at p; both return the end. The exact path is
// std::to_chars (ties to even); the fast one goes through the integer
// magnitude * 10^d and returns nullptr when it cannot be sure of the
// rounding (values within rounding error of a half, d > 9, large values).
constexpr int kMaxFixedDigits = 400;
char* fixed_digits_exact(char* p, double magnitude, int decimals);
char* fixed_digits_fast(char* p, double magnitude, int decimals);

}  // namespace textio
