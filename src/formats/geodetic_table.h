// "geodetic.csv": the glacier's geodetic balance over survey periods, the
// volume change between two DEMs in water equivalent. mbprep writes it from
// the DEMs (--dem-change); anyone may write its first four columns by hand.
// One row a survey period:
//
//   from_date, to_date, balance, uncertainty
//
// the survey dates (YYYYMMDD; the reader takes YYYY-MM-DD too), the balance
// in m w.e. over the period and its standard error. mbprep's rows go on
// with how they were made (kGeodeticDetailColumns); a reader passes over
// columns it does not know.
#pragma once

#include <string>
#include <vector>

namespace formats {

inline constexpr const char* kGeodeticFile = "geodetic.csv";
inline constexpr const char* kGeodeticColumns[] = {"from_date", "to_date", "balance", "uncertainty"};
// After them in mbprep's table: the mean elevation change (m) and its SE
// from the stable terrain, the voids' share of that SE, the volume change
// (m^3), the outline's area and its SE (km^2), the density and its SE (kg
// m-3), the balance's SE from the elevations, the density and the outline
// (m w.e.), the stable terrain's NMAD (m), its variogram's range (m) and
// nugget share, the stable cells, the co-registration's shift (m; x east,
// y north, z up), its iterations and whether it settled (1 or 0), the
// voids' share of the area, whether the newer DEM was resampled to the
// older's grid (1 or 0), and the three files.
inline constexpr const char* kGeodeticDetailColumns[] = {
    "dh",          "dh_se",         "void_se",      "volume_m3",     "area_km2",       "area_se_km2",
    "density",     "density_se_kg", "elevation_se", "density_se",    "outline_se",     "nmad",
    "range_m",     "nugget_share",  "stable_cells", "shift_x",       "shift_y",        "shift_z",
    "iterations",  "converged",     "void_share",   "resampled",     "older_dem",      "newer_dem",
    "outline"};

struct GeodeticPeriod {
  long line = 0;                        // in its table
  std::string from_date, to_date;       // YYYYMMDD
  double balance = 0, uncertainty = 0;  // m w.e. over the period, its standard error
};

// The periods of a table, in its order. Throws textio::Error naming the
// file and line for a missing column, a date that is no calendar date
// (YYYYMMDD or YYYY-MM-DD), a period that does not end after it begins, a
// balance that is not a number or an uncertainty that is not above 0; a
// table of no row.
std::vector<GeodeticPeriod> read_geodetic_csv(const std::string& text, const std::string& file);

// One of mbprep's rows: the period and its details, in the order of
// kGeodeticDetailColumns (numbers as their shortest text, files as they are).
struct GeodeticRow {
  GeodeticPeriod period;
  std::vector<std::string> details;
};
std::string geodetic_csv_text(const std::vector<GeodeticRow>& rows);

// A calendar date (proleptic Gregorian) and its days since 1970-01-01.
struct CivilDate {
  long year = 0, month = 0, day = 0;
};
long days_of(const CivilDate& d);
CivilDate civil_of(long days);
bool leap_year(long year);

// A date as the days since 1970-01-01, of YYYYMMDD or YYYY-MM-DD; false
// where text is no calendar date. date_text: YYYYMMDD of days.
bool date_days(const std::string& text, long& days);
std::string date_text(long days);

}  // namespace formats
