// Measurements from the state.
#include "model/measurement.h"

#include <numeric>

namespace model {

// Lists the measurements held in the state's duration and value grids, and indexes such a list by
// point; a duration of 3 in column 5 covers years 3 to 5.
std::vector<Measurement> measurements_of(const State& s) {
  const bool spread = s.p2.points() == s.npt && s.npt > 0 && s.bilan2.points() == s.npt;
  const Grid<int32_t>& dur = spread ? s.p2 : s.p;
  const Grid<double>& val = spread ? s.bilan2 : s.bilan1;
  size_t count = 0;
  for (int j = 1; j <= s.npt; ++j)
    for (int i = 1; i <= s.nann; ++i) count += dur(j, i) >= 1 && dur(j, i) <= i;
  std::vector<Measurement> data;
  data.reserve(count);
  for (int j = 1; j <= s.npt; ++j)
    for (int i = 1; i <= s.nann; ++i)
      if (dur(j, i) >= 1 && dur(j, i) <= i) data.push_back({j, i - dur(j, i) + 1, i, val(j, i)});
  return data;
}

std::vector<int> point_starts(int npt, const std::vector<Measurement>& data) {
  std::vector<int> first(static_cast<size_t>(npt) + 1, 0);
  for (const Measurement& m : data) ++first[static_cast<size_t>(m.point)];
  // The running sum turns counts into offsets: counts of 2, 0 and 3 give 0, 2, 2, 5, so point 2
  // has an empty range.
  std::partial_sum(first.begin(), first.end(), first.begin());
  return first;
}

}  // namespace model
