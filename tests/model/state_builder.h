// Model states built directly from values and durations, for tests.
#pragma once

#include <vector>

#include "model/state.h"

namespace model {

// A state holding the given points (values and durations per year), with
// every year modelled, ready for the spreading.
inline State make_state(const std::vector<std::vector<double>>& values,
                        const std::vector<std::vector<int32_t>>& durations) {
  State s;
  s.npt = static_cast<int32_t>(values.size());
  s.ncol = s.nann = static_cast<int32_t>(values[0].size());
  s.annee.resize(s.ncol);
  s.bilan1.set_years(s.ncol);
  s.p.set_years(s.ncol);
  for (size_t j = 0; j < values.size(); ++j) {
    s.bilan1.add_row(values[j]);
    s.p.add_row(durations[j]);
    s.x.push_back(0);
    s.y.push_back(0);
    s.z.push_back(0);
  }
  size_working_arrays(s);
  return s;
}

}  // namespace model
