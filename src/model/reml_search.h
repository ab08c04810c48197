// Internal to the altitude model: REML's variance ratios, searched over
// the system (altitude_system.h).
#pragma once

#include <functional>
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

// REML over any model's variance ratios, in log10 of each, within each's
// range: value(x) the criterion at x, slopes(x) its derivatives in log10 of
// each. A grid over each ratio alone, then the zero of the derivatives
// (Brent's method alone, Newton's method together), to kRemlRelative.
// Where the search lands, and which ratios lie at an end of their range.
// value and slopes may be called on several threads at once.
using RatioValue = std::function<double(const std::vector<double>&)>;
using RatioSlopes = std::function<std::vector<double>(const std::vector<double>&)>;
struct RatioSearch {
  std::vector<double> x;
  std::vector<Boundary> ends;
};
RatioSearch search_ratios(const std::vector<std::pair<double, double>>& range, const RatioValue& value,
                          const RatioSlopes& slopes);

// The same over the altitude model's system, on the kept coordinates:
// each ratio's range over a grid, then the zero of the criterion's
// derivatives (Brent's method alone, Newton's method together).
Search reml_search(const Assembly& as, const std::vector<int>& kept);

}  // namespace model::altitude
