// Internal to the altitude model (altitude_fit.cpp and the pieces it is
// made of: altitude_system, reml_search, altitude_checks): the spline's
// basis, once for doubles and once exactly, and work on threads.
//
// The curve p(z) is a linear spline through the knots: B_k is the hat
// function of knot k, extended as a straight line beyond the first and the
// last knot.
#pragma once

#include <Eigen/Dense>
#include <algorithm>
#include <cstddef>
#include <limits>
#include <vector>

#include "model/modular.h"
#include "textio/cores.h"
#include "textio/parallel_for.h"

namespace model::altitude {

using Eigen::MatrixXd;
using Eigen::VectorXd;
using RowMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
using modular::Residue;

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

inline size_t at(int i) { return static_cast<size_t>(i); }

// The median of v; 1 where v is empty (a scale where nothing sets one).
inline double median(std::vector<double> v) {
  if (v.empty()) return 1;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// --- the basis, once for doubles and once exactly -----------------------------

template <class T>
T lift(double v);
template <>
inline double lift<double>(double v) {
  return v;
}
template <>
inline Residue lift<Residue>(double v) {
  return Residue::of(v);
}

// The segment of z: the last knot at or below it, within 0 .. K - 2 (a z
// beyond the knots on the line of the outer segment).
inline int segment_of(const std::vector<double>& knots, double z) {
  const int k = static_cast<int>(std::upper_bound(knots.begin(), knots.end(), z) - knots.begin()) - 1;
  return std::clamp(k, 0, std::max(static_cast<int>(knots.size()) - 2, 0));
}

// c += coef B(z).
template <class T>
void add_basis(const std::vector<double>& knots, double z, T coef, std::vector<T>& c) {
  if (knots.empty()) return;
  if (knots.size() == 1) {
    c[0] = c[0] + coef;
    return;
  }
  const int i = segment_of(knots, z);
  const T low = lift<T>(knots[at(i)]), up = (lift<T>(z) - low) / (lift<T>(knots[at(i + 1)]) - low);
  c[at(i)] = c[at(i)] + coef * (lift<T>(1) - up);
  c[at(i + 1)] = c[at(i + 1)] + coef * up;
}

// c += coef (mean of B over z_low .. z_high): p is straight between knots,
// so the mean over each piece is that of its ends.
template <class T>
void add_band_mean(const std::vector<double>& knots, double z_low, double z_high, T coef, std::vector<T>& c) {
  if (!(z_high > z_low)) {
    add_basis(knots, z_low, coef, c);
    return;
  }
  std::vector<double> cuts{z_low};
  for (double k : knots)
    if (k > z_low && k < z_high) cuts.push_back(k);
  cuts.push_back(z_high);
  const T width = lift<T>(z_high) - lift<T>(z_low);
  for (size_t p = 0; p + 1 < cuts.size(); ++p) {
    // The pieces end at knots, where p is the same from either side.
    const T half = coef * (lift<T>(cuts[p + 1]) - lift<T>(cuts[p])) / (width * lift<T>(2));
    add_basis(knots, cuts[p], half, c);
    add_basis(knots, cuts[p + 1], half, c);
  }
}

// The threads of on_threads: at most kMostThreads, or fewer where the
// calling thread holds a ThreadShare.
inline constexpr size_t kMostThreads = 8;
inline thread_local size_t threads_of_this_thread = kMostThreads;

// While it lives, the on_threads calls of the thread that made it use at
// most `most` threads: for work that runs beside other work and need not
// take as many (each thread started holds memory of its own).
class ThreadShare {
 public:
  explicit ThreadShare(size_t most) : before_(threads_of_this_thread) { threads_of_this_thread = std::max<size_t>(1, most); }
  ~ThreadShare() { threads_of_this_thread = before_; }
  ThreadShare(const ThreadShare&) = delete;
  ThreadShare& operator=(const ThreadShare&) = delete;

 private:
  size_t before_;
};

// How many threads on_threads runs on here.
inline size_t thread_count() { return std::clamp<size_t>(textio::usable_cores(), 1, threads_of_this_thread); }

// f(0) .. f(n - 1), on thread_count() threads (each f independent of the
// others, so the results are the same whatever the number); a failure (out
// of memory) handed back to the caller. An f that calls on_threads itself
// runs that work on its own thread: the threads are shared out once.
template <class F>
void on_threads(size_t n, F f) {
  textio::parallel_for(n, thread_count(), [&](size_t i) {
    const ThreadShare alone(1);
    f(i);
  });
}

}  // namespace model::altitude
