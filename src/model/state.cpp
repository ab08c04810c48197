// Sizing of the model state's working arrays.
#include "model/state.h"

namespace model {

void size_working_arrays(State& s) {
  s.bilan2.resize(s.npt, s.ncol);
  s.p2.resize(s.npt, s.ncol);
  s.epsilo.resize(s.npt, s.ncol);
  for (Array<double>* a : {&s.sumpt, &s.nbpt, &s.ptmb, &s.ptavg}) a->resize(s.npt);
  for (Array<double>* a : {&s.sumyr, &s.wyr, &s.yrdev, &s.yrold, &s.yrcum}) a->resize(s.ncol);
}

}  // namespace model
