// The altitude model: the additive model with its point terms pooled onto a
// curve in altitude, fitted as a linear mixed model.
//
// A measurement of value v at point j over the n years of its span is
// modelled as
//   v = n (p(z_j) + u_j) + sum over the span of (b_t + g_t (z_j - z_ref)) + e,
//   p(z) = sum over k of c_k B_k(z)    a linear spline in altitude
//   u_j ~ N(0, sigma_u^2)              the point's own offset from the curve
//   g_t ~ N(0, sigma_g^2)              with year gradients (YearShape): the
//                                      year's own turn of the profile
//   e   ~ N(0, sigma^2 / w)            w the measurement's weight, as in the exact fit
// with the year terms b fixed, and the spline's values c fixed too, or with
// a smooth profile (ProfileShape) their slope changes at the inner knots
// random, N(0, sigma_s^2) per 100 m, the straight part fixed. The offsets
// are shrunk towards the curve by lambda = sigma^2 / sigma_u^2, and the
// other ratios alike, all chosen by REML. A point measured once now tells
// about its year, through the curve.
//
// Pieces, each handed to the next in one AltitudeFit:
//   knots        at every distinct altitude of the measured points (smooth,
//                at most kSmoothSegments + 1), or at a few quantiles of them
//                (spline_knots); B_k is the hat function of knot k, extended
//                as a straight line beyond the first and last knot
//   determinacy  which combinations of (b, c) the data determine, decided
//                exactly (modulo 2^61 - 1, modular.h) on the design of the
//                fixed terms, never by a tolerance: the mixed model's null
//                space is that of the design with every point term on the
//                curve (for lambda > 0), and with a smooth profile on a
//                straight one; the year gradients, random, are always
//                determined
//   assemble     Henderson's equations with the offsets eliminated point by
//                point (each offset's block is the number sum of w n^2 +
//                lambda): a system in the years, the knots and the year
//                gradients (altitude_system.h)
//   REML         -2 log L_R from that system's Cholesky factor, its
//                log-determinant and y'Py (the penalised sum of squares); a
//                grid over each ratio, then the zero of the derivatives
//                (reml_search.h)
//   solve        at the chosen ratios, on the coordinates the design keeps
//   covariance   sigma^2 times the kept system's inverse: the covariance of
//                the terms conditional on the ratios (the variance
//                components taken as known), the random ones' prediction
//                error included; every published number is a linear
//                combination of the terms and gets its standard error from it
//   check        leave-one-reading-out prediction errors over a grid of
//                lambda, the lambda they prefer beside REML's; and with
//                YearShape::chosen each stake left out, exactly, to choose
//                the year shape (altitude_checks.h)
//
// With lambda = 0 the offsets are unpenalised and the fit is the exact fit
// (exact_fit.h): the curve is then not identified and is left empty.
//
// Lifetime: an AltitudeFit holds its own copies of everything it needs.
// Errors: std::logic_error where the requirements below are not met;
// nothing here reads a file.
#pragma once

#include <Eigen/Dense>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "model/design.h"
#include "model/exact_fit.h"
#include "formats/hypsometry_table.h"
#include "model/modular.h"
#include "model/state.h"

