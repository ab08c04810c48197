// mbplot's command line: its usage text and what the arguments ask for.
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "plot/frame.h"

namespace plot {

inline constexpr const char* kProgram = "mbplot";
extern const char* const kUsage;

struct CommandLine {
  std::optional<std::string> input;  // a run folder, a folder of tables, or a report
  std::string out;                   // empty: the default for the input
  FigureSize size;
  double dpi = 300;
  bool force = false;
  // The files of each figure: SVG and PNG unless --format says otherwise.
  bool svg = true, png = true, pdf = false;
  bool transparent = false;  // PNGs keep a transparent background
  // Captions beside the figures (captions.txt) rather than texts in them:
  // where --style paper or a --no-title / --no-notes asks for it.
  bool captions = false;
};

// Fills c from the arguments. Returns the exit status where they ask for
// --help or --version (printed to out); throws textio::UsageError on bad
// usage, a length out of range among it. Touches no file.
std::optional<int> parse_command_line(int argc, char** argv, CommandLine& c, std::ostream& out);

}  // namespace plot
