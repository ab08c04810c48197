// Reading mbstat's arguments: each option declared once, with its value's
// name, its help, whether it belongs to the altitude model, its keyword in
// the Python package and what it sets; the parser, the usage text and the
// package's keywords come from the one list.
#include "stat/command_line.h"

#include <functional>
#include <string>

#include "stat/tables.h"
#include "textio/options.h"
#include "textio/usage.h"

namespace stats {

namespace {

using Option = textio::Option<CommandLine>;

// An option of the list: its name and keyword, its value's name (nullptr: a
// flag), its help, whether it belongs to the altitude model, what it sets.
Option option(textio::OptionName info, const char* value_name, const char* help, bool altitude_only,
              std::function<void(const std::string& value, CommandLine& c)> set) {
  // The list's setters take one string while textio::Option hands over a vector, so the lambda
  // passes on the first value. A flag comes with no values and its setter gets an empty string,
  // which is why the --seasons setter ignores its argument.
  return {info.name, value_name, help,
          [set = std::move(set)](const std::vector<std::string>& values, CommandLine& c) {
            set(values.empty() ? std::string() : values.front(), c);
          },
          info.keyword, -1, nullptr, altitude_only};
}

// One of a set of names, into `to`, from the names beside its enum.
template <class Enum, size_t N>
void choose(const char* option, const std::pair<const char*, Enum> (&names)[N], const std::string& value, Enum& to) {
  // The match is exact, case included: "Always" is not "always". `to` is written only on a match,
  // so a refused value leaves the default in place.
  for (const auto& [name, v] : names)
    if (value == name) {
      to = v;
      return;
    }
  std::string list;
  // The separator goes in before each name: nothing before the first, " or " before the last, a
  // comma between the others. The three calibrate names give "significant, always or never"; a
  // table of two gives "a or b".
  for (size_t k = 0; k < N; ++k) (list += k == 0 ? "" : k + 1 == N ? " or " : ", ") += names[k].first;
  throw textio::UsageError(std::string(option) + " is " + list + ", not \"" + value + "\"");
}

// The list is a local static, built on the first call, because kUsage below calls this while
// namespace-scope objects are still being initialised. It also lives as long as the program, so
// the pointer to an entry that the parser holds stays valid.
const std::vector<Option>& options() {
  static const std::vector<Option> list = {
      option({"--out", nullptr}, "OUTDIR", "where to write (default: DIR/stat)", false,
       [](const std::string& v, CommandLine& c) { c.out = v; }),
      option({"--weights", "weights"}, "W",
       "1/n (the default), equal, or uncertainty: 1/sigma^2 from mbprep's\n"
       "uncertainties.csv in DIR (one without: the median variance a year\n"
       "times its span)",
       false, [](const std::string& v, CommandLine& c) { choose("--weights", model::kWeightsNames, v, c.options.weights); }),
      option({"--points", "points"}, "MODEL",
       "free (the default): a term for each point; altitude: the terms\n"
       "pooled onto a curve in altitude (a linear mixed model, REML),\n"
       "with the balance profile, the ELA and, with a hypsometry, the\n"
       "glacier-wide balance",
       false, [](const std::string& v, CommandLine& c) { choose("--points", kPointsNames, v, c.options.points); }),
      option({"--reference", "reference"}, "Y1-Y2",
       "centre the year terms on their mean over these years (default:\n"
       "the years of the largest linked group)",
       false, [](const std::string& v, CommandLine& c) { c.options.reference = textio::years_option("--reference", v); }),
      option({"--profile", "profile"}, "P",
       "smooth (the default): a knot at every stake altitude (up to 41),\n"
       "the slope changes random, the smoothness by REML; segments: a\n"
       "few fixed segments (one for every 15 stake altitudes and every\n"
       "200 m they span, whichever gives fewer, 1 to 6)",
       true, [](const std::string& v, CommandLine& c) { choose("--profile", model::kProfileShapeNames, v, c.options.profile); }),
      option({"--segments", "segments"}, "N", "the profile in N fixed segments", true,
       [](const std::string& v, CommandLine& c) {
         c.options.segments = textio::whole_number_option("--segments", v);
         // The range is tested here because whole_number_option is given no bounds, unlike
         // number_option for --band. 1 and 50 are both accepted.
         if (c.options.segments < 1 || c.options.segments > 50)
           throw textio::UsageError("--segments takes a whole number from 1 to 50, not \"" + v + "\"");
       }),
      option({"--year-shape", "year_shape"}, "S",
       "none: every year's profile the same curve moved by its year\n"
       "term; gradient: each year also a gradient of its own (random,\n"
       "its variance by REML); chosen (the default): the gradients\n"
       "where they predict the stakes' readings better, each stake\n"
       "left out in turn, by more than the gain's standard error",
       true,
       [](const std::string& v, CommandLine& c) { choose("--year-shape", model::kYearShapeNames, v, c.options.year_shape); }),
      option({"--seasons", nullptr}, nullptr,
       "DIR is a seasons layout (mbprep --seasons): its annual, winter\n"
       "and summer folders fitted together, winter and summer each with\n"
       "its own profile, year terms and variances, an annual reading\n"
       "their sum (the altitude model); each folder's tables in its\n"
       "stat/, the annual one's glacier.csv with winter and summer",
       false, [](const std::string&, CommandLine& c) { c.seasons = true; }),
      option({"--band", "band"}, "METRES", "the profile's band width (100)", true,
       [](const std::string& v, CommandLine& c) { c.options.band = textio::number_option("--band", v, 1, 5000); }),
      option({"--hypsometry", nullptr}, "FILE",
       "the area by elevation band, z_low,z_high,area_km2 (default:\n"
       "DIR/hypsometry.csv where there is one)",
       true, [](const std::string& v, CommandLine& c) { c.hypsometry = v; }),
      option({"--geodetic", nullptr}, "FILE",
       "the geodetic balance of survey periods, from_date,to_date,\n"
       "balance,uncertainty (m w.e. over the period; default:\n"
       "DIR/geodetic.csv where there is one), compared with the\n"
       "glacier-wide balance over the same balance years",
       true, [](const std::string& v, CommandLine& c) { c.geodetic = v; }),
      option({"--calibrate", "calibrate"}, "WHEN",
       "significant (the default): the series calibrated to a period's\n"
       "geodetic balance where their difference is significant; always;\n"
       "never",
       true,
       [](const std::string& v, CommandLine& c) {
         choose("--calibrate", kCalibrateNames, v, c.options.geodetic_options.calibrate);
       }),
      option({"--geodetic-level", "geodetic_level"}, "A", "the two-sided level of that test (0.05)", true,
       [](const std::string& v, CommandLine& c) {
         // The bounds keep the level inside the open interval 0 to 1 that
         // two_sided_normal_quantile needs. They correspond to critical values of about 4.89 at
         // 1e-6 and 0.67 at 0.5.
         c.options.geodetic_options.level = textio::number_option("--geodetic-level", v, 1e-6, 0.5);
       }),
      option({"--survey-days", "survey_days"}, "N",
       "a survey date further than N days from a balance year's end is\n"
       "flagged (30)",
       true,
       [](const std::string& v, CommandLine& c) {
         c.options.geodetic_options.date_days = textio::whole_number_option("--survey-days", v);
         // 0 is a valid setting: survey_end flags an offset larger than this number, so with 0 a
         // survey on the very day of the year's end passes and one a day off is flagged.
         if (c.options.geodetic_options.date_days < 0) throw textio::UsageError("--survey-days is 0 or more");
       }),
  };
  return list;
}

std::string usage_text() {
  // The text is put together from a fixed head, the lines made from options() and a fixed tail. A
  // new option therefore shows up by itself, but a new output file has to be named in the tail by
  // hand.
  std::string u =
      "usage: mbstat [DIR] [options]\n"
      "Fits the additive model of mbfit exactly (least squares, weight 1/n for an n-year\n"
      "measurement by default) to \"input1.txt\" and \"massbaln\" of DIR (default: the\n"
      "current directory), with standard errors, beside the values of mbfit's report.\n";
  u += textio::option_lines(options(), 24);
  return u +
         "Writes years.csv, points.csv, residuals.csv and summary.json into OUTDIR; with\n"
         "--points altitude also profile.csv, and with a hypsometry glacier.csv, bands.csv\n"
         "and wgms/, with a geodetic balance calibration.csv. \"resul\" is neither read nor written.\n";
}

}  // namespace

// The string has to be static: kUsage keeps only the pointer from c_str(), which would dangle if
// the text were a plain local. The lambda runs once, during the initialisation of this file's
// globals.
const char* const kUsage = [] {
  static const std::string text = usage_text();
  return text.c_str();
}();

std::vector<textio::OptionName> option_infos() { return textio::option_names(options()); }

// Returns the exit status for --help and --version; throws
// textio::UsageError on bad usage.
std::optional<int> parse_command_line(int argc, char** argv, CommandLine& o, std::ostream& out) {
  // A flag of its own, since o.dir already holds "." by default and cannot tell whether a
  // directory was given: "mbstat . other" must be refused as two directories.
  bool have_dir = false;
  std::string altitude_option;  // the last given that belongs to the altitude model
  for (int k = 1; k < argc; ++k) {
    const std::string a = argv[k];
    // Arguments are taken from left to right and this returns at once, so "--help --bogus" gives
    // the help while "--bogus --help" throws. On this return the checks after the loop and the
    // default for o.out are skipped.
    if (std::optional<int> status = textio::help_or_version(a, kProgram, MBFIT_VERSION, kUsage, out)) return status;
    // k is handed over along with argv so that an option's value can be consumed with it;
    // otherwise the next turn of the loop would read the value as a directory. The option's setter
    // writes into o.
    const Option* taken = textio::take_option(options(), argc, argv, k, o);
    if (taken) {
      // Only noted here and judged after the loop, so the order of arguments does not matter:
      // "--band 50 --points altitude" is as good as the reverse. `marked` carries the
      // altitude_only argument of option().
      if (taken->marked) altitude_option = taken->name;
    } else if (!a.empty() && a[0] == '-') {
      // Whatever starts with a dash and is not in the list ends here, a lone "-" included, so a
      // directory whose name starts with a dash has to be written as "./-name".
      throw textio::UsageError("unknown option " + a);
    } else if (have_dir) {
      throw textio::UsageError("one directory at a time (" + o.dir.string() + " and " + a + ")");
    } else {
      o.dir = a;
      have_dir = true;
    }
  }
  if (o.seasons) {
    // The seasons are fitted by the altitude model alone.
    if (o.options.weights == model::Weights::given)
      throw textio::UsageError("--seasons takes --weights 1/n or equal; the readings' uncertainties are not yet fitted together");
    // This test relies on o.out still being empty unless --out was given, so it has to come before
    // the default is filled in at the end.
    if (!o.out.empty())
      throw textio::UsageError("--seasons writes each season's tables into its own folder's stat/: no --out with it");
    // Set before the check below, so that "--seasons --band 50" passes without --points altitude.
    // It also overrides an explicit "--points free".
    o.options.points = Points::altitude;
  }
  // With several such options the message names the last one given: "--band 50 --profile smooth"
  // alone complains of --profile.
  if (!altitude_option.empty() && o.options.points != Points::altitude)
    throw textio::UsageError(altitude_option + " belongs to the altitude model: add --points altitude");
  // Filled in after the loop because DIR may come after the options; for DIR "data" it is
  // kStatFolder inside "data". With --seasons it stays empty, as there is no single output folder.
  if (o.out.empty() && !o.seasons) o.out = o.dir / formats::kStatFolder;
  // No status means the arguments are complete and the caller should go on with the run.
  return std::nullopt;
}

}  // namespace stats
