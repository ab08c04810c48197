// The model state of one run: parameters, year list, points, the point x year
// grids, the per-point and per-year sums and terms, and the counts. Arrays are
// indexed from 1, points j = 1..npt and years (positions of the year list)
// i = 1..nann, through operator(), so that each phase reads like its formula.
// Everything is zero when the run starts; the sums count on it.
//
// The names are those the report and its users speak:
//   bilan1  measured values; after spreading, spread and encoded values
//   bilan2  copy of the measured values as read
//   p       durations; after spreading, year codes (-1 no data, 0 covered by
//           a span ending later, n a measurement of n years ends here)
//   p2      copy of the durations as read
//   epsilo  residuals (0 where none is formed)
//   annee   year labels; sumpt/nbpt sum of values/durations of a point;
//   sumyr/wyr sum of value/n and of 1/n over the measurements covering a year;
//   ptmb/ptavg point term during the passes / after centring;
//   yrdev/yrold year term of this / the previous pass (after centring: the
//   year deviation); yrcum running sum of the year deviations.
#pragma once

#include <cassert>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "model/fresh_pages.h"

#include "model/rules.h"

namespace model {

// A 1-based array.
template <class T>
class Array {
 public:
  void resize(int n) { v_.assign(static_cast<size_t>(n), T{}); }
  void push_back(const T& value) { v_.push_back(value); }
  int size() const { return static_cast<int>(v_.size()); }
  T& operator()(int i) {
    assert(i >= 1 && i <= size());
    return v_[static_cast<size_t>(i - 1)];
  }
  const T& operator()(int i) const {
    assert(i >= 1 && i <= size());
    return v_[static_cast<size_t>(i - 1)];
  }
  std::span<T> all() { return v_; }
  std::span<const T> all() const { return v_; }

 private:
  std::vector<T> v_;
};

// A 1-based (point, year) grid, stored point by point.
template <class T>
class Grid {
 public:
  // Zero at every cell: fresh memory, none of whose pages is touched here.
  void resize(int points, int years) {
    years_ = years;
    v_ = Storage();
    v_.resize(static_cast<size_t>(points) * static_cast<size_t>(years));
  }
  // Appends a point with the given row (one value per year column).
  void add_row(std::span<const T> row) {
    assert(static_cast<int>(row.size()) == years_);
    v_.insert(v_.end(), row.begin(), row.end());
  }
  void set_years(int years) { years_ = years; }
  void reserve(int points) { v_.reserve(static_cast<size_t>(points) * static_cast<size_t>(years_)); }
  int points() const { return years_ == 0 ? 0 : static_cast<int>(v_.size() / static_cast<size_t>(years_)); }
  T& operator()(int j, int i) { return v_[index(j, i)]; }
  const T& operator()(int j, int i) const { return v_[index(j, i)]; }
  // Years 1..n of point j.
  std::span<const T> row(int j, int n) const { return {&v_[index(j, 1)], static_cast<size_t>(n)}; }
  // Point j's row, to be filled in place (a grid sized by resize).
  T* row_data(int j) { return &v_[index(j, 1)]; }

 private:
  size_t index(int j, int i) const {
    assert(j >= 1 && j <= points() && i >= 1 && i <= years_);
    return static_cast<size_t>(j - 1) * static_cast<size_t>(years_) + static_cast<size_t>(i - 1);
  }
  using Storage = std::vector<T, FreshPages<T>>;
  Storage v_;
  int years_ = 0;
};

struct State {
  // Parameters.
  double c0 = 0, c1 = 0, c2 = 0, cnorm = 0;
  std::string name;       // record 4 of the parameter file (the glacier), its first 14 characters, blanks trimmed
  std::string full_name;  // the same whole, for tools that show the glacier's name
  int32_t ncol = 0;  // values in each record of the observation file
  int32_t nann = 0;  // modelled years: leading year labels of 1 or more
  int32_t npt = 0;   // points read

  Array<int32_t> annee;  // ncol entries
  Array<float> x, y, z;  // npt entries each

  Grid<double> bilan1, bilan2, epsilo;  // npt x ncol
  Grid<int32_t> p, p2;

  Array<double> sumpt, nbpt, ptmb, ptavg;         // npt entries
  Array<double> sumyr, wyr, yrdev, yrold, yrcum;  // ncol entries

  // Where each point's block stands in the observation file, for diagnostics.
  struct Lines {
    long coordinates = 0, values = 0, durations = 0;
  };
  Array<Lines> lines;
  long year_line = 0;  // line of the year record
};

// Sizes the grids and arrays that the reading does not fill, all zero, once
// npt and ncol are known.
void size_working_arrays(State& s);

}  // namespace model
