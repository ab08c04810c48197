// Writing and reading "uncertainties.csv".
#include "formats/uncertainty_table.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "textio/number_text.h"
#include "textio/csv.h"
#include "textio/error.h"

namespace formats {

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
    auto f = [&](size_t c) -> const std::string& { return row.fields[t.at[c]]; };
    auto whole = [&](size_t c, int least) {
      int v = 0;
      const std::string& text_of = f(c);
      const auto r = std::from_chars(text_of.data(), text_of.data() + text_of.size(), v);
      if (text_of.empty() || r.ec != std::errc() || r.ptr != text_of.data() + text_of.size() || v < least)
        throw textio::Error(file, row.line, std::string(kUncertaintyColumns[c]) + ": expected a whole number of " +
                                                std::to_string(least) + " or more, found " + textio::quoted(text_of));
      return v;
    };
    UncertaintyRow r{whole(0, 1), whole(1, 1), whole(2, 1), 0};
    const std::string& sigma = f(3);
    const auto p = std::from_chars(sigma.data(), sigma.data() + sigma.size(), r.sigma);
    if (sigma.empty() || p.ec != std::errc() || p.ptr != sigma.data() + sigma.size() ||
        !(r.sigma >= kLeastMeasurementSigma && r.sigma <= kLargestMeasurementSigma))
      throw textio::Error(file, row.line,
                          "sigma: expected an uncertainty of " + textio::fixed_text(kLeastMeasurementSigma, 4) + " to " +
                              textio::fixed_text(kLargestMeasurementSigma, 0) + " m w.e., found " + textio::quoted(sigma));
    out.push_back(r);
  }
  return out;
}

}  // namespace formats
