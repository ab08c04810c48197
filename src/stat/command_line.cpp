// Reading mbstat's arguments.
#include "stat/command_line.h"

#include <string>

#include "stat/tables.h"
#include "textio/usage.h"

namespace stats {

const char* const kUsage =
    "usage: mbstat [DIR] [--out OUTDIR] [--weights 1/n|equal|uncertainty]\n"
    "Fits the additive model of mbfit exactly (least squares, weight 1/n for an n-year\n"
    "measurement by default) to \"input1.txt\" and \"massbaln\" of DIR (default: the\n"
    "current directory), with standard errors, beside the values of mbfit's report.\n"
    "--weights uncertainty weighs each measurement 1/sigma^2 by mbprep's uncertainties.csv\n"
    "in DIR (one without: the median variance a year times its span).\n"
    "Writes years.csv, points.csv, residuals.csv and summary.json into OUTDIR\n"
    "(default: DIR/stat). \"resul\" is neither read nor written.\n";

// Returns the exit status for --help and --version; throws
// textio::UsageError on bad usage.
std::optional<int> parse_command_line(int argc, char** argv, CommandLine& o, std::ostream& out) {
  bool have_dir = false;
  for (int k = 1; k < argc; ++k) {
    const std::string a = argv[k];
    if (std::optional<int> status = textio::help_or_version(a, kProgram, MBFIT_VERSION, kUsage, out)) return status;
    if (auto dir = textio::option_value("--out", argc, argv, k)) {
      o.out = *dir;
    } else if (auto w = textio::option_value("--weights", argc, argv, k)) {
      if (*w == "1/n")
        o.weights = model::Weights::per_year;
      else if (*w == "equal")
        o.weights = model::Weights::equal;
      else if (*w == "uncertainty")
        o.weights = model::Weights::given;
      else
        throw textio::UsageError("--weights is 1/n, equal or uncertainty, not \"" + *w + "\"");
    } else if (!a.empty() && a[0] == '-') {
      throw textio::UsageError("unknown option " + a);
    } else if (have_dir) {
      throw textio::UsageError("one directory at a time (" + o.dir.string() + " and " + a + ")");
    } else {
      o.dir = a;
      have_dir = true;
    }
  }
  if (o.out.empty()) o.out = o.dir / kStatFolder;
  return std::nullopt;
}

}  // namespace stats
