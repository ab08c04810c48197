// The figures of the glacier's balance, drawn from mbstat's tables of the
// altitude model, as SVG text:
//   profile   the balance profile p(z) (a mean year: the reference years'
//             mean) in a shaded +-1 SE band against altitude, over the point
//             terms, dashed where it lies beyond the stakes' altitudes; the
//             hypsometry's area by band as bars in a panel of its own at
//             the right, on its own scale (km^2);
//             the mean ELA as a line;
//   glacier   the glacier-wide balance of each year as bars with +-1 SE and
//             the cumulative balance below it (the years figure's two
//             panels, under their own labels);
//   ela       the ELA of each year with +-1 SE and the mean ELA, a year
//             whose ELA lies beyond the glacier (or the stakes) as a
//             triangle at its top or bottom pointing beyond; with a
//             hypsometry, the AAR in a panel below.
// Each is drawn only where the tables hold it (has_*). Elements carry
// classes ("profile", "profile-band", "point", "area", "mean-ela", "ela",
// "ela-beyond", "aar", and those of the years figure) so that tests can
// count them.
#pragma once

#include <string>

#include "plot/frame.h"
#include "formats/stat_tables.h"

namespace plot {

bool has_profile(const formats::StatTables& t);
bool has_glacier(const formats::StatTables& t);
// Whether the tables are of the annual balance (by mbprep's balance code;
// none known counts as annual): the ELA, the AAR and the cumulative
// glacier-wide balance are its alone, and drawn only for it.
bool is_annual(const formats::StatTables& t);

// The mean ELA as the figures and the page say it: "1502 ± 11 m, of the
// mean profile of 59 years", or "above 1250 m, of ..."; empty where the
// tables have none.
std::string mean_ela_text(const formats::StatSummary& s);
// An ELA beyond the glacier, as a table's cell says it: "> 1250" or
// "< 1000"; empty where the year has none beyond.
std::string beyond_text(const std::string& beyond, const formats::Value& limit);

std::string profile_svg(const formats::StatTables& t, const FigureSize& size);
std::string glacier_svg(const formats::StatTables& t, const FigureSize& size);
std::string ela_svg(const formats::StatTables& t, const FigureSize& size);
// The annual folder of a seasons fit: each year's winter, summer and annual
// glacier-wide balance; has_seasons says whether its glacier.csv has them.
std::string seasons_svg(const formats::StatTables& t, const FigureSize& size);
bool has_seasons(const formats::StatTables& t);
// The glaciological cumulative balance with its +-1 SE band against each
// survey period's geodetic balance (a segment from the cumulative balance at
// the period's start, its +-1 SE at the end), and the calibrated series.
std::string geodetic_svg(const formats::StatTables& t, const FigureSize& size);
bool has_geodetic(const formats::StatTables& t);

}  // namespace plot
