// report.html: one self-contained page of the exact fit to hand on. The
// figures are inline SVG, the year and point tables sort by a click on a
// column head (a few lines of plain script in the page), and mbstat's
// summary and warnings, mbprep's summary where there is one, the programs'
// versions and the input files are stated. Nothing is fetched: the page
// refers to no other file and forbids itself any request.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "stat/tables.h"

namespace plot {

struct HtmlFigure {
  std::string id;       // the figure's file name without ".svg"
  std::string caption;  // what a reader needs to read it
  std::string svg;      // as written to the .svg file
};

struct HtmlReport {
  const stats::StatTables* tables = nullptr;
  std::vector<HtmlFigure> figures;
  std::string stat_dir;                     // where the tables were read, as the user named it
  std::string run_dir;                      // the directory of the inputs mbstat read
  std::string mbplot;                       // "mbplot 0.1.0"
  std::optional<std::string> prep_summary;  // mbprep-summary.txt, where there is one
  std::vector<std::string> stake_ids;       // of each point, from sites.csv; empty without it
};

std::string report_html(const HtmlReport& r);

// The warnings the page shows: the fit's notes, and where the report's
// passes stopped before converging, by how much they are off.
std::vector<std::string> warnings_of(const stats::StatSummary& s);

}  // namespace plot
