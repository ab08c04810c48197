// The parameter file "input1.txt": six free-format records.
//   1  c0 c1 c2 cnorm   the altitude polynomial and its divisor
//   2  two reals        read and passed over
//   3  three reals      read and passed over
//   4  one text         read and passed over
//   5  one integer      the first year label, kept only when the observation
//                       file's year record leaves its first item unfilled
//   6  one integer      ncol, the number of year columns, 1 to 100
#pragma once

#include "model/state.h"
#include "textio/list_reader.h"

namespace model {

// Fills c0, c1, c2, cnorm, annee(1) and ncol (and sizes annee to ncol).
// Throws textio::Error on a missing record, a bad value or ncol out of range.
void read_params(textio::ListReader& reader, State& s);

// The normalisation factor of an altitude: 0.3 / cnorm above 5600 m (0.3 the
// single-precision value), otherwise (c0 + c1 z + c2 z^2) / cnorm evaluated
// as (((z*c1) + c0) + ((z*z)*c2)) / cnorm with z widened to double.
double znorm(const State& s, float z);

}  // namespace model
