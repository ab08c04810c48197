// The three pictures of a report's own values, as SVG text in the frame of
// every mbplot figure: the year deviations as bars with their running sum
// as a line on a second axis (zero at one height); the point terms against
// altitude with the least-squares line over their altitudes and its
// gradient; a histogram of the residuals (the fixed bin rule) with the
// residual standard deviation marked. A value the report does not
// give as a finite number (asterisks where it was too wide for its field,
// NaN, Inf) is left out and counted in a note under the plot.
//
// Elements carry classes ("bar pos", "bar neg", "marker", "point",
// "point fixed", "bin") and the plot area its axis ranges (data-x-min ...),
// so that tests can check what was drawn.
#pragma once

#include <string>

#include "plot/frame.h"
#include "plot/report_reader.h"

namespace plot {

std::string years_svg(const Report& r, const FigureSize& size = {});
std::string altitude_svg(const Report& r, const FigureSize& size = {});
std::string residuals_svg(const Report& r, const FigureSize& size = {});

// Whether point j of the point table (from 0) has the fixed factor of the
// points above the altitude limit, decided as the run decides it.
bool fixed_factor(const Report& r, size_t j);

// The residuals that were formed: the point and year (indices from 0) of
// each, with its value. A residual is formed for durations of 1 to
// model::kMaxResidualSpan years; a duration of 10 or more prints as "*",
// and then a residual printed as 0.00 cannot be told from none, so it is
// left out.
struct FormedResidual {
  size_t point, year;
  const Field* value;
};
std::vector<FormedResidual> formed_residuals(const Report& r);

}  // namespace plot
