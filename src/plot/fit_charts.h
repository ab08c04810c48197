// The figures of the exact fit, drawn from mbstat's tables, as SVG text:
//   years       the year deviations as bars with +-1 standard-error bars
//               (left axis) and their running sum as a line in a shaded
//               +-1 SE band (right axis, zero at the same height);
//   altitude    the point terms against altitude with +-1 SE bars and the
//               weighted least-squares line over the points' altitudes;
//   residuals   a histogram of the standardised residuals with the
//               standard normal scaled to it.
// The report's own values (the legacy passes) are drawn as small open
// markers where the tables give them. Terms the fit does not determine are
// left out and counted in a note.
//
// Elements carry classes ("bar pos", "bar neg", "errorbar", "band",
// "cumulative", "legacy", "legacy-cumulative", "point", "fit", "bin",
// "normal") so that tests can count what was drawn.
#pragma once

#include <optional>
#include <string>

#include "plot/frame.h"
#include "formats/stat_tables.h"

namespace plot {

std::string fit_years_svg(const formats::StatTables& t, const FigureSize& size);
std::string fit_altitude_svg(const formats::StatTables& t, const FigureSize& size);
std::string fit_residuals_svg(const formats::StatTables& t, const FigureSize& size);

// The residuals drawn: the studentised ones where the tables have them
// (none where the fit meets a measurement exactly, leverage 1), else the
// standardised ones of points measured more than once (a point measured
// once fits its one measurement exactly). Where they are not drawn, how
// many and why.
struct DrawnResiduals {
  std::vector<double> values;
  bool studentised = false;
  size_t met_exactly = 0;  // leverage 1, or a point measured once
  size_t without = 0;      // no residual: the fit is not determined there
};
DrawnResiduals drawn_residuals(const formats::StatTables& t);

// The drawn residuals sorted against the quantiles of the standard normal,
// (i - 1/2) / n, with the line y = x (elements "qq" and "identity").
std::string fit_qq_svg(const formats::StatTables& t, const FigureSize& size);

// Which of n sorted residuals the figure marks: all of them up to
// kMostQqMarkers; beyond, the kQqTail at each end and evenly spaced ones
// between, about kMostQqMarkers in all (400 000 markers made a 33 MB figure
// that took mbplot 12 s to render).
inline constexpr size_t kMostQqMarkers = 2000;
inline constexpr size_t kQqTail = 200;
std::vector<size_t> qq_markers(size_t n);

// "NIGARDSBREEN", or a stand-in for a run without a name.
std::string glacier_name(const formats::StatSummary& s);

// The fit the tables hold, in words: "exact fit" or "altitude model".
std::string fit_name(const formats::StatSummary& s);

// The balance the measurements are, in words ("annual balance", "winter
// balance", "summer balance", "index readings"), or empty where the tables
// do not say.
std::string balance_kind(const formats::StatSummary& s);

// A figure's title names the glacier and the period ("NIGARDSBREEN,
// 1962-2020"); its subtitle what is drawn, from which fit, and how many
// points and measurements it rests on.
std::string fit_title(const formats::StatSummary& s);
std::string fit_subtitle(const std::string& what, const formats::StatSummary& s);

}  // namespace plot
