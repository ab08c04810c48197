// sites.csv written and read back by the one module that holds its format,
// and the tables it refuses, named with their line.
#include "formats/sites_table.h"

#include <gtest/gtest.h>

#include "textio/error.h"

namespace model {
namespace {

TEST(SitesTable, RoundTrip) {
  // The third id holds both a quote and a comma, so the round trip fails unless the field is
  // escaped on writing and unescaped on reading.
  const std::vector<formats::SiteRow> rows = {
      {{"A1", "A2", "\"q\",x"}, 512345.46, 6789012.04, 1234.55, 7, 12.25, 3.0},
      {{"B"}, -0.04, 0, 1e4, 1, 0, 0},
  };
  const std::string text = formats::sites_csv_text(rows);
  EXPECT_EQ(text.substr(0, text.find('\n')), "site,point_ids,x,y,z,readings,max_distance,max_height_difference");
  // At one decimal -0.04 rounds to zero and must appear without its minus sign, and 1e4 must not
  // take the exponent form. The leading 2 is the row's place, counted from 1.
  EXPECT_NE(text.find("\n2,\"B\",0.0,0.0,10000.0,1,0.0,0.0\n"), std::string::npos) << text;
  const std::vector<formats::SiteRow> back = formats::read_sites_csv(text, "sites.csv");
  // Stops the test here on a mismatch, since the loop indexes back by the positions of rows.
  ASSERT_EQ(back.size(), rows.size());
  // 12.25 lies midway between two tenths, so its error is the full 0.05; the 1e-9 allows for
  // binary rounding of the difference.
  for (size_t j = 0; j < rows.size(); ++j) {
    EXPECT_EQ(back[j].ids, rows[j].ids);
    EXPECT_EQ(back[j].readings, rows[j].readings);
    // Written to a tenth of a metre: back within half of one.
    for (auto [a, b] : {std::pair{back[j].x, rows[j].x}, {back[j].y, rows[j].y}, {back[j].z, rows[j].z},
                        {back[j].max_distance, rows[j].max_distance},
                        {back[j].max_height_difference, rows[j].max_height_difference}})
      EXPECT_LE(std::abs(a - b), 0.05 + 1e-9);
  }
}

TEST(SitesTable, RefusedWithTheirLine) {
  const std::string head = "site,point_ids,x,y,z,readings,max_distance,max_height_difference\n";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "sites.csv: the file is empty"},
      {"site,point_ids\n1,A\n", "sites.csv:1: the header lacks the column x"},
      {head + "1,A,0,0,0,1,0,0\n3,B,0,0,0,1,0,0\n", "sites.csv:3: expected site 2"},
      {head + "1,A,0,0,0,1,0\n", "sites.csv:2: 7 fields where the header has 8"},
      {head + "1,A,0,north,0,1,0,0\n", "sites.csv:2: y: expected a number, found \"north\""},
      {head + "1,A,0,0,0,1.5,0,0\n", "sites.csv:2: readings: expected a whole number, found \"1.5\""},
  };
  for (const auto& [text, expected] : cases) {
    try {
      formats::read_sites_csv(text, "sites.csv");
      // Reached only when nothing was thrown; the failure is recorded and the remaining cases
      // still run.
      ADD_FAILURE() << expected;
    } catch (const textio::Error& e) {
      // A line of 0 stands for no line, as for the empty file, and the number is then left out.
      EXPECT_EQ(e.file() + (e.line() ? ":" + std::to_string(e.line()) : "") + ": " + e.what(), expected);
    }
  }
  // Columns are found by name; others are passed over.
  const std::vector<formats::SiteRow> rows =
      formats::read_sites_csv("note,max_height_difference,max_distance,readings,z,y,x,point_ids,site\n,1,2,3,4,5,6,A B,1\n",
                     "sites.csv");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].ids, (std::vector<std::string>{"A", "B"}));
  // The header runs backwards after the extra column, so x is the 6; reading by position would
  // give another value.
  EXPECT_EQ(rows[0].x, 6);
  EXPECT_EQ(rows[0].readings, 3);
}

}  // namespace
}  // namespace model
