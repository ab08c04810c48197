// Where the report's passes settle if they go on past their stopping test,
// solved directly instead of by running more passes.
//
// A pass is linear in the year terms: the point pass gives
// a = (sumpt - W b) / nbpt, and the year pass then b' = gamma + H b, with
//   H(i, t) = (sum over points k of w(k, i) w(k, t) / nbpt(k)
//              - sum over the spans sommtt decodes at (k, i) holding t != i
//                of 1 / m) / wyr(i),
//   gamma(i) = (sumyr(i) - sum over k of w(k, i) sumpt(k) / nbpt(k)) / wyr(i)
// (solver.h). Linked groups do not mix, so each group's years are taken
// alone:
// - Where no point of the group has two measurements over a common year,
//   H = I - wyr^-1 S, with S the reduced matrix of the exact fit with
//   weights 1/n (exact_fit.h): the passes are Jacobi sweeps on S b = r.
//   wyr^1/2 (I - H) wyr^-1/2 is symmetric; its null space is the design's,
//   of a dimension known exactly (estimability.h), and the passes leave
//   that part of the terms where they found it. On the rest they converge,
//   to the exact 1/n fit, when every other eigenvalue mu has |1 - mu| < 1.
// - Where spans of one point overlap, the passes count a common year once in
//   the point pass and once for each measurement in the sums: H is some
//   other matrix. The passes converge when its spectral radius is below 1,
//   to the solution of (I - H) b = gamma.
// The contraction factor is the largest |eigenvalue| of the pass on what
// moves (the first case's 1 - mu, the second's eigenvalues of H): the part
// of an error a pass leaves, in the long run. No tolerance decides anything
// here but that factor against 1.
#pragma once

#include <vector>

#include "model/design.h"
#include "model/solver.h"
#include "model/state.h"

namespace model {

struct PassLimit {
  bool settles = false;  // contraction < 1
  double contraction = 0;
  // The centred year terms where the passes settle, at [i - 1]; empty when
  // they do not settle.
  std::vector<double> yrdev;
};

// solved: spread, its passes run (yrold as they left it); design: its
// design_of; tables: its solver_tables. Costs about one exact fit without
// errors.
PassLimit pass_limit(const State& solved, const Design& design, const SolverTables& tables);

}  // namespace model
