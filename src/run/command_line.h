// mbrun's command line: its usage text and what the arguments ask for.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace run {

inline constexpr const char* kProgram = "mbrun";
extern const char* const kUsage;

struct CommandLine {
  std::string table;                    // the stake table; empty with --index
  std::filesystem::path out = "mbrun";  // the folder of every glacier's run
  std::optional<std::filesystem::path> index_only;  // --index DIR: the page again, nothing run
  std::vector<std::string> glaciers;    // --glacier, repeatable; none: every glacier of the table
  std::vector<std::string> codes = {"annual"};
  int jobs = 0;  // glaciers run at once; 0: one a core
  bool force = false;
  // Passed to each step as given, "--prep-radius=50" as "--radius=50".
  std::vector<std::string> prep_args, stat_args, plot_args;
};

// Fills c from the arguments. Returns the exit status where they ask for
// --help or --version (printed to out); throws textio::UsageError on bad
// usage, among it an option mbrun sets itself passed to a step (--out,
// --glacier, --code, --force).
std::optional<int> parse_command_line(int argc, char** argv, CommandLine& c, std::ostream& out);

}  // namespace run
