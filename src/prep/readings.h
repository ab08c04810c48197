// The readings of a point mass-balance table, in either of the two column
// sets in use:
//  - upper case (POLITICAL_UNIT, NAME, WGMS_ID, YEAR, POINT_ID, FROM_DATE,
//    TO_DATE, POINT_LAT, POINT_LON, POINT_ELEVATION, POINT_BALANCE, ...,
//    BALANCE_CODE, ...): dates YYYYMMDD with 99 for an unknown month or day,
//    balances (and POINT_BALANCE_UNCERTAINTY) in mm w.e., codes BW, BS, BA, IN;
//  - lower case (glacier_id, year, id, original_id, ..., begin_date,
//    begin_date_unc, end_date, end_date_unc, latitude, longitude, elevation,
//    balance, balance_unc, ..., balance_code, ...): dates yyyy-mm-dd (an unknown day or
//    month already stored mid-month or mid-year), balances in m w.e., codes
//    annual, winter, summer, index.
// Columns may come in any order; other columns are ignored.
#pragma once

#include <compare>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "textio/csv.h"
#include "textio/maybe_number.h"

namespace prep {

enum class Code { annual, winter, summer, index };

// ASCII letters in lower case (ids, names and codes are compared so).
std::string lowercase(std::string s);

// "annual" or "BA" and so on, in any case; nullopt for anything else.
std::optional<Code> parse_code(const std::string& s);
// "annual", "winter", "summer", "index".
const char* code_name(Code c);

// A number of the table, or none (held as a NaN: the reader takes finite
// numbers only).
using MaybeNumber = textio::MaybeNumber;

// What a row names its glacier by: the key it is chosen by (the id, else
// the name), the name and the political unit, each empty where the table
// has none; by_name where the table gives no id, so that the key is the name.
struct RowGlacier {
  std::string key, name, unit;
  bool by_name = false;
  auto operator<=>(const RowGlacier&) const = default;
};

// The glaciers of a list that a --glacier choice names, by the one rule of
// mbprep and mbrun: the glacier whose id it is exactly, else the glacier
// without an id whose name it is exactly, else every glacier whose id or
// name it is in any case. Their places in the list; none where it names no
// glacier.
std::vector<size_t> glaciers_named(const std::vector<const RowGlacier*>& glaciers, const std::string& want);

// One row of the table that could be read. Its texts repeat over the rows
// (a stake is read year after year) and are held once, by the table that
// read them (Table::texts): a reading is valid while a copy of its table is.
struct Reading {
  const RowGlacier* of;       // its glacier
  std::string_view point_id;
  long line;                  // in the table
  int year;                   // the year the reading ends in
  int duration = 1;           // years, from the dates; 1 where they are not both given
  bool dated = false;         // both dates given
  // Dates with an unknown month or day (99), a convention of the tables:
  // kBeginPartUnknown, kEndPartUnknown. Such a reading's length is not judged.
  uint8_t unknown_parts = 0;
  Code code;
  MaybeNumber begin_days, end_days;  // days since 1970-01-01, middle of unknown parts
  MaybeNumber lat, lon;
  MaybeNumber elevation;
  MaybeNumber balance_m;      // m w.e.; none where the field is empty (missing, not bad)
  MaybeNumber uncertainty_m;  // m w.e., more than 0; POINT_BALANCE_UNCERTAINTY or balance_unc

  const std::string& glacier() const { return of->key; }
  const std::string& name() const { return of->name; }
  const std::string& unit() const { return of->unit; }
};

// A row that cannot be read, with what could be read of its glacier and
// code: a preparation judges only the rows of its own glacier and code.
struct BadRow {
  long line;
  std::string what;
  std::string glacier;        // id, else name; empty where the row has neither
  std::optional<Code> code;   // none where the code is what cannot be read
  bool by_name = false;       // glacier is the name: the row gives no id
  std::string name;           // the glacier's name, where the row gives one
  std::string column;         // the column what names
};

struct Table {
  bool upper_case = false;
  std::vector<Reading> readings;
  // The glaciers and stake ids the readings refer to, each once; shared by
  // the copies of a table.
  struct Texts {
    struct Hash {
      using is_transparent = void;
      size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::set<RowGlacier> glaciers;
    std::unordered_set<std::string, Hash, std::equal_to<>> ids;
  };
  std::shared_ptr<const Texts> texts;
  std::vector<BadRow> bad;
  size_t decimal_commas = 0;  // numbers read with a decimal comma ("70,127045")
};

// Throws textio::Error when the header is neither column set (naming what
// is missing).
Table read_table(const std::vector<textio::CsvRow>& rows, const std::string& file);

// The same from the text of a CSV file, row by row, never holding all rows.
Table read_table_text(const std::string& text, const std::string& file);

inline constexpr uint8_t kBeginPartUnknown = 1, kEndPartUnknown = 2;

// A civil date (proleptic Gregorian) from days since 1970-01-01, and its
// text "2005-10-26".
struct CivilDate {
  long year;
  unsigned month, day;
};
CivilDate civil_from_days(long days);
std::string date_text(double days);

// Days since 1970-01-01 of a date: YYYYMMDD with 99 for an unknown month
// (the middle of the year, 2 July) or day (the 15th), or YYYY-MM-DD.
// nullopt for anything else, a day the month does not have among them.
// unknown_part, where given, says whether the month or day was 99.
std::optional<double> parse_date(const std::string& s, bool* unknown_part = nullptr);

// A number may be written with a decimal comma ("70,127045", a spreadsheet's
// default in much of Europe, in a semicolon table): one comma and no point.
//
// A table's rows are bad (named by line and column, and left out only with
// --skip-bad) when a field that is there cannot be read: the year, the code,
// a balance, latitude, longitude, elevation or date that is not a number or
// not a date, a position off the globe, a begin date after the end date, or
// dates that reach back to the year 0. An empty balance is missing: the row
// is a reading without a value, left out where it would be used.

}  // namespace prep
