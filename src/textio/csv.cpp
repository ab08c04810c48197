// CSV rows.
#include "textio/csv.h"

#include <algorithm>

#include "textio/error.h"

namespace textio {

void for_each_csv_row(const std::string& text, const std::string& file,
                      const std::function<void(const CsvRow&)>& each) {
  size_t i = text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
  const size_t header_end = std::min(text.find('\n', i), text.size());
  const std::string_view header(text.data() + i, header_end - i);
  const char sep =
      std::count(header.begin(), header.end(), ';') > std::count(header.begin(), header.end(), ',') ? ';' : ',';
  long line = 1;
  CsvRow row;
  std::string field;
  while (i < text.size()) {
    row.line = line;
    row.fields.clear();
    field.clear();
    bool quoted = false, in_quotes = false;
    for (;;) {
      if (i == text.size()) {
        if (in_quotes) throw textio::Error(file, row.line, "a quoted field is not closed before the end of the file");
        break;
      }
      const char c = text[i++];
      if (in_quotes) {
        if (c == '"') {
          if (i < text.size() && text[i] == '"') {
            field += '"';
            ++i;
          } else {
            in_quotes = false;
          }
        } else {
          if (c == '\n') ++line;
          field += c;
        }
        continue;
      }
      if (c == '"' && !quoted && field.empty()) {
        in_quotes = quoted = true;
      } else if (c == sep) {
        row.fields.push_back(field);
        field.clear();
        quoted = false;
      } else if (c == '\n') {
        ++line;
        break;
      } else if (c != '\r' || (i < text.size() && text[i] != '\n')) {
        field += c;
      }
    }
    row.fields.push_back(field);
    const bool blank = row.fields.size() == 1 && row.fields[0].empty();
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
    const auto k = std::find(head.begin(), head.end(), c);
    if (k == head.end()) throw Error(file, rows.front().line, std::string("the header lacks the column ") + c);
    t.at.push_back(static_cast<size_t>(k - head.begin()));
  }
  for (size_t k = 1; k < rows.size(); ++k)
    if (rows[k].fields.size() != head.size())
      throw Error(file, rows[k].line,
                  std::to_string(rows[k].fields.size()) + " fields where the header has " + std::to_string(head.size()));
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

}  // namespace textio
