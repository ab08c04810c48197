// Reading a stake table: dates and their forms, both column sets, units and quoted fields.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "prep/network.h"
#include "prep/projection.h"
#include "prep/readings.h"
#include "prepare_csv.h"
#include "textio/csv.h"
#include "textio/error.h"

namespace {

// Dates come back as days from 1 January 1970, so that day is 0 and the next is 1. Text that is no
// date gives a result that tests false: a bare year, a month of one digit, or month 13 in either
// form.
TEST(Dates, FormsAndUnknownParts) {
  EXPECT_EQ(prep::parse_date("19700101"), 0.0);
  EXPECT_EQ(prep::parse_date("1970-01-02"), 1.0);
  EXPECT_EQ(prep::parse_date("20099999"), prep::parse_date("2009-07-02"));  // an unknown month: mid-year
  EXPECT_EQ(prep::parse_date("20090999"), prep::parse_date("2009-09-15"));  // an unknown day: mid-month
  for (const char* bad : {"", "2009", "2009-9-15", "20091399", "abcdefgh", "2009-13-01"})
    EXPECT_FALSE(prep::parse_date(bad)) << bad;
}

TEST(Readings, LowerCaseColumnsSemicolonsQuotesBomAndCrLf) {
  const std::string lower =
      "\xEF\xBB\xBF"
      "glacier_id;year;id;original_id;begin_date;end_date;latitude;longitude;elevation;balance;"
      "balance_code;country\r\n"
      "\"12;34\";2001;1;\"S \"\"one\"\"\";2000-09-15;2001-09-15;70.0;21.75;1200;-1.5;annual;NO\r\n"
      "\"12;34\";2002;2;S2;2001-09-15;2002-09-15;70.0001;21.75;1200;-0.5;ANNUAL;NO\r\n";
  const prep::Table t = prep::read_table(textio::read_csv(lower, "t.csv"), "t.csv");
  ASSERT_EQ(t.readings.size(), 2u);
  EXPECT_FALSE(t.upper_case);
  EXPECT_EQ(t.readings[0].glacier(), "12;34");
  EXPECT_EQ(t.readings[0].point_id, "S \"one\"");
  EXPECT_EQ(t.readings[0].balance_m, -1.5);  // already m w.e.
  EXPECT_EQ(t.readings[1].line, 3);
  EXPECT_THROW(textio::read_csv("a,b\n\"open,2\n", "t.csv"), textio::Error);
  try {
    prep::read_table(textio::read_csv("year,balance\n2000,1\n", "t.csv"), "t.csv");
    FAIL();
  } catch (const textio::Error& e) {
    EXPECT_EQ(e.line(), 1);
  }
}

}  // namespace

namespace {

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool same_number(prep::MaybeNumber a, prep::MaybeNumber b) {
  const double x = a.value_or(0), y = b.value_or(0);
  return a.has_value() == b.has_value() && std::memcmp(&x, &y, sizeof x) == 0;
}

// Both readings of a table, field by field.
void expect_same_table(const prep::Table& a, const prep::Table& b, const std::string& what) {
  EXPECT_EQ(a.upper_case, b.upper_case) << what;
  EXPECT_EQ(a.decimal_commas, b.decimal_commas) << what;
  ASSERT_EQ(a.readings.size(), b.readings.size()) << what;
  for (size_t k = 0; k < a.readings.size(); ++k) {
    const prep::Reading &x = a.readings[k], &y = b.readings[k];
    ASSERT_TRUE(*x.of == *y.of && x.point_id == y.point_id && x.line == y.line && x.year == y.year &&
                x.duration == y.duration && x.dated == y.dated && x.unknown_parts == y.unknown_parts &&
                x.code == y.code && same_number(x.begin_days, y.begin_days) && same_number(x.end_days, y.end_days) &&
                same_number(x.lat, y.lat) && same_number(x.lon, y.lon) && same_number(x.elevation, y.elevation) &&
                same_number(x.balance_m, y.balance_m) && same_number(x.uncertainty_m, y.uncertainty_m))
        << what << ": reading " << k << " (line " << x.line << " and " << y.line << ")";
  }
  ASSERT_EQ(a.bad.size(), b.bad.size()) << what;
  for (size_t k = 0; k < a.bad.size(); ++k) {
    const prep::BadRow &x = a.bad[k], &y = b.bad[k];
    EXPECT_TRUE(x.line == y.line && x.what == y.what && x.glacier == y.glacier && x.code == y.code &&
                x.by_name == y.by_name && x.name == y.name && x.column == y.column)
        << what << ": bad row " << k << " (line " << x.line << " and " << y.line << ")";
  }
  EXPECT_EQ(a.texts->glaciers, b.texts->glaciers) << what;
  EXPECT_EQ(a.texts->ids, b.texts->ids) << what;
}

}  // namespace