namespace model {

// --- the knots ---

// The number of segments of the spline: one for every kStakesPerSegment
// distinct altitudes of measured points and for every kLeastSegmentHeight
// metres they span, whichever gives fewer, at least 1, at most
// kMostSegments (a balance gradient changes over hundreds of metres; shorter
// segments follow the stakes' noise). REML cannot choose it (more knots
// always fit the data better); it is a fixed rule, and
// AltitudeOptions::segments overrides it.
inline constexpr int kStakesPerSegment = 15;
inline constexpr double kLeastSegmentHeight = 200;
inline constexpr int kMostSegments = 6;
// Stakes' altitudes are known to a few metres: a segment shorter than this
// would give a gradient of their errors, and a profile beyond the stakes of
// thousands of m w.e.
inline constexpr double kLeastKnotSpacing = 10;  // m

// The knots for `segments` segments over the distinct altitudes (ascending):
// the lowest and the highest, and between them the altitudes at the
// quantiles k / segments (the nearest distinct altitude below, so that each
// knot is a measured altitude). A knot that adds no rank is dropped: two
// knots at one altitude, as where there are fewer distinct altitudes than
// segments; and a knot closer than kLeastKnotSpacing to the one below it
// (the highest stays, the one below it goes; stakes all within it give one
// knot, a constant curve). One distinct altitude gives one knot; none gives
// none. segments 0: the rule above.
std::vector<double> spline_knots(const std::vector<double>& distinct_altitudes, int segments = 0);

// --- the options ---

// Where lambda = sigma^2 / sigma_u^2 is searched, in units of the median over
// the measured points of sum of w n^2 (an offset is shrunk by the factor
// D / (D + lambda), so these are the shrinkages of about 1e-4 and 1 - 1e-4):
// REML's minimum at either end is reported as a boundary (lambda -> 0: the
// offsets barely shrunk, close to the free fit; lambda -> infinity: the
// points lie on the curve, sigma_u = 0).
inline constexpr double kLambdaLowest = 1e-4;
inline constexpr double kLambdaHighest = 1e4;
// The grid's steps a decade of lambda; REML's minimum is then placed
// between the grid's neighbours of its least value by the zero of the
// criterion's derivative, to kRemlRelative of lambda (its values are too
// flat there to place it closer than about 1e-3), in at most
// kMostSearchSteps steps; and lambda is kept to kLambdaDigits significant
// digits, the ones the search holds.
inline constexpr int kGridStepsPerDecade = 4;
inline constexpr double kRemlRelative = 1e-7;
inline constexpr int kMostSearchSteps = 100;
inline constexpr size_t kMostHalvings = 30;  // of a Newton step, in its line search
inline constexpr int kLambdaDigits = 7;
// The cross-validation's grid: steps a decade over the same range.
inline constexpr int kCheckStepsPerDecade = 2;

// Whether each year's profile may turn: none, every year the same curve
// moved by its year term; gradient, besides, a gradient of its own about a
// reference altitude, g_t (z - z_ref), g_t ~ N(0, sigma_g^2) with its
// variance by REML with the others; chosen, the gradients where they
// predict the stakes' readings better, each stake left out in turn, by more
// than the standard error of the gain (ShapeCheck).
enum class YearShape { none, gradient, chosen };
inline constexpr std::pair<const char*, YearShape> kYearShapeNames[] = {
    {"none", YearShape::none}, {"gradient", YearShape::gradient}, {"chosen", YearShape::chosen}};
// chosen fits the two shapes side by side, the one without gradients on
// at most this many threads.
inline constexpr size_t kSideThreads = 2;

// The profile's shape: segments, a linear spline through a few knots (the
// rule above, or `segments`); smooth, a linear spline with a knot at every
// distinct altitude (up to kSmoothSegments segments), its slope changes at
// the knots random, N(0, sigma_s^2) per 100 m, their variance by REML with
// the others: the mixed-model form of a penalised spline, so that REML
// chooses how smooth the profile is, and the standard errors include the
// slope changes' prediction error. Given segments, the profile has them.
enum class ProfileShape { segments, smooth };
inline constexpr std::pair<const char*, ProfileShape> kProfileShapeNames[] = {
    {"smooth", ProfileShape::smooth}, {"segments", ProfileShape::segments}};
inline constexpr int kSmoothSegments = 40;
// The smooth profile's ratio is searched up to this many times its scale
// (higher than the others': a straight profile is a common answer).
inline constexpr double kSmoothHighest = 1e8;

struct AltitudeOptions {
  int segments = 0;          // 0: the rule (kStakesPerSegment)
  ProfileShape profile = ProfileShape::segments;
  YearShape year_shape = YearShape::none;
  bool fixed_lambda = false;  // take `lambda` as given instead of by REML
  double lambda = 0;          // with fixed_lambda: >= 0 (0: the free fit)
  double lambda_gradient = 0;  // with fixed_lambda and YearShape::gradient: > 0
  double lambda_smooth = 0;    // with fixed_lambda and ProfileShape::smooth: > 0
  bool stake_check = false;   // leave each stake out in turn (always with YearShape::chosen)
  bool check = true;          // run the cross-validation over lambda
};

// --- the fit ---

// One direction of the null space of the model's fixed terms, modulo the
// prime: year part b (nann), knot part c. A combination of (b, c) is
// determined when it vanishes on each.
struct NullDirection {
  std::vector<modular::Residue> b, c;
};

// A linear combination of the fixed terms, as doubles (for its value and
// standard error) and as residues (for whether the data determine it).
struct Combination {
  std::vector<double> b, c;
  std::vector<modular::Residue> exact_b, exact_c;
  // With year gradients, the coefficient on each year's (random: it has no
  // part in what the data determine).
  std::vector<double> g;
};

// The algebra of combinations. a + k g in doubles alone (for a standard
// error; whether it is determined is decided apart); a += g and
// a += (num / den) g exactly too (den not 0); g's shape with every
// coefficient 0.
void add_scaled(Combination& a, const Combination& g, double k);
void add(Combination& a, const Combination& g);
void add_ratio(Combination& a, const Combination& g, long num, long den);
Combination zero_like(const Combination& g);

// Where REML (or the check) lands on the search range.
enum class Boundary { none, lowest, highest };

struct CrossValidation {
  int readings = 0;         // readings predicted (those with h < 1 at every lambda of the grid)
  double rms_reml = 0;      // root-mean-square weighted leave-one-out error at REML's lambda, m w.e.
  double lambda = 0;        // the grid's lambda of the least error
  double rms = 0;           // that error
  double rms_lowest = 0;    // the error at the lowest lambda searched: offsets hardly shrunk
  Boundary boundary = Boundary::none;
};

// The year shapes compared, each stake left out in turn at each model's
// REML variance ratios: the root-mean-square weighted prediction error of
// the readings of the stakes both can predict without them, and the gain in
// their summed squared errors with gradients, with its standard error from
// its spread over the stakes. Gradients are chosen where the gain exceeds
// its standard error (the one-standard-error rule).
struct ShapeCheck {
  bool done = false;
  int stakes = 0, readings = 0;
  double rms_none = 0, rms_gradient = 0;  // m w.e.
  double gain = 0, gain_se = 0;           // m^2 w.e.^2 (weighted)
};

struct AltitudeFit {
  // The terms as the tables carry them: year deviations centred on the
  // reference years, their running sums (a cumulative anomaly), point terms
  // p(z_j) + u_j + the mean of b over the reference years (predicted, with
  // their prediction error), fitted values, leverages, s and the degrees of
  // freedom (m - the rank of the fixed terms' design, REML's; the exact
  // fit's count where lambda = 0).
  ExactFit fit;
  std::vector<double> knots;  // altitudes, m, ascending
  double lambda = 0;          // sigma^2 / sigma_u^2
  double sigma_u = 0;         // s / sqrt(lambda); infinite where lambda = 0
  bool by_reml = false;
  Boundary boundary = Boundary::none;
  double reml = 0;            // -2 log L_R at lambda, up to a constant
  bool checked = false;
  CrossValidation check;
  // With year gradients: their reference altitude (the readings' mean, m),
  // sigma^2 / sigma_g^2 and sigma_g (m w.e. a-1 per m), where REML lands.
  bool year_gradients = false;
  double z_ref = 0, lambda_gradient = 0, sigma_gradient = 0;
  Boundary gradient_boundary = Boundary::none;
  ShapeCheck shape_check;  // with YearShape::chosen
  // With a smooth profile: sigma^2 / sigma_s^2 and sigma_s, the spread of
  // its slope changes (m w.e. a-1 per 100 m, at each knot).
  bool smooth = false;
  double lambda_smooth = 0, sigma_smooth = 0;
  Boundary smooth_boundary = Boundary::none;
  // Leave-one-stake-out sums of squared weighted errors by point (NaN where
  // a stake cannot be predicted without its readings); with YearShape::chosen.
  std::vector<double> stake_out_squares;
  double lowest = 0, highest = 0;  // the measured points' altitudes, m

