// "outline.csv": the glacier's outline in the metres of "massbaln" (the
// positions' coordinate system), for the map of the sites. mbprep writes it
// beside the inputs where it is given --dem and --outline with a table. One
// row a vertex:
//
//   ring, x, y
//
// ring numbers each closed ring from 1 (the outline's outer rings and its
// holes alike, each in order, its last vertex joining its first).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace formats {

inline constexpr const char* kOutlineFile = "outline.csv";
inline constexpr const char* kOutlineColumns[] = {"ring", "x", "y"};

using Ring = std::vector<std::pair<double, double>>;  // x, y in m

std::string outline_csv_text(const std::vector<Ring>& rings);

// Throws textio::Error naming `file` and the line of a missing column, a
// ring number that is not a whole number of 1 or more, a coordinate that is
// not a finite number, or a ring that comes back after another began.
std::vector<Ring> read_outline_csv(const std::string& text, const std::string& file);

}  // namespace formats
