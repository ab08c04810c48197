// Writing and reading "readings.csv".
#include "model/readings_table.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "model/number_text.h"
#include "textio/csv.h"
#include "textio/error.h"

namespace model {

namespace {

// Writes reading rows as CSV text and parses such text back into rows. The writer puts out values
// in the order of kReadingsColumns, while the reader finds each column by its header name, so a
// file may order its columns differently or carry extra ones. Numbers come back through this
// template: an empty field gives nullopt, and text not used up whole, such as "12x", throws an
// error naming the column and line.
template <class T>
std::optional<T> parsed(const std::string& text, const char* column, const std::string& file, long line) {
  if (text.empty()) return std::nullopt;
  T v{};
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size())
    throw textio::Error(file, line, std::string(column) + ": expected a number, found " + textio::quoted(text));
  return v;
}

}  // namespace

std::string readings_csv_text(const std::vector<ReadingRow>& rows) {
  std::string out;
  for (const char* c : kReadingsColumns) out += std::string(out.empty() ? "" : ",") + c;
  out += "\n";
  for (const ReadingRow& r : rows) {
    // Joined by blanks, not commas, so the list stays one field: 12 and 15 become "12 15".
    std::string with;
    for (long l : r.averaged_with) {
      if (!with.empty()) with += ' ';
      with += std::to_string(l);
    }
    out += std::to_string(r.line) + "," + textio::csv_quoted(r.glacier) + "," + textio::csv_quoted(r.point_id) + "," +
           (r.year ? std::to_string(*r.year) : "") + "," + r.code + "," +
           (r.duration ? std::to_string(*r.duration) : "") + "," + (r.balance ? number_text(*r.balance) : "") + "," +
           std::to_string(r.site) + "," + with + "," + textio::csv_quoted(r.left_out) + "\n";
  }
  return out;
}

std::vector<ReadingRow> read_readings_csv(const std::string& text, const std::string& file) {
  const std::vector<textio::CsvRow> rows = textio::read_csv(text, file);
  if (rows.empty()) throw textio::Error(file, "the file is empty");
  const std::vector<std::string>& head = rows.front().fields;
  std::vector<size_t> at;
  for (const char* c : kReadingsColumns) {
    const auto k = std::find(head.begin(), head.end(), c);
    if (k == head.end()) throw textio::Error(file, rows.front().line, std::string("the header lacks the column ") + c);
    // at[n] is the position in the file of the n-th name in kReadingsColumns, so the indices used
    // below must follow that list's order.
    at.push_back(static_cast<size_t>(k - head.begin()));
  }
  std::vector<ReadingRow> out;
  for (size_t k = 1; k < rows.size(); ++k) {
    const std::vector<std::string>& f = rows[k].fields;
    const long line = rows[k].line;
    // Must come before any f[at[n]]: the positions were found in the header, so equal lengths keep
    // them in range.
    if (f.size() != head.size())
      throw textio::Error(file, line, std::to_string(f.size()) + " fields where the header has " +
                                          std::to_string(head.size()));
    ReadingRow r;
    // An empty line number becomes 0 and is refused by the check below, whereas an empty site
    // becomes 0 and passes.
    r.line = parsed<long>(f[at[0]], "line", file, line).value_or(0);
    r.glacier = f[at[1]];
    r.point_id = f[at[2]];
    r.year = parsed<int>(f[at[3]], "year", file, line);
    r.code = f[at[4]];
    r.duration = parsed<int>(f[at[5]], "duration", file, line);
    r.balance = parsed<double>(f[at[6]], "balance", file, line);
    r.site = parsed<int>(f[at[7]], "site", file, line).value_or(0);
    const std::string& with = f[at[8]];
    for (size_t b = 0; b < with.size();) {
      // Without a further blank, find gives npos and min turns it into the end of the text.
      // Doubled blanks give e == b and are skipped, so parsed never sees an empty piece and its
      // result can be dereferenced.
      const size_t e = std::min(with.find(' ', b), with.size());
      if (e > b) r.averaged_with.push_back(*parsed<long>(with.substr(b, e - b), "averaged_with", file, line));
      b = e + 1;
    }
    r.left_out = f[at[9]];
    if (r.line < 1 || r.site < 0)
      throw textio::Error(file, line, "expected a table line of 1 or more and a site of 0 or more");
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace model
