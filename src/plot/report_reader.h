// Reading a report "resul" back: the year list, the point blocks (with
// continuation lines beyond 80 years), the year table, the point table and
// the residual standard deviation. Fields are taken from their columns, as
// the report's layouts place them. A field the report could not fit holds
// asterisks; such a field, and NaN or Inf, is kept as its text and reads as
// not a number.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace plot {

// One field of the report: its text (trimmed) and its value, when it is a
// finite number.
struct Field {
  std::string text;
  std::optional<double> value;
  bool asterisks() const { return !text.empty() && text.find_first_not_of('*') == std::string::npos; }
};

struct Report {
  std::vector<Field> years;  // the year list
  struct Point {
    Field x, y, z;
    std::vector<Field> values;     // measured values times the factor
    std::vector<Field> durations;  // "*" for 10 or more
    std::vector<Field> residuals;  // times the factor; 0.00 where none was formed
  };
  std::vector<Point> points;
  struct YearRow {
    Field year, deviation, cumulative;
  };
  std::vector<YearRow> year_table;
  struct PointRow {
    Field x, y, z, aver_mb, norm_mb, norm;
  };
  std::vector<PointRow> point_table;
  Field stdev;
};

// Throws textio::Error naming the file and the line it could not read.
Report read_report(const std::string& text, const std::string& file);

// The plain decimal form of a field for a table: "-.50" becomes "-0.50";
// empty where the report holds no finite number.
std::string plain(const Field& f);

}  // namespace plot
