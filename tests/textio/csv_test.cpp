// CSV rows: the separator the header decides, quoted fields, a byte-order
// mark, CR LF, and a quoted field read back as written.
#include "textio/csv.h"

#include <gtest/gtest.h>

#include "textio/error.h"

namespace {

TEST(Csv, SeparatorQuotesBomAndLineEnds) {
  const std::vector<textio::CsvRow> rows = textio::read_csv(
      "\xEF\xBB\xBF"
      "a;b,c;d\r\n\"1;2\";\"x \"\"y\"\"\";\"two\nlines\"\r\n\r\n3;4;5\n",
      "t.csv");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].fields, (std::vector<std::string>{"a", "b,c", "d"}));  // more semicolons than commas
  EXPECT_EQ(rows[1].fields, (std::vector<std::string>{"1;2", "x \"y\"", "two\nlines"}));
  EXPECT_EQ(rows[2].line, 5);  // after the quoted line break and the blank line
  try {
    textio::read_csv("a,b\n\"open,2\n", "t.csv");
    FAIL();
  } catch (const textio::Error& e) {
    EXPECT_EQ(e.file(), "t.csv");
    EXPECT_EQ(e.line(), 2);
  }
}

TEST(Csv, QuotedFieldReadsBack) {
  for (const std::string& field : {std::string(""), std::string("a,b"), std::string("\"q\""), std::string("x\r\ny;z")}) {
    const std::vector<textio::CsvRow> rows = textio::read_csv("h,k\n" + textio::csv_quoted(field) + ",1\n", "t.csv");
    ASSERT_EQ(rows.size(), 2u) << field;
    ASSERT_EQ(rows[1].fields.size(), 2u) << field;
    EXPECT_EQ(rows[1].fields[0], field);
  }
}

}  // namespace
