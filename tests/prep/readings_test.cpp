// Reading a stake table: dates and their forms, both column sets, units and quoted fields.
#include <gtest/gtest.h>

#include <filesystem>

#include "prep/network.h"
#include "prep/projection.h"
#include "prep/readings.h"
#include "prepare_csv.h"
#include "textio/csv.h"
#include "textio/error.h"

namespace {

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
