// The shortest text that reads back as a double, written fast for the
// common case of a value with a few decimals.
#pragma once

namespace textio {

// Writes into [first, last) what std::to_chars(first, last, v) writes (the
// shortest form that reads back as v, fixed or with an exponent, whichever
// is shorter, fixed on a tie) and returns the end of it. Requires at least
// 32 bytes of room. A value of at most four decimals between 1e-4 and 1e6
// in size is written from its digits directly, without the general
// algorithm; everything else goes to std::to_chars.
char* shortest_text(char* first, char* last, double v);

// The double nearest v rounded to `digits` significant decimal digits (1 to
// 17), so that its shortest text has at most those digits: for a value
// known only to them. Zero, infinities and NaN come back as they are.
double to_significant_digits(double v, int digits);

}  // namespace textio
