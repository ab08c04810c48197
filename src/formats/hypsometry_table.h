// "hypsometry.csv": the glacier's area by elevation band, beside the inputs
// (or anywhere, given to mbstat with --hypsometry). mbprep writes it from a
// DEM and an outline; anyone may write it by hand. One row a band:
//
//   z_low, z_high, area_km2
//
// altitudes in m, the band's area in km^2 (its horizontal area, as the
// database's tables give it). Bands ascend and do not overlap; a gap between
// two bands is an altitude without ice. Lines starting with '#' before the
// header are notes (the sources, the coordinate system) and are passed over.
#pragma once

#include <limits>
#include <string>
#include <vector>

namespace formats {

inline constexpr const char* kHypsometryFile = "hypsometry.csv";
inline constexpr const char* kHypsometryColumns[] = {"z_low", "z_high", "area_km2"};

// What a glacier's hypsometry can hold: surfaces from the Dead Sea's shore
// to above Everest's summit, and no glacier's area beyond the largest
// outside the ice sheets (about 20 000 km^2 among the ice caps): a table
// beyond them is of other units (areas in m^2, altitudes in feet or cm).
inline constexpr double kLowestSurface = -500, kHighestSurface = 9000;  // m
inline constexpr double kLargestGlacier = 20000;                         // km^2

// One band: altitudes z_low to z_high (m), area (km^2).
struct Band {
  double z_low = 0, z_high = 0, area = 0;
};

// The notes (each without its '#'), then the header and the rows.
std::string hypsometry_csv_text(const std::vector<Band>& bands, const std::vector<std::string>& notes = {});

// Throws textio::Error naming `file` and the line of a missing column, a
// field that is not a finite number, a band whose top is not above its
// bottom or that lies beyond kLowestSurface to kHighestSurface, an area below
// 0, a band that starts below the one before it ends, or, naming the file, a
// table without a band or without any area, or whose areas add up to more
// than kLargestGlacier.
// A table of one period only (see below): with several, textio::Error too.
std::vector<Band> read_hypsometry_csv(const std::string& text, const std::string& file);

// A glacier's area changes from map to map. With the columns from_year and
// to_year too, the table holds a hypsometry for each period of years (the
// balance years from_year to to_year, both included), the rows of a period
// together, periods in order and not overlapping:
//
//   from_year, to_year, z_low, z_high, area_km2
//
// Each period's bands as above. Without those columns, one period of every
// year.
inline constexpr const char* kHypsometryPeriodColumns[] = {"from_year", "to_year"};
struct HypsometryPeriod {
  int from_year = std::numeric_limits<int>::min(), to_year = std::numeric_limits<int>::max();
  std::vector<Band> bands;
  bool covers(int year) const { return year >= from_year && year <= to_year; }
};
// The table of periods (each period's rows in turn), the notes first.
std::string hypsometry_periods_csv_text(const std::vector<HypsometryPeriod>& periods,
                                        const std::vector<std::string>& notes = {});

// The bands of `year`: its period's where there are periods (none where no
// period covers it), else `bands`, every year's.
const std::vector<Band>* bands_of_year(const std::vector<HypsometryPeriod>& periods, const std::vector<Band>& bands,
                                       int year);

// Throws textio::Error as read_hypsometry_csv does for each period's bands,
// and naming the line of a year that is not a whole number, a period that
// ends before it begins, or one that does not follow the period before it.
std::vector<HypsometryPeriod> read_hypsometry_periods(const std::string& text, const std::string& file);

}  // namespace formats
