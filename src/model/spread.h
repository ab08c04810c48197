// Multi-year spreading. Every measurement (value v, duration n, ending in
// year i) is spread evenly over the n years it covers: each covered year
// gets v / n in bilan1 and code 0 in p, the end year keeps code n and gets
// the encoded value n * 100 * sign(v) + v / n, a year without data gets code
// -1. bilan2 and p2 keep the values and durations as read, and the sums the
// solver needs are built: sumpt, nbpt per point, sumyr, wyr per year.
#pragma once

#include "model/state.h"

namespace model {

// Visits points 1..npt, and within a point years 1..nann in ascending order.
void spread(State& s);

}  // namespace model
