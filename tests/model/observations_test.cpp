// The observation file as mbprep writes it reads back, through the checks of
// the model run, as the points and measurements it was written from.
#include "model/observations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "model/inputs.h"
#include "model/params.h"
#include "textio/error.h"
#include "textio/line_source.h"
#include "textio/list_reader.h"

namespace model {
namespace {

// Round trip through text: the points are written, read back by way of the parameter file and
// compared field by field. A duration of 0 beside a value of 0 marks a year with no reading, and
// the 3 in the last column is a span reaching back over all three columns.
TEST(Observations, WrittenTextReadsBack) {
  const std::vector<int> years = {1990, 1991, 1993};
  const std::vector<ObservedPoint> points = {
      {512345.44, 6789012.06, 1234.5, {-1.2345, 0, -3.0005}, {1, 0, 3}},
      {-12.5, 0.04, 0, {0.5, -0.25, 0}, {1, 1, 0}},
  };
  const std::string massbaln = observations_text(years, points);
  EXPECT_EQ(massbaln.substr(0, massbaln.find('\n')), "1990 1991 1993");
  // The first year and the column count given here have to agree with the year list, 1990 and 3
  // labels. The labels themselves skip 1992, so they need not be consecutive.
  const State s = read_inputs_text(params_text({1, 0, 0, 1}, "G", 1990, 3), massbaln);
  // These two stop the test on failure, since the loops below index the state by the expected
  // sizes.
  ASSERT_EQ(s.npt, 2);
  ASSERT_EQ(s.nann, 3);
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(s.annee(i), years[static_cast<size_t>(i - 1)]);
  for (int j = 1; j <= 2; ++j) {
    const ObservedPoint& p = points[static_cast<size_t>(j - 1)];
    // Coordinates to a tenth of a metre (read as single precision), values to the millimetre.
    EXPECT_NEAR(s.x(j), p.x, 0.05 + std::fabs(p.x) * 1e-7);
    // Near 6789012 neighbouring single-precision numbers lie 0.5 apart, so reading alone can move
    // the value by 0.25; the relative term allows about 0.68 on top of the decimal rounding.
    EXPECT_NEAR(s.y(j), p.y, 0.05 + std::fabs(p.y) * 1e-7);
    EXPECT_NEAR(s.z(j), p.z, 0.05);
    for (int i = 1; i <= 3; ++i) {
      const size_t k = static_cast<size_t>(i - 1);
      // -1.2345 and -3.0005 lie halfway between two millimetres, so rounding either way is off by
      // the full 0.0005; the extra 1e-12 absorbs the binary representation error.
      EXPECT_NEAR(s.bilan1(j, i), p.values[k], 0.0005 + 1e-12) << j << " " << i;
      EXPECT_EQ(s.p(j, i), p.durations[k]) << j << " " << i;
    }
  }
}


// What a reading gives: the state's inputs, or the diagnostic.
std::string outcome(const std::string& input1, const std::string& massbaln, Reading reading) {
  try {
    const State s = read_inputs_text(input1, massbaln, reading);
    std::ostringstream o;
    // Seventeen significant digits tell any two different doubles apart, so equal text means equal
    // values, not merely close ones.
    o.precision(17);
    o << s.npt << " " << s.nann << " " << s.year_line << "\n";
    for (int i = 1; i <= s.ncol; ++i) o << s.annee(i) << " ";
    for (int j = 1; j <= s.npt; ++j) {
      // The line numbers of each block's records are part of the result, so two readers that agree
      // on the values but not on where they stood still count as different.
      o << "\n" << s.x(j) << " " << s.y(j) << " " << s.z(j) << " " << s.lines(j).coordinates << " "
        << s.lines(j).values << " " << s.lines(j).durations << ":";
      for (int i = 1; i <= s.ncol; ++i) o << " " << s.bilan1(j, i) << "/" << s.p(j, i);
    }
    return o.str();
  } catch (const textio::Error& e) {
    // Message and line both go in, so a faulty file has to give the same diagnostic at the same
    // place. Other kinds of exception are not caught and fail the test.
    return std::string("error ") + e.what() + " line " + std::to_string(e.line());
  }
}

// Whether the plain reader takes the text itself (and does not leave it to
// the free-format reader).
bool read_plainly(const std::string& input1, const std::string& massbaln) {
  State s;
  textio::StringSource source("input1.txt", input1);
  textio::ListReader reader(source);
  // The parameters come first because the plain reader works on a state that already holds the
  // first year and the number of columns. A fault in them throws out of this function.
  read_params(reader, s);
  return read_observations_plain(massbaln, s);
}

// Edits the first occurrence only. A pattern that is not found fails the test, as the case would
// otherwise run on the unedited text and prove nothing.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

std::string every_line_end_crlf(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

// The plain reader gives what the free-format reader gives, or leaves the
// file to it: on an example and on edited copies of it (each form the
// free-format reader gives a meaning of its own, faults of every kind), and
// on the fuzz corpus.
TEST(Observations, PlainFilesReadAsTheFreeFormatReaderReadsThem) {
  const std::string input1 = params_text({1, 0, 0, 1}, "G", 1990, 4);
  // After the year list, each point takes three lines: coordinates, values, durations. In the
  // first block the duration 2 in column 3 makes -3.5 a span over columns 2 and 3, which is why
  // column 2 holds 0 in both lines.
  const std::string base =
      "1990 1991 1992 1993\n"
      "512345.5 6789012.25 1234.5\n-1.25 0 -3.5 0.75\n1 0 2 1\n"
      "512350 6789020 1300\n0.5 -0.25 0 1.5\n1 1 0 1\n"
      "512360.75 6789030 1410.25\n-2 -1.5 0.25 0\n1 1 1 0\n";
  struct Case {
    const char* what;
    std::string text;
    bool plain;  // read by the plain reader itself
  };
  // False covers two kinds of text: valid free-format forms, such as 3*1 for three ones, and
  // faults, whose diagnostics are left to the free-format reader. In "2 0 2 1" the leading 2 would
  // be a span ending in column 1 and so starting before the first year.
  const std::vector<Case> cases = {
      {"the example", base, true},
      {"blank lines at the end", base + "\n  \n\t\n", true},
      {"no line end at the end", base.substr(0, base.size() - 1), true},
      {"values beyond the columns, passed over", replaced(base, "-1.25 0 -3.5 0.75", "-1.25 0 -3.5 0.75 9 x,/"), true},
      {"tabs and runs of blanks", replaced(base, "0.5 -0.25 0 1.5", "\t0.5\t -0.25   0 1.5  "), true},
      {"Fortran exponents and signs", replaced(base, "0.5 -0.25 0 1.5", "5D-1 -.25 +0 1.5E0"), true},
      {"commas", replaced(base, "0.5 -0.25 0 1.5", "0.5, -0.25, 0, 1.5"), false},
      {"an empty value between commas", replaced(base, "0.5 -0.25 0 1.5", "0.5,,0,1.5"), false},
      {"a slash ending a record", replaced(base, "1 1 0 1", "1 1 /"), false},
      {"a repeat count", replaced(base, "1 1 1 0", "3*1 0"), false},
      {"a quoted value", replaced(base, "1 1 1 0", "'1' 1 1 0"), false},
      {"CR LF line ends", every_line_end_crlf(base), false},
      {"a CR at one line's end", replaced(base, "1 0 2 1\n", "1 0 2 1\r\n"), false},
      {"a byte-order mark", "\xEF\xBB\xBF" + base, false},
      {"a blank line between blocks", replaced(base, "1 0 2 1\n", "1 0 2 1\n\n"), false},
      {"a record over two lines", replaced(base, "-2 -1.5 0.25 0", "-2 -1.5\n0.25 0"), false},
      {"a short record", replaced(base, "-2 -1.5 0.25 0", "-2 -1.5 0.25"), false},
      {"a block cut short by the end", base + "512370 6789040 1500\n1 2 3 4\n", false},
      {"the year list over two lines", replaced(base, "1990 1991 1992 1993", "1990 1991\n1992 1993"), false},
      {"a leading blank line", "\n" + base, false},
      {"a value that is no number", replaced(base, "0.5 -0.25 0 1.5", "0.5 -0.25 0 1.5.3"), false},
      {"a duration that is no integer", replaced(base, "1 1 0 1", "1 1 0 2.5"), false},
      {"a duration beyond 32 bits", replaced(base, "1 1 0 1", "1 1 0 99999999999"), false},
      {"a negative duration", replaced(base, "1 1 1 0", "1 -1 1 0"), false},
      {"a span before the first year", replaced(base, "1 0 2 1", "2 0 2 1"), false},
      {"a value in millimetres", replaced(base, "-1.25 0 -3.5 0.75", "-1250 0 -3.5 0.75"), false},
      {"a measured value that is not finite", replaced(base, "-1.25 0 -3.5 0.75", "NaN 0 -3.5 0.75"), false},
      {"a coordinate that is not finite", replaced(base, "512350 6789020 1300", "512350 inf 1300"), false},
      {"a first year label of 0", replaced(base, "1990 1991", "0 1991"), false},
      {"no block at all", "1990 1991 1992 1993\n", false},
      {"an empty file", "", false},
  };
  for (const Case& c : cases) {
    // Pins which reader took the text. The comparison below cannot show this: a plain reader that
    // declined every file would pass it.
    EXPECT_EQ(read_plainly(input1, c.text), c.plain) << c.what;
    EXPECT_EQ(outcome(input1, c.text, Reading::plain_where_it_can), outcome(input1, c.text, Reading::free_format))
        << c.what;
  }
  // A file of megabytes, read on threads: the same state; and with faults in
  // two of its late blocks, the first of them named.
  {
    const int years = 60, points = 2500;
    std::vector<int> labels;
    for (int i = 0; i < years; ++i) labels.push_back(1950 + i);
    std::vector<ObservedPoint> network;
    for (int j = 0; j < points; ++j) {
      ObservedPoint p{512000.0 + j * 1.5, 6789000.0 - j * 0.25, 900.0 + j * 0.4, {}, {}};
      for (int i = 0; i < years; ++i) {
        // Leaves one year in three unread, with value 0 and duration 0.
        const bool read = (i * 7 + j) % 3 != 0;
        p.values.push_back(read ? -2.5 + ((i * 13 + j * 7) % 500) / 100.0 : 0);
        // Some readings become two-year spans; i > 2 keeps them from starting before the first
        // column. For i = 10, j = 1 the year is read (71 % 3 is 2), the value is -2.5 + 1.37 =
        // -1.13 and the duration is 2.
        p.durations.push_back(read ? 1 + (i > 2 && (i + j) % 11 == 0) : 0);
      }
      network.push_back(p);
    }
    const std::string big = observations_text(labels, network, Digits::exact);
    ASSERT_GT(big.size(), size_t{1} << 20);
    const std::string params = params_text({1, 0, 0, 1}, "G", 1950, years);
    // Without this, a file declined by the plain reader would have the free-format reader compared
    // with itself.
    EXPECT_TRUE(read_plainly(params, big));
    EXPECT_EQ(outcome(params, big, Reading::plain_where_it_can), outcome(params, big, Reading::free_format));
    std::vector<std::string> lines;
    std::istringstream in(big);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    for (const size_t point : {2400u, 1900u}) lines[1 + 3 * (point - 1) + 2].insert(0, "-1 ");  // a negative duration
    std::string faulty;
    for (const std::string& l : lines) faulty += l + "\n";
    const std::string e = outcome(params, faulty, Reading::plain_where_it_can);
    EXPECT_EQ(e, outcome(params, faulty, Reading::free_format));
    // Point 2400 is faulty too, but the earlier block in the file must be the one reported,
    // whichever is found first.
    EXPECT_NE(e.find("point 1900, year 1950"), std::string::npos) << e;
  }
  // The fuzz corpus of the whole run: "input1.txt", a NUL, "massbaln".
  const std::filesystem::path corpus = std::filesystem::path(EXAMPLES_DIR).parent_path() / "fuzz" / "corpus" / "run";
  size_t seen = 0;
  for (const auto& e : std::filesystem::directory_iterator(corpus)) {
    // Binary mode keeps carriage returns and other bytes as stored, since line ends decide which
    // reader takes a file.
    std::ifstream in(e.path(), std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t nul = all.find('\0');
    // An entry without the separator has no two parts to read and is not counted.
    if (nul == std::string::npos) continue;
    const std::string params = all.substr(0, nul), obs = all.substr(nul + 1);
    ++seen;
    // Only outcomes are compared here, as corpus parameters may be faulty themselves and outcome
    // turns that into text.
    EXPECT_EQ(outcome(params, obs, Reading::plain_where_it_can), outcome(params, obs, Reading::free_format))
        << e.path();
  }
  // Fails if no entry could be split, so the loop cannot pass by checking nothing.
  EXPECT_GT(seen, 0u);
}

}  // namespace
}  // namespace model
