// "seasons.csv": the map of a seasons layout, which mbprep --seasons
// writes at the top of its directory beside a run folder for each balance
// code with readings ("annual", "winter", "summer", kSeasonFolders), and
// mbstat --seasons reads to fit them together. One row a site, formed once
// over the readings of all three codes:
//
//   site, point_ids, x, y, z, annual, winter, summer
//
// point_ids, x, y, z as in sites.csv (the site over all its readings; every
// folder's inputs put it there); annual, winter and summer are its point
// number in that folder's "massbaln" (from 1), empty where the site has no
// reading of that code.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace formats {

inline constexpr const char* kSeasonSitesFile = "seasons.csv";
// The folders, in the order of a SeasonSiteRow's points: annual, winter, summer.
inline constexpr const char* kSeasonFolders[] = {"annual", "winter", "summer"};
inline constexpr const char* kSeasonSitesColumns[] = {"site", "point_ids", "x", "y", "z", "annual", "winter", "summer"};

struct SeasonSiteRow {
  std::vector<std::string> ids;  // none may hold a space
  double x = 0, y = 0, z = 0;
  std::array<int, 3> point{};    // in the annual, winter and summer folders; 0 for none
};

// The table's text: numbers to a tenth of a metre, trailing zeros dropped.
std::string season_sites_csv_text(const std::vector<SeasonSiteRow>& rows);

// The rows of such a table (columns found by name). Throws textio::Error
// naming `file` and the line where a column is missing, a row is not the
// next site, a number cannot be read, a point number is not a whole number
// of 1 or more, a site has no point at all, or two sites name one point of
// a folder.
std::vector<SeasonSiteRow> read_season_sites_csv(const std::string& text, const std::string& file);

}  // namespace formats
