// mbstat's tables formed from an analysis and written: the rows of years.csv,
// points.csv, residuals.csv and the tables of the altitude model, the
// glacier and the database, and summary.json; all or none
// (textio::FileSet). Their names, columns and reader are in
// formats/stat_tables.h.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "formats/stat_tables.h"
#include "stat/analysis.h"

namespace stats {

// seasons.csv's text (formats/stat_tables.h, kSeasonsTable) of a layout's years.
std::string seasons_csv_text(const SeasonYears& t, const SeasonYears* calibrated = nullptr);
// stat/wgms/mass_balance.csv of a seasons layout with a hypsometry (the
// database's table above, all three balances of each row): a year whose
// annual balance is not determined has no rows. remarks: the whole
// glacier's rows'. Checked, as every database table, by check_wgms_table
// before it is written.
// year_remarks: by year of t, a calibrated year's own remark, added after remarks.
std::string wgms_seasons_text(const SeasonYears& t, const std::string& remarks,
                              const std::vector<std::string>* year_remarks = nullptr);
// How a calibrated year was made (geodetic.h), for its database remarks.
std::string calibration_remark(const GeodeticComparison::Period& p);
// calibration.csv's text (kCalibrationColumns) of a comparison.
std::string calibration_csv_text(const GeodeticComparison& c);

// The REMARKS of an analysis's database rows: how the numbers were made
// (the model, the hypsometry and its periods, the share of the area beyond
// the stakes; fitted with the other seasons where it was).
std::string wgms_remarks(const Analysis& a);
// The overview table of an annual analysis with a hypsometry (its ELA and
// AAR), for the seasons layout's stat/wgms/ too.
std::string wgms_overview_text(const Analysis& a);

// What mbfit accepts but these tables cannot carry to the figures: years
// out of order (a time axis needs them increasing) and altitudes beyond
// kLargestValue. Throws textio::Error naming the line of "massbaln".
void check_for_tables(const model::State& s);

// An altitude as the inputs give it: the shortest decimal of the float it is
// held in (1623.6 for the float nearest 1623.6), for the knots' texts.
double as_written(double altitude);

// The tables an analysis writes (summary.json aside), in order: the three,
// then profile.csv with the altitude model, then with a hypsometry
// glacier.csv, bands.csv and wgms/'s two.
std::vector<std::string> table_names(const Analysis& a);

// The rows of an analysis's tables as write_tables writes them, with the
// groups of their columns each has: years, points, residuals, and of those
// of table_names also profile, glacier, bands and calibration (the one
// place the rows are formed; for callers that take the values rather than
// the texts, the Python package). The summary and the database's tables
// are texts only (table_texts).
formats::StatTables results_of(const Analysis& a);

// Writes the files into dir, all or none, each table row by row as it
// is formed, the summary last; then removes the glacier's tables that the
// summary it replaced recorded and this run does not write. inputs: the directory the inputs were read
// from, as the user gave it; fitted: the two input files as they were read.
// Throws textio::Error naming the file that cannot be written; the earlier
// files are then left as they were.
void write_tables(const Analysis& a, const std::filesystem::path& dir, const std::string& inputs,
                  const std::vector<formats::FileRecord>& fitted, const std::string& version);

// The same texts in memory, by name (the tables of table_names, then
// summary.json), as write_tables would write them; for callers that hold
// the tables themselves (the Python module).
std::vector<std::pair<std::string, std::string>> table_texts(const Analysis& a, const std::string& inputs,
                                                             const std::vector<formats::FileRecord>& fitted,
                                                             const std::string& version);

// The glacier's tables (those of table_names after the first three) that
// the summary in dir records: an earlier run's, which a run that does not
// write them again removes. None where dir has no readable summary.
std::vector<std::string> earlier_glacier_tables(const std::filesystem::path& dir);

// Writes texts as table_texts gives them (summary.json last) into dir, as
// write_tables writes its analysis: all or none, the glacier's tables of an
// earlier run that these lack removed. Throws std::invalid_argument for a
// name that is none of the tables', textio::Error as write_tables does.
void write_table_texts(const std::filesystem::path& dir,
                       const std::vector<std::pair<std::string, std::string>>& texts);

// The summary alone. It records the inputs fitted ("fitted") and the three
// tables written with it ("tables"), so that a reader can tell tables of
// other inputs, or a set left mixed by a crash, from the set it wrote.
std::string summary_json(const Analysis& a, const std::string& inputs, const std::vector<formats::FileRecord>& fitted,
                         const std::vector<formats::FileRecord>& tables, const std::string& version);

}  // namespace stats
