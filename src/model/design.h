// The integer design of a run, prepared once and handed to the fits: the
// measurements, where each point's start, the linked groups and which terms
// the data determine. Everything here depends on which years each point
// measures and for how long, not on the values or the weights.
//
// Lifetime: holds its own copies; independent of the state it came from.
#pragma once

#include <vector>

#include "model/estimability.h"
#include "model/groups.h"
#include "model/measurement.h"
#include "model/state.h"

namespace model {

struct Design {
  // reference: the years (0-based, nann flags) the year terms are centred on;
  // empty for those of the reference linked group (main_group_years).
  Design(int npt, int nann, std::vector<Measurement> measurements, std::vector<bool> reference = {});
  int npt = 0, nann = 0;
  std::vector<Measurement> data;  // ordered by point, then end year
  std::vector<int> first;         // point_starts(data)
  LinkedGroups groups;
  std::vector<bool> reference;    // the reference years, nann flags
  Estimability estimability;
};

// The design of a state's measurements (measurements_of), centred as above.
Design design_of(const State& s, std::vector<bool> reference = {});

}  // namespace model
