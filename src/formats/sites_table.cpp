// Writing and reading "sites.csv".
#include "formats/sites_table.h"

#include <algorithm>
#include <cmath>

#include "textio/number_text.h"
#include "textio/csv.h"
#include "textio/error.h"

namespace formats {

namespace {

std::string tenth(double v) { return textio::trimmed_text(v, 1, 1); }

}  // namespace

std::string sites_csv_text(const std::vector<SiteRow>& rows) {
  std::string out = textio::csv_header({std::begin(kSitesColumns), std::end(kSitesColumns)});
  for (size_t j = 0; j < rows.size(); ++j) {
    const SiteRow& s = rows[j];
    // A site's number is its place in the vector plus one, so the order of rows is the numbering
    // that read_sites_csv asks for again.
    out += std::to_string(j + 1) + "," + textio::csv_quoted(textio::field_of_words(s.ids)) + "," + tenth(s.x) + "," + tenth(s.y) + "," +
           tenth(s.z) + "," + std::to_string(s.readings) + "," + tenth(s.max_distance) + "," +
           tenth(s.max_height_difference) + "\n";
  }
  return out;
}

std::vector<SiteRow> read_sites_csv(const std::string& text, const std::string& file) {
  const textio::CsvTable t =
      textio::read_csv_table(text, file, {std::begin(kSitesColumns), std::end(kSitesColumns)});
  std::vector<SiteRow> out;
  for (const textio::CsvRow& row : t.rows) {
    // Takes a place in kSitesColumns and finds that column in this file through t.at, so the file
    // may order its columns otherwise. The numbers 0 to 7 below must keep step with kSitesColumns.
    auto f = [&](size_t c) -> const std::string& { return row.fields[t.at[c]]; };
    const long line = row.line;
    // Compared as text: the third row must read exactly "3", and "03" or "3.0" is refused.
    if (f(0) != std::to_string(out.size() + 1))
      throw textio::Error(file, line, "expected site " + std::to_string(out.size() + 1));
    SiteRow s;
    s.ids = textio::words_of(f(1));
    s.x = textio::csv_number(f(2), kSitesColumns[2], file, line);
    s.y = textio::csv_number(f(3), kSitesColumns[3], file, line);
    s.z = textio::csv_number(f(4), kSitesColumns[4], file, line);
    const double readings = textio::csv_number(f(5), kSitesColumns[5], file, line);
    // Must stand before the cast: the bound of 1e9 keeps the value inside an int, and the negated
    // form also refuses a NaN. 12.5 fails because its floor is 12.
    if (!(readings >= 0 && readings <= 1e9) || readings != std::floor(readings))
      throw textio::Error(file, line, "readings: expected a whole number, found " + textio::quoted(f(5)));
    s.readings = static_cast<int>(readings);
    s.max_distance = textio::csv_number(f(6), kSitesColumns[6], file, line);
    s.max_height_difference = textio::csv_number(f(7), kSitesColumns[7], file, line);
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace formats
