// "readings.csv": what mbprep made of every line of the stake table, so that
// a value of the run can be traced back to the lines it came from. One row a
// table line (header excluded), in table order:
//
//   line, glacier, point_id, year, code, duration, balance, site, averaged_with, left_out, x, y
//
// A line used is at site `site` (a point of "massbaln", from 1) in end year
// `year`, averaged with the lines listed in averaged_with (space-separated);
// a line left out has site 0 and says why in left_out. balance is in m w.e.;
// x and y the reading's own position, in the metres of massbaln, for a line
// used (a table of an earlier mbprep lacks the two columns: read without).
// Fields a bad line lacks are empty.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace formats {

inline constexpr const char* kReadingsFile = "readings.csv";
inline constexpr const char* kReadingsColumns[] = {"line", "glacier", "point_id", "year",          "code",
                                                   "duration", "balance", "site", "averaged_with", "left_out"};
inline constexpr const char* kReadingsPositionColumns[] = {"x", "y"};

struct ReadingRow {
  long line = 0;
  std::string glacier, point_id;
  std::optional<int> year;
  std::string code;  // annual, winter, summer, index; empty where unknown
  std::optional<int> duration;
  std::optional<double> balance;
  int site = 0;  // 0: left out
  std::vector<long> averaged_with;
  std::string left_out;  // why; empty for a line used
  std::optional<double> x{}, y{};  // m, of a line used
};

// The table's text; balances as the shortest text that reads back the same.
std::string readings_csv_text(const std::vector<ReadingRow>& rows);
// The same a row at a time, for a writer that forms the rows in turn: the
// header line, then each row's line appended to out.
std::string readings_csv_header();
void append_reading_row(std::string& out, const ReadingRow& r);

// The rows of such a table (columns found by name). Throws textio::Error
// naming `file` and the line where a column is missing or a field cannot be
// read.
std::vector<ReadingRow> read_readings_csv(const std::string& text, const std::string& file);

// The rows used at site `site` in end year `year` (what one measurement of
// massbaln came from), in table order.
std::vector<const ReadingRow*> rows_used_at(const std::vector<ReadingRow>& rows, int site, int year);
// Their table lines, ", "-separated ("14, 15"); "" where there are none.
std::string lines_used_at(const std::vector<ReadingRow>& rows, int site, int year);

}  // namespace formats
