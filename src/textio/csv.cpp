// CSV rows.
#include "textio/csv.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "textio/error.h"

namespace textio {

namespace {

// Scans CSV text into rows, parses single fields as numbers and quotes fields for writing.
// for_each_csv_row_in does the scanning: for_each_csv_row hands it the whole text past a
// byte-order mark, with the separator found in the header line, and csv_pieces cuts ranges that
// can be handed to it one by one. read_csv collects the rows, and read_csv_table checks them
// against the header. A failure on the way is thrown as Error with the file and, where known, the
// line.
size_t after_bom(const std::string& text) { return text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0; }

}  // namespace

char csv_separator(const std::string& text) {
  const size_t i = after_bom(text);
  const size_t header_end = std::min(text.find('\n', i), text.size());
  const std::string_view header(text.data() + i, header_end - i);
  // A tie goes to the comma: "x;y,z" has one of each and gives ','. Separators inside quotes count
  // too.
  return std::count(header.begin(), header.end(), ';') > std::count(header.begin(), header.end(), ',') ? ';' : ',';
}

void for_each_csv_row(const std::string& text, const std::string& file,
                      const std::function<void(const CsvRow&)>& each) {
  for_each_csv_row_in(text, {after_bom(text), text.size(), 1}, csv_separator(text), file, each);
}

std::vector<CsvPiece> csv_pieces(const std::string& text, size_t from, long first_line, size_t n) {
  std::vector<CsvPiece> out;
  const size_t size = text.size();
  long line = first_line;
  for (size_t k = 1; k <= n && from < size; ++k) {
    // Each cut shares out what is left: 100 bytes in 4 pieces look for a line end from 25, and if
    // that piece ends at 30, the next looks from 30 + 70 / 3 = 53. Long lines can use up the text
    // early, giving fewer than n pieces.
    size_t to = k == n ? size : std::min(size, text.find('\n', from + (size - from) / (n - k + 1)));
    if (to < size) ++to;  // after the line end
    const size_t lines =
        static_cast<size_t>(std::count(text.begin() + static_cast<long>(from), text.begin() + static_cast<long>(to), '\n')) +
        (to == size && text.back() != '\n' ? 1 : 0);
    out.push_back({CsvLines{from, to, line}, lines});
    line += static_cast<long>(lines);
    from = to;
  }
  return out;
}

void for_each_csv_row_in(const std::string& text, CsvLines lines, char sep, const std::string& file,
                         const std::function<void(const CsvRow&)>& each) {
  size_t i = lines.from;
  const size_t size = lines.to;
  long line = lines.first_line;
  CsvRow row;
  // The row's fields are refilled in place, each string keeping its
  // capacity from row to row; an unquoted run of a field is copied whole.
  size_t n = 0;
  // The reference holds only until the next call, which may grow the vector and move its strings.
  auto next_field = [&]() -> std::string& {
    if (n == row.fields.size()) row.fields.emplace_back();
    std::string& f = row.fields[n++];
    f.clear();
    return f;
  };
  while (i < size) {
    row.line = line;
    n = 0;
    bool end_of_row = false;
    // A separator ends the field but not the row, so "a," at the end of the text still gives a
    // second, empty field.
    while (!end_of_row) {  // one field
      std::string& f = next_field();
      bool quoted = false;
      for (;;) {  // its pieces: a quoted one first, then unquoted runs
        if (i == size) {
          end_of_row = true;
          break;
        }
        // A quote opens a quoted piece only at the start of a field; later ones are plain text, so
        // ab"c keeps its quote and "a"b reads as ab.
        if (!quoted && f.empty() && text[i] == '"') {
          quoted = true;
          for (++i;;) {
            if (i == size) throw textio::Error(file, row.line, "a quoted field is not closed before the end of the file");
            const char c = text[i++];
            if (c == '"') {
              // A quote followed by another stands for one quote and the piece goes on: "a""b"
              // reads as a"b.
              if (i == size || text[i] != '"') break;
              ++i;
            } else if (c == '\n') {
              // Line breaks inside quotes advance line but not row.line, so errors name the line
              // where the row starts.
              ++line;
            }
            f += c;
          }
          continue;
        }
        size_t e = i;
        while (e < size && text[e] != sep && text[e] != '\n' && text[e] != '\r') ++e;
        f.append(text, i, e - i);
        i = e;
        if (i == size) {
          end_of_row = true;
          break;
        }
        const char c = text[i++];
        if (c == sep) break;
        if (c == '\n') {
          ++line;
          end_of_row = true;
          break;
        }
        // Before a line feed the carriage return is dropped and the next turn of the loop ends the
        // row; at the end of the text it is dropped too.
        if (i < size && text[i] != '\n') f += '\r';  // a carriage return is kept but before a line end
      }
    }
    // Cuts off fields left over from a longer row before.
    row.fields.resize(n);
    const bool blank = n == 1 && row.fields[0].empty();
    if (!blank) each(row);
  }
}

std::vector<CsvRow> read_csv(const std::string& text, const std::string& file) {
  std::vector<CsvRow> rows;
  for_each_csv_row(text, file, [&](const CsvRow& r) { rows.push_back(r); });
  return rows;
}

std::string csv_quoted(const std::string& field) {
  std::string q = "\"";
  for (char c : field) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

CsvTable read_csv_table(const std::string& text, const std::string& file, const std::vector<const char*>& columns) {
  std::vector<CsvRow> rows = read_csv(text, file);
  if (rows.empty()) throw Error(file, "the file is empty");
  const std::vector<std::string>& head = rows.front().fields;
  CsvTable t;
  for (const char* c : columns) {
    // Where the header repeats a name, the first one counts.
    const auto k = std::find(head.begin(), head.end(), c);
    if (k == head.end()) throw Error(file, rows.front().line, std::string("the header lacks the column ") + c).with_column(c);
    t.at.push_back(static_cast<size_t>(k - head.begin()));
  }
  for (size_t k = 1; k < rows.size(); ++k)
    if (rows[k].fields.size() != head.size())
      throw Error(file, rows[k].line,
                  std::to_string(rows[k].fields.size()) + " fields where the header has " + std::to_string(head.size()));
  // head refers into rows, so the row lengths are checked and the header copied while rows is
  // still whole.
  t.header = head;
  t.rows.assign(std::make_move_iterator(rows.begin() + 1), std::make_move_iterator(rows.end()));
  return t;
}

std::string csv_header(const std::vector<const char*>& columns) {
  std::string out;
  for (const char* c : columns) {
    if (!out.empty()) out += ',';
    out += c;
  }
  return out + "\n";
}

std::vector<std::string> words_of(const std::string& field) {
  std::vector<std::string> words;
  for (size_t b = 0; b < field.size();) {
    const size_t e = std::min(field.find(' ', b), field.size());
    // Spaces in a row give no empty words: "a  b" is two words.
    if (e > b) words.push_back(field.substr(b, e - b));
    b = e + 1;
  }
  return words;
}

std::string field_of_words(const std::vector<std::string>& words) {
  std::string field;
  for (const std::string& w : words) {
    if (!field.empty()) field += ' ';
    field += w;
  }
  return field;
}

std::string csv_field(const std::string& field) {
  // Both separators force quotes, since the reader picks its own from the header; so does a
  // carriage return, which unquoted would be lost before a line end.
  return field.find_first_of(",;\"\r\n") == std::string::npos ? field : csv_quoted(field);
}

double csv_number(const std::string& text, const std::string& column, const std::string& file, long line,
                  const std::string& what) {
  double v = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  // The whole text must be used up, so "12 m" and an empty field fail; isfinite refuses "inf" and
  // "nan", which from_chars accepts.
  if (r.ec != std::errc() || r.ptr != text.data() + text.size() || !std::isfinite(v))
    throw Error(file, line, column + ": expected " + what + ", found " + quoted(text)).with_column(column);
  return v;
}

int csv_whole(const std::string& text, const std::string& column, const std::string& file, long line,
               std::optional<int> least, const std::string& what) {
  int v = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  // "3.0" fails because parsing stops at the point, and 2147483648 because it overflows a 32-bit
  // int.
  if (r.ec != std::errc() || r.ptr != text.data() + text.size() || (least && v < *least)) {
    const std::string expected =
        !what.empty() ? what : least ? "a whole number of " + std::to_string(*least) + " or more" : "a whole number";
    throw Error(file, line, column + ": expected " + expected + ", found " + quoted(text)).with_column(column);
  }
  return v;
}

std::optional<double> csv_maybe_number(const std::string& text, const std::string& column, const std::string& file,
                                       long line) {
  // Only a field with nothing in it is none; a single space still throws.
  if (text.empty()) return std::nullopt;
  return csv_number(text, column, file, line);
}

std::optional<int> csv_maybe_whole(const std::string& text, const std::string& column, const std::string& file,
                                    long line) {
  if (text.empty()) return std::nullopt;
  return csv_whole(text, column, file, line);
}

}  // namespace textio
