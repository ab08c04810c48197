// The stake ids of each point, from the sites.csv mbprep writes beside the
// inputs it makes (model/sites_table.h), for the point table of report.html.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace plot {

// The ids of points 1 to `points` (at [0] ...). Throws textio::Error, naming
// the file and line, where the file cannot be read or does not list these
// points, one row each in order.
std::vector<std::string> read_stake_ids(const std::filesystem::path& file, size_t points);

}  // namespace plot
