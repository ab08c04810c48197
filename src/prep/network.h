// From the readings of a table to the two input files of the model run:
// one glacier and one balance code; each reading becomes (end year,
// duration, value in m w.e.); a reading without a position takes that of
// the same stake in the nearest year that has one; readings are grouped into
// measurement sites by position (re-drilled stakes get new ids); the year
// columns run over the years the readings cover, and a year no reading
// covers is left out.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "prep/readings.h"

namespace prep {

struct Options {
  std::string glacier;  // id or name; empty when the table holds one glacier
  Code code = Code::annual;
  double radius = 100;                        // metres
  std::optional<int> from, to;                // a period of end years
  std::optional<int> utm_zone;                // else from the mean longitude
  std::string crs;                            // "EPSG:code", instead of UTM
  std::array<double, 4> norm = {1, 0, 0, 1};  // c0 c1 c2 cnorm
  std::string name;                           // for record 4; else the glacier's name
};

struct Prepared {
  std::string input1, massbaln, points_csv;
  std::vector<std::string> summary;  // what was done, a line each
};

// Throws textio::Error (naming file and, where there is one, the line) for
// input the model cannot take: no such glacier, several glaciers and none
// chosen, nothing left, more than 100 year columns or 4000 sites.
Prepared prepare(const Table& table, const Options& options, const std::string& file);

}  // namespace prep
