// mbprep's command line: its usage text and what the arguments ask for.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "prep/dem_change.h"
#include "prep/outputs.h"
#include "prep/network.h"
#include "textio/options.h"

namespace prep {

inline constexpr const char* kProgram = "mbprep";
extern const char* const kUsage;

struct CommandLine {
  Options options;
  std::string table_file;  // "-": standard input
  // What diagnostics and the summary call the table (--table-name): by
  // default its path, "standard input" for "-".
  std::string table_name;
  std::string out_dir = ".";
  bool force = false;
  std::vector<double> radii;  // --sensitivity: fit each, write nothing
  // --dem and --outline: hypsometry.csv too (alone where no table is given).
  std::string dem, outline;
  // Repeated, a map a period: each pair with its --period Y1-Y2 (dem and
  // outline above are then the first pair's).
  struct Map {
    std::string dem, outline;
    int from_year = 0, to_year = 0;
  };
  std::vector<Map> maps;
  // --dem-change OLDER NEWER, each with its --dem-dates and --outline after
  // it: geodetic.csv too (alone where no table is given), a row a survey
  // period (dem_change.h), with --density and --density-uncertainty.
  std::vector<DemChangeInput> changes;
  DemChangeOptions change_options;
  double band = 100;  // m
  bool any_gdal_path = false;  // --any-gdal-path: GDAL's own paths for --dem and --outline, remote ones too
  std::string crs_note;        // how a bare --crs code was read, for the summary
  std::string meta_file;       // --meta FILE (read by read_meta_file, meta.h)
};

// Every option, in the usage text's order, from its one declaration, with
// its keyword in the Python package's prep() where it takes one.
std::vector<textio::OptionName> option_infos();

// Fills c from the arguments. Returns the exit status where they ask for
// --help or --version (printed to out); throws textio::UsageError on bad
// usage (an --id-pattern that does not compile among it). Touches no file.
std::optional<int> parse_command_line(int argc, char** argv, CommandLine& c, std::ostream& out);

}  // namespace prep
