// The exact least-squares fit of the additive model, solved directly rather
// than by the report's passes, with the uncertainties of its terms.
//
// A measurement of value v at point j over the n years ending in year i is
// modelled as v = n * a(j) + b(i - n + 1) + ... + b(i), each measurement
// weighted by 1/n (the error of each year independent, so an n-year reading
// has n times the variance of a one-year one) or by 1. The year terms b are
// centred to mean 0 over the years they are determined in, as the report
// centres its deviations; the normalisation factor does not enter.
//
// Eliminating the point terms (their block of the normal equations is
// diagonal) leaves a dense system of one row per year, solved with Eigen.
// The result does not depend on the order of the points.
//
// Not every term need be determined: a group of points and years that shares
// no measurement with the largest one, or a year that the data reach only
// through multi-year spans that never separate it from its neighbours. Such
// a term is left out (determined = false), never given a made-up value.
#pragma once

#include <string>
#include <vector>

#include "model/state.h"

namespace model {

enum class Weights { per_year, equal };  // 1/n, or 1 for every measurement

// The weight of a measurement of n years.
inline double weight_of(Weights w, int n) { return w == Weights::equal ? 1.0 : 1.0 / n; }

// One measurement: point j, the years first..last (1-based year indices), the
// value as read.
struct Measurement {
  int point = 0, first = 0, last = 0;
  double value = 0;
  int span() const { return last - first + 1; }
};

// The measurements of the modelled columns, point by point and year by year.
// Reads the durations and values as read (p2 and bilan2 once spread, p and
// bilan1 before).
std::vector<Measurement> measurements_of(const State& s);

// A term with its standard error. Where determined is false, the other
// fields mean nothing; where the fit has no degrees of freedom left, se is
// not a number.
struct Term {
  bool determined = false;
  double value = 0, se = 0;
};

struct ExactFit {
  Weights weights = Weights::per_year;
  int measurements = 0;                 // m
  int rank = 0;                         // determined parameters: m - rank degrees of freedom
  int groups = 0;                       // linked groups of points and years
  double s = 0;                         // sqrt(sum of w r^2 / (m - rank)), NaN when m = rank
  std::vector<Term> year;               // deviation of year i at [i - 1]
  std::vector<Term> cumul;              // running sum of the deviations to year i
  std::vector<Term> point;              // term of point j at [j - 1]
  std::vector<int> year_measurements;   // measurements covering year i
  std::vector<int> point_measurements;  // measurements of point j
  std::vector<double> fitted;           // of each measurement, in measurements_of order
  std::vector<std::string> notes;       // what was left undetermined, and why
};

// with_errors = false leaves every se at 0 (and skips the cost of the
// covariances); the terms are the same either way.
ExactFit exact_fit(const State& s, const std::vector<Measurement>& data, Weights weights, bool with_errors = true);

// The largest difference, in size, between the report's centred year
// deviations (yrdev, after the passes) and the exact ones, over the years
// the fit determines: legacy minus exact, and the year index (0 when no year
// is determined). A difference that is not a number counts as the largest.
struct YearDifference {
  int year = 0;
  double difference = 0;
};
YearDifference largest_year_difference(const State& s, const ExactFit& fit);

}  // namespace model
