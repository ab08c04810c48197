// The exact least-squares fit of the additive model, solved directly rather
// than by the report's passes, with the uncertainties of its terms.
//
// A measurement of value v at point j over the n years ending in year i is
// modelled as v = n * a(j) + b(i - n + 1) + ... + b(i), each measurement
// weighted by 1/n (the error of each year independent, so an n-year reading
// has n times the variance of a one-year one) or by 1. The year terms b are
// centred to mean 0 over the design's reference years (Design::reference):
// by default the years of the reference linked group (groups.h), as the
// report centres its deviations, or a fixed period. The normalisation factor
// does not enter.
//
// The fit runs in steps, each handing its result to the next:
//   assemble    the sums of the normal equations, across points in one
//               canonical order (coordinates, then measurements), so that
//               the result is the same bit for bit whatever the file's order
//   reduce      the point block eliminated (it is diagonal): one row a year
//   determinacy which terms the data determine, decided exactly on the
//               integer design (estimability.h), never by a tolerance
//   solve       the reduced system on the years the design keeps (the
//               others fixed at 0), positive definite: a Cholesky factor
//   covariance  from that factor, for the determined combinations only
//   summarise   terms, fitted values, s, degrees of freedom, notes
// No numerical threshold enters any step: a term is reported or left empty
// by the exact decision alone. (Where the kept system is so ill-conditioned
// that its Cholesky factor fails in floating point, a pivoted LDL' factor of
// the same matrix is used instead.)
//
// A term the data do not determine (a group of points and years that shares
// no measurement with the reference one, or years that multi-year spans
// never tell apart) is left out (determined = false), never given a made-up
// value.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "model/design.h"
#include "model/measurement.h"
#include "model/state.h"

namespace model {

// 1/n, 1 for every measurement, or a weight given for each (1/sigma^2 of
// its reported uncertainty).
enum class Weights { per_year, equal, given };
// Their names, as the options and the tables spell them.
inline constexpr std::pair<const char*, Weights> kWeightsNames[] = {
    {"1/n", Weights::per_year}, {"equal", Weights::equal}, {"uncertainty", Weights::given}};
inline const char* weights_name(Weights w) {
  for (const auto& [name, v] : kWeightsNames)
    if (v == w) return name;
  return "";
}

// The weight of a measurement of n years (per_year or equal).
inline double weight_of(Weights w, int n) { return w == Weights::equal ? 1.0 : 1.0 / n; }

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
  int rank = 0;                         // rank of the design: m - rank degrees of freedom
  int groups = 0;                       // linked groups of points and years
  double s = 0;                         // sqrt(sum of w r^2 / (m - rank)), NaN when m = rank
  std::vector<Term> year;               // deviation of year i at [i - 1]
  std::vector<Term> cumul;              // running sum of the deviations to year i
  std::vector<Term> point;              // term of point j at [j - 1]
  std::vector<int> year_measurements;   // measurements covering year i
  std::vector<int> point_measurements;  // measurements of point j
  std::vector<double> weight;           // of each measurement, in measurements_of order
  std::vector<double> fitted;           // of each measurement, in that order
  // The leverage h of each measurement (same order; only with errors): its
  // weight times its row's quadratic form in the generalised inverse, from
  // 0 to 1, exactly 1 where the fitted value must equal the measurement
  // (leaving it out would lower the rank: a point or year measured only
  // there, or a combination of years only it tells). Its residual's
  // variance is s^2 (1 - h) / w.
  std::vector<double> leverage;
  std::vector<std::string> notes;       // what was left undetermined, and why
};

// Where 1 - h is at least this, h is taken as computed; below it, whether h
// is exactly 1 is decided on the integer design (the rank without the
// measurement), not by h's rounding. It only chooses which measurements get
// that exact check, so it changes no result as long as the rounding of h
// stays below it (about the covariances' condition number times 1e-16).
inline constexpr double kLeverageScreen = 1e-6;

// design: design_of(s). with_errors = false leaves every se at 0 (and skips
// the cost of the covariances); the terms are the same either way.
// With Weights::given, `given` holds the weight of each measurement of the
// design, in its order, each more than 0 (std::logic_error otherwise).
ExactFit exact_fit(const State& s, const Design& design, Weights weights, bool with_errors = true,
                   const std::vector<double>* given = nullptr);
// The same, the design prepared from data (measurements_of(s)).
ExactFit exact_fit(const State& s, const std::vector<Measurement>& data, Weights weights, bool with_errors = true,
                   const std::vector<double>* given = nullptr);

// The largest difference, in size, between the report's centred year
// deviations (yrdev, after the passes) and the exact ones, over the years
// the fit determines: legacy minus exact, and the year index (0 when no year
// is determined). A difference that is not a number counts as the largest.
struct YearDifference {
  int year = 0;
  double difference = 0;
};
// mbfit warns where the largest difference is this much or more (a printed
// digit of the report, m w.e.); mbplot's page says so at the same size.
inline constexpr double kWarnDifference = 0.01;
YearDifference largest_year_difference(const State& s, const ExactFit& fit);

}  // namespace model