// A large table is read in pieces of whole lines on threads: the same
// readings, bad rows (their order and lines), glaciers and stake ids as
// read row by row, on a table of the three glaciers' real readings (see
// examples/README.md) repeated past a megabyte, and on edited copies:
// faults in early and late rows, blank lines (before the header too),
// CR LF line ends, a byte-order mark, semicolons with decimal commas, no
// line end at the end. A quote anywhere sends it to the reader row by row.
TEST(Readings, PiecesOnThreadsReadAsRowByRow) {
  std::string header, body;
  for (const char* glacier : {"nigardsbreen", "alfotbreen", "langfjordjokelen"}) {
    const std::string text = file_text(std::string(EXAMPLES_DIR) + "/" + glacier + "/wgms-points.csv");
    const size_t end = text.find('\n') + 1;
    header = text.substr(0, end);
    body += text.substr(end);
  }
  std::string table = header;
  while (table.size() < 3 * (size_t{1} << 20)) table += body;
  ASSERT_EQ(table.find('"'), std::string::npos);
  ASSERT_GT(std::count(table.begin(), table.end(), '\n'), 36000);
  auto replace_line = [](std::string t, size_t line, const std::string& with) {
    size_t at = 0;
    for (size_t k = 1; k < line; ++k) at = t.find('\n', at) + 1;
    return t.replace(at, t.find('\n', at) - at, with);
  };
  const std::string bad_year = "NO,NIGARDSBREEN,290,19x2,N262,19619999,19620513,61.677491,7.207286,398,560,,,,BW,";
  const std::string bad_balance = "NO,ALFOTBREEN,317,1990,A1,19899999,19900513,61.7,5.6,900,lots,,,,BW,";
  std::string crlf;
  for (char c : table) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  std::string semicolons = table;
  for (char& c : semicolons) c = c == ',' ? ';' : c == '.' ? ',' : c;
  const std::pair<const char*, std::string> cases[] = {
      {"as it is", table},
      {"faults early and late", replace_line(replace_line(replace_line(table, 5, bad_year), 34000, bad_balance),
                                             35000, "")},
      {"blank lines, before the header too", "\n\n" + replace_line(replace_line(table, 30000, ""), 30001, "")},
      {"a byte-order mark and no line end at the end", "\xEF\xBB\xBF" + table.substr(0, table.size() - 1)},
      {"CR LF", crlf},
      {"semicolons and decimal commas", semicolons},
      {"a quote", replace_line(table, 20000, "NO,\"NIGARDSBREEN\",290,1962,N262,19619999,19620513,61.6,7.2,398,560,,,,BW,")},
  };
  for (const auto& [what, text] : cases) {
    const prep::Table pieces = prep::read_table_text(text, "t.csv");
    const prep::Table rows = prep::read_table(textio::read_csv(text, "t.csv"), "t.csv");
    expect_same_table(pieces, rows, what);
  }
  // The planted faults are found where they are, beside the rows the real
  // table cannot have read either (repeated with it).
  const prep::Table faults = prep::read_table_text(std::get<1>(cases[1]), "t.csv");
  const prep::Table plain = prep::read_table_text(table, "t.csv");
  std::vector<long> planted;
  for (const prep::BadRow& b : faults.bad)
    if (std::none_of(plain.bad.begin(), plain.bad.end(), [&](const prep::BadRow& p) { return p.line == b.line; }))
      planted.push_back(b.line);
  EXPECT_EQ(planted, (std::vector<long>{5, 34000}));
}
