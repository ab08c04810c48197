// What mbstat computes for a run's inputs: the report's passes, run as mbfit
// runs them, and the exact fit beside them.
#pragma once

#include <vector>

#include "model/exact_fit.h"
#include "model/state.h"

namespace stats {

struct Legacy {
  int passes = 0;   // passes the report's method took
  double stdv = 0;  // its "Residuals STDV"
  // Where the same passes settle if continued (pass_limit.h): whether they
  // do, the factor by which a pass shrinks what is left to go, and how far
  // the centred year terms still had to move (the largest; NaN when they
  // never settle).
  bool settled = false;
  double contraction = 0;
  double drift = 0;
  // The report's method stopped before its passes converged: they had
  // further to go by the test's own resolution, 0.001 m w.e., or never settle.
  bool stopped_before_convergence = false;
};

struct Analysis {
  model::State state;  // spread, passes run, centred, residuals formed
  Legacy legacy;
  std::vector<model::Measurement> data;
  model::ExactFit fit;
  model::YearDifference difference;  // legacy minus exact, the largest
};

// Takes the state as the inputs were read and checked.
Analysis analyse(model::State s, model::Weights weights);

}  // namespace stats
