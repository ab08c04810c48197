// Internal to the altitude model: what a solution gives back, each
// measurement's fitted value and leverage, and the two checks of the fit,
// leaving a reading out over a grid of lambda and leaving a stake out.
#pragma once

#include <vector>

#include "model/altitude_fit.h"
#include "model/altitude_system.h"

namespace model::altitude {

struct Residuals {
  std::vector<double> fitted;
  double weighted_squares = 0;
};

// The fitted values of the design's measurements at the solution theta, u
// (AtLambda), and their sum of weighted squared residuals.
Residuals residuals_of(const State& s, const Design& d, const std::vector<double>& w, const Assembly& as,
                       const std::vector<double>& knots, const VectorXd& theta, const VectorXd& u);

// The leverage of each measurement at lambda (Sinv: the kept system's
// inverse; NaN for none).
std::vector<double> leverages(const State& s, const Design& d, const std::vector<double>& w,
                              const std::vector<double>& knots, const Assembly& as, const std::vector<int>& kept,
                              double lambda, const MatrixXd& Sinv);

// Leave-one-reading-out: the weighted root-mean-square of r / (1 - h) over
// the readings that every lambda of the grid can predict. A reading's
// leverage falls as lambda grows (more shrinkage), so those are the readings
// with h < 1 - screen at the lowest lambda, the first of the grid.
CrossValidation cross_validate(const State& s, const Design& d, const std::vector<double>& w,
                               const std::vector<double>& knots, const Assembly& as, const std::vector<int>& kept,
                               Ratios reml);

// Leave-one-stake-out at the fit's variance ratios, exactly: with H the
// readings' hat matrix (weighted, symmetric), the residuals of stake j's
// readings predicted without them are (I - H_jj)^-1 of its own (scaled by
// the root of their weights). A stake whose block has an eigenvalue within
// kLeverageScreen of 1 (without it, some term is barely determined) is left
// out: its sum is NaN.
std::vector<double> stake_out(const State& s, const Design& d, const std::vector<double>& w, const Assembly& as,
                              const std::vector<double>& knots, const std::vector<int>& kept, double lambda,
                              const MatrixXd& Sinv, const std::vector<double>& fitted);

}  // namespace model::altitude
