// mbprep's inputs gathered once, for the tool and the Python package alike:
// the --meta file read into the command line's options, the DEMs'
// hypsometry and geodetic balance (dem_of), and the stake table read (its
// text where the caller holds it, else its file; "-" standard input). The
// tool's body is then prepare() or prepare_seasons() on what was gathered.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "prep/command_line.h"
#include "prep/outputs.h"
#include "prep/readings.h"

namespace prep {

struct PrepInputs {
  std::optional<DemText> maps;  // where c names a DEM or a DEM pair
  std::optional<Table> table;   // where c names a table
};

// Throws textio::Error as read_meta_file, dem_of and read_table_text do,
// naming the table as c.table_name; progress gets the DEMs' progress lines.
PrepInputs gather_inputs(CommandLine& c, const std::optional<std::string>& table_text = std::nullopt,
                         const std::function<void(const std::string&)>& progress = {});

}  // namespace prep
