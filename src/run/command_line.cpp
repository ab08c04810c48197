// Reading mbrun's arguments: its own options declared once (the parser and
// the usage text come from the list), the steps' passed through.
#include "run/command_line.h"

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "prep/readings.h"
#include "textio/options.h"
#include "textio/usage.h"

namespace run {

namespace {

using Option = textio::Option<CommandLine>;

// The options of mbrun's own (the steps' pass through, pass_through); those
// without help are in the synopsis.
const std::vector<Option>& options() {
  // Built on the first call and kept for the life of the program. kUsage calls this while it is
  // itself being initialised, before main, so the list is made on demand rather than relying on
  // the order of globals.
  static const std::vector<Option> list = {
      {"--force", nullptr, nullptr, [](const std::vector<std::string>&, CommandLine& c) { c.force = true; }},
      {"--out", "DIR", nullptr,
       [](const std::vector<std::string>& v, CommandLine& c) {
         if (v[0].empty()) throw textio::UsageError("--out takes a folder");
         c.out = v[0];
       }},
      {"--index", "DIR", nullptr,
       [](const std::vector<std::string>& v, CommandLine& c) {
         if (v[0].empty()) throw textio::UsageError("--index takes a folder");
         c.index_only = v[0];
       }},
      {"--seasons", nullptr,
       "each glacier's annual, winter and summer readings fitted together\n"
       "(mbprep --seasons, mbstat --seasons; its report the annual folder's)",
       [](const std::vector<std::string>&, CommandLine& c) { c.seasons = true; }},
      {"--hypsometries", "DIR",
       "each glacier's own hypsometry: DIR/<id>.csv, else DIR/<name>.csv\n"
       "(the id or name as the table spells it, each character that is no\n"
       "letter, digit, - or _ a _; or in lower case), handed to mbstat; with\n"
       "--stat-points=altitude. A glacier without one gets its profile and\n"
       "ELA only, and the log says so",
       [](const std::vector<std::string>& v, CommandLine& c) {
         if (v[0].empty()) throw textio::UsageError("--hypsometries takes a folder");
         // Made absolute against mbrun's own working folder, because the steps run in the
         // glaciers' folders, where a relative path would lead elsewhere. The normalising works on
         // the text alone: ".." removes the name before it without looking at links on disk.
         c.hypsometries = std::filesystem::absolute(v[0]).lexically_normal();
       }},
      {"--maps", "TABLE.csv",
       "each glacier's map from a glacier table: a row a glacier (a row a\n"
       "period where its map changes) by WGMS_ID or NAME, with HYPSOMETRY\n"
       "(a hypsometry table), or DEM and OUTLINE (for mbprep --dem --outline)\n"
       "and FROM_YEAR, TO_YEAR; GEODETIC (a geodetic.csv for mbstat\n"
       "--geodetic); paths from the table's folder; with --stat-points=altitude",
       [](const std::vector<std::string>& v, CommandLine& c) {
         if (v[0].empty()) throw textio::UsageError("--maps takes a table");
         c.maps = v[0];  // (as given, for its messages; its paths are taken from its folder)
       }},
      {"--glacier", "ID_OR_NAME", nullptr,
       [](const std::vector<std::string>& v, CommandLine& c) { c.glaciers.push_back(v[0]); }},
      {"--codes", "annual,winter,summer", nullptr,
       [](const std::vector<std::string>& v, CommandLine& c) {
         // The option replaces the list instead of adding to it, so of two --codes the last one
         // counts.
         c.codes.clear();
         std::stringstream in(v[0]);
         // A comma at the very end adds no piece: "annual," gives just "annual". An empty piece
         // between commas does reach parse_code.
         for (std::string code; std::getline(in, code, ',');) {
           const std::optional<prep::Code> parsed = prep::parse_code(code);
           if (!parsed) throw textio::UsageError("--codes takes annual, winter, summer or index, not \"" + code + "\"");
           // A code named twice is kept once, at its first place: "winter,annual,winter" gives
           // winter, annual. The comparison uses the name from code_name, not the spelling typed.
           if (std::find(c.codes.begin(), c.codes.end(), prep::code_name(*parsed)) == c.codes.end())
             c.codes.push_back(prep::code_name(*parsed));
         }
         // Reached for an empty value, from which getline takes no piece at all.
         if (c.codes.empty()) throw textio::UsageError("--codes takes one balance code or more");
       }},
      {"-j", "N", nullptr,
       [](const std::vector<std::string>& v, CommandLine& c) {
         c.jobs = textio::whole_number_option("-j", v[0]);
         if (c.jobs < 1) throw textio::UsageError("-j is 1 or more");
       }},
  };
  return list;
}

}  // namespace

// The string is static inside the lambda so that the pointer from c_str() stays valid after the
// lambda returns.
const char* const kUsage = [] {
  static const std::string text = std::string(
    "usage: mbrun TABLE.csv [--out DIR] [--glacier ID_OR_NAME]... [--codes annual,winter,summer]\n"
    "             [-j N] [--force] [--prep-OPTION[=VALUE]]... [--stat-...]... [--plot-...]...\n"
    "       mbrun --index DIR\n"
    "Runs mbprep, mbfit, mbstat and mbplot for every glacier of a stake table (or those named;\n"
    "TABLE.csv - : from standard input, read once), each in its own folder of DIR (default:\n"
    "mbrun), N glaciers at once (default: one a core), and writes DIR/index.html and\n"
    "DIR/regional.csv over them all. A glacier that fails is named with its step; the others\n"
    "go on. A glacier whose rows of the table, options and the files they name are those of\n"
    "its last run is skipped; a folder of another run is replaced only with --force. Runs of\n"
    "one DIR at once wait for each other's glaciers. --prep-radius=50 passes --radius=50 to\n"
    "mbprep, --stat-weights=equal --weights=equal to mbstat, --plot-width=90mm --width=90mm\n"
    "to mbplot. --index DIR writes the index again.\n"
      ) + textio::option_lines(options(), 25);
  return text.c_str();
}();

namespace {

// "--prep-radius=50" -> "--radius=50" into args, where a starts with prefix.
bool pass_through(const std::string& a, const std::string& prefix, std::vector<std::string>& args) {
  // A bare prefix such as "--prep-" names no option, so it is not taken here and goes on to the
  // caller's other checks.
  if (a.rfind(prefix, 0) != 0 || a.size() == prefix.size()) return false;
  const std::string option = "--" + a.substr(prefix.size());
  // The name without its value, so that the comparisons below hold for both "--out" and "--out=x".
  // They are on the whole name: "--stat-out=x" is refused, while a longer name that merely begins
  // with "--out" is not.
  const std::string name = option.substr(0, option.find('='));
  for (const char* own : {"--out", "--glacier", "--glacier-name", "--code", "--force", "-o", "--table-name"})
    if (name == own) throw textio::UsageError(a + ": mbrun sets " + own + " of each step itself");
  const std::string step = "mb" + prefix.substr(2, prefix.size() - 3);  // "--prep-" -> "mbprep"
  for (const auto& [of, path_option] : kPathOptions)
    if (step == of && name == path_option) {
      // Both "--name" and "--name=" are refused: the path has to be joined to its option, since
      // this function sees one argument at a time.
      const size_t eq = option.find('=');
      if (eq == std::string::npos || eq + 1 == option.size())
        throw textio::UsageError(a + " takes a file: " + a + "=FILE");
      // The step is run in the glacier's folder, so a path typed relative to mbrun's has to be
      // fixed here: started in /data/run, "../x.csv" becomes /data/x.csv. The "name=value" form is
      // kept, which the prefix checks in parse_command_line depend on.
      args.push_back(name + "=" + std::filesystem::absolute(option.substr(eq + 1)).lexically_normal().string());
      return true;
    }
  // Passed on unchecked. A value must be joined with "=", as in "--stat-weights=equal"; written
  // apart, "equal" would be read as the table.
  args.push_back(option);
  return true;
}

}  // namespace

// Fills c from the arguments in one pass, then checks the options against each other, so their
// order on the command line does not matter for those checks. Returns an exit status where help or
// the version was asked for, and nullopt where the run should go on; a usage mistake is thrown as
// textio::UsageError, with c possibly half filled.
std::optional<int> parse_command_line(int argc, char** argv, CommandLine& c, std::ostream& out) {
  for (int k = 1; k < argc; ++k) {
    const std::string a = argv[k];
    if (std::optional<int> status = textio::help_or_version(a, kProgram, MBFIT_VERSION, kUsage, out)) return status;
    if (pass_through(a, "--prep-", c.prep_args) || pass_through(a, "--stat-", c.stat_args) ||
        pass_through(a, "--plot-", c.plot_args) || textio::take_option(options(), argc, argv, k, c)) {
      continue;
    } else if (a != "-" && !a.empty() && a[0] == '-') {
      // A lone "-" is let through as the table, meaning standard input.
      throw textio::UsageError("unknown option " + a);
    } else if (!c.table.empty()) {
      throw textio::UsageError("one table at a time");
    } else {
      // An empty argument also lands here and leaves the table empty, so it ends in "no table
      // given" below unless --index is used.
      c.table = a;
    }
  }
  if (c.seasons) {
    // This compares values and cannot see whether --codes was typed: "--codes annual" passes too,
    // and --seasons alone passes only while CommandLine starts out with exactly "annual".
    if (c.codes != std::vector<std::string>{"annual"})
      throw textio::UsageError("--seasons fits the three balance codes together: no --codes with it");
    // One job takes the place of the separate codes. The word has to stay equal to kSeasonsCode in
    // batch.h.
    c.codes = {"seasons"};
    // mbstat --seasons is the altitude model.
    if (std::find(c.stat_args.begin(), c.stat_args.end(), "--points=altitude") == c.stat_args.end())
      c.stat_args.insert(c.stat_args.begin(), "--points=altitude");
  }
  if (c.hypsometries && c.maps) throw textio::UsageError("--hypsometries and --maps both give the glaciers' maps: give one");
  if (c.hypsometries || c.maps) {
    const std::string option = c.maps ? "--maps" : "--hypsometries";
    // Looked up after the --seasons block, whose added "--points=altitude" counts: --seasons with
    // --maps needs no --stat-points from the user.
    const bool altitude = std::find(c.stat_args.begin(), c.stat_args.end(), "--points=altitude") != c.stat_args.end();
    if (!altitude)
      throw textio::UsageError(option + " gives mbstat a hypsometry, which needs the altitude model: add "
                               "--stat-points=altitude");
    // Tests for a prefix. The "=" in "--dem=" keeps longer option names from matching, while
    // "--period" is given without it and so matches with or without a value.
    auto given = [](const std::vector<std::string>& args, const char* name) {
      return std::any_of(args.begin(), args.end(), [&](const std::string& a) { return a.rfind(name, 0) == 0; });
    };
    // Refused with --maps only, whose table can have a GEODETIC column; --hypsometries names no
    // geodetic table, so --stat-geodetic may go with it.
    if (c.maps && given(c.stat_args, "--geodetic="))
      throw textio::UsageError("--maps and --stat-geodetic both name the geodetic table: give its GEODETIC column, or "
                               "--stat-geodetic alone");
    if (given(c.stat_args, "--hypsometry="))
      throw textio::UsageError(option + " and --stat-hypsometry both name the hypsometry: give one");
    if (given(c.prep_args, "--dem=") || given(c.prep_args, "--outline=") || given(c.prep_args, "--period"))
      throw textio::UsageError(option + " and --prep-dem both give the glacier's map: give one");
  }
  if (c.index_only && !c.table.empty()) throw textio::UsageError("--index writes the page of a DIR; it takes no table");
  // Comes after the --index check, so a run has exactly one of the two: a table to work through or
  // a folder to index.
  if (!c.index_only && c.table.empty()) throw textio::UsageError("no table given");
  return std::nullopt;
}

}  // namespace run
