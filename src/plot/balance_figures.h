// The figures of the glacier's balance, drawn from mbstat's tables of the
// altitude model, as SVG text:
//   profile   the balance profile p(z) (a mean year: the reference years'
//             mean) in a shaded +-1 SE band against altitude, over the point
//             terms, dashed where it lies beyond the stakes' altitudes; the
//             hypsometry's area by band as grey bars from the right edge;
//             the mean ELA as a line;
//   glacier   the glacier-wide balance of each year as bars with +-1 SE and
//             the cumulative balance below it (the years figure's two
//             panels, under their own labels);
//   ela       the ELA of each year with +-1 SE and the mean ELA; with a
//             hypsometry, the AAR in a panel below.
// Each is drawn only where the tables hold it (has_*). Elements carry
// classes ("profile", "profile-band", "point", "area", "mean-ela", "ela",
// "aar", and those of the years figure) so that tests can count them.
#pragma once

#include <string>

#include "plot/frame.h"
#include "stat/tables.h"

namespace plot {

bool has_profile(const stats::StatTables& t);
bool has_glacier(const stats::StatTables& t);
// Whether the tables are of the annual balance (by mbprep's balance code;
// none known counts as annual): the ELA, the AAR and the cumulative
// glacier-wide balance are its alone, and drawn only for it.
bool is_annual(const stats::StatTables& t);

std::string profile_svg(const stats::StatTables& t, const FigureSize& size);
std::string glacier_svg(const stats::StatTables& t, const FigureSize& size);
std::string ela_svg(const stats::StatTables& t, const FigureSize& size);

}  // namespace plot
