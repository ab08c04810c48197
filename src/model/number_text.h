// Numbers as they are quoted in diagnostics.
#pragma once

#include <string>

namespace model {

// The shortest text that reads back as v ("-2930", "0.1"), or NaN,
// Infinity, -Infinity.
std::string number_text(double v);

}  // namespace model
