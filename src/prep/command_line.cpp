// Reading mbprep's arguments: each option declared once, with its value's
// name, its help, its keyword in the Python package and what it sets; the
// parser, the usage text and the package's keywords come from the one list.
// The maps' options pair up in the order given (--dem, --outline,
// --period; --dem-change, --dem-dates, --outline), which the parse keeps.
#include "prep/command_line.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <functional>
#include <sstream>
#include <stdexcept>

#include "formats/geodetic_table.h"
#include "textio/options.h"
#include "textio/usage.h"

namespace prep {

namespace {

// What the parse keeps between options: the maps' options pair up in order.
struct Parsing {
  // The setters write straight into the caller's CommandLine through this reference, so a
  // UsageError partway leaves it half filled.
  CommandLine& c;
  bool code_given = false;
  // The k-th --dem belongs with the k-th --outline and the k-th --period; parse_command_line joins
  // them by index once all arguments are read. The outline of a --dem-change is not kept here but
  // in that change.
  std::vector<std::string> dems, outlines;
  std::vector<std::pair<int, int>> periods;
  bool last_change = false;  // the last of --dem and --dem-change given was a --dem-change
};

using Option = textio::Option<Parsing>;

// True for an empty string too, since all_of finds nothing to refuse, so callers test for empty
// themselves. Comparing with '0' and '9' keeps the locale out of it.
bool digits_only(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

// The list is built on the first call and lives until the program ends. That matters because
// kUsage calls this while the program's globals are still being initialised, when a plain global
// list in another file might not exist yet.
const std::vector<Option>& options() {
  // An entry's function captures nothing and reaches the parse only through Parsing. --to,
  // --dem-dates and --density-uncertainty have a null help text because the entry before each
  // describes both. The keyword of --from is from_, as from is a reserved word in Python.
  static const std::vector<Option> list = {
      {"--glacier", "ID_OR_NAME", "the glacier, when the table holds several",
       [](const std::vector<std::string>& v, Parsing& p) {
         // --glacier and --glacier-name fill the same field and differ only in the flag, so both
         // lines must be set together; given both options, the later one wins.
         p.c.options.glacier = v[0];
         p.c.options.glacier_by_name = false;
       },
       "glacier"},
      {"--glacier-name", "NAME", "the glacier without an id of exactly this name",
       [](const std::vector<std::string>& v, Parsing& p) {
         p.c.options.glacier = v[0];
         p.c.options.glacier_by_name = true;
       },
       "glacier_name"},
      {"--code", "CODE", "annual (BA, the default), winter (BW), summer (BS), index (IN)",
       [](const std::vector<std::string>& v, Parsing& p) {
         const std::optional<Code> parsed = parse_code(v[0]);
         if (!parsed)
           throw textio::UsageError("--code is one of annual, winter, summer, index (or BA, BW, BS, IN), not \"" +
                                    v[0] + "\"");
         p.c.options.code = *parsed;
         // options.code alone cannot show whether --code was given, as annual is also the default;
         // the test against --seasons after the loop needs to know.
         p.code_given = true;
       },
       "code"},
      {"--seasons", nullptr,
       "the annual, winter and summer readings together, for mbstat --seasons:\n"
       "sites formed once over all three, a run folder for each code with\n"
       "readings (OUT/annual, OUT/winter, OUT/summer) and OUT/seasons.csv",
       [](const std::vector<std::string>&, Parsing& p) { p.c.options.seasons = true; }, nullptr},
      {"--group", "MODE", "how readings form sites: position (the default), id, position+id",
       [](const std::vector<std::string>& v, Parsing& p) {
         for (const auto& [name, g] : kGroupingNames)
           if (v[0] == name) {
             // Returning on the first match is what keeps a known mode from reaching the throw
             // below the loop.
             p.c.options.grouping = g;
             return;
           }
         throw textio::UsageError("--group is position, id or position+id, not \"" + v[0] + "\"");
       },
       "group"},
      {"--radius", "METRES", "readings within this of a site's median position join it (100)",
       [](const std::vector<std::string>& v, Parsing& p) {
         p.c.options.radius = textio::number_option("--radius", v[0]);
         // Written as not-more-than rather than <= 0 so that a NaN, which compares false with
         // everything, would be refused as well.
         if (!(p.c.options.radius > 0)) throw textio::UsageError("--radius must be more than 0");
       },
       "radius"},
      {"--id-pattern", "REGEX",
       "its first group names a stake id's family (position+id; default:\n"
       "the id without its trailing digits)",
       [](const std::vector<std::string>& v, Parsing& p) {
         // The pattern is built here so that a bad one stops the parse with a usage error. Only
         // std::invalid_argument is translated; an exception of another type would pass through as
         // it is.
         try {
           p.c.options.id_pattern.emplace(v[0]);
         } catch (const std::invalid_argument& e) {
           throw textio::UsageError("--id-pattern \"" + v[0] + "\" is not a pattern with a group (" + e.what() +
                                    "); the group, (...), names the family");
         }
       },
       "id_pattern"},
      {"--from", "YEAR", "the period of end years to take",
       [](const std::vector<std::string>& v, Parsing& p) {
         p.c.options.from = textio::whole_number_option("--from", v[0]);
       },
       "from_", -1, "--from YEAR, --to YEAR"},
      {"--to", "YEAR", nullptr,
       [](const std::vector<std::string>& v, Parsing& p) {
         p.c.options.to = textio::whole_number_option("--to", v[0]);
       },
       "to"},
      {"--utm-zone", "N", "UTM zone of the positions (default: from the centre of the readings)",
       [](const std::vector<std::string>& v, Parsing& p) {
         p.c.options.utm_zone = textio::whole_number_option("--utm-zone", v[0]);
         // The zone is optional, and dereferencing it is sound here because the line before has
         // just set it. Left unset, it means no zone was asked for, which the later test against
         // --crs relies on.
         if (*p.c.options.utm_zone < 1 || *p.c.options.utm_zone > 60) throw textio::UsageError("--utm-zone is 1 to 60");
       },
       "utm_zone"},
      {"--crs", "EPSG:CODE",
       "a projected coordinate reference system in metres instead of UTM\n"
       "(a bare code, 32632, is the EPSG's)",
       [](const std::vector<std::string>& v, Parsing& p) {
         const std::string& crs = v[0];
         // This must come before digits_only, which is true for an empty string: an empty value
         // would otherwise become "EPSG:" with no code.
         if (crs.empty()) throw textio::UsageError("--crs takes a coordinate reference system (EPSG:CODE)");
         // A bare code is the EPSG's (32632: EPSG:32632), said in the summary.
         const bool digits = digits_only(crs);
         p.c.options.crs = digits ? "EPSG:" + crs : crs;
         // The note is set to empty when the value is not a bare code, so that a second --crs does
         // not leave the first one's note behind.
         p.c.crs_note = digits ? "--crs " + crs + " read as EPSG:" + crs : "";
       },
       "crs"},
      {"--norm", "C0,C1,C2,CNORM", "the altitude polynomial of input1.txt (1,0,0,1)",
       [](const std::vector<std::string>& v, Parsing& p) {
         std::stringstream in(v[0]);
         std::string part;
         int n = 0;
         while (std::getline(in, part, ',')) {
           // The count is tested before the write, so a fifth number is refused rather than stored
           // past the fourth coefficient. For "1,0,0,1" n runs from 0 to 3 at the writes and ends
           // at 4.
           if (n == 4) throw textio::UsageError("--norm takes four numbers: c0,c1,c2,cnorm");
           p.c.options.norm[static_cast<size_t>(n++)] = textio::number_option("--norm", part);
         }
         // Catches too few numbers: "1,0,0" leaves n at 3.
         if (n != 4) throw textio::UsageError("--norm takes four numbers: c0,c1,c2,cnorm");
       },
       "norm"},
      {"--name", "NAME", "the name in record 4 of input1.txt (default: the glacier's)",
       [](const std::vector<std::string>& v, Parsing& p) { p.c.options.name = v[0]; }, "name"},
      {"--wgms-id", "ID",
       "the glacier's id in the international database (digits), where the\n"
       "table has none or another: carried into every database table",
       [](const std::vector<std::string>& v, Parsing& p) {
         const std::string& id = v[0];
         // The id stays text and is never converted to a number, so leading zeros survive. The
         // empty test is needed because digits_only accepts an empty string.
         if (id.empty() || id.size() > 10 || !digits_only(id))
           throw textio::UsageError("--wgms-id takes the glacier's database id, a whole number (as 317), not \"" + id +
                                    "\"");
         p.c.options.wgms_id = id;
       },
       "wgms_id"},
      {"--political-unit", "XX", "its country (two letters, ISO 3166), likewise",
       [](const std::vector<std::string>& v, Parsing& p) {
         const std::string& unit = v[0];
         // The cast to unsigned char is required: isalpha and toupper are undefined for negative
         // values, which a plain char can hold for bytes outside ASCII.
         if (unit.size() != 2 || !std::all_of(unit.begin(), unit.end(),
                                              [](char ch) { return std::isalpha(static_cast<unsigned char>(ch)); }))
           throw textio::UsageError("--political-unit takes two letters, the country's ISO 3166 code (as NO), not \"" +
                                    unit + "\"");
         // The braces make a string of two characters, so "no" is stored as "NO".
         p.c.options.political_unit = {static_cast<char>(std::toupper(static_cast<unsigned char>(unit[0]))),
                                       static_cast<char>(std::toupper(static_cast<unsigned char>(unit[1])))};
       },
       "political_unit"},
      {"--meta", "FILE",
       "\"key: value\" lines for the database's tables: name, investigator,\n"
       "agency, reference, remarks, time_system",
       [](const std::vector<std::string>& v, Parsing& p) {
         if (v[0].empty()) throw textio::UsageError("--meta takes a file");
         p.c.meta_file = v[0];
       },
       "meta"},
      {"--out", "DIR", "where to write (the current directory)",
       [](const std::vector<std::string>& v, Parsing& p) { p.c.out_dir = v[0]; }, nullptr},
      {"--force", nullptr, "replace existing output files",
       [](const std::vector<std::string>&, Parsing& p) { p.c.force = true; }, nullptr},
      {"--table-name", "NAME",
       "what messages and the summary call the table (its path; for -,\n"
       "\"standard input\")",
       [](const std::vector<std::string>& v, Parsing& p) {
         // An empty name has to be refused, since parse_command_line takes an empty table_name to
         // mean that the option was not given and puts the table's path there.
         if (v[0].empty()) throw textio::UsageError("--table-name takes a name");
         p.c.table_name = v[0];
       },
       nullptr},
      {"--skip-bad", nullptr, "leave out rows that cannot be read, listing them, instead of stopping",
       [](const std::vector<std::string>&, Parsing& p) { p.c.options.skip_bad = true; }, "skip_bad"},
      {"--max-span", "YEARS", "warn about readings spanning more years (15)",
       [](const std::vector<std::string>& v, Parsing& p) {
         p.c.options.max_span = textio::whole_number_option("--max-span", v[0]);
         if (p.c.options.max_span < 1) throw textio::UsageError("--max-span is 1 or more");
       },
       "max_span"},
      {"--strict", nullptr,
       "suspect readings (see the man page) and overlapping spans of one\n"
       "site are bad rows, not warnings",
       [](const std::vector<std::string>&, Parsing& p) { p.c.options.strict = true; }, "strict"},
      {"--dem", "RASTER", "the glacier's elevations (GeoTIFF, ...) for hypsometry.csv",
       [](const std::vector<std::string>& v, Parsing& p) {
         // A second map is accepted only once the first has its period. With one --dem and no
         // --period the sizes are 1 and 0, so another --dem stops here; after --dem, --period they
         // are 1 and 1 and it is taken. This keeps equal indexes in dems and periods belonging
         // together.
         if (p.dems.size() > p.periods.size())
           throw textio::UsageError("--dem " + p.dems.back() +
                                    " has no --period after it; with several maps each has one");
         p.dems.push_back(v[0]);
         // From here on an --outline is this map's, even if an earlier --dem-change still lacks
         // its own.
         p.last_change = false;
       },
       "dem"},
      {"--outline", "VECTOR", "its outline (shapefile, GeoPackage, GeoJSON, ...), any CRS",
       [](const std::vector<std::string>& v, Parsing& p) {
         // A --dem-change's outline where one came last, else a --dem's.
         if (p.last_change && p.c.changes.back().outline.empty())
           p.c.changes.back().outline = v[0];
         else
           p.outlines.push_back(v[0]);
       },
       "outline"},
      {"--band", "METRES", "the hypsometry's band width (100)",
       [](const std::vector<std::string>& v, Parsing& p) { p.c.band = textio::number_option("--band", v[0], 1, 5000); },
       "band"},
      {"--period", "Y1-Y2",
       "the balance years of the --dem and --outline before it, where the\n"
       "glacier's map changes: --dem, --outline, --period a map a period,\n"
       "written as one hypsometry.csv of periods",
       [](const std::vector<std::string>& v, Parsing& p) {
         const std::pair<int, int> years = textio::years_option("--period", v[0]);
         // A period needs a --dem before it that has none yet. After --dem, --period the sizes are
         // 1 and 1, so a second --period is refused until another --dem comes.
         if (p.periods.size() >= p.dems.size())
           throw textio::UsageError("--period " + v[0] + " follows no --dem of its own");
         p.periods.push_back(years);
       },
       nullptr},
      {"--dem-change", "OLDER NEWER",
       "two DEMs of the glacier for its geodetic balance (geodetic.csv):\n"
       "with --dem-dates YYYYMMDD,YYYYMMDD (their survey dates) and\n"
       "--outline VECTOR after it; the newer co-registered to the older on\n"
       "the stable terrain around the outline; repeatable, a survey period each",
       [](const std::vector<std::string>& v, Parsing& p) {
         // The three empty strings stand for what has not been given yet: --outline and
         // --dem-dates fill them in, and the checks after the loop look for those still empty.
         p.c.changes.push_back({v[0], v[1], "", "", ""});
         p.last_change = true;
       },
       nullptr, 2, "--dem-change OLDER NEWER "},
      {"--dem-dates", "D1,D2", nullptr,
       [](const std::vector<std::string>& v, Parsing& p) {
         const std::string& dates = v[0];
         // A from_date already filled means the latest change has its dates, so a second
         // --dem-dates is refused instead of replacing them.
         if (p.c.changes.empty() || !p.c.changes.back().from_date.empty())
           throw textio::UsageError("--dem-dates " + dates + " follows no --dem-change of its own");
         const size_t comma = dates.find(',');
         long older_day = 0, newer_day = 0;
         // The test for a comma comes first because the substr calls depend on it: with npos,
         // comma + 1 wraps round to 0 and the whole text would be read as the second date.
         if (comma == std::string::npos || !formats::date_days(dates.substr(0, comma), older_day) ||
             !formats::date_days(dates.substr(comma + 1), newer_day))
           throw textio::UsageError("--dem-dates takes the two DEMs' survey dates, YYYYMMDD,YYYYMMDD, not \"" + dates +
                                    "\"");
         // Compared as day numbers, and equal days are refused too, so the survey period is at
         // least one day long.
         if (newer_day <= older_day)
           throw textio::UsageError("--dem-dates " + dates + ": the newer DEM's date is not after the older's");
         p.c.changes.back().from_date = formats::date_text(older_day);
         p.c.changes.back().to_date = formats::date_text(newer_day);
       },
       nullptr},
      {"--density", "KG_M3", "the volume-to-mass conversion (850), --density-uncertainty its SE (60)",
       [](const std::vector<std::string>& v, Parsing& p) {
         p.c.change_options.density = textio::number_option("--density", v[0], 100, 1000);
       },
       nullptr},
      {"--density-uncertainty", "KG_M3", nullptr,
       [](const std::vector<std::string>& v, Parsing& p) {
         p.c.change_options.density_uncertainty = textio::number_option("--density-uncertainty", v[0], 0, 500);
       },
       nullptr},
      {"--any-gdal-path", nullptr,
       "--dem and --outline may be GDAL's own paths (/vsizip/, /vsicurl/,\n"
       "URLs: read over the network); by default local files only",
       [](const std::vector<std::string>&, Parsing& p) { p.c.any_gdal_path = true; }, "any_gdal_path"},
      {"--sensitivity", "R1,R2,..",
       "fit the inputs made with each radius and show how much the\n"
       "year deviations move (every year's as CSV on standard output);\n"
       "writes no file",
       [](const std::vector<std::string>& v, Parsing& p) {
         std::stringstream in(v[0]);
         std::vector<double>& radii = p.c.radii;
         for (std::string part; std::getline(in, part, ',');) {
           // Radii are appended to the caller's list, and both the test for more than 0 and the
           // count below look at that list, not at a local one.
           radii.push_back(textio::number_option("--sensitivity", part));
           if (!(radii.back() > 0)) throw textio::UsageError("--sensitivity takes radii of more than 0 metres");
         }
         if (radii.size() < 2) throw textio::UsageError("--sensitivity takes two radii or more: R1,R2,...");
       },
       nullptr},
  };
  return list;
}

std::string usage_text() {
  std::string u =
      "usage: mbprep TABLE.csv [options]     (TABLE.csv - : the table from standard input)\n"
      "       mbprep [TABLE.csv] --dem RASTER --outline VECTOR [--band METRES] [--out DIR]\n"
      "       mbprep [TABLE.csv] --dem-change OLDER NEWER --dem-dates D1,D2 --outline VECTOR [--out DIR]\n"
      "Builds the input files of mbfit (input1.txt, massbaln), sites.csv and readings.csv from a point\n"
      "mass-balance table (the WGMS column sets, upper or lower case); with --dem and --outline also\n"
      "hypsometry.csv, the glacier's area by elevation band (any raster and vector GDAL reads).\n";
  u += textio::option_lines(options(), 25);
  // --help and --version are not in options(), since help_or_version handles them before the list
  // is searched; hence they are added to the text by hand.
  return u + "  --help, --version\n";
}

}  // namespace

// The static string inside the lambda owns the characters, so the pointer stays valid after the
// lambda returns. kUsage is filled in during start-up and is null before that, so an initialiser
// of a global in another file must not read it.
const char* const kUsage = [] {
  static const std::string text = usage_text();
  return text.c_str();
}();

std::vector<textio::OptionName> option_infos() { return textio::option_names(options()); }

// Returns an exit status when --help or --version has been answered, and nullopt when the run
// should go on; a wrong command line throws textio::UsageError. Options that depend on each other
// are checked after the loop, so that their order seldom matters. Maps, changes and radii are
// appended to c and not cleared first, so c should be a fresh one.
std::optional<int> parse_command_line(int argc, char** argv, CommandLine& c, std::ostream& out) {
  Parsing p{c, false, {}, {}, {}, false};
  Options& o = c.options;
  std::string& table_file = c.table_file;
  const std::vector<double>& radii = c.radii;
  for (int k = 1; k < argc; ++k) {
    const std::string a = argv[k];
    if (std::optional<int> status = textio::help_or_version(a, kProgram, MBFIT_VERSION, kUsage, out)) return status;
    // The loop does not skip an option's values itself; take_option has to move k past them, or a
    // value such as a file name would next be read as the table.
    if (textio::take_option(options(), argc, argv, k, p)) continue;
    // A lone "-" is the table from standard input and not an option, so it passes on to
    // table_file.
    if (a != "-" && !a.empty() && a[0] == '-') throw textio::UsageError("unknown option " + a);
    if (!table_file.empty()) throw textio::UsageError("one table at a time");
    table_file = a;
  }
  const bool code_given = p.code_given;
  std::vector<std::string>& dems = p.dems;
  std::vector<std::string>& outlines = p.outlines;
  std::vector<std::pair<int, int>>& periods = p.periods;
  // A sum of 1 means one half of a pair is absent altogether, which gets a plainer message than
  // the count of each below. Outlines taken by a --dem-change are not counted here.
  if (dems.size() + outlines.size() == 1)
    throw textio::UsageError(dems.empty() ? "--outline needs --dem, the elevations it covers"
                                          : "--dem needs --outline, the glacier's outline");
  if (dems.size() != outlines.size())
    throw textio::UsageError("each --dem takes its --outline (" + std::to_string(dems.size()) + " --dem, " +
                             std::to_string(outlines.size()) + " --outline)");
  // The options' own tests never let periods outnumber dems, so what is caught here is a last
  // --dem left without its period: two maps and one period, for example.
  if (!periods.empty() && periods.size() != dems.size())
    throw textio::UsageError("with --period, each --dem takes one (the balance years of its map)");
  if (dems.size() > 1 && periods.empty())
    throw textio::UsageError("several --dem: give each its --period Y1-Y2, the balance years of its map");
  for (size_t k = 0; k < dems.size(); ++k)
    c.maps.push_back(
        {dems[k], outlines[k], periods.empty() ? 0 : periods[k].first, periods.empty() ? 0 : periods[k].second});
  // dem and outline repeat the first map, so they are set whether there is one map or several; the
  // checks below use c.dem to tell whether any map was given.
  if (!c.maps.empty()) {
    c.dem = c.maps.front().dem;
    c.outline = c.maps.front().outline;
  }
  // Must follow the copy to c.dem and c.outline, which are then the only record of the single map.
  // A filled c.maps therefore means that each entry has real balance years, not the 0 and 0 put in
  // above.
  if (periods.empty()) c.maps.clear();  // one map, for every year
  // The counts agree by now, so this is about an empty value on one side, as in --dem "" with a
  // named outline.
  if (c.dem.empty() != c.outline.empty())
    throw textio::UsageError(c.dem.empty() ? "--outline needs --dem, the elevations it covers"
                                           : "--dem needs --outline, the glacier's outline");
  // Done after the loop because --outline and --dem-dates may follow their --dem-change in either
  // order. from_date alone is tested, as --dem-dates sets both dates or throws.
  for (const DemChangeInput& ch : c.changes) {
    if (ch.outline.empty())
      throw textio::UsageError("--dem-change " + ch.older + " " + ch.newer + " takes the glacier's --outline after it");
    if (ch.from_date.empty())
      throw textio::UsageError("--dem-change " + ch.older + " " + ch.newer +
                               " takes --dem-dates YYYYMMDD,YYYYMMDD, the two DEMs' survey dates");
  }
  // A table is not needed when there is a map or a pair of DEMs to work on; the options that do
  // need one are refused separately below.
  if (table_file.empty() && c.dem.empty() && c.changes.empty()) throw textio::UsageError("no table given");
  if (o.seasons) {
    if (code_given)
      throw textio::UsageError("--seasons prepares the annual, winter and summer readings: no --code with it");
    if (!radii.empty()) throw textio::UsageError("--sensitivity compares one balance code's fits: not with --seasons");
    if (table_file.empty()) throw textio::UsageError("--seasons needs a table");
  }
  // Filled in only now because --table-name may come before or after the table. Without a table
  // and without that option it stays empty.
  if (c.table_name.empty()) c.table_name = table_file == "-" ? "standard input" : table_file;
  if (table_file.empty() && !radii.empty()) throw textio::UsageError("--sensitivity needs a table");
  // Equal years pass and select a single end year; with only one of the two given there is nothing
  // to compare.
  if (o.from && o.to && *o.from > *o.to) throw textio::UsageError("--from comes after --to");
  // Left until here because --group may come after --id-pattern on the command line.
  if (o.id_pattern && o.grouping != Grouping::position_and_id)
    throw textio::UsageError(
        "--id-pattern names the stake families of --group position+id; with another --group it "
        "is not used");
  if (!o.crs.empty() && o.utm_zone)
    throw textio::UsageError("--crs and --utm-zone both name the positions' system: give one");
  return std::nullopt;
}

}  // namespace prep
