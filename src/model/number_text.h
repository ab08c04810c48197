// Numbers as they are quoted in diagnostics.
#pragma once

#include <string>

namespace model {

// The shortest text that reads back as v ("-2930", "0.1"), or NaN,
// Infinity, -Infinity.
std::string number_text(double v);
// The same for a single-precision value: the shortest text that reads back
// as that float ("512345.5" rather than its double widening).
std::string number_text(float v);

// v rounded to `decimals` places, as a report or a message rounds it:
// trailing zeros kept, no sign on a value that rounds to zero ("0.00", not
// "-0.00"); NaN, Infinity, -Infinity as above.
std::string fixed_text(double v, int decimals);

}  // namespace model
