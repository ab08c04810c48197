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

#include <string>
#include <vector>

namespace model {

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
std::vector<Band> read_hypsometry_csv(const std::string& text, const std::string& file);

}  // namespace model
