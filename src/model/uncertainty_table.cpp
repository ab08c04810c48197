// Writing and reading "uncertainties.csv".
#include "model/uncertainty_table.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "model/number_text.h"
#include "textio/csv.h"
#include "textio/error.h"

namespace model {

// The header comes from kUncertaintyColumns, so the fields of each row must stay in that array's
// order. Rows are written as given; an empty vector gives the header alone, which
// read_uncertainty_csv reads back as no rows.
std::string uncertainty_csv_text(const std::vector<UncertaintyRow>& rows) {
  std::string out;
  for (const char* c : kUncertaintyColumns) out += std::string(out.empty() ? "" : ",") + c;
  out += "\n";
  for (const UncertaintyRow& r : rows)
    out += std::to_string(r.point) + "," + std::to_string(r.year) + "," + std::to_string(r.span) + "," +
           number_text(r.sigma) + "\n";
  return out;
}

std::vector<UncertaintyRow> read_uncertainty_csv(const std::string& text, const std::string& file) {
  const std::vector<textio::CsvRow> rows = textio::read_csv(text, file);
  if (rows.empty()) throw textio::Error(file, "the file is empty");
  const std::vector<std::string>& head = rows.front().fields;
  // Position in the file of each entry of kUncertaintyColumns: the header "sigma,point,year,span"
  // gives 1, 2, 3, 0. Columns may thus stand in any order, and others are ignored.
  std::vector<size_t> at;
  for (const char* c : kUncertaintyColumns) {
    const auto k = std::find(head.begin(), head.end(), c);
    if (k == head.end()) throw textio::Error(file, rows.front().line, std::string("the header lacks the column ") + c);
    at.push_back(static_cast<size_t>(k - head.begin()));
  }
  std::vector<UncertaintyRow> out;
  for (size_t k = 1; k < rows.size(); ++k) {
    const std::vector<std::string>& f = rows[k].fields;
    const long line = rows[k].line;
    // Checked before any field is looked up, because the positions in `at` are only known to lie
    // within the header's length.
    if (f.size() != head.size())
      throw textio::Error(file, line, std::to_string(f.size()) + " fields where the header has " +
                                          std::to_string(head.size()));
    // from_chars stops at the first character that does not fit, so the end pointer is compared
    // too: "3.0" parses as 3 but is refused for the ".0" left over.
    auto whole = [&](size_t c, int least) {
      int v = 0;
      const std::string& t = f[at[c]];
      const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
      if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size() || v < least)
        throw textio::Error(file, line, std::string(kUncertaintyColumns[c]) + ": expected a whole number of " +
                                            std::to_string(least) + " or more, found " + textio::quoted(t));
      return v;
    };
    UncertaintyRow r{whole(0, 1), whole(1, 1), whole(2, 1), 0};
    const std::string& t = f[at[3]];
    const auto p = std::from_chars(t.data(), t.data() + t.size(), r.sigma);
    // from_chars also accepts "nan" and "inf": the negated comparison catches the first, isfinite
    // the second.
    if (t.empty() || p.ec != std::errc() || p.ptr != t.data() + t.size() || !(r.sigma > 0) || !std::isfinite(r.sigma))
      throw textio::Error(file, line, "sigma: expected an uncertainty of more than 0 m w.e., found " + textio::quoted(t));
    out.push_back(r);
  }
  return out;
}

}  // namespace model
