// Exact arithmetic modulo the Mersenne prime 2^61 - 1, for deciding which
// terms the data determine without rounding (estimability.h,
// altitude_fit.h). Every residue is in [0, 2^61 - 1).
//
// A finite double is a rational of the form M 2^E, so residue_of(double)
// maps it exactly; the map respects +, - and x, and / by any number whose
// residue is not 0. Where the prime divides a numerator or denominator that
// matters, a decision made here can differ from one made over the rationals:
// the headers that use it say what that would need.
#pragma once

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace model::modular {

inline constexpr uint64_t kPrime = (uint64_t{1} << 61) - 1;
__extension__ typedef unsigned __int128 Wide;

inline uint64_t add(uint64_t a, uint64_t b) {
  const uint64_t s = a + b;
  return s >= kPrime ? s - kPrime : s;
}
inline uint64_t sub(uint64_t a, uint64_t b) { return a >= b ? a - b : a + kPrime - b; }
inline uint64_t mul(uint64_t a, uint64_t b) {
  const Wide z = static_cast<Wide>(a) * b;
  return add(static_cast<uint64_t>(z & kPrime), static_cast<uint64_t>(z >> 61));
}
// a^(p - 2), the inverse of a != 0 (0 for a = 0).
inline uint64_t inverse(uint64_t a) {
  uint64_t r = 1, e = kPrime - 2;
  for (; e; e >>= 1, a = mul(a, a))
    if (e & 1) r = mul(r, a);
  return r;
}
inline uint64_t residue(long v) {
  return v >= 0 ? static_cast<uint64_t>(v) % kPrime : kPrime - static_cast<uint64_t>(-v) % kPrime;
}
// 2^e for any integer e (2^61 = 1 modulo the prime).
inline uint64_t power_of_two(long e) {
  const long r = ((e % 61) + 61) % 61;
  return uint64_t{1} << r;
}
// The exact residue of a finite double (0 for anything else).
inline uint64_t residue_of(double v) {
  if (!std::isfinite(v) || v == 0) return 0;
  int e = 0;
  const double f = std::frexp(std::fabs(v), &e);             // v = f 2^e, 0.5 <= f < 1
  const auto mantissa = static_cast<uint64_t>(std::ldexp(f, 53));  // exact: 53 bits
  const uint64_t r = mul(mantissa % kPrime, power_of_two(static_cast<long>(e) - 53));
  return v < 0 ? sub(0, r) : r;
}

// Thrown by a division whose divisor's residue is 0: the prime divides a
// number that is not 0 (or the formula divides by 0), and no decision made
// from it could be trusted. Never silently a 0.
class Undecidable : public std::domain_error {
 public:
  Undecidable()
      : std::domain_error("a divisor of the exact test is a multiple of 2^61 - 1, so the test cannot decide") {}
};

// A residue as a value, for writing the same formula once for doubles and
// once exactly; its division throws Undecidable for a divisor of residue 0.
struct Residue {
  uint64_t r = 0;
  Residue() = default;
  explicit Residue(uint64_t v) : r(v) {}
  static Residue of(double v) { return Residue(residue_of(v)); }
  friend Residue operator+(Residue a, Residue b) { return Residue(add(a.r, b.r)); }
  friend Residue operator-(Residue a, Residue b) { return Residue(sub(a.r, b.r)); }
  friend Residue operator*(Residue a, Residue b) { return Residue(mul(a.r, b.r)); }
  friend Residue operator/(Residue a, Residue b) {
    if (b.r == 0) throw Undecidable();
    return Residue(mul(a.r, inverse(b.r)));
  }
  friend bool operator==(Residue a, Residue b) { return a.r == b.r; }
};

// Rows in echelon form, each with its leading entry 1 at its pivot column.
class Echelon {
 public:
  explicit Echelon(int columns) : pivot_row_(static_cast<size_t>(columns)) {}
  int rank() const { return rank_; }
  bool is_pivot(int c) const { return !pivot_row_[static_cast<size_t>(c)].empty(); }
  const std::vector<uint64_t>& row(int c) const { return pivot_row_[static_cast<size_t>(c)]; }

  // Reduces r by the rows held; keeps what is left, if anything.
  void insert(std::vector<uint64_t> r) {
    const size_t n = r.size();
    for (size_t c = 0; c < n; ++c) {
      if (r[c] == 0) continue;
      const std::vector<uint64_t>& p = pivot_row_[c];
      if (p.empty()) {
        const uint64_t f = inverse(r[c]);
        for (size_t k = c; k < n; ++k) r[k] = mul(r[k], f);
        pivot_row_[c] = std::move(r);
        ++rank_;
        return;
      }
      const uint64_t f = r[c];
      for (size_t k = c; k < n; ++k) r[k] = sub(r[k], mul(f, p[k]));
    }
  }

  // After reduce(): a basis of the null space of the rows held, one vector
  // for each column without a pivot (in order), 1 there and 0 at the other
  // free columns.
  std::vector<std::vector<uint64_t>> null_basis() const {
    const size_t n = pivot_row_.size();
    std::vector<std::vector<uint64_t>> out;
    for (size_t f = 0; f < n; ++f) {
      if (!pivot_row_[f].empty()) continue;
      std::vector<uint64_t> x(n, 0);
      x[f] = 1;
      for (size_t c = 0; c < n; ++c)
        if (!pivot_row_[c].empty()) x[c] = sub(0, pivot_row_[c][f]);
      out.push_back(std::move(x));
    }
    return out;
  }

  // Clears every entry above each pivot: the reduced form, unique for the
  // space the rows span whatever the order they came in.
  void reduce() {
    const size_t n = pivot_row_.size();
    for (size_t c = n; c-- > 0;) {
      if (pivot_row_[c].empty()) continue;
      const std::vector<uint64_t>& p = pivot_row_[c];
      for (size_t r = 0; r < c; ++r) {
        std::vector<uint64_t>& q = pivot_row_[r];
        if (q.empty() || q[c] == 0) continue;
        const uint64_t f = q[c];
        for (size_t k = c; k < n; ++k) q[k] = sub(q[k], mul(f, p[k]));
      }
    }
  }

 private:
  std::vector<std::vector<uint64_t>> pivot_row_;  // by pivot column; empty where none
  int rank_ = 0;
};

}  // namespace model::modular
