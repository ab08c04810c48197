// Reading mbprep's arguments.
#include "prep/command_line.h"

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cmath>
#include <sstream>
#include <stdexcept>

#include "formats/geodetic_table.h"
#include "textio/usage.h"

namespace prep {

const char* const kUsage =
    "usage: mbprep TABLE.csv [options]     (TABLE.csv - : the table from standard input)\n"
    "       mbprep [TABLE.csv] --dem RASTER --outline VECTOR [--band METRES] [--out DIR]\n"
    "       mbprep [TABLE.csv] --dem-change OLDER NEWER --dem-dates D1,D2 --outline VECTOR [--out DIR]\n"
    "Builds the input files of mbfit (input1.txt, massbaln), sites.csv and readings.csv from a point\n"
    "mass-balance table (the WGMS column sets, upper or lower case); with --dem and --outline also\n"
    "hypsometry.csv, the glacier's area by elevation band (any raster and vector GDAL reads).\n"
    "  --glacier ID_OR_NAME   the glacier, when the table holds several\n"
    "  --glacier-name NAME    the glacier without an id of exactly this name\n"
    "  --code CODE            annual (BA, the default), winter (BW), summer (BS), index (IN)\n"
  "  --seasons              the annual, winter and summer readings together, for mbstat --seasons:\n"
    "                         sites formed once over all three, a run folder for each code with\n"
    "                         readings (OUT/annual, OUT/winter, OUT/summer) and OUT/seasons.csv\n"
    "  --group MODE           how readings form sites: position (the default), id, position+id\n"
    "  --radius METRES        readings within this of a site's median position join it (100)\n"
    "  --id-pattern REGEX     its first group names a stake id's family (position+id; default:\n"
    "                         the id without its trailing digits)\n"
    "  --from YEAR, --to YEAR the period of end years to take\n"
    "  --utm-zone N           UTM zone of the positions (default: from the centre of the readings)\n"
    "  --crs EPSG:CODE        a projected coordinate reference system in metres instead of UTM\n"
    "                         (a bare code, 32632, is the EPSG's)\n"
    "  --norm C0,C1,C2,CNORM  the altitude polynomial of input1.txt (1,0,0,1)\n"
    "  --name NAME            the name in record 4 of input1.txt (default: the glacier's)\n"
    "  --wgms-id ID           the glacier's id in the international database (digits), where the\n"
    "                         table has none or another: carried into every database table\n"
    "  --political-unit XX    its country (two letters, ISO 3166), likewise\n"
    "  --meta FILE            \"key: value\" lines for the database's tables: name, investigator,\n"
    "                         agency, reference, remarks, time_system\n"
    "  --out DIR              where to write (the current directory)\n"
    "  --force                replace existing output files\n"
    "  --table-name NAME      what messages and the summary call the table (its path; for -,\n"
    "                         \"standard input\")\n"
    "  --skip-bad             leave out rows that cannot be read, listing them, instead of stopping\n"
    "  --max-span YEARS       warn about readings spanning more years (15)\n"
    "  --strict               suspect readings (see the man page) and overlapping spans of one\n"
    "                         site are bad rows, not warnings\n"
    "  --dem RASTER           the glacier's elevations (GeoTIFF, ...) for hypsometry.csv\n"
    "  --outline VECTOR       its outline (shapefile, GeoPackage, GeoJSON, ...), any CRS\n"
    "  --band METRES          the hypsometry's band width (100)\n"
    "  --period Y1-Y2         the balance years of the --dem and --outline before it, where the\n"
    "                         glacier's map changes: --dem, --outline, --period a map a period,\n"
    "                         written as one hypsometry.csv of periods\n"
    "  --dem-change OLDER NEWER  two DEMs of the glacier for its geodetic balance (geodetic.csv):\n"
    "                         with --dem-dates YYYYMMDD,YYYYMMDD (their survey dates) and\n"
    "                         --outline VECTOR after it; the newer co-registered to the older on\n"
    "                         the stable terrain around the outline; repeatable, a survey period each\n"
    "  --density KG_M3        the volume-to-mass conversion (850), --density-uncertainty its SE (60)\n"
    "  --any-gdal-path        --dem and --outline may be GDAL's own paths (/vsizip/, /vsicurl/,\n"
    "                         URLs: read over the network); by default local files only\n"
    "  --sensitivity R1,R2,.. fit the inputs made with each radius and show how much the\n"
    "                         year deviations move (every year's as CSV on standard output);\n"
    "                         writes no file\n"
    "  --help, --version\n";

std::optional<int> parse_command_line(int argc, char** argv, CommandLine& c, std::ostream& out) {
  Options& o = c.options;
  std::string& table_file = c.table_file;
  std::vector<double>& radii = c.radii;
  bool code_given = false;
  std::vector<std::string> dems, outlines;
  std::vector<std::pair<int, int>> periods;
  bool last_change = false;  // the last of --dem and --dem-change given was a --dem-change
  for (int k = 1; k < argc; ++k) {
    const std::string a = argv[k];
    auto value = [&](const char* name) { return textio::option_value(name, argc, argv, k); };
    if (std::optional<int> status = textio::help_or_version(a, kProgram, MBFIT_VERSION, kUsage, out)) {
      return status;
    } else if (auto glacier = value("--glacier")) {
      o.glacier = *glacier;
      o.glacier_by_name = false;
    } else if (auto named = value("--glacier-name")) {
      o.glacier = *named;
      o.glacier_by_name = true;
    } else if (auto code = value("--code")) {
      const std::optional<Code> parsed = parse_code(*code);
      if (!parsed)
        throw textio::UsageError("--code is one of annual, winter, summer, index (or BA, BW, BS, IN), not \"" + *code +
                                 "\"");
      o.code = *parsed;
      code_given = true;
    } else if (a == "--seasons") {
      o.seasons = true;
    } else if (auto group = value("--group")) {
      if (*group == "position") {
        o.grouping = Grouping::position;
      } else if (*group == "id") {
        o.grouping = Grouping::id;
      } else if (*group == "position+id") {
        o.grouping = Grouping::position_and_id;
      } else {
        throw textio::UsageError("--group is position, id or position+id, not \"" + *group + "\"");
      }
    } else if (auto pattern = value("--id-pattern")) {
      try {
        o.id_pattern.emplace(*pattern);
      } catch (const std::invalid_argument& e) {
        throw textio::UsageError("--id-pattern \"" + *pattern + "\" is not a pattern with a group (" + e.what() +
                                 "); the group, (...), names the family");
      }
    } else if (auto span = value("--max-span")) {
      o.max_span = textio::whole_number_option("--max-span", *span);
      if (o.max_span < 1) throw textio::UsageError("--max-span is 1 or more");
    } else if (a == "--strict") {
      o.strict = true;
    } else if (auto list = value("--sensitivity")) {
      std::stringstream in(*list);
      for (std::string part; std::getline(in, part, ',');) {
        radii.push_back(textio::number_option("--sensitivity", part));
        if (!(radii.back() > 0)) throw textio::UsageError("--sensitivity takes radii of more than 0 metres");
      }
      if (radii.size() < 2) throw textio::UsageError("--sensitivity takes two radii or more: R1,R2,...");
    } else if (auto radius = value("--radius")) {
      o.radius = textio::number_option("--radius", *radius);
      if (!(o.radius > 0)) throw textio::UsageError("--radius must be more than 0");
    } else if (auto from = value("--from")) {
      o.from = textio::whole_number_option("--from", *from);
    } else if (auto to = value("--to")) {
      o.to = textio::whole_number_option("--to", *to);
    } else if (auto zone = value("--utm-zone")) {
      o.utm_zone = textio::whole_number_option("--utm-zone", *zone);
      if (*o.utm_zone < 1 || *o.utm_zone > 60) throw textio::UsageError("--utm-zone is 1 to 60");
    } else if (auto crs = value("--crs")) {
      if (crs->empty()) throw textio::UsageError("--crs takes a coordinate reference system (EPSG:CODE)");
      // A bare code is the EPSG's (32632: EPSG:32632), said in the summary.
      const bool digits = std::all_of(crs->begin(), crs->end(), [](char ch) { return ch >= '0' && ch <= '9'; });
      o.crs = digits ? "EPSG:" + *crs : *crs;
      c.crs_note = digits ? "--crs " + *crs + " read as EPSG:" + *crs : "";
    } else if (auto norm = value("--norm")) {
      std::stringstream in(*norm);
      std::string part;
      int n = 0;
      while (std::getline(in, part, ',')) {
        if (n == 4) throw textio::UsageError("--norm takes four numbers: c0,c1,c2,cnorm");
        o.norm[static_cast<size_t>(n++)] = textio::number_option("--norm", part);
      }
      if (n != 4) throw textio::UsageError("--norm takes four numbers: c0,c1,c2,cnorm");
    } else if (auto name = value("--name")) {
      o.name = *name;
    } else if (auto id = value("--wgms-id")) {
      if (id->empty() || id->size() > 10 || !std::all_of(id->begin(), id->end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
        throw textio::UsageError("--wgms-id takes the glacier's database id, a whole number (as 317), not \"" + *id + "\"");
      o.wgms_id = *id;
    } else if (auto meta = value("--meta")) {
      if (meta->empty()) throw textio::UsageError("--meta takes a file");
      c.meta_file = *meta;
    } else if (auto unit = value("--political-unit")) {
      if (unit->size() != 2 || !std::all_of(unit->begin(), unit->end(), [](char ch) { return std::isalpha(static_cast<unsigned char>(ch)); }))
        throw textio::UsageError("--political-unit takes two letters, the country's ISO 3166 code (as NO), not \"" + *unit + "\"");
      o.political_unit = {static_cast<char>(std::toupper(static_cast<unsigned char>((*unit)[0]))),
                          static_cast<char>(std::toupper(static_cast<unsigned char>((*unit)[1])))};
    } else if (auto dir = value("--out")) {
      c.out_dir = *dir;
    } else if (a == "--force") {
      c.force = true;
    } else if (a == "--skip-bad") {
      o.skip_bad = true;
    } else if (a == "--dem-change") {
      if (k + 2 >= argc) throw textio::UsageError("--dem-change takes two DEMs, the older then the newer");
      c.changes.push_back({argv[k + 1], argv[k + 2], "", "", ""});
      k += 2;
      last_change = true;
    } else if (auto dates = value("--dem-dates")) {
      if (c.changes.empty() || !c.changes.back().from_date.empty())
        throw textio::UsageError("--dem-dates " + *dates + " follows no --dem-change of its own");
      const size_t comma = dates->find(',');
      long older_day = 0, newer_day = 0;
      if (comma == std::string::npos || !formats::date_days(dates->substr(0, comma), older_day) ||
          !formats::date_days(dates->substr(comma + 1), newer_day))
        throw textio::UsageError("--dem-dates takes the two DEMs' survey dates, YYYYMMDD,YYYYMMDD, not \"" + *dates + "\"");
      if (newer_day <= older_day)
        throw textio::UsageError("--dem-dates " + *dates + ": the newer DEM's date is not after the older's");
      c.changes.back().from_date = formats::date_text(older_day);
      c.changes.back().to_date = formats::date_text(newer_day);
    } else if (auto density = value("--density")) {
      c.change_options.density = textio::number_option("--density", *density, 100, 1000);
    } else if (auto density_se = value("--density-uncertainty")) {
      c.change_options.density_uncertainty = textio::number_option("--density-uncertainty", *density_se, 0, 500);
    } else if (auto dem = value("--dem")) {
      if (dems.size() > periods.size()) throw textio::UsageError("--dem " + dems.back() + " has no --period after it; with several maps each has one");
      dems.push_back(*dem);
      last_change = false;
    } else if (auto outline = value("--outline")) {
      // A --dem-change's outline where one came last, else a --dem's.
      if (last_change && c.changes.back().outline.empty())
        c.changes.back().outline = *outline;
      else
        outlines.push_back(*outline);
    } else if (auto period = value("--period")) {
      const std::pair<int, int> years = textio::years_option("--period", *period);
      if (periods.size() >= dems.size()) throw textio::UsageError("--period " + *period + " follows no --dem of its own");
      periods.push_back(years);
    } else if (auto band = value("--band")) {
      c.band = textio::number_option("--band", *band, 1, 5000);
    } else if (a == "--any-gdal-path") {
      c.any_gdal_path = true;
    } else if (auto table_name = value("--table-name")) {
      if (table_name->empty()) throw textio::UsageError("--table-name takes a name");
      c.table_name = *table_name;
    } else if (a != "-" && !a.empty() && a[0] == '-') {
      throw textio::UsageError("unknown option " + a);
    } else if (!table_file.empty()) {
      throw textio::UsageError("one table at a time");
    } else {
      table_file = a;
    }
  }
  if (dems.size() + outlines.size() == 1)
    throw textio::UsageError(dems.empty() ? "--outline needs --dem, the elevations it covers"
                                          : "--dem needs --outline, the glacier's outline");
  if (dems.size() != outlines.size())
    throw textio::UsageError("each --dem takes its --outline (" + std::to_string(dems.size()) + " --dem, " +
                             std::to_string(outlines.size()) + " --outline)");
  if (!periods.empty() && periods.size() != dems.size())
    throw textio::UsageError("with --period, each --dem takes one (the balance years of its map)");
  if (dems.size() > 1 && periods.empty())
    throw textio::UsageError("several --dem: give each its --period Y1-Y2, the balance years of its map");
  for (size_t k = 0; k < dems.size(); ++k)
    c.maps.push_back({dems[k], outlines[k], periods.empty() ? 0 : periods[k].first, periods.empty() ? 0 : periods[k].second});
  if (!c.maps.empty()) {
    c.dem = c.maps.front().dem;
    c.outline = c.maps.front().outline;
  }
  if (periods.empty()) c.maps.clear();  // one map, for every year
  if (c.dem.empty() != c.outline.empty())
    throw textio::UsageError(c.dem.empty() ? "--outline needs --dem, the elevations it covers"
                                           : "--dem needs --outline, the glacier's outline");
  for (const DemChangeInput& ch : c.changes) {
    if (ch.outline.empty())
      throw textio::UsageError("--dem-change " + ch.older + " " + ch.newer + " takes the glacier's --outline after it");
    if (ch.from_date.empty())
      throw textio::UsageError("--dem-change " + ch.older + " " + ch.newer +
                               " takes --dem-dates YYYYMMDD,YYYYMMDD, the two DEMs' survey dates");
  }
  if (table_file.empty() && c.dem.empty() && c.changes.empty()) throw textio::UsageError("no table given");
  if (o.seasons) {
    if (code_given) throw textio::UsageError("--seasons prepares the annual, winter and summer readings: no --code with it");
    if (!radii.empty()) throw textio::UsageError("--sensitivity compares one balance code's fits: not with --seasons");
    if (table_file.empty()) throw textio::UsageError("--seasons needs a table");
  }
  if (c.table_name.empty()) c.table_name = table_file == "-" ? "standard input" : table_file;
  if (table_file.empty() && !radii.empty()) throw textio::UsageError("--sensitivity needs a table");
  if (o.from && o.to && *o.from > *o.to) throw textio::UsageError("--from comes after --to");
  if (o.id_pattern && o.grouping != Grouping::position_and_id)
    throw textio::UsageError("--id-pattern names the stake families of --group position+id; with another --group it "
                             "is not used");
  if (!o.crs.empty() && o.utm_zone)
    throw textio::UsageError("--crs and --utm-zone both name the positions' system: give one");
  return std::nullopt;
}

}  // namespace prep
