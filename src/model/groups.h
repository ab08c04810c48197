// Linked groups of the point-year network: two points are linked when they
// measure a common year, two years when one measurement covers both or one
// point measures both. Terms of different groups share no measurement, so
// the data fix no difference between their levels.
//
// The one rule for the reference group, used by mbfit's warning, mbstat's
// centring and notes, and mbprep: the largest group by points and years
// together; among equals, the one holding the lowest-numbered point.
#pragma once

#include <vector>

#include "model/measurement.h"

namespace model {

struct LinkedGroups {
  int count = 0;
  int main = 0;                 // the reference group
  std::vector<int> of_point;    // group of point j at [j - 1]; -1 for a point without measurement
  std::vector<int> of_year;     // group of year i at [i - 1]; -1 for a year no measurement covers
  // Groups are numbered in the order of their lowest point (then, for groups
  // of years alone, of their first year), from 0.
  int points_in(int group) const;
  int years_in(int group) const;
};

// Requires every measurement's point and years within npt and nann.
LinkedGroups linked_groups(int npt, int nann, const std::vector<Measurement>& data);

}  // namespace model
