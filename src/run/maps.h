// mbrun --maps TABLE: each glacier's own map from a glacier table, for the
// run of a whole country. A row a glacier, or a row a period where its map
// changes, naming its glacier by WGMS_ID (else NAME) by the rule of
// --glacier, and giving either HYPSOMETRY, a hypsometry table (which may
// itself hold periods), or DEM and OUTLINE, a DEM and the glacier's outline
// on it, with FROM_YEAR and TO_YEAR the balance years the map serves where
// there are several; and GEODETIC, a table of its geodetic balance over
// survey periods (mbstat --geodetic), on any one of its rows. Column
// names in upper or lower case, other columns
// passed over (a glacier table of the database with such columns added
// serves); a row whose map fields are empty gives its glacier none. Paths
// are taken from the table's folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "prep/readings.h"

namespace run {

// One DEM and its outline: mbprep's --dem, --outline and, where from_year
// is not 0, --period from_year-to_year.
struct DemMap {
  std::filesystem::path dem, outline;
  int from_year = 0, to_year = 0;
};

// A glacier's map, from --maps or --hypsometries: a hypsometry table, or
// the DEMs it is made from; neither where none was found (absent then
// says where it was sought, for the note of a glacier without one).
struct GlacierMaps {
  std::optional<std::filesystem::path> hypsometry;
  std::vector<DemMap> dems;
  std::optional<std::filesystem::path> geodetic;  // --maps' GEODETIC
  std::string absent;

  bool none() const { return !hypsometry && dems.empty(); }
};

// A row of the table, its paths made absolute.
struct MapsRow {
  long line = 0;
  std::string id, name;
  std::optional<std::filesystem::path> hypsometry, geodetic;
  std::optional<DemMap> dem;
};

struct MapsTable {
  std::string file;
  std::vector<MapsRow> rows;
};

// Reads the table. Throws textio::Error naming the file (and the line) for
// a header with no WGMS_ID nor NAME, or with neither HYPSOMETRY nor DEM and
// OUTLINE; a row naming no glacier, a DEM without its outline or the other
// way round, a hypsometry and a DEM in one row, a period of one year given
// without the other, not whole or ending before it begins, or a file that
// is not there.
MapsTable read_maps_table(const std::string& text, const std::string& file);

// Each glacier's map, in the order of `glaciers` (every glacier of the
// stake table): the rows that name it, by WGMS_ID where that names a
// glacier of the list, else by NAME, each by the rule of
// prep::glaciers_named. Rows that name no glacier of the list are told of
// in unused ("maps.csv:7: ..."). Throws textio::Error at the row for a row
// that names several glaciers, a glacier given a hypsometry twice or a
// hypsometry and a DEM, several DEMs one of which has no period, or two
// geodetic tables.
std::vector<GlacierMaps> maps_of_glaciers(const MapsTable& table, const std::vector<const prep::RowGlacier*>& glaciers,
                                          std::vector<std::string>& unused);

}  // namespace run
