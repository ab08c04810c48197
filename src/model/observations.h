// The observation file "massbaln": the year record (ncol year labels), then
// one block of three records per point until the end of the file:
// coordinates x y z, ncol measured values (m w.e.), ncol durations. A block
// cut short by the end of the file is dropped.
//
// Each complete block is checked as it is read, so that input the model
// cannot hold is rejected before anything is computed: at most 4000 points;
// in the modelled columns no negative duration, no span reaching before the
// first year, and every measured value finite with |value / duration| < 100
// (values are metres of water equivalent).
//
// The reader and the writer of the file are both here; mbprep writes it.
#pragma once

#include <string_view>
#include <vector>

#include "model/state.h"
#include "textio/list_reader.h"

namespace model {

// Fills annee(1..ncol), nann, x, y, z, bilan1, p and npt. Throws textio::Error.
void read_observations(textio::ListReader& reader, State& s);

// The same from the file's whole text where it is plain: the year record
// and every record of a block one line each, holding at least the values
// it needs, separated by blanks and tabs, none of those values holding a
// comma, slash, asterisk, quote or carriage return; no line without values
// before the last block; and every block complete, read and checked
// without fault. Such a file reads the same however it is cut, so its
// blocks are read on threads (one where the text is small). Returns false,
// s untouched, for any other text: the free-format reader then reads it
// and gives its diagnostics in the file's order. file names it in nothing
// (no diagnostic is given here).
bool read_observations_plain(std::string_view text, State& s);

// One point block as written: its coordinates (m), and for each year column
// the measured value (m w.e., 0 where there is none) and its duration.
struct ObservedPoint {
  double x = 0, y = 0, z = 0;
  std::vector<double> values;
  std::vector<int> durations;
};

// How an observation file's numbers are written: coordinates to a tenth of a
// metre and values to the millimetre, trailing zeros dropped (what a stake
// table holds); or each the shortest text that reads back as the same
// double (a run made from numbers held elsewhere, kept as given).
enum class Digits { rounded, exact };

// The text of an observation file: the year labels, then each point's block
// of three records, one line each. Requires each point's values and
// durations to have one entry a year label.
std::string observations_text(const std::vector<int>& years, const std::vector<ObservedPoint>& points,
                              Digits digits = Digits::rounded);

// The diagnostic for a file with CR line ends only.
std::string cr_line_ends_text();

// The span length that the spreading's encoding of a value gives back:
// trunc(|value / 100|).
int32_t decoded_span(double encoded);

// The value the spreading stores in the end year of a measurement of value v
// and duration n: n * 100 * sign(v) + v / n.
double encoded_end_value(double v, int32_t n);

}  // namespace model
