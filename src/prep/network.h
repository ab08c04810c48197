// From the readings of a table to the two input files of the model run:
// one glacier and one balance code; each reading becomes (end year,
// duration, value in m w.e.); a reading without a position takes that of
// the same stake in the nearest year that has one; readings are grouped into
// measurement sites (sites.h); the year columns run over the years the
// readings cover, and a year no reading covers is left out.
#pragma once

#include "formats/prep_record.h"
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "prep/checks.h"
#include "prep/id_pattern.h"
#include "prep/meta.h"
#include "prep/readings.h"
#include "prep/sites.h"

namespace prep {

// A table whose balances are almost all (kWrongUnitShare) this many m w.e.
// or more, or all below kSmallestUsual in magnitude (of kWrongUnitLeast
// readings or more), is of the other unit: mm w.e. taken as m w.e., or the
// reverse. It stops, naming the unit of its column set.
inline constexpr double kLargestUsual = 100, kSmallestUsual = 0.05;  // m w.e.
inline constexpr double kWrongUnitShare = 0.9;
inline constexpr size_t kWrongUnitLeast = 10;

struct Options {
  std::string glacier;  // id or name; empty when the table holds one glacier
  bool glacier_by_name = false;  // --glacier-name: glacier is the exact name of a glacier without an id
  Code code = Code::annual;
  double radius = 100;  // metres
  Grouping grouping = Grouping::position;
  std::optional<IdPattern> id_pattern;       // its first group names an id's family
  std::optional<int> from, to;                // a period of end years
  std::optional<int> utm_zone;                // else from the centre of the readings
  std::string crs;                            // "EPSG:code", instead of UTM
  std::array<double, 4> norm = {1, 0, 0, 1};  // c0 c1 c2 cnorm
  std::string name;                           // for record 4; else the glacier's name
  // The glacier's database id and political unit, where the table lacks
  // them or has them wrong: carried into the summary's record and so into
  // every database table.
  std::string wgms_id, political_unit;
  Meta meta;  // --meta: for the database's tables
  int max_span = 15;                          // a reading of more years than this is worth a warning
  bool strict = false;    // suspect readings (checks.h) and overlapping spans are bad rows, not warnings
  bool skip_bad = false;  // a bad row is left out instead of stopping the run
  double today = prep::today();  // days since 1970-01-01, for end dates in the future
  // The annual, winter and summer readings together (prepare_seasons), in
  // place of `code` alone.
  bool seasons = false;
  bool takes(Code c) const { return seasons ? c != Code::index : c == code; }
};

struct Prepared {
  std::string input1, massbaln, sites_csv, readings_csv;
  std::string uncertainty_csv;  // a header alone where no measurement has an uncertainty
  std::vector<std::string> summary;  // what was done, a line each
  formats::GlacierRecord record;       // the glacier as the table names it
  std::string crs;                   // the positions' coordinate system ("EPSG:32632")
};

// Throws textio::Error (naming file and, where there is one, the line) for
// input the model cannot take: no such glacier, several glaciers and none
// chosen, nothing left, more than 100 year columns or 4000 sites; and for a
// bad row of the chosen glacier and code (bad rows of others are passed
// over) unless skip_bad, or a suspect reading under strict unless skip_bad.
Prepared prepare(const Table& table, const Options& options, const std::string& file);

// The annual, winter and summer readings of a table prepared together: the
// sites are formed once over all of them (a stake read in winter, summer
// and for the year is one site), then each balance code that has readings
// gets the inputs prepare() would give it, its sites those of the code's
// readings, each at the site's place over all readings. `sites` maps them:
// model/season_sites_table.h. Throws as prepare() does, and where no
// reading of any of the three codes is left.
struct PreparedSeasons {
  std::vector<std::pair<Code, Prepared>> seasons;  // annual, winter, summer, those with readings
  std::string sites_csv;                           // seasons.csv
  // What was done over all codes; each season's summary begins with these
  // lines too.
  std::vector<std::string> summary;
};
PreparedSeasons prepare_seasons(const Table& table, const Options& options, const std::string& file);

}  // namespace prep
