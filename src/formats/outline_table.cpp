// Writing and reading "outline.csv".
#include "formats/outline_table.h"

#include <charconv>
#include <cmath>

#include "textio/number_text.h"
#include "textio/csv.h"
#include "textio/error.h"

namespace formats {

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
    const std::string& ring_text = row.fields[t.at[0]];
    long ring = 0;
    const auto r = std::from_chars(ring_text.data(), ring_text.data() + ring_text.size(), ring);
    if (ring_text.empty() || r.ec != std::errc() || r.ptr != ring_text.data() + ring_text.size() || ring < 1)
      throw textio::Error(file, row.line, "ring: expected a whole number of 1 or more, found " + textio::quoted(ring_text));
    auto coordinate = [&](size_t c) {
      const std::string& f = row.fields[t.at[c]];
      double v = 0;
      const auto p = std::from_chars(f.data(), f.data() + f.size(), v);
      if (f.empty() || p.ec != std::errc() || p.ptr != f.data() + f.size() || !std::isfinite(v))
        throw textio::Error(file, row.line,
                            std::string(kOutlineColumns[c]) + ": expected a coordinate in m, found " + textio::quoted(f));
      return v;
    };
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
