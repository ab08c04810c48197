// Internal to the altitude model: REML's variance ratios, searched over
// the system (altitude_system.h).
#pragma once

#include <utility>
#include <vector>

#include "model/altitude_fit.h"
#include "model/altitude_system.h"

namespace model::altitude {

// Where the search lands: the ratios (each to kLambdaDigits significant
// digits) and which of them lie at an end of their range.
struct Search {
  Ratios ratios;
  Boundary boundary = Boundary::none, gradient_boundary = Boundary::none, smooth_boundary = Boundary::none;
};

// log10 of the offsets' ratio's search range: kLambdaLowest to
// kLambdaHighest times the median over the measured points of D.
std::pair<double, double> search_range(const Assembly& as);

// REML over the variance ratios of the system, on the kept coordinates:
// each ratio's range over a grid, then the zero of the criterion's
// derivatives (Brent's method alone, Newton's method together).
Search reml_search(const Assembly& as, const std::vector<int>& kept);

}  // namespace model::altitude
