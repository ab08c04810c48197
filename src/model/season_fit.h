// The seasons fitted together: the altitude model (altitude_fit.h) of the
// winter and the summer balance at once, an annual reading being the sum of
// its stake's winter and summer balance over its years.
//
// A reading of value v at site j over the n years of its span, of season
// winter (w), summer (s) or the year (w and s), is modelled as
//   v = sum over its seasons S of [ n (p_S(z_j) + u_Sj) + sum over the span of (b_St + g_St (z_j - z_ref)) ] + e
// each season S with its own profile p_S (a linear spline on knots common to
// both), its own year terms b_S (fixed), its stakes' offsets u_Sj ~ N(0,
// sigma_uS^2), with year gradients g_St ~ N(0, sigma_gS^2) where asked for,
// and with a smooth profile its slope changes ~ N(0, sigma_sS^2): every
// variance component of each season its own, all by REML together, the
// readings' e ~ N(0, sigma^2 / w) as in the exact fit. Where no reading is
// of winter or summer, the model is the one season "annual", and is the
// altitude model of the annual readings.
//
// Pieces as in the altitude model: the knots over all the sites' altitudes;
// which combinations of the fixed terms the data determine, decided exactly
// (modulo 2^61 - 1) on the design of the fixed terms, so that a season's
// year with no reading of its own (an annual reading alone) leaves the
// season's year term undetermined while their sum is; Henderson's equations
// with each site's offsets (one per season) eliminated site by site in a
// block of their own; REML over every ratio (reml_search.h); the covariance
// of the terms conditional on the ratios, s^2 times the kept system's
// inverse, the random terms' prediction error included.
//
// Each season's balance, and the annual one (the sum), is then handed on as
// an AltitudeFit of a run folder (view()), so that everything the altitude
// model publishes -- the profile, the ELA, the glacier-wide balance -- is
// formed from it as from a fit of one season, with standard errors from the
// joint covariance: winter plus summer is the annual exactly, term by term.
//
// Lifetime: a SeasonFit holds its own copies. Errors: std::invalid_argument
// where the inputs are not as stated below; textio::Error never (nothing
// here reads a file).
#pragma once

#include <Eigen/Dense>
#include <array>
#include <optional>
#include <vector>

#include "model/altitude_fit.h"
#include "model/modular.h"

namespace model {

// The balance codes of a seasons fit, in the order of the layout's folders
// (season_sites_table.h): annual, winter, summer.
enum class Season { annual = 0, winter = 1, summer = 2 };

struct SeasonReading {
  int site = 0;                     // 0-based
  Season season = Season::annual;
  int first = 0, last = 0;          // years of the common axis, 0-based, first <= last
  double value = 0;                 // m w.e.
  double weight = 1;                // > 0
};

struct SeasonInputs {
  std::vector<double> z;            // by site, m
  int years = 0;                    // the common axis
  std::vector<SeasonReading> readings;
  std::vector<bool> reference;      // by year: the years the deviations are centred on (one at least)
};

struct SeasonOptions {
  int segments = 0;                 // as AltitudeOptions: 0 the rule, or with a smooth profile its knots
  ProfileShape profile = ProfileShape::smooth;
  std::array<bool, 3> gradients{};  // by Season: each year's profile of that season with a gradient of its own
  // Given ratios instead of REML's (for checks): by part, as SeasonPart's.
  bool fixed = false;
  std::vector<std::array<double, 3>> ratios;  // offsets, gradients, smooth
};

// One season of the model and its variance components (as AltitudeFit's:
// lambda = sigma^2 / sigma_u^2 and so on, where REML lands).
struct SeasonPart {
  Season season = Season::annual;
  double lambda = 0, sigma_u = 0;
  Boundary boundary = Boundary::none;
  bool gradients = false;
  double lambda_gradient = 0, sigma_gradient = 0;  // sigma_gradient per m
  Boundary gradient_boundary = Boundary::none;
  bool smooth = false;
  double lambda_smooth = 0, sigma_smooth = 0;      // sigma_smooth per 100 m
  Boundary smooth_boundary = Boundary::none;
};

struct SeasonFit {
  std::vector<SeasonPart> parts;    // {annual}, or {winter, summer}
  std::vector<double> knots;        // m, ascending
  double z_ref = 0;                 // the gradients' reference altitude (the readings' mean)
  double lowest = 0, highest = 0;   // the sites' altitudes, m
  int measurements = 0, rank = 0;   // m, and the fixed terms' rank (REML's p)
  double s = 0;                     // sqrt(y'Py / (m - p))
  double reml = 0;                  // -2 log L_R at the ratios, up to a constant
  std::vector<double> fitted, leverage;  // by reading

  // Whether the model has the season as a part of its own.
  bool splits() const { return parts.size() == 2; }

  // The balance of `season` (annual: winter plus summer where the model
  // splits them; winter or summer only where it does) as the altitude model
  // of a run folder whose years are the common axis's `years` (ascending),
  // whose points are the sites `sites` (0-based, in its order) and whose
  // measurements are the readings `readings` (indices into the inputs', in
  // its design's order); its reference years those of the inputs among
  // `years`. Throws std::invalid_argument for a season the model does not
  // have, or a reading that is not of those sites and years.
  AltitudeFit view(Season season, const std::vector<int>& years, const std::vector<int>& sites,
                   const std::vector<size_t>& readings) const;

  // The variance of a sum of combinations of views of this fit (each
  // combination with its view), from the joint covariance: what no one
  // view's covariance gives where the views are of different seasons.
  double variance(const std::vector<std::pair<const AltitudeFit*, const Combination*>>& terms) const;

  // The solution, for view(): the terms (each part's years, knots and
  // gradients in turn), their covariance (0 off the kept ones), the null
  // space of the fixed ones (over every coordinate, 0 at the random ones),
  // and by site its offsets, M^-1 and M^-1 G (M the site's offsets' block
  // of the equations, G its coupling to the terms).
  struct Solution {
    int nann = 0, K = 0;
    std::vector<int> first;          // by part: its first coordinate
    std::vector<bool> gradients;     // by part
    Eigen::VectorXd theta;
    Eigen::MatrixXd covariance;
    std::vector<int> kept;
    std::vector<std::vector<modular::Residue>> null;
    std::vector<Eigen::VectorXd> u;        // by site (0 where unmeasured)
    std::vector<Eigen::MatrixXd> Minv, MinvG;  // by site (empty where unmeasured)
    Eigen::MatrixXd Sinv;                  // the kept system's inverse
    std::vector<bool> reference;
    std::vector<double> z;
    std::vector<SeasonReading> readings;
  };
  Solution solution;
};

// Throws std::invalid_argument where a reading's site or years are out of
// range or its weight not more than 0, where no year is a reference year,
// where no reading is given, or where too few readings are left to
// estimate the variance components (as many as the fixed terms or fewer).
SeasonFit season_fit(const SeasonInputs& in, const SeasonOptions& options = {});

}  // namespace model
