// mbstat's command line: its usage text and what the arguments ask for.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <vector>

#include "stat/analysis.h"
#include "textio/options.h"

namespace stats {

inline constexpr const char* kProgram = "mbstat";
extern const char* const kUsage;

struct CommandLine {
  std::filesystem::path dir = ".";
  std::filesystem::path out;  // DIR/stat unless given
  Options options;            // all but the hypsometry itself
  // --hypsometry FILE, or empty: DIR/hypsometry.csv where there is one.
  std::filesystem::path hypsometry;
  // --geodetic FILE, or empty: DIR/geodetic.csv where there is one (with
  // a hypsometry).
  std::filesystem::path geodetic;
  bool seasons = false;  // --seasons: DIR is a seasons layout (seasons.h)
};

// Every option as declared, with its keyword in the Python package's fit().
std::vector<textio::OptionName> option_infos();

// Fills c from the arguments. Returns the exit status where they ask for
// --help or --version (printed to out); throws textio::UsageError on bad
// usage. Touches no file.
std::optional<int> parse_command_line(int argc, char** argv, CommandLine& c, std::ostream& out);

}  // namespace stats
