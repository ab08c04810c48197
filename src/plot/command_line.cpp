// Reading mbplot's arguments: its options declared once, the parser from the list.
#include "plot/command_line.h"

#include <charconv>

#include "textio/options.h"
#include "textio/usage.h"

namespace plot {

// Turns the argument vector into the settings a run works from. parse_command_line walks the
// arguments once, left to right, and tries each as a request for help or version, then as an entry
// of options(), then as the one input. An entry's function writes straight into the CommandLine,
// so where two options set the same field the later one wins. Bad usage leaves as
// textio::UsageError, with the options before it already stored. captions is worked out only after
// the walk, from the final state of the title and notes switches.
const char* const kUsage =
    "usage: mbplot [DIR | RESUL] [--out OUTDIR] [--width W] [--height H] [--dpi N]\n"
    "              [--format svg,png,pdf] [--transparent] [--style paper|screen]\n"
    "              [--no-title] [--no-notes] [--no-legacy] [--force]\n"
    "With mbstat's tables in DIR/stat (or in DIR), draws the exact fit with its standard errors:\n"
    "years, altitude, residuals, qq, sites and stakes (and with mbstat --points altitude:\n"
    "profile, ela, and with a hypsometry glacier) as SVG and PNG, and report.html, into OUTDIR\n"
    "(default DIR/plot).\n"
    "Given a report RESUL, draws the report's own values and writes its tables as CSV, into\n"
    "OUTDIR (default: the report's directory); a DIR with a report \"resul\" but no stat/ gets\n"
    "the same into DIR/plot, and a note saying so. DIR defaults to\n"
    "the current directory. W and H are pixels (96 to the inch) or carry a unit: 90mm, 9cm,\n"
    "3.5in, 250pt (default 520 x 400); PNGs are drawn at N dots per inch (default 300), on white\n"
    "unless --transparent. --format chooses each figure's files (default svg,png; pdf is vector\n"
    "with its fonts embedded). --style paper draws the figures for a journal: no title, notes or\n"
    "report's markers in them (each of --no-title, --no-notes, --no-legacy alone), the texts\n"
    "written beside them into captions.txt.\n"
    "Files of the outputs' names that mbplot did not write are replaced only with --force.\n";

namespace {

// A length in CSS pixels: a bare number is pixels, or it ends in px, mm,
// cm, in or pt.
double length_arg(const std::string& option, const std::string& text) {
  const auto n = textio::number_and_unit(text);
  const std::string unit = n ? n->second : "";
  // Zero stands for a unit that is not in the list: 5km leaves it at zero, and the check below
  // refuses the length.
  double px_per = 0;
  if (unit.empty() || unit == "px") px_per = 1;
  if (unit == "mm") px_per = 96 / 25.4;
  if (unit == "cm") px_per = 96 / 2.54;
  if (unit == "in") px_per = 96;
  // 96.0 keeps this a floating division: 96 / 72 in integers is 1, and 250pt would come out as 250
  // pixels instead of 333.3.
  if (unit == "pt") px_per = 96.0 / 72;
  // 90mm gives 90 * 96 / 25.4 = 340.2 pixels, the same as 9cm. 1in gives 96, which is below the
  // range.
  const double px = n ? n->first * px_per : 0;
  // The range is tested as a negated "inside", so that NaN, which fails both comparisons, is
  // refused too. The limits apply to the pixels after conversion, whatever the unit given.
  if (!n || px_per == 0 || !(px >= 100 && px <= 20000))
    throw textio::UsageError(
        option + " takes a length from 100 to 20000 pixels, as 520, 520px, 90mm, 9cm, 3.5in or 250pt, not \"" + text +
        "\"");
  return px;
}

using Option = textio::Option<CommandLine>;

// mbplot's options, declared once; the usage text above tells of them.
const std::vector<Option>& options() {
  // Built on the first call and kept, so the reference returned stays valid. In the functions that
  // take a value, v[0] is the option's text.
  static const std::vector<Option> list = {
      {"--force", nullptr, nullptr, [](const std::vector<std::string>&, CommandLine& o) { o.force = true; }},
      {"-o", "OUTDIR", nullptr, [](const std::vector<std::string>& v, CommandLine& o) { o.out = v[0]; }},
      {"--out", "OUTDIR", nullptr, [](const std::vector<std::string>& v, CommandLine& o) { o.out = v[0]; }},
      {"--width", "W", nullptr,
       [](const std::vector<std::string>& v, CommandLine& o) { o.size.width = length_arg("--width", v[0]); }},
      {"--height", "H", nullptr,
       [](const std::vector<std::string>& v, CommandLine& o) { o.size.height = length_arg("--height", v[0]); }},
      {"--transparent", nullptr, nullptr, [](const std::vector<std::string>&, CommandLine& o) { o.transparent = true; }},
      {"--style", "paper|screen", nullptr,
       [](const std::vector<std::string>& v, CommandLine& o) {
         if (v[0] != "paper" && v[0] != "screen")
           throw textio::UsageError("--style is paper or screen, not \"" + v[0] + "\"");
         const bool paper = v[0] == "paper";
         // screen switches all three on again, so the order counts: --no-title --style screen
         // shows the title, --style screen --no-title does not.
         o.size.title = o.size.notes = o.size.legacy = !paper;
       }},
      {"--no-title", nullptr, nullptr, [](const std::vector<std::string>&, CommandLine& o) { o.size.title = false; }},
      {"--no-notes", nullptr, nullptr, [](const std::vector<std::string>&, CommandLine& o) { o.size.notes = false; }},
      {"--no-legacy", nullptr, nullptr, [](const std::vector<std::string>&, CommandLine& o) { o.size.legacy = false; }},
      {"--format", "svg,png,pdf", nullptr,
       [](const std::vector<std::string>& v, CommandLine& o) {
         // The defaults are cleared first, so only the formats listed are written; a second
         // --format replaces the first rather than adding to it.
         o.svg = o.png = o.pdf = false;
         // The added comma ends the last name like the others: "svg,pdf," is cut at 3 and 7. An
         // empty name, as in "svg,", reaches the error below.
         std::string asked = v[0] + ",";
         for (size_t b = 0, e; (e = asked.find(',', b)) != std::string::npos; b = e + 1) {
           const std::string one = asked.substr(b, e - b);
           if (one == "svg")
             o.svg = true;
           else if (one == "png")
             o.png = true;
           else if (one == "pdf")
             o.pdf = true;
           else
             throw textio::UsageError("--format takes svg, png and pdf, as svg,pdf, not \"" + one + "\"");
         }
       }},
      {"--dpi", "N", nullptr,
       [](const std::vector<std::string>& v, CommandLine& o) { o.dpi = textio::number_option("--dpi", v[0], 24, 1200); }},
  };
  return list;
}

}  // namespace

std::optional<int> parse_command_line(int argc, char** argv, CommandLine& o, std::ostream& out) {
  for (int k = 1; k < argc; ++k) {
    const std::string a = argv[k];
    // Returns at once, so arguments after --help are not looked at, while a bad one before it has
    // already thrown.
    if (std::optional<int> status = textio::help_or_version(a, kProgram, MBFIT_VERSION, kUsage, out)) return status;
    if (textio::take_option(options(), argc, argv, k, o)) continue;
    // Comes after take_option, so only options missing from the list get here. A lone "-" is let
    // through and becomes the input.
    if (!a.empty() && a[0] == '-' && a != "-") throw textio::UsageError("unknown option " + a);
    if (o.input) throw textio::UsageError("one directory or report at a time (" + *o.input + " and " + a + ")");
    o.input = a;
  }
  // Must follow the loop, since a later option can still change title or notes. Hiding only the
  // report's markers asks for no captions.
  o.captions = !o.size.title || !o.size.notes;
  return std::nullopt;
}

}  // namespace plot
