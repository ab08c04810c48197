// mbstat's output directory read back: its three tables (years.csv,
// points.csv, residuals.csv) and summary.json. Columns are found by their
// header names, so that a column added later is passed over. An empty field
// is a term the fit does not determine; a value that is not a finite number
// is kept as absent too, and nothing else is accepted.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace plot {

using Value = std::optional<double>;

struct StatYear {
  int year = 0;
  Value deviation, se;              // m w.e. a-1
  Value cumulative, cumulative_se;  // m w.e.
  int measurements = 0;
  Value legacy_deviation, legacy_cumulative;  // the report's passes
};

struct StatPoint {
  int point = 0;
  double x = 0, y = 0, z = 0;
  Value factor;  // absent where the parameter file makes it infinite
  Value term, se;  // m w.e. a-1
  int measurements = 0;
  Value legacy_term;
};

struct StatResidual {
  int point = 0, year = 0, span = 0;  // year: the measurement's last
  double measured = 0;
  Value fitted, residual, standardised;
};

struct StatSummary {
  std::string program, glacier, weights;
  std::string inputs_directory, parameters, observations;
  int points = 0, years = 0, first_year = 0, last_year = 0, measurements = 0;
  int degrees_of_freedom = 0, determined_terms = 0, linked_groups = 0;
  Value s;
  std::vector<std::string> notes;
  // The report's passes.
  int passes = 0;
  Value stdv;
  bool stopped_before_convergence = false, passes_settle = false;
  Value drift;
  std::optional<int> largest_difference_year;
  Value largest_difference;
  // The files as mbstat read and wrote them, by name: size and checksum
  // (textio/checksum.h). Empty from an mbstat that kept no record.
  struct File {
    size_t bytes = 0;
    std::string checksum;
  };
  std::map<std::string, File> fitted;  // "input1.txt", "massbaln"
  std::map<std::string, File> tables;  // "years.csv", "points.csv", "residuals.csv"
};

struct StatTables {
  std::vector<StatYear> years;
  std::vector<StatPoint> points;
  std::vector<StatResidual> residuals;
  StatSummary summary;
};

// Whether dir holds mbstat's output (its summary.json and years.csv).
bool is_stat_dir(const std::filesystem::path& dir);

// The four files read from dir. Throws textio::Error naming the file and
// line of what is wrong, or the two files that disagree (tables of
// different runs, or a set that mbstat's summary does not record: one left
// mixed by a run cut short, or edited since).
StatTables read_stat_dir(const std::filesystem::path& dir);

// Where the summary records the inputs it fitted: throws textio::Error
// naming the first of run_dir's "input1.txt" and "massbaln" that is not
// what was fitted (changed since mbstat ran), with the fix.
void check_fitted_inputs(const StatSummary& s, const std::filesystem::path& run_dir,
                         const std::filesystem::path& stat_dir);

// The same from the files' texts; `dir` names them in diagnostics.
struct StatTexts {
  std::string years, points, residuals, summary;
};
StatTables read_stat_texts(const StatTexts& texts, const std::filesystem::path& dir);

}  // namespace plot
