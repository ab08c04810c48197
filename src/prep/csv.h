// Reading a CSV table: comma or semicolon separated (the header line decides:
// whichever of the two it holds more of), fields in double quotes where they
// hold a separator, a quote (doubled) or a line break, UTF-8 with or without a
// byte-order mark, LF or CR LF.
#pragma once

#include <string>
#include <vector>

namespace prep {

struct CsvRow {
  long line;  // 1-based line where the row starts
  std::vector<std::string> fields;
};

// Throws textio::Error naming the file and line of an unclosed quote.
std::vector<CsvRow> read_csv(const std::string& text, const std::string& file);

}  // namespace prep
