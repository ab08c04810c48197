// Reading a CSV table, and quoting a field for one: comma or semicolon separated (the header line decides:
// whichever of the two it holds more of), fields in double quotes where they
// hold a separator, a quote (doubled) or a line break, UTF-8 with or without a
// byte-order mark, LF or CR LF.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace textio {

struct CsvRow {
  long line;  // 1-based line where the row starts
  std::vector<std::string> fields;
};

// Calls row for each row but blank ones, in order, with the same CsvRow
// object refilled (a table of megabytes is never held twice). Throws
// textio::Error naming the file and line of an unclosed quote.
void for_each_csv_row(const std::string& text, const std::string& file, const std::function<void(const CsvRow&)>& row);

// The separator of a table: ';' where its first line holds more of them
// than commas, else ','.
char csv_separator(const std::string& text);

// Whole lines of a text, [from, to), the first of them line first_line.
struct CsvLines {
  size_t from, to;
  long first_line;
};

// The lines of text from offset from (line first_line) to its end, cut at
// line ends into at most n pieces of about equal size, each with its count
// of lines (a last line without a line end among them).
struct CsvPiece {
  CsvLines range;
  size_t lines;
};
std::vector<CsvPiece> csv_pieces(const std::string& text, size_t from, long first_line, size_t n);

// As for_each_csv_row, over those lines alone with the table's separator
// sep: a text with no quote can be cut at any line end and read in pieces.
void for_each_csv_row_in(const std::string& text, CsvLines lines, char sep, const std::string& file,
                         const std::function<void(const CsvRow&)>& row);

// All rows at once, for small tables.
std::vector<CsvRow> read_csv(const std::string& text, const std::string& file);

// A table of named columns: its rows after the header, each with as many
// fields as the header, and where each named column is (at[k] for
// columns[k]). Throws Error naming the file and the line for an empty file,
// a column missing from the header, or a row of another number of fields.
struct CsvTable {
  std::vector<CsvRow> rows;
  std::vector<size_t> at;
  std::vector<std::string> header;  // every column's name, for those a reader may find or not
  // The place of a column the table may lack; none where it does.
  std::optional<size_t> optional_column(const char* name) const {
    for (size_t k = 0; k < header.size(); ++k)
      if (header[k] == name) return k;
    return std::nullopt;
  }
};
CsvTable read_csv_table(const std::string& text, const std::string& file, const std::vector<const char*>& columns);

// A field of such a table that must hold a finite number. Throws Error
// naming the file, the line and the column: `column: expected WHAT, found
// "text"`, WHAT "a number" unless given ("a coordinate in m", ...).
double csv_number(const std::string& text, const std::string& column, const std::string& file, long line,
                  const std::string& what = "a number");
// A field that must hold a whole number (within an int), of at least `least` where given;
// throws as csv_number does, WHAT "a whole number" ("a whole number of 1
// or more" with least 1) unless given.
int csv_whole(const std::string& text, const std::string& column, const std::string& file, long line,
               std::optional<int> least = std::nullopt, const std::string& what = "");
// The same where an empty field is none.
std::optional<double> csv_maybe_number(const std::string& text, const std::string& column, const std::string& file,
                                       long line);
std::optional<int> csv_maybe_whole(const std::string& text, const std::string& column, const std::string& file,
                                    long line);

// The header line of such a table, its line end included.
std::string csv_header(const std::vector<const char*>& columns);

// A field holding a list of words separated by spaces (stake ids, line
// numbers): its words, and the field of a list of words (which must not
// hold a space).
std::vector<std::string> words_of(const std::string& field);
std::string field_of_words(const std::vector<std::string>& words);

// The field in double quotes, a quote in it doubled: what the reader reads
// back as the field, whatever it holds.
std::string csv_quoted(const std::string& field);
// A field as it is written: quoted (csv_quoted) only where it must be, where
// it holds a separator (',' or ';'), a quote or a line break.
std::string csv_field(const std::string& field);

}  // namespace textio
