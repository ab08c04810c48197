// The years figure, drawn once for every source of values, as two panels
// over one year axis, one y axis each: above, the year deviations as bars
// from 0; below, their running sum (a cumulative anomaly) as a line, broken
// where a year is missing or has no running sum. The same figure draws the
// glacier-wide balance and its cumulative sum, under other labels. Where the series carries standard errors, each bar
// gets a +-1 SE bar and the line a shaded +-1 SE band; where it is the
// report's own passes, the line gets a marker at each year. The report's
// values beside an exact fit are drawn as small open markers (circles for
// deviations, squares for the running sum).
//
// Elements carry classes ("bar pos", "bar neg", "errorbar", "band",
// "cumulative", "marker", "legacy", "legacy-cumulative") and data-year
// attributes, so that tests can count what was drawn.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "plot/frame.h"

namespace plot {

struct YearsRow {
  double year = 0;
  std::string year_text;  // as data-year
  std::optional<double> deviation, se, cumulative, cumulative_se;
  std::string deviation_text, cumulative_text;  // as data-value of a bar and a marker
  std::optional<double> legacy_deviation, legacy_cumulative;
};

struct YearsSeries {
  std::string id = "years";  // unique on a page: the SVG ids start with it
  std::string title, subtitle;
  // The panels' axis labels (units added) and legend words.
  std::string upper_label = "Deviation", lower_label = "Cumulative anomaly";
  std::string upper_name = "deviation", lower_name = "cumulative anomaly";
  std::vector<YearsRow> rows;  // by year, increasing
  double first = 0, last = 0;  // the axis runs over these years at least
  bool standard_errors = false;  // the series has them (legend, band)
  bool markers = false;          // a marker at each year of the running sum
  bool running_sum = true;       // the lower panel; without, the bars alone in one panel
  bool from_zero = false;        // the running sum at each year's end, from 0 at the first year's start
  std::vector<std::string> notes;
};

// Throws FigureTooSmall where the texts leave no room for the plot.
std::string years_figure_svg(const YearsSeries& series, const FigureSize& size);

}  // namespace plot
