// Writing and reading "readings.csv".
#include "formats/readings_table.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "textio/number_text.h"
#include "textio/csv.h"
#include "textio/error.h"

namespace formats {


// Writes a row for each reading, reads the rows back, and picks out those behind one site and
// year. The whole-table writer is built from the header and the single-row writer, so both ways of
// writing give the same text. The row writer puts its fields down in the order of the column lists
// by hand; a change to the lists needs the same change there and in the reader's field numbers.
std::string readings_csv_header() {
  std::vector<const char*> columns(std::begin(kReadingsColumns), std::end(kReadingsColumns));
  columns.insert(columns.end(), std::begin(kReadingsPositionColumns), std::end(kReadingsPositionColumns));
  return textio::csv_header(columns);
}

void append_reading_row(std::string& out, const ReadingRow& r) {
  auto whole = [&](long v) {
    // 24 characters hold any 64-bit value, which takes at most 20 with its sign.
    char buf[24];
    out.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
  };
  whole(r.line);
  (out += ',') += textio::csv_quoted(r.glacier);
  (out += ',') += textio::csv_quoted(r.point_id);
  out += ',';
  // The comma is written whether or not there is a value, so an unknown year leaves an empty field
  // and the later columns keep their places.
  if (r.year) whole(*r.year);
  (out += ',') += r.code;
  out += ',';
  if (r.duration) whole(*r.duration);
  out += ',';
  if (r.balance) out += textio::number_text(*r.balance);
  out += ',';
  whole(r.site);
  out += ',';
  for (size_t k = 0; k < r.averaged_with.size(); ++k) {  // textio::field_of_words of the lines
    if (k) out += ' ';
    whole(r.averaged_with[k]);
  }
  (out += ',') += textio::csv_quoted(r.left_out);
  out += ',';
  if (r.x) out += textio::number_text(*r.x);
  out += ',';
  if (r.y) out += textio::number_text(*r.y);
  out += '\n';
}

std::string readings_csv_text(const std::vector<ReadingRow>& rows) {
  std::string out = readings_csv_header();
  for (const ReadingRow& r : rows) append_reading_row(out, r);
  return out;
}

std::vector<ReadingRow> read_readings_csv(const std::string& text, const std::string& file) {
  const textio::CsvTable t =
      textio::read_csv_table(text, file, {std::begin(kReadingsColumns), std::end(kReadingsColumns)});
  const std::optional<size_t> x_at = t.optional_column("x"), y_at = t.optional_column("y");
  std::vector<ReadingRow> out;
  for (const textio::CsvRow& row : t.rows) {
    // c counts in kReadingsColumns and t.at gives that column's place in the file, so the file's
    // own column order does not matter.
    auto f = [&](size_t c) -> const std::string& { return row.fields[t.at[c]]; };
    const long line = row.line;
    ReadingRow r;
    // An empty line number becomes 0 and is refused below, whereas an empty site becomes 0 and
    // passes as a line left out.
    r.line = textio::csv_maybe_whole(f(0), "line", file, line).value_or(0);
    r.glacier = f(1);
    r.point_id = f(2);
    r.year = textio::csv_maybe_whole(f(3), "year", file, line);
    r.code = f(4);
    r.duration = textio::csv_maybe_whole(f(5), "duration", file, line);
    r.balance = textio::csv_maybe_number(f(6), "balance", file, line);
    r.site = textio::csv_maybe_whole(f(7), "site", file, line).value_or(0);
    for (const std::string& w : textio::words_of(f(8)))
      r.averaged_with.push_back(textio::csv_whole(w, "averaged_with", file, line));
    r.left_out = f(9);
    // A position needs both columns; with just one of them x and y stay unset.
    if (x_at && y_at) {
      r.x = textio::csv_maybe_number(row.fields[*x_at], "x", file, line);
      r.y = textio::csv_maybe_number(row.fields[*y_at], "y", file, line);
    }
    // r.line is the stake table's line, read from the field; line is this file's own, which the
    // error names.
    if (r.line < 1 || r.site < 0)
      throw textio::Error(file, line, "expected a table line of 1 or more and a site of 0 or more");
    out.push_back(std::move(r));
  }
  return out;
}

// The pointers lead into the caller's rows and hold only while that vector lives and is not
// resized. A row without a year never matches, as an empty optional equals no number.
std::vector<const ReadingRow*> rows_used_at(const std::vector<ReadingRow>& rows, int site, int year) {
  std::vector<const ReadingRow*> used;
  for (const ReadingRow& r : rows)
    if (r.site == site && r.year == year && r.left_out.empty()) used.push_back(&r);
  return used;
}

std::string lines_used_at(const std::vector<ReadingRow>& rows, int site, int year) {
  std::string lines;
  for (const ReadingRow* r : rows_used_at(rows, site, year)) lines += (lines.empty() ? "" : ", ") + std::to_string(r->line);
  return lines;
}

}  // namespace formats
