// Numbers as they are quoted in diagnostics.
#pragma once

#include <string>

namespace textio {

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

// v rounded to at most `decimals` places with the trailing zeros dropped,
// down to `least_decimals` places (0 or 1): "2.93", "2" with 0, "2.0"
// with 1. For texts read by people and by the model run alike (mbprep's
// files, figures' labels). NaN and infinities as above.
std::string trimmed_text(double v, int decimals, int least_decimals);

}  // namespace textio
