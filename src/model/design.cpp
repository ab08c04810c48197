// Preparing the design.
#include "model/design.h"

#include <stdexcept>

namespace model {

namespace {

// Hands its argument back so that the check can run inside the constructor's initialiser list,
// before Estimability indexes the flags by year.
const std::vector<bool>& check_length(const std::vector<bool>& reference, int nann) {
  if (reference.size() != static_cast<size_t>(nann)) throw std::logic_error("Design: reference years of another run");
  return reference;
}

}  // namespace

// Members are initialised in the order design.h declares them, and each step reads earlier ones:
// first and groups need data, and estimability needs them all. Reordering the fields would read
// unset members.
Design::Design(int npt_, int nann_, std::vector<Measurement> measurements, std::vector<bool> reference_years)
    : npt(npt_),
      nann(nann_),
      data(std::move(measurements)),
      first(point_starts(npt, data)),
      groups(linked_groups(npt, nann, data)),
      reference(reference_years.empty() ? main_group_years(groups) : std::move(reference_years)),
      estimability(npt, nann, data, first, groups, check_length(reference, nann)) {}

Design design_of(const State& s, std::vector<bool> reference) {
  return Design(s.npt, s.nann, measurements_of(s), std::move(reference));
}

}  // namespace model
