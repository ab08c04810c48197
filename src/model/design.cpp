// Preparing the design.
#include "model/design.h"

namespace model {

Design::Design(int npt_, int nann_, std::vector<Measurement> measurements)
    : npt(npt_),
      nann(nann_),
      data(std::move(measurements)),
      first(point_starts(npt, data)),
      groups(linked_groups(npt, nann, data)),
      estimability(npt, nann, data, first, groups) {}

Design design_of(const State& s) { return Design(s.npt, s.nann, measurements_of(s)); }

}  // namespace model
