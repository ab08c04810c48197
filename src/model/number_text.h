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

}  // namespace model
