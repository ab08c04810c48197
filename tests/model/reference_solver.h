// The passes written plainly, one sum per call, as the model defines them:
// the yardstick the solver's sweeps are compared with bit for bit.
#pragma once

#include "model/state.h"

namespace reference {

double sommej(int j, int nann, const model::Array<double>& yrold, const model::Grid<int32_t>& p);
double sommt(int i, int npt, const model::Array<double>& ptmb, const model::Grid<int32_t>& p);
double sommtt(int i, int npt, const model::Array<double>& yrold, const model::Grid<double>& bilan1,
              const model::Grid<int32_t>& p);
int solve(model::State& s);

}  // namespace reference
