// mbplot: pictures and tables of a report "resul".
//   mbplot [RESUL] [--out DIR]
// Writes years.svg, altitude.svg, residuals.svg, years.csv, points.csv and
// residuals.csv into DIR (by default the directory of RESUL). The report is
// only read.
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "plot/charts.h"
#include "plot/report_reader.h"
#include "plot/tables.h"
#include "textio/atomic_file.h"
#include "textio/error.h"
#include "textio/guard.h"
#include "textio/text_file.h"

namespace {

namespace fs = std::filesystem;

const char* const kUsage =
    "usage: mbplot [RESUL] [--out DIR]\n"
    "Draws the year deviations, the point terms against altitude and the residuals of\n"
    "an mbfit report (default \"resul\") as SVG, and writes its tables as CSV, into DIR\n"
    "(default: the report's directory).\n";

int main_(int argc, char** argv) {
  std::string report = "resul";
  std::string out;
  bool have_report = false;
  for (int k = 1; k < argc; ++k) {
    const std::string a = argv[k];
    if (a == "--help" || a == "-h") {
      std::cout << kUsage;
      return 0;
    }
    if (a == "--version") {
      std::cout << "mbplot " MBFIT_VERSION "\n";
      return 0;
    }
    if (a == "--out" || a == "-o") {
      if (k + 1 == argc) {
        std::cerr << "mbplot: " << a << " needs a directory\n" << kUsage;
        return 2;
      }
      out = argv[++k];
    } else if (a.rfind("--out=", 0) == 0) {
      out = a.substr(6);
    } else if (!a.empty() && a[0] == '-' && a != "-") {
      std::cerr << "mbplot: unknown option " << a << "\n" << kUsage;
      return 2;
    } else if (have_report) {
      std::cerr << "mbplot: one report at a time (" << report << " and " << a << ")\n" << kUsage;
      return 2;
    } else {
      report = a;
      have_report = true;
    }
  }
  const plot::Report r = plot::read_report(textio::read_text_file(report), report);

  const fs::path dir = out.empty() ? fs::path(report).parent_path() : fs::path(out);
  if (!dir.empty()) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) throw textio::Error(dir.string(), "cannot create the directory (" + ec.message() + ")");
  }
  const std::pair<const char*, std::string> files[] = {
      {"years.svg", plot::years_svg(r)},         {"altitude.svg", plot::altitude_svg(r)},
      {"residuals.svg", plot::residuals_svg(r)}, {"years.csv", plot::years_csv(r)},
      {"points.csv", plot::points_csv(r)},       {"residuals.csv", plot::residuals_csv(r)},
  };
  // All six or none.
  std::vector<textio::OutputFile> out_files;
  for (const auto& [name, contents] : files) out_files.push_back({dir / name, (dir / name).string(), contents});
  textio::write_files_atomically(out_files);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  textio::remove_temporaries_on_signals();
  return textio::guarded("mbplot", std::cerr, [&] { return main_(argc, argv); });
}
