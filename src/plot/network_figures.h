// The network of measurement sites, drawn from mbstat's tables as SVG text:
//   sites    a map of the sites (points.csv's x and y, in the metres of the
//            inputs' coordinate system, one metre as long north as east),
//            each coloured by its point term: blue above 0, vermillion
//            below, paler nearer 0, open grey where the term is not
//            determined; with a scale bar and a north arrow (grid north);
//   stakes   the measurements of each year (years.csv's counts: a
//            measurement over several years counts in its last) and, where
//            readings.csv is given, the stake table's readings used that
//            year (several readings of a site and year make one
//            measurement): where the network thinned or grew.
//
// Elements carry classes ("site", "site none", "scale-bar", "north",
// "count", "reading", "readings", "outline") and data attributes (data-point, data-term, data-year,
// data-value) so that tests can count what was drawn. FigureTooSmall as
// every figure of frame.h.
#pragma once

#include <string>
#include <vector>

#include "formats/outline_table.h"
#include "formats/readings_table.h"
#include "plot/frame.h"
#include "formats/stat_tables.h"

namespace plot {

// readings: readings.csv's rows, or none (an earlier mbprep's, or inputs
// made by hand); outline: outline.csv's rings, or none.
std::string sites_svg(const formats::StatTables& t, const std::vector<formats::ReadingRow>& readings,
                      const std::vector<formats::Ring>& outline, const FigureSize& size);
std::string stakes_svg(const formats::StatTables& t, const std::vector<formats::ReadingRow>& readings, const FigureSize& size);

// A round length for a scale bar about a fifth of `span` metres: 1, 2 or 5
// times a power of ten, and its text ("500 m", "2 km").
struct ScaleBar {
  double metres;
  std::string text;
};
ScaleBar scale_bar(double span);

}  // namespace plot
