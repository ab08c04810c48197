// Elimination modulo 2^61 - 1 on the constraints of the null space.
#include "model/estimability.h"

#include <algorithm>
#include <unordered_set>

#include "model/modular.h"

namespace model {

namespace {

size_t at(int i) { return static_cast<size_t>(i); }

using namespace modular;

// n0 * (1 over span k) - n * (1 over span k0), modulo the prime.
std::vector<uint64_t> constraint(int nann, const Measurement& k0, const Measurement& k) {
  std::vector<uint64_t> r(at(nann), 0);
  for (int t = k.first; t <= k.last; ++t) r[at(t - 1)] = residue(k0.span());
  for (int t = k0.first; t <= k0.last; ++t) r[at(t - 1)] = sub(r[at(t - 1)], residue(k.span()));
  return r;
}

}  // namespace

std::vector<bool> main_group_years(const LinkedGroups& groups) {
  std::vector<bool> r(groups.of_year.size());
  for (size_t t = 0; t < r.size(); ++t) r[t] = groups.of_year[t] == groups.main;
  return r;
}

Estimability::Estimability(int npt, int nann, const std::vector<Measurement>& data, const std::vector<int>& first,
                           const LinkedGroups& groups, const std::vector<bool>& reference)
    : year_group_(groups.of_year) {
  // The rank cannot pass the number of covered years less one a group (each
  // group's years all up, its points all down, is a null direction): stop
  // there. The same pair of spans at two points gives the same row: once.
  int most = 0;
  for (int g = 0; g < groups.count; ++g) most += std::max(groups.years_in(g) - 1, 0);
  Echelon e(nann);
  std::unordered_set<uint32_t> seen;
  for (int j = 0; j < npt && e.rank() < most; ++j) {
    const int begin = first[at(j)], end = first[at(j + 1)];
    for (int k = begin + 1; k < end && e.rank() < most; ++k) {
      const Measurement &m0 = data[at(begin)], &m = data[at(k)];
      if (m.first == m0.first && m.last == m0.last) continue;
      const uint32_t key = static_cast<uint32_t>(m0.first) << 24 | static_cast<uint32_t>(m0.last) << 16 |
                           static_cast<uint32_t>(m.first) << 8 | static_cast<uint32_t>(m.last);
      if (seen.insert(key).second) e.insert(constraint(nann, m0, m));
    }
  }
  e.reduce();

  measured_.resize(at(npt));
  for (int j = 0; j < npt; ++j) measured_[at(j)] = first[at(j + 1)] > first[at(j)];
  for (int c = 0; c < nann; ++c) (e.is_pivot(c) ? kept_years_ : free_years_).push_back(c);
  for (int t = 0; t < nann; ++t) reference_years_ += reference[at(t)];
  std::vector<uint64_t> inverse_of(at(nann) + 1, 0);  // of each span length, once
  for (int n = 1; n <= nann; ++n) inverse_of[at(n)] = inverse(residue(n));
  for (int f : free_years_) {
    Null v;
    v.b.assign(at(nann), 0);
    v.b[at(f)] = 1;
    for (int c : kept_years_) v.b[at(c)] = e.row(c)[at(f)] ? kPrime - e.row(c)[at(f)] : 0;
    v.prefix.resize(at(nann));
    uint64_t run = 0;
    for (int t = 0; t < nann; ++t) {
      v.prefix[at(t)] = run = add(run, v.b[at(t)]);
      if (reference[at(t)]) v.reference_sum = add(v.reference_sum, v.b[at(t)]);
    }
    // a(j) = -(sum of b over the span of j's first measurement) / n.
    v.a.assign(at(npt), 0);
    for (int j = 0; j < npt; ++j) {
      if (first[at(j)] == first[at(j + 1)]) continue;
      const Measurement& m = data[at(first[at(j)])];
      const uint64_t sum = sub(v.prefix[at(m.last - 1)], m.first > 1 ? v.prefix[at(m.first - 2)] : 0);
      v.a[at(j)] = mul(sub(0, sum), inverse_of[at(m.span())]);
    }
    null_.push_back(std::move(v));
  }
}

int Estimability::nullity_of_group(int group) const {
  int n = 0;
  for (int f : free_years_) n += year_group_[at(f)] == group;
  return n;
}

// Scaled by the number of reference years Y to stay in integers: the
// deviation of year i is Y b(i) - (sum over them), the running sum
// Y (b(0) + ... + b(i)) - (i + 1) (sum over them), the point term
// Y a(j) + (sum over them). Each must vanish on every null direction.
bool Estimability::year_determined(int i) const {
  if (reference_years_ == 0) return false;
  for (const Null& v : null_)
    if (sub(mul(reference_years_, v.b[at(i)]), v.reference_sum) != 0) return false;
  return true;
}

bool Estimability::running_sum_determined(int i) const {
  if (reference_years_ == 0) return false;
  for (const Null& v : null_)
    if (sub(mul(reference_years_, v.prefix[at(i)]), mul(residue(i + 1), v.reference_sum)) != 0) return false;
  return true;
}

bool Estimability::point_determined(int j) const {
  if (reference_years_ == 0 || !measured_[at(j)]) return false;
  for (const Null& v : null_)
    if (add(mul(reference_years_, v.a[at(j)]), v.reference_sum) != 0) return false;
  return true;
}

}  // namespace model
