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

}  // namespace textio
