// "sites.csv": the measurement sites that mbprep grouped the stake readings
// into, one row a site, numbered from 1 as the points of "massbaln". mbprep
// writes it beside the two input files; mbplot reads the stake ids of each
// point from it for the point table of report.html.
//
//   site, point_ids, x, y, z, readings, max_distance, max_height_difference
//
// point_ids lists the site's stake ids, space-separated, in the order they
// joined it; x, y, z are the mean of its readings' positions (metres, as in
// "massbaln"); the last two are the largest distance and height difference
// of a reading from that mean.
#pragma once

#include <string>
#include <vector>

namespace formats {

inline constexpr const char* kSitesFile = "sites.csv";
inline constexpr const char* kSitesColumns[] = {
    "site", "point_ids", "x", "y", "z", "readings", "max_distance", "max_height_difference"};

struct SiteRow {
  std::vector<std::string> ids;  // none may hold a space
  double x = 0, y = 0, z = 0;
  int readings = 0;
  double max_distance = 0, max_height_difference = 0;
};

// The table's text: numbers to a tenth of a metre, trailing zeros dropped.
std::string sites_csv_text(const std::vector<SiteRow>& rows);

// The rows of a table of that form (columns found by name, others passed
// over). Throws textio::Error naming `file` and the line where a column is
// missing, a row is not the next site, or a number cannot be read.
std::vector<SiteRow> read_sites_csv(const std::string& text, const std::string& file);

}  // namespace formats
