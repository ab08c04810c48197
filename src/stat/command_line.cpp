// Reading mbstat's arguments.
#include "stat/command_line.h"

#include <string>

#include "stat/tables.h"
#include "textio/usage.h"

namespace stats {

const char* const kUsage =
    "usage: mbstat [DIR] [options]\n"
    "Fits the additive model of mbfit exactly (least squares, weight 1/n for an n-year\n"
    "measurement by default) to \"input1.txt\" and \"massbaln\" of DIR (default: the\n"
    "current directory), with standard errors, beside the values of mbfit's report.\n"
    "  --out OUTDIR          where to write (default: DIR/stat)\n"
    "  --weights W           1/n (the default), equal, or uncertainty: 1/sigma^2 from mbprep's\n"
    "                        uncertainties.csv in DIR (one without: the median variance a year\n"
    "                        times its span)\n"
    "  --points MODEL        free (the default): a term for each point; altitude: the terms\n"
    "                        pooled onto a curve in altitude (a linear mixed model, REML),\n"
    "                        with the balance profile, the ELA and, with a hypsometry, the\n"
    "                        glacier-wide balance\n"
    "  --reference Y1-Y2     centre the year terms on their mean over these years (default:\n"
    "                        the years of the largest linked group)\n"
    "  --profile P           smooth (the default): a knot at every stake altitude (up to 41),\n"
    "                        the slope changes random, the smoothness by REML; segments: a\n"
    "                        few fixed segments (one for every 15 stake altitudes and every\n"
    "                        200 m they span, whichever gives fewer, 1 to 6)\n"
    "  --segments N          the profile in N fixed segments\n"
    "  --year-shape S        none: every year's profile the same curve moved by its year\n"
    "                        term; gradient: each year also a gradient of its own (random,\n"
    "                        its variance by REML); chosen (the default): the gradients\n"
    "                        where they predict the stakes' readings better, each stake\n"
    "                        left out in turn, by more than the gain's standard error\n"
    "  --seasons             DIR is a seasons layout (mbprep --seasons): its annual, winter\n"
    "                        and summer folders fitted together, winter and summer each with\n"
    "                        its own profile, year terms and variances, an annual reading\n"
    "                        their sum (the altitude model); each folder's tables in its\n"
    "                        stat/, the annual one's glacier.csv with winter and summer\n"
    "  --band METRES         the profile's band width (100)\n"
    "  --hypsometry FILE     the area by elevation band, z_low,z_high,area_km2 (default:\n"
    "                        DIR/hypsometry.csv where there is one)\n"
    "  --geodetic FILE       the geodetic balance of survey periods, from_date,to_date,\n"
    "                        balance,uncertainty (m w.e. over the period; default:\n"
    "                        DIR/geodetic.csv where there is one), compared with the\n"
    "                        glacier-wide balance over the same balance years\n"
    "  --calibrate WHEN      significant (the default): the series calibrated to a period's\n"
    "                        geodetic balance where their difference is significant; always;\n"
    "                        never\n"
    "  --geodetic-level A    the two-sided level of that test (0.05)\n"
    "  --survey-days N       a survey date further than N days from a balance year's end is\n"
    "                        flagged (30)\n"
    "Writes years.csv, points.csv, residuals.csv and summary.json into OUTDIR; with\n"
    "--points altitude also profile.csv, and with a hypsometry glacier.csv, bands.csv\n"
    "and wgms/, with a geodetic balance calibration.csv. \"resul\" is neither read nor written.\n";

namespace {

std::pair<int, int> period(const std::string& text) {
  const size_t dash = text.find('-', 1);
  auto bad = [&] { return textio::UsageError("--reference takes two years, Y1-Y2, not \"" + text + "\""); };
  if (dash == std::string::npos) throw bad();
  int first = 0, last = 0;
  try {
    first = textio::whole_number_option("--reference", text.substr(0, dash));
    last = textio::whole_number_option("--reference", text.substr(dash + 1));
  } catch (const textio::UsageError&) {
    throw bad();
  }
  if (last < first) throw textio::UsageError("--reference " + text + ": the period ends before it starts");
  return {first, last};
}

}  // namespace

// Returns the exit status for --help and --version; throws
// textio::UsageError on bad usage.
std::optional<int> parse_command_line(int argc, char** argv, CommandLine& o, std::ostream& out) {
  bool have_dir = false, altitude_only = false;
  std::string altitude_option;
  for (int k = 1; k < argc; ++k) {
    const std::string a = argv[k];
    if (std::optional<int> status = textio::help_or_version(a, kProgram, MBFIT_VERSION, kUsage, out)) return status;
    if (auto dir = textio::option_value("--out", argc, argv, k)) {
      o.out = *dir;
    } else if (auto w = textio::option_value("--weights", argc, argv, k)) {
      if (*w == "1/n")
        o.options.weights = model::Weights::per_year;
      else if (*w == "equal")
        o.options.weights = model::Weights::equal;
      else if (*w == "uncertainty")
        o.options.weights = model::Weights::given;
      else
        throw textio::UsageError("--weights is 1/n, equal or uncertainty, not \"" + *w + "\"");
    } else if (auto p = textio::option_value("--points", argc, argv, k)) {
      if (*p == "free")
        o.options.points = Points::free;
      else if (*p == "altitude")
        o.options.points = Points::altitude;
      else
        throw textio::UsageError("--points is free or altitude, not \"" + *p + "\"");
    } else if (auto r = textio::option_value("--reference", argc, argv, k)) {
      o.options.reference = period(*r);
    } else if (auto n = textio::option_value("--segments", argc, argv, k)) {
      o.options.segments = textio::whole_number_option("--segments", *n);
      if (o.options.segments < 1 || o.options.segments > 50)
        throw textio::UsageError("--segments takes a whole number from 1 to 50, not \"" + *n + "\"");
      altitude_only = true;
      altitude_option = "--segments";
    } else if (auto pr = textio::option_value("--profile", argc, argv, k)) {
      if (*pr == "smooth")
        o.options.profile = model::ProfileShape::smooth;
      else if (*pr == "segments")
        o.options.profile = model::ProfileShape::segments;
      else
        throw textio::UsageError("--profile is smooth or segments, not \"" + *pr + "\"");
      altitude_only = true;
      altitude_option = "--profile";
    } else if (auto y = textio::option_value("--year-shape", argc, argv, k)) {
      if (*y == "none")
        o.options.year_shape = model::YearShape::none;
      else if (*y == "gradient")
        o.options.year_shape = model::YearShape::gradient;
      else if (*y == "chosen")
        o.options.year_shape = model::YearShape::chosen;
      else
        throw textio::UsageError("--year-shape is none, gradient or chosen, not \"" + *y + "\"");
      altitude_only = true;
      altitude_option = "--year-shape";
    } else if (a == "--seasons") {
      o.seasons = true;
    } else if (auto b = textio::option_value("--band", argc, argv, k)) {
      o.options.band = textio::number_option("--band", *b, 1, 5000);
      altitude_only = true;
      altitude_option = "--band";
    } else if (auto h = textio::option_value("--hypsometry", argc, argv, k)) {
      o.hypsometry = *h;
      altitude_only = true;
      altitude_option = "--hypsometry";
    } else if (auto g = textio::option_value("--geodetic", argc, argv, k)) {
      o.geodetic = *g;
      altitude_only = true;
      altitude_option = "--geodetic";
    } else if (auto c = textio::option_value("--calibrate", argc, argv, k)) {
      const std::optional<Calibrate> when = parse_calibrate(*c);
      if (!when) throw textio::UsageError("--calibrate is significant, always or never, not \"" + *c + "\"");
      o.options.geodetic_options.calibrate = *when;
      altitude_only = true;
      altitude_option = "--calibrate";
    } else if (auto l = textio::option_value("--geodetic-level", argc, argv, k)) {
      o.options.geodetic_options.level = textio::number_option("--geodetic-level", *l, 1e-6, 0.5);
      altitude_only = true;
      altitude_option = "--geodetic-level";
    } else if (auto d = textio::option_value("--survey-days", argc, argv, k)) {
      o.options.geodetic_options.date_days = textio::whole_number_option("--survey-days", *d);
      if (o.options.geodetic_options.date_days < 0) throw textio::UsageError("--survey-days is 0 or more");
      altitude_only = true;
      altitude_option = "--survey-days";
    } else if (!a.empty() && a[0] == '-') {
      throw textio::UsageError("unknown option " + a);
    } else if (have_dir) {
      throw textio::UsageError("one directory at a time (" + o.dir.string() + " and " + a + ")");
    } else {
      o.dir = a;
      have_dir = true;
    }
  }
  if (o.seasons) {
    if (!o.geodetic.empty())
      throw textio::UsageError("--geodetic is not yet taken with --seasons (winter and summer are not calibrated "
                               "together): compare it with a run of the annual code alone (mbprep --code annual)");
    // The seasons are fitted by the altitude model alone.
    if (o.options.weights == model::Weights::given)
      throw textio::UsageError("--seasons takes --weights 1/n or equal; the readings' uncertainties are not yet fitted together");
    if (!o.out.empty())
      throw textio::UsageError("--seasons writes each season's tables into its own folder's stat/: no --out with it");
    o.options.points = Points::altitude;
  }
  if (altitude_only && o.options.points != Points::altitude)
    throw textio::UsageError(altitude_option + " belongs to the altitude model: add --points altitude");
  if (o.out.empty() && !o.seasons) o.out = o.dir / kStatFolder;
  return std::nullopt;
}

}  // namespace stats
