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

// The most decimals a real field (fw.d) may have; a layout asking for more
// is malformed.
constexpr int kMaxDecimals = 40;

// Each writes exactly width characters at out.
void format_integer(char* out, int width, int64_t value);
void format_real(char* out, int width, int decimals, double value);

// The two paths of a real field. The fast one goes through the integer
// magnitude * 10^d and gives up (false) where it cannot be sure of the
// rounding: values within rounding error of a half, more than 9 decimals,
// large magnitudes, non-finite values. The exact one rounds with
// std::to_chars (ties to even) and handles every value. format_real tries
// the first, then the second; the tests compare them.
bool format_real_fast_only(char* out, int width, int decimals, double value);
void format_real_exact(char* out, int width, int decimals, double value);

}  // namespace textio
