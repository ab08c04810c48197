// mbrun's command line: its usage text and what the arguments ask for.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace run {

inline constexpr const char* kProgram = "mbrun";
extern const char* const kUsage;

// The options of the steps that name a file the step reads: given to
// mbrun, their paths are made absolute (the steps run in the glacier's
// folder) and the files' checksums recorded, so that a changed file runs
// the glacier again.
inline constexpr std::pair<const char*, const char*> kPathOptions[] = {
    {"mbprep", "--dem"}, {"mbprep", "--outline"}, {"mbstat", "--hypsometry"}, {"mbstat", "--geodetic"}};

struct CommandLine {
  std::string table;                    // the stake table; empty with --index
  std::filesystem::path out = "mbrun";  // the folder of every glacier's run
  std::optional<std::filesystem::path> index_only;  // --index DIR: the page again, nothing run
  std::vector<std::string> glaciers;    // --glacier, repeatable; none: every glacier of the table
  std::vector<std::string> codes = {"annual"};  // each once
  // --seasons: each glacier's annual, winter and summer readings fitted
  // together (mbprep --seasons, mbstat --seasons) in its folder, code
  // "seasons" in its record, in place of a run a code.
  bool seasons = false;
  int jobs = 0;  // glaciers run at once; 0: one a core
  bool force = false;
  // Passed to each step as given, "--prep-radius=50" as "--radius=50".
  std::vector<std::string> prep_args, stat_args, plot_args;
  // --hypsometries DIR (absolute): each glacier's own hypsometry there
  // (batch.h, hypsometry_of).
  std::optional<std::filesystem::path> hypsometries;
  // --maps TABLE: each glacier's hypsometry, or DEMs and outlines, from a
  // glacier table (maps.h).
  std::optional<std::filesystem::path> maps;
};

// Fills c from the arguments. Returns the exit status where they ask for
// --help or --version (printed to out); throws textio::UsageError on bad
// usage, among it an option mbrun sets itself passed to a step (--out,
// --glacier, --code, --force).
std::optional<int> parse_command_line(int argc, char** argv, CommandLine& c, std::ostream& out);

}  // namespace run
