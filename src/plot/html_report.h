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

#include "formats/readings_table.h"
#include "formats/stat_tables.h"

namespace plot {

struct HtmlFigure {
  std::string id;       // the figure's file name without ".svg"
  std::string caption;  // what a reader needs to read it
  std::string svg;      // as written to the .svg file
};

struct HtmlReport {
  const formats::StatTables* tables = nullptr;
  std::vector<HtmlFigure> figures;
  std::string stat_dir;                     // where the tables were read, from the page's folder
  std::string run_dir;                      // the directory of the inputs mbstat read, from the page's folder
  std::string mbplot;                       // "mbplot 0.1.0"
  std::optional<std::string> prep_summary;  // mbprep-summary.txt, where there is one
  std::vector<std::string> stake_ids;       // of each point, from sites.csv; empty without it
  std::vector<formats::ReadingRow> readings;  // readings.csv, where it is there; empty without it
};

// The residuals report.html lists first: the largest in size, studentised
// where the tables have them (else standardised), at most kLargestListed.
std::vector<const formats::StatResidual*> largest_residuals(const formats::StatTables& t);

std::string report_html(const HtmlReport& r);

// The warnings the page shows: the fit's notes, mbprep's warnings (the lines
// of its summary that are), and where the report's passes stopped before
// converging off the exact fit by as much as mbfit warns of
// (model::kWarnDifference), by how much.
std::vector<std::string> warnings_of(const formats::StatSummary& s, const std::optional<std::string>& prep_summary);

}  // namespace plot
