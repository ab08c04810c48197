// Checks on the whole set of observations once it is read, before anything
// is computed: every point has a measurement and every modelled year is
// covered by one (otherwise its term is 0 / 0 and, through the sums, every
// term of the run becomes not-a-number); and the points and years that share
// no measurement with the rest, whose terms the data do not determine.
#pragma once

#include <string>
#include <vector>

#include "model/state.h"

namespace model {

// Names for a message, "a, b, c", the first 10 of them and "and N more".
std::string list_of(const std::vector<std::string>& names);

// Throws textio::Error naming the file "massbaln" and the faults.
void check_coverage(const State& s, const std::string& file);

// One warning text per linked group of points and years except the largest,
// in the order of their first point; empty when the network is one group.
std::vector<std::string> unlinked_group_warnings(const State& s);

}  // namespace model
