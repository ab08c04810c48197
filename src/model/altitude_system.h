// Internal to the altitude model: Henderson's equations with the offsets
// eliminated point by point, solved at given variance ratios, and REML's
// criterion and its derivatives there.
//
//
// With theta = (b, c) the fixed terms, D(j) = sum of w n^2 and g(j) = sum of
// w n v over point j's measurements, E(j, t) = sum of w n over those covering
// year t, and B(j) the spline's basis at z_j, the offsets' block of the mixed
// model's equations is diagonal, D(j) + lambda, and eliminating it leaves
//   S theta = r,  S = A - sum over j of G(j)' G(j) / (D(j) + lambda),
//                 r = h - sum over j of G(j)' g(j) / (D(j) + lambda),
// with G(j) = (E(j, .), D(j) B(j)) and A, h the fixed terms' own normal
// equations. S is X' V^-1 X (V the readings' covariance over sigma^2), so
// its log-determinant is REML's, and the offsets follow point by point:
// u(j) = (g(j) - G(j) theta) / (D(j) + lambda).
// (With year gradients and a smooth profile, theta and S gain the
// gradients' coordinates and the penalties below.)
//
// Lifetime: each value holds its own copies. Errors: none thrown.
#pragma once

#include <optional>
#include <vector>

#include "model/altitude_basis.h"
#include "model/design.h"
#include "model/factor.h"
#include "model/state.h"

namespace model::altitude {

// The system's coordinates: the years' terms b (nann), the knots' values c
// (K), and with year gradients each year's gradient g_t (nann), random.
struct Assembly {
  int nann = 0, K = 0, n = 0;   // n = nann + K (+ nann with year gradients)
  bool gradients = false;
  // With a smooth profile, the knots' penalty P = D'D, D the slope changes
  // at the inner knots (per 100 m), so that lambda_s c'Pc is lambda_s
  // times their sum of squares.
  bool smooth = false;
  MatrixXd penalty;
  double z_ref = 0;             // the gradients' reference altitude
  MatrixXd A;                   // the normal equations of all but the offsets
  VectorXd h;
  RowMatrix G;                  // by point (0-based), zero rows where unmeasured
  VectorXd D, g;                // by point
  std::vector<int> measured;    // points (0-based) with a measurement
  double yWy = 0;
  int m = 0;
  int first_gradient() const { return nann + K; }
  int fixed() const { return nann + K; }  // b and c
};

// D: the slope changes at the inner knots, per 100 m, of the knots' values
// ((K - 2) x K; none with fewer than 3 knots).
MatrixXd slope_changes(const std::vector<double>& knots);

// The system of s's measurements in the design's order, weights w, over the
// knots; with the year gradients about z_ref, and the smooth profile's
// penalty (K > 2).
Assembly assemble(const State& s, const Design& d, const std::vector<double>& w, const std::vector<double>& knots,
                  bool gradients, double z_ref, bool smooth);

// lambda = sigma^2 / sigma_u^2 of the offsets, and with year gradients
// sigma^2 / sigma_g^2 of the gradients, with a smooth profile sigma^2 /
// sigma_s^2 of its slope changes.
struct Ratios {
  double offsets = 0, gradients = 0, smooth = 0;
};

struct AtLambda {
  double lambda = 0;  // the offsets'
  Ratios ratios;
  VectorXd theta;  // full, 0 at the fixed coordinates
  VectorXd u;      // by point
  double yPy = 0;  // sum of w r^2 + lambda sum of u^2 + lambda_g sum of g^2 + lambda_s c'Pc
  double log_det = 0;
  std::optional<Factor> factor;  // of the kept system S, where a term is kept
};

// Whether coordinate c is a knot's value.
inline bool is_knot(const Assembly& as, int c) { return c >= as.nann && c < as.nann + as.K; }

// The rank of the fixed terms among the kept coordinates: the years and
// the knots, less with a smooth profile the K - 2 slope changes its
// penalty makes random (its fixed part is the straight line).
int fixed_rank(const Assembly& as, const std::vector<int>& kept);

// The solution on the kept coordinates (the rest 0) at the ratios.
AtLambda solve_at(const Assembly& as, const std::vector<int>& kept, Ratios ratios);

// -2 log L_R, up to a constant: (m - p) log y'Py + sum of log(D + lambda)
// - q log lambda + log det S, and with gradients - nann log lambda_g (p the
// fixed terms kept, q the measured points).
double reml_criterion(const Assembly& as, const AtLambda& l, int p);

// The criterion's derivatives in log lambda and log lambda_g, from the same
// system:
//   offsets    (m - p) lambda sum of u^2 / y'Py + sum of lambda / (D + lambda)
//              - q + lambda tr(S^-1 sum of G(j)' G(j) / (D(j) + lambda)^2)
//   gradients  (m - p) lambda_g sum of g^2 / y'Py - nann
//              + lambda_g tr(S^-1 over the gradients)
//   smooth     (m - p) lambda_s c'Pc / y'Py - (K - 2) + lambda_s tr(S^-1 P)
// y'Py moving with each ratio by the sum of squares it penalises (its
// minimum over the terms), and S by the last terms. Their zero is REML's,
// found to far closer than the criterion's own values can place it (they
// are flat there to rounding).
struct Slopes {
  double offsets = 0, gradients = 0, smooth = 0;
};
Slopes reml_slopes(const Assembly& as, const std::vector<int>& kept, const AtLambda& l, int p);

}  // namespace model::altitude
