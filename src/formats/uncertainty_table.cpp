// Writing and reading "uncertainties.csv".
#include "formats/uncertainty_table.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "textio/number_text.h"
#include "textio/csv.h"
#include "textio/error.h"

namespace formats {

// The fields are joined by hand in the order of kUncertaintyColumns, which also gives the header,
// so a change to that array must be matched here. No rows gives the header alone.
std::string uncertainty_csv_text(const std::vector<UncertaintyRow>& rows) {
  std::string out = textio::csv_header({std::begin(kUncertaintyColumns), std::end(kUncertaintyColumns)});
  for (const UncertaintyRow& r : rows)
    out += std::to_string(r.point) + "," + std::to_string(r.year) + "," + std::to_string(r.span) + "," +
           textio::number_text(r.sigma) + "\n";
  return out;
}

std::vector<UncertaintyRow> read_uncertainty_csv(const std::string& text, const std::string& file) {
  const textio::CsvTable t =
      textio::read_csv_table(text, file, {std::begin(kUncertaintyColumns), std::end(kUncertaintyColumns)});
  std::vector<UncertaintyRow> out;
  for (const textio::CsvRow& row : t.rows) {
    // Indices 0 to 3 count along kUncertaintyColumns; t.at turns them into the field's place in
    // this row.
    auto f = [&](size_t c) -> const std::string& { return row.fields[t.at[c]]; };
    auto whole = [&](size_t c) { return textio::csv_whole(f(c), kUncertaintyColumns[c], file, row.line, 1); };
    // Braces evaluate left to right, so of several bad fields the point is reported first.
    UncertaintyRow r{whole(0), whole(1), whole(2), 0};
    const std::string range = "an uncertainty of " + textio::fixed_text(kLeastMeasurementSigma, 4) + " to " +
                              textio::fixed_text(kLargestMeasurementSigma, 0) + " m w.e.";
    r.sigma = textio::csv_number(f(3), kUncertaintyColumns[3], file, row.line, range);
    // Negated so that a NaN, which fails both comparisons, is refused too. Both ends are accepted:
    // 0.001 / 10 = 0.0001 and 100 * 10 = 1000.
    if (!(r.sigma >= kLeastMeasurementSigma && r.sigma <= kLargestMeasurementSigma))
      throw textio::Error(file, row.line, "sigma: expected " + range + ", found " + textio::quoted(f(3)))
          .with_column(kUncertaintyColumns[3]);
    out.push_back(r);
  }
  return out;
}

}  // namespace formats
