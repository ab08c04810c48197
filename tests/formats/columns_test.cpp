// A declared table's rows written and read: the text forms, the groups, and
// fields that are empty at the ends of a row.
#include "formats/columns.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "formats/stat_tables.h"

namespace {

struct Sample {
  formats::Value first;
  int count = 0;
  double position = 0;
  formats::Value passes;
  std::optional<bool> flag;
  std::string word, text;
};

constexpr formats::Column<Sample> kSample[] = {
    {"first", &Sample::first},
    {"count", &Sample::count, formats::Form::whole},
    {"position", &Sample::position, formats::Form::single, formats::Range::any},
    {"passes", &Sample::passes, formats::Form::none_as_nan, formats::Range::drawn_if_within, 1},
    {"flag", &Sample::flag, formats::Form::whole, formats::Range::fit, 1},
    {"word", &Sample::word, formats::Form::word, formats::Range::fit, 2},
    {"text", &Sample::text, formats::Form::text, formats::Range::fit, 2}};

std::string row_text(const Sample& s, const std::vector<bool>& present) {
  std::string line;
  formats::append_row<Sample>(line, kSample, present, s);
  return line;
}

// The fault of an earlier line builder: an empty first field vanished and
// the row slid one column to the left under its header.
TEST(Columns, EmptyFieldsAtEitherEndAreFields) {
  Sample s;
  s.count = 1;
  s.position = static_cast<float>(1623.6);
  EXPECT_EQ(row_text(s, {true, false, true}), ",1,1623.6,,\n");
  EXPECT_EQ(formats::header_of<Sample>(kSample, {true, false, true}), "first,count,position,word,text\n");
  EXPECT_EQ(formats::csv_line({"", "a", ""}), ",a,\n");
}

TEST(Columns, EachFormWritesItsText) {
  Sample s;
  s.first = 0.1;
  s.count = -3;
  s.position = static_cast<float>(512345.5);  // a float's shortest text, not its double's
  s.flag = false;
  s.word = "above";
  s.text = "a, \"b\"";
  EXPECT_EQ(row_text(s, {true, true, true}), "0.1,-3,512345.5,NaN,0,above,\"a, \"\"b\"\"\"\n");
  s.first = std::numeric_limits<double>::infinity();
  s.passes = -std::numeric_limits<double>::infinity();
  s.flag.reset();
  EXPECT_EQ(row_text(s, {true, true, false}), "Infinity,-3,512345.5,-Infinity,\n");
}

TEST(Columns, KindsForReadersThatTypeByName) {
  EXPECT_EQ(formats::kind_of(kSample[0]), formats::Kind::number);
  EXPECT_EQ(formats::kind_of(kSample[1]), formats::Kind::whole);
  EXPECT_EQ(formats::kind_of(kSample[4]), formats::Kind::number);  // a flag that may be empty
  EXPECT_EQ(formats::kind_of(kSample[6]), formats::Kind::text);
}

// What the writer writes from rows, the reader reads back as the same rows.
TEST(Columns, DeclaredTablesReadBackWhatIsWritten) {
  formats::StatCalibration c;
  c.from_date = "20010930";
  c.to_date = "20060930";
  c.first_year = 2002;
  c.last_year = 2006;
  c.geodetic = -4.25;
  c.geodetic_unc = 0.3;
  c.significant = true;
  c.calibrated = false;
  c.from_offset_days = -2;
  c.dates = "known";
  c.note = "a note, with a comma";
  formats::StatCalibration d = c;
  d.significant.reset();
  d.calibrated.reset();
  d.note.clear();
  d.from_date.clear();
  std::string text = formats::header_of<formats::StatCalibration>(formats::kCalibrationColumns, {true});
  for (const formats::StatCalibration& r : {c, d})
    formats::append_row<formats::StatCalibration>(text, formats::kCalibrationColumns, {true}, r);
  const std::vector<formats::StatCalibration> back = formats::read_calibration_csv(text, "calibration.csv");
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].from_date, "20010930");
  EXPECT_EQ(back[0].geodetic, -4.25);
  EXPECT_EQ(back[0].significant, std::optional<bool>(true));
  EXPECT_EQ(back[0].calibrated, std::optional<bool>(false));
  EXPECT_EQ(back[0].from_offset_days, -2);
  EXPECT_EQ(back[0].note, "a note, with a comma");
  EXPECT_EQ(back[1].from_date, "");
  EXPECT_FALSE(back[1].significant.has_value());
  EXPECT_FALSE(back[1].glaciological.has_value());
  EXPECT_EQ(back[1].note, "");
}

}  // namespace
