// The measurements of a run as the fits see them: which point, which years,
// what value. Built from the model state, before or after the spreading.
#pragma once

#include <vector>

#include "model/state.h"

namespace model {

// One measurement: point j, the years first..last (1-based year indices), the
// value as read.
struct Measurement {
  int point = 0, first = 0, last = 0;
  double value = 0;
  int span() const { return last - first + 1; }
};

// The measurements of the modelled columns, point by point and year by year
// (by end year within a point). Reads the durations and values as read (p2
// and bilan2 once spread, p and bilan1 before).
std::vector<Measurement> measurements_of(const State& s);

// Where each point's measurements start in such a list: those of point j
// are data[first[j - 1] .. first[j] - 1]. Requires data ordered by point.
std::vector<int> point_starts(int npt, const std::vector<Measurement>& data);

}  // namespace model
