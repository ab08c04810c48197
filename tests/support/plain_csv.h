// A plain CSV reader for tests of tables meant for other programs: the
// header's names, then each row's fields, split at commas outside double
// quotes (a doubled quote is one) and nothing else -- as a spreadsheet or a
// database loader would read them, not by the suite's own reader.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace testing_support {

struct Csv {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
  std::string at(size_t row, const std::string& name) const {
    for (size_t k = 0; k < header.size(); ++k)
      if (header[k] == name) return rows[row][k];
    ADD_FAILURE() << "no column " << name;
    return "";
  }
};
inline Csv read_csv(const std::string& text) {
  Csv c;
  std::istringstream in(text);
  // Fields in double quotes may hold a comma (a doubled quote is one).
  auto split = [](const std::string& line) {
    std::vector<std::string> v(1);
    bool quoted = false;
    for (size_t k = 0; k < line.size(); ++k) {
      const char ch = line[k];
      if (ch == '"' && quoted && k + 1 < line.size() && line[k + 1] == '"') {
        v.back() += '"';
        ++k;
      } else if (ch == '"') {
        quoted = !quoted;
      } else if (ch == ',' && !quoted) {
        v.emplace_back();
      } else {
        v.back() += ch;
      }
    }
    return v;
  };
  std::string line;
  std::getline(in, line);
  c.header = split(line);
  while (std::getline(in, line)) c.rows.push_back(split(line));
  return c;
}

}  // namespace testing_support
