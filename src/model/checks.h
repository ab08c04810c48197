// Checks on the whole set of observations once it is read, before anything
// is computed: every point has a measurement and every modelled year is
// covered by one (otherwise its term is 0 / 0 and, through the sums, every
// term of the run becomes not-a-number); and the points and years that share
// no measurement with the rest, whose terms the data do not determine.
#pragma once

#include <string>
#include <vector>

#include "model/groups.h"
#include "model/measurement.h"
#include "model/state.h"

namespace model {

// Names for a message, "a, b, c", the first 10 of them and "and N more".
std::string list_of(const std::vector<std::string>& names);

// Throws textio::Error naming the file "massbaln" and the faults.
void check_coverage(const State& s, const std::string& file);

// One warning text per linked group of points and years except the
// reference one (groups.h), in the order of their first point; empty when
// the network is one group. The second form takes the state's measurements
// as found already (measurements_of(s)); the third the year labels and the
// measurements (ordered by point, then end year) of points 1..npt.
std::vector<std::string> unlinked_group_warnings(const State& s);
std::vector<std::string> unlinked_group_warnings(const State& s, const std::vector<Measurement>& data);
std::vector<std::string> unlinked_group_warnings(const std::vector<int>& labels, int npt,
                                                 const std::vector<Measurement>& data);
// The same from the groups found already (a design's).
std::vector<std::string> unlinked_group_warnings(const std::vector<int>& labels, int npt, const LinkedGroups& g);

}  // namespace model