  // The fixed terms (b then c), 0 where the design fixes them, and the
  // covariance of the kept ones, s^2 times the kept system's inverse.
  Eigen::VectorXd theta;
  std::vector<int> kept;  // indices into theta
  Eigen::MatrixXd covariance;
  std::vector<bool> reference;  // the reference years, nann flags
  std::vector<NullDirection> null;
  // Of a view of a fit of several seasons (season_fit.h): its coordinates
  // (every one kept) as a map of the joint fit's, theta = joint_map times
  // the joint terms; empty otherwise.
  Eigen::MatrixXd joint_map;

  int years() const { return static_cast<int>(reference.size()); }
  // g with its gradients' coefficients added by add (none without them).
  Combination with_gradients(Combination g, const std::function<void(std::vector<double>&)>& add) const;
  int knot_count() const { return static_cast<int>(knots.size()); }

  // The value of a combination, its standard error and whether the data
  // determine it (never by a tolerance); and its value alone.
  Term term(const Combination& g) const;
  double value(const Combination& g) const;
  // g's coefficients on the kept coordinates (covariance's order).
  Eigen::VectorXd coordinates(const Combination& g) const;

  // Whether the data determine g, decided exactly (never by a tolerance).
  bool determined(const Combination& g) const;

  // The combinations published. Year indices are 0-based; altitudes in m.
  // Year t's deviation, b_t less the reference years' mean of b, and its
  // running sum over years 0..t (the tables' year terms and cumulative
  // anomaly):
  Combination deviation(int t) const;
  Combination running_deviation(int t) const;
  // The profile p(z) plus the reference years' mean of b (so that profile +
  // deviation is the balance at z in that year), m w.e. a-1:
  Combination profile(double z) const;
  Combination profile_band(double z_low, double z_high) const;  // its mean over a band
  // The balance at z in year t, p(z) + b_t, and its mean over a band:
  Combination balance(double z, int t) const;
  Combination band_balance(double z_low, double z_high, int t) const;
  // The balance at z of the mean of the years' profiles, p(z) + the mean
  // of b over the years `over` (0-based, not empty):
  Combination mean_balance(double z, const std::vector<int>& over) const;
  // The balance at z in a balanced year, one whose glacier-wide balance over
  // the hypsometry is 0: p(z) less the mean of p over the glacier's area
  // (every year's profile is p moved by its b, so this is the year of
  // b = -that mean):
  Combination balanced(double z, const std::vector<formats::Band>& bands) const;
  // The gradient of p over segment k (knots k to k + 1), m w.e. a-1 per m:
  Combination gradient(int k) const;
  // The glacier-wide balance of year t over a hypsometry, sum of
  // A (mean of p over the band + b_t) / sum of A, and its sum over years
  // 0..t (a cumulative balance, m w.e.):
  Combination glacier_wide(const std::vector<formats::Band>& bands, int t) const;
  Combination glacier_cumulative(const std::vector<formats::Band>& bands, int t) const;
  // The same over years first..t.
  Combination glacier_cumulative(const std::vector<formats::Band>& bands, int first, int t) const;
};

// The altitude model of s's measurements, with the design's reference years
// and weights as exact_fit takes them (`given`: with Weights::given, one
// weight a measurement in the design's order).
AltitudeFit altitude_fit(const State& s, const Design& design, Weights weights, const AltitudeOptions& options = {},
                         const std::vector<double>* given = nullptr);

// Where the balance of year t crosses 0 within an extent of altitudes (the
// equilibrium-line altitude), with its standard error by the delta method:
// the standard error of p(z) + b_t there over the gradient there. The
// extent is the glacier's (a hypsometry's lowest to highest altitude),
// else the measured points' (the lowest to the highest knot); beyond the
// knots the profile is the outer segment's line.
//   crossing once       z determined, `segment` the knots' segment it lies on
//   one sign over all   censored: `beyond` says whether the ELA lies above the
//                       extent (the balance negative throughout) or below it
//                       (positive throughout), `limit` the extent's top or
//                       bottom; z is left undetermined, never made up
//   otherwise           undetermined, with the reason in `note`: the year's
//                       profile is not determined, the curve has one knot
//                       (no gradient), or it crosses 0 more than once
// `profile` says whether the year's balance profile is determined at all.
enum class Beyond { none, above, below };
struct Ela {
  Term z;
  Beyond beyond = Beyond::none;
  double limit = 0;  // with beyond: the extent's top (above) or bottom (below), m
  bool profile = false;
  std::string note;
};
Ela equilibrium_line(const AltitudeFit& f, int t);  // over the knots
Ela equilibrium_line(const AltitudeFit& f, int t, double low, double high);
// The same of the mean of the years' profiles, p(z) + the mean of b over
// `years` (0-based; none: undetermined).
Ela mean_equilibrium_line(const AltitudeFit& f, const std::vector<int>& years, double low, double high);
// The same of a balanced year (ELA0), over the hypsometry's altitudes.
Ela balanced_equilibrium_line(const AltitudeFit& f, const std::vector<formats::Band>& bands);

}  // namespace model
