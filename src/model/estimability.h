// Which terms of the additive model the data determine, decided exactly on
// the integer design, before any floating-point arithmetic.
//
// A measurement of n years at point j is the row n at a(j) and 1 at each
// year it covers: integers, whatever the weights. A combination of the terms
// is determined (estimable) exactly when it is orthogonal to every direction
// of the design's null space, and that null space is the same for every
// choice of positive weights. Its year part is found by elimination on the
// constraints that a null direction b must meet: for two measurements k, k0
// of one point, the per-year means of b over their spans are equal,
//   n0 * (sum of b over span k) - n * (sum of b over span k0) = 0,
// and each null direction's point part follows, a(j) = -(sum of b over a
// span of j) / n.
//
// The elimination runs in exact arithmetic modulo the prime 2^61 - 1 (no
// rounding, no tolerance). It can differ from elimination over the rationals
// only where that prime divides a determinant formed from the design: then
// a term would be left out that the data determine, or the reverse; with
// entries of at most 100 this needs a specific integer of the design to be a
// multiple of 2^61 - 1, which no design built by the tests has shown.
//
// Lifetime: an Estimability holds its own copies; it does not refer to the
// data it was built from.
#pragma once

#include <cstdint>
#include <vector>

#include "model/groups.h"
#include "model/measurement.h"

namespace model {

// The default reference years: those of the reference linked group.
std::vector<bool> main_group_years(const LinkedGroups& groups);

class Estimability {
 public:
  // data ordered by point, first from point_starts; groups of the same data;
  // reference: the years (0-based, nann flags) whose mean the reported year
  // terms are centred on (main_group_years by default).
  Estimability(int npt, int nann, const std::vector<Measurement>& data, const std::vector<int>& first,
               const LinkedGroups& groups, const std::vector<bool>& reference);

  // Dimension of the design's null space (year part): the number of year
  // terms that a solve may fix at 0 and still reach every fitted value.
  int nullity() const { return static_cast<int>(free_years_.size()); }
  // Those years (0-based, ascending): the non-pivot columns of the reduced
  // row echelon form of the constraints, years taken in order. Setting them
  // to 0 leaves a design of full column rank.
  const std::vector<int>& free_years() const { return free_years_; }
  // The other years, those the solve keeps (0-based, ascending).
  const std::vector<int>& kept_years() const { return kept_years_; }
  // Free years in each linked group.
  int nullity_of_group(int group) const;

  // Year combinations of the terms as reported: centred over the reference
  // years (b(i) less their mean), as mbstat and the report give them.
  // The deviation of year i (0-based), the running sum of the deviations
  // over years 0..i, and the point term of point j (0-based), which is
  // a(j) plus that mean.
  bool year_determined(int i) const;
  bool running_sum_determined(int i) const;
  bool point_determined(int j) const;

  // One direction of the null space, modulo the prime: year part b (nann),
  // point part a (npt; 0 at a point without measurement).
  struct Null {
    std::vector<uint64_t> b, a;
    std::vector<uint64_t> prefix;  // running sums of b
    uint64_t reference_sum = 0;    // sum of b over the reference years
  };
  // A basis of it: one direction for each free year, 1 there and 0 at the
  // other free years.
  const std::vector<Null>& null_space() const { return null_; }

 private:
  uint64_t reference_years_ = 0;  // how many reference years there are
  std::vector<int> year_group_;
  std::vector<bool> measured_;  // of each point
  std::vector<int> free_years_, kept_years_;
  std::vector<Null> null_;
};

}  // namespace model
