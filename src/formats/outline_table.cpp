// Writing and reading "outline.csv".
#include "formats/outline_table.h"

#include <charconv>
#include <cmath>

#include "textio/number_text.h"
#include "textio/csv.h"
#include "textio/error.h"

namespace formats {

// Turns an outline's rings into CSV rows, one a vertex, and back. A ring's number is its place in
// the vector plus one, so the reader rebuilds the rings from the numbers alone and insists that
// they count up from 1 with each ring's rows together.
std::string outline_csv_text(const std::vector<Ring>& rings) {
  std::string out = textio::csv_header({std::begin(kOutlineColumns), std::end(kOutlineColumns)});
  for (size_t k = 0; k < rings.size(); ++k)
    for (const auto& [x, y] : rings[k]) out += std::to_string(k + 1) + ',' + textio::number_text(x) + ',' + textio::number_text(y) + '\n';
  return out;
}

std::vector<Ring> read_outline_csv(const std::string& text, const std::string& file) {
  const textio::CsvTable t =
      textio::read_csv_table(text, file, {std::begin(kOutlineColumns), std::end(kOutlineColumns)});
  std::vector<Ring> rings;
  for (const textio::CsvRow& row : t.rows) {
    // The least value of 1 matters: a 0 in the first row would equal the empty rings.size() and
    // reach rings.back() without a ring.
    const long ring = textio::csv_whole(row.fields[t.at[0]], kOutlineColumns[0], file, row.line, 1);
    auto coordinate = [&](size_t c) {
      return textio::csv_number(row.fields[t.at[c]], kOutlineColumns[c], file, row.line, "a coordinate in m");
    };
    // With two rings read, 3 opens a ring, 2 adds to the last one, and 1 or 4 throws.
    if (static_cast<size_t>(ring) == rings.size() + 1) {
      rings.emplace_back();
    } else if (static_cast<size_t>(ring) != rings.size()) {
      throw textio::Error(file, row.line, "ring " + std::to_string(ring) + " where ring " +
                                              std::to_string(rings.size()) + " or " +
                                              std::to_string(rings.size() + 1) + " goes on");
    }
    rings.back().push_back({coordinate(1), coordinate(2)});
  }
  return rings;
}

}  // namespace formats
