// Model states built directly from values and durations, for tests.
#pragma once

#include <vector>

#include "model/measurement.h"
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

// A network from its measurements (point, first year, last year, value):
// years 2000 on, point j at x = 100 j, z = 1000 + j; not spread.
inline State network(int npt, int nann, const std::vector<Measurement>& data) {
  State s;
  s.npt = npt;
  s.nann = s.ncol = nann;
  s.annee.resize(nann);
  for (int i = 1; i <= nann; ++i) s.annee(i) = 1999 + i;
  s.x.resize(npt);
  s.y.resize(npt);
  s.z.resize(npt);
  for (int j = 1; j <= npt; ++j) {
    s.x(j) = static_cast<float>(100 * j);
    s.z(j) = static_cast<float>(1000 + j);
  }
  s.bilan1.resize(npt, nann);
  s.p.resize(npt, nann);
  for (const Measurement& m : data) {
    s.bilan1(m.point, m.last) = m.value;
    s.p(m.point, m.last) = m.span();
  }
  return s;
}

}  // namespace model
