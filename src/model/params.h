// The parameter file "input1.txt": six free-format records.
//   1  c0 c1 c2 cnorm   the altitude polynomial and its divisor
//   2  two reals        read and passed over
//   3  three reals      read and passed over
//   4  one text         read and passed over
//   5  one integer      the first year label, kept only when the observation
//                       file's year record leaves its first item unfilled
//   6  one integer      ncol, the number of year columns, 1 to 100
//
// The reader and the writer of the file are both here; mbprep writes it.
#pragma once

#include <array>
#include <string>

#include "model/state.h"
#include "textio/list_reader.h"

namespace model {

// Fills c0, c1, c2, cnorm, annee(1) and ncol (and sizes annee to ncol).
// Throws textio::Error on a missing record, a bad value or ncol out of range.
void read_params(textio::ListReader& reader, State& s);

// The text of a parameter file: c0 c1 c2 cnorm (each to six decimals where
// that is exact, else in full, so that each reads back as given), records 2 and 3 as
// zeros, the name quoted in single quotes (a quote in it doubled), the
// first year label and ncol. Requires name_fits_record(name).
std::string params_text(const std::array<double, 4>& norm, const std::string& name, int first_year, int ncol);

// Whether record 4 can hold the name as one quoted value the reader takes
// back whole: one line, and quoted no longer than textio::kMaxValue.
bool name_fits_record(const std::string& name);

// The normalisation factor of an altitude: 0.3 / cnorm above 5600 m (0.3 the
// single-precision value), otherwise (c0 + c1 z + c2 z^2) / cnorm evaluated
// as (((z*c1) + c0) + ((z*z)*c2)) / cnorm with z widened to double.
double znorm(const State& s, float z);

}  // namespace model
