// Reading mbrun's arguments.
#include "run/command_line.h"

#include <sstream>

#include "prep/readings.h"
#include "textio/usage.h"

namespace run {

// Reads the arguments in one pass from left to right into the caller's CommandLine. Each argument
// is tried as help or version, then as an option for one of the steps, then as one of mbrun's own;
// what remains is an unknown option or the table. Conditions on the whole line, a table or --index
// but not both, can only be checked after the loop, as the order of arguments is free.
const char* const kUsage =
    "usage: mbrun TABLE.csv [--out DIR] [--glacier ID_OR_NAME]... [--codes annual,winter,summer]\n"
    "             [-j N] [--force] [--prep-OPTION[=VALUE]]... [--stat-...]... [--plot-...]...\n"
    "       mbrun --index DIR\n"
    "Runs mbprep, mbfit, mbstat and mbplot for every glacier of a stake table (or those named),\n"
    "each in its own folder of DIR (default: mbrun), N glaciers at once (default: one a core),\n"
    "and writes DIR/index.html and DIR/regional.csv over them all. A glacier that fails is\n"
    "named with its step; the others go on. A glacier whose rows of the table and options are\n"
    "those of its last run is skipped; a folder of another run is replaced only with --force.\n"
    "--prep-radius=50 passes --radius=50 to mbprep, --stat-weights=equal --weights=equal to\n"
    "mbstat, --plot-width=90mm --width=90mm to mbplot. --index DIR writes the index again.\n";

namespace {

// "--prep-radius=50" -> "--radius=50" into args, where a starts with prefix.
bool pass_through(const std::string& a, const std::string& prefix, std::vector<std::string>& args) {
  // The bare prefix is not accepted, so "--prep-" alone ends as an unknown option.
  if (a.rfind(prefix, 0) != 0 || a.size() == prefix.size()) return false;
  const std::string option = "--" + a.substr(prefix.size());
  // Compared without its value, so that "--prep-out=x" is caught as "--out".
  const std::string name = option.substr(0, option.find('='));
  for (const char* own : {"--out", "--glacier", "--code", "--force", "-o"})
    if (name == own) throw textio::UsageError(a + ": mbrun sets " + own + " of each step itself");
  // A value must be joined by '='. In "--prep-radius 50" only "--radius" is passed on, and 50 is
  // read as the table.
  args.push_back(option);
  return true;
}

}  // namespace

std::optional<int> parse_command_line(int argc, char** argv, CommandLine& c, std::ostream& out) {
  for (int k = 1; k < argc; ++k) {
    const std::string a = argv[k];
    auto value = [&](const char* name) { return textio::option_value(name, argc, argv, k); };
    if (std::optional<int> status = textio::help_or_version(a, kProgram, MBFIT_VERSION, kUsage, out)) return status;
    if (pass_through(a, "--prep-", c.prep_args) || pass_through(a, "--stat-", c.stat_args) ||
        pass_through(a, "--plot-", c.plot_args)) {
      continue;
    } else if (a == "--force") {
      c.force = true;
    } else if (auto dir = value("--out")) {
      c.out = *dir;
    } else if (auto index = value("--index")) {
      c.index_only = *index;
    } else if (auto g = value("--glacier")) {
      c.glaciers.push_back(*g);
    } else if (auto codes = value("--codes")) {
      // Drops the default "annual" and the codes of an earlier --codes, so the last one given
      // counts.
      c.codes.clear();
      std::stringstream in(*codes);
      for (std::string code; std::getline(in, code, ',');) {
        const std::optional<prep::Code> parsed = prep::parse_code(code);
        if (!parsed) throw textio::UsageError("--codes takes annual, winter, summer or index, not \"" + code + "\"");
        c.codes.push_back(prep::code_name(*parsed));
      }
      // An empty value yields no piece at all in the loop above, so it is caught here.
      if (c.codes.empty()) throw textio::UsageError("--codes takes one balance code or more");
    } else if (auto j = value("-j")) {
      c.jobs = textio::whole_number_option("-j", *j);
      // 0 stands for one a core in CommandLine, and is had by leaving -j out.
      if (c.jobs < 1) throw textio::UsageError("-j is 1 or more");
    } else if (!a.empty() && a[0] == '-') {
      // Has to follow every known option; a lone "-" ends here too.
      throw textio::UsageError("unknown option " + a);
    } else if (!c.table.empty()) {
      throw textio::UsageError("one table at a time");
    } else {
      c.table = a;
    }
  }
  if (c.index_only && !c.table.empty()) throw textio::UsageError("--index writes the page of a DIR; it takes no table");
  if (!c.index_only && c.table.empty()) throw textio::UsageError("no table given");
  return std::nullopt;
}

}  // namespace run
