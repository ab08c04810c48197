// Reading mbplot's arguments.
#include "plot/command_line.h"

#include <charconv>

#include "textio/usage.h"

namespace plot {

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
  double px_per = 0;
  if (unit.empty() || unit == "px") px_per = 1;
  if (unit == "mm") px_per = 96 / 25.4;
  if (unit == "cm") px_per = 96 / 2.54;
  if (unit == "in") px_per = 96;
  if (unit == "pt") px_per = 96.0 / 72;
  const double px = n ? n->first * px_per : 0;
  if (!n || px_per == 0 || !(px >= 100 && px <= 20000))
    throw textio::UsageError(
        option + " takes a length from 100 to 20000 pixels, as 520, 520px, 90mm, 9cm, 3.5in or 250pt, not \"" + text +
        "\"");
  return px;
}

}  // namespace

std::optional<int> parse_command_line(int argc, char** argv, CommandLine& o, std::ostream& out) {
  for (int k = 1; k < argc; ++k) {
    const std::string a = argv[k];
    auto value = [&](const char* name) { return textio::option_value(name, argc, argv, k); };
    if (std::optional<int> status = textio::help_or_version(a, kProgram, MBFIT_VERSION, kUsage, out)) return status;
    if (a == "--force") {
      o.force = true;
    } else if (a == "-o") {
      if (k + 1 == argc) throw textio::UsageError("-o needs a directory");
      o.out = argv[++k];
    } else if (auto v = value("--out")) {
      o.out = *v;
    } else if (auto w = value("--width")) {
      o.size.width = length_arg("--width", *w);
    } else if (auto h = value("--height")) {
      o.size.height = length_arg("--height", *h);
    } else if (a == "--transparent") {
      o.transparent = true;
    } else if (auto style = value("--style")) {
      if (*style != "paper" && *style != "screen")
        throw textio::UsageError("--style is paper or screen, not \"" + *style + "\"");
      const bool paper = *style == "paper";
      o.size.title = o.size.notes = o.size.legacy = !paper;
    } else if (a == "--no-title") {
      o.size.title = false;
    } else if (a == "--no-notes") {
      o.size.notes = false;
    } else if (a == "--no-legacy") {
      o.size.legacy = false;
    } else if (auto f = value("--format")) {
      o.svg = o.png = o.pdf = false;
      std::string list = *f + ",";
      for (size_t b = 0, e; (e = list.find(',', b)) != std::string::npos; b = e + 1) {
        const std::string one = list.substr(b, e - b);
        if (one == "svg") o.svg = true;
        else if (one == "png") o.png = true;
        else if (one == "pdf") o.pdf = true;
        else throw textio::UsageError("--format takes svg, png and pdf, as svg,pdf, not \"" + one + "\"");
      }
    } else if (auto d = value("--dpi")) {
      o.dpi = textio::number_option("--dpi", *d, 24, 1200);
    } else if (!a.empty() && a[0] == '-' && a != "-") {
      throw textio::UsageError("unknown option " + a);
    } else if (o.input) {
      throw textio::UsageError("one directory or report at a time (" + *o.input + " and " + a + ")");
    } else {
      o.input = a;
    }
  }
  o.captions = !o.size.title || !o.size.notes;
  return std::nullopt;
}

}  // namespace plot
