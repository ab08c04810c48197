// Whole runs of the mbfit program in scratch directories: the report
// character for character, and the run sequence (what a run reads, writes
// and warns about). Input a run rejects is in bad_input_test.cpp.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <vector>

#include "support/temp_dir.h"

namespace {

using testing_support::ProgramResult;
using testing_support::TempDir;

// Six records, the number that a run needs. The last gives the columns on each massbaln line, so
// ncol must match what the test writes there.
std::string params(int ncol, const char* record1 = "1.0 0.0 0.0 1.0") {
  return std::string(record1) + "\n0 0\n0 0 0\nbasin\n2000\n" + std::to_string(ncol) + "\n";
}

// One point's three lines in massbaln. Values stay text so that a test decides the exact
// characters the program reads; values and durations hold one entry per year of the list.
struct Point {
  std::string xyz;
  std::vector<std::string> values;
  std::vector<int> durations;
};

// The year list comes first and once; the blocks that follow are matched to it by column alone.
std::string massbaln(const std::vector<int>& years, const std::vector<Point>& points) {
  std::ostringstream s;
  for (int y : years) s << y << ' ';
  s << '\n';
  for (const Point& p : points) {
    s << p.xyz << '\n';
    for (const std::string& v : p.values) s << v << ' ';
    s << '\n';
    for (int d : p.durations) s << d << ' ';
    s << '\n';
  }
  return s.str();
}

ProgramResult run_in(const TempDir& dir, const std::vector<std::string>& args = {}) {
  return testing_support::run_program(MBFIT_BINARY, dir.path(), args);
}

// Runs and expects success with nothing on either stream.
std::string report(const std::string& input1, const std::string& obs) {
  TempDir dir;
  dir.write("input1.txt", input1);
  dir.write("massbaln", obs);
  ProgramResult r = run_in(dir);
  // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function returning a
  // string cannot do.
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  return dir.exists("resul") ? dir.read("resul") : "";
}

// A final newline adds no empty element, so back() is the last line printed.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

TEST(Report, WorkedExampleCharacterForCharacter) {
  std::string got = report(params(2), "2000 2001\n100 200 2500\n1 2\n1 1\n150.5 210.25 2600\n3 4\n1 1\n");
  EXPECT_EQ(got, testing_support::read_file(std::string(TEST_DATA_DIR) + "/worked-example.resul"));
}

// The point means are 1.5 and 4, the year terms -0.75 and 0.75, so the four residuals are 0.25 in
// size. Their squares sum to 0.25: divided by 3 the root is 0.29, divided by 4 it would be 0.25.
TEST(Report, StdevDividesByCountLessOne) {
  auto l = lines_of(report(params(2), "2000 2001\n0 0 100\n1 2\n1 1\n0 0 100\n3 5\n1 1\n"));
  EXPECT_EQ(l[4], "  0.25  -0.25");
  EXPECT_EQ(l[8], " -0.25   0.25");
  EXPECT_EQ(l[13], " 2000      -0.75            -0.75");
  EXPECT_EQ(l[18], "      0.00       0.00   100.00    1.50    1.50   1.0000");
  EXPECT_EQ(l[19], "      0.00       0.00   100.00    4.00    4.00   1.0000");
  EXPECT_EQ(l.back(), "  0.29");
}

// The single residual is 0 and the count less one is 0 too, so the deviation is 0/0.
TEST(Report, OneMeasurementGivesNaN) {
  auto l = lines_of(report(params(1), "1990\n1 2 3\n1.5\n1\n"));
  EXPECT_EQ(l.back(), "   NaN");
  EXPECT_EQ(l[4], "  0.00");
}

TEST(Report, ContinuationLinesBeyond80Years) {
  const int n = 85;
  std::vector<int> years;
  Point a{"1 2 3", {}, {}}, b{"4 5 6", {}, {}};
  for (int i = 0; i < n; ++i) {
    years.push_back(1900 + i);  // 1900 .. 1984
    a.values.push_back(i % 2 ? "0.5" : "-0.5");
    a.durations.push_back(1);
    b.values.push_back("1.25");
    b.durations.push_back(1);
  }
  auto l = lines_of(report(params(n), massbaln(years, {a, b})));
  ASSERT_GT(l.size(), 16u);
  // The first column is 6 wide and the other 79 are 7: 6 + 79 * 7 = 559.
  EXPECT_EQ(l[0].size(), 80u * 7 - 1);
  EXPECT_EQ(l[1], "  1980   1981   1982   1983   1984");  // the year list goes on
  EXPECT_EQ(l[2], "      1.00        2.00        3.00");
  EXPECT_EQ(l[3].substr(0, 13), " -0.50   0.50");
  EXPECT_EQ(l[4], " -0.50   0.50  -0.50   0.50  -0.50");
  // A duration is one digit after two blanks in the first column, after six in the others.
  std::string ones = "  1";
  for (int k = 1; k < 80; ++k) ones += "      1";
  EXPECT_EQ(l[5], ones);
  EXPECT_EQ(l[6], "1      1      1      1      1");  // the leading 2x is not repeated
  EXPECT_EQ(l[9], "      4.00        5.00        6.00");
  EXPECT_EQ(l[16], "");
}

TEST(Report, LongSpansPointAboveFixedFactorAndNegativeZero) {
  // Point 1: a 12-year and a 16-year measurement; point 2 above 5600 m.
  const int n = 30;
  std::vector<int> years;
  Point a{"0 0 100", {}, {}}, b{"0 0 5600.5", {}, {}}, c{"0 0 200", {}, {}};
  for (int i = 0; i < n; ++i) {
    years.push_back(1980 + i);
    a.values.push_back("0");
    a.durations.push_back(0);
    b.values.push_back(i % 3 ? "-0.40" : "-0.55");
    b.durations.push_back(1);
    c.values.push_back(i % 2 ? "0.2" : "-0.1");
    c.durations.push_back(1);
  }
  // A value is the total over its span. Index 11 with duration 12 reaches back exactly to the
  // first year; index 29 with duration 16 covers indices 14 to 29, so the two do not overlap.
  a.values[11] = "-3.6";
  a.durations[11] = 12;
  a.values[29] = "-8.0";
  a.durations[29] = 16;
  std::string rep = report(params(n), massbaln(years, {a, b, c}));
  auto l = lines_of(rep);
  // Durations print as an asterisk when they have two digits.
  EXPECT_EQ(l[3].substr(0, 2 + 11 * 7 + 1),
            "  0      0      0      0      0      0      0      0      0      0      0      *");
  // The 12-year measurement has a residual in its end column; the 16-year one none.
  EXPECT_NE(l[4].substr(11 * 7, 6), "  0.00");
  // Column k starts at character k * 7 and is 6 wide.
  EXPECT_EQ(l[4].substr(29 * 7, 6), "  0.00");
  // Above 5600 m: factor 0.3, values scaled.
  EXPECT_EQ(l[6].substr(0, 6), " -0.17");  // -0.55 * 0.3
  // All three points have x and y of 0, so the factor at the end of the row tells point 2's apart.
  // The length test keeps out the shorter coordinate lines of the blocks.
  bool found = false;
  for (const std::string& s : l)
    if (s.size() > 50 && s.substr(0, 20) == "      0.00       0.0" && s.substr(s.size() - 6) == "0.3000") found = true;
  EXPECT_TRUE(found) << rep;
}

TEST(Report, NegativeResidualRoundingToZeroPrintsMinusZero) {
  // Residuals +-0.004: printed 0.00 and -0.00.
  auto l = lines_of(report(params(2), "2000 2001\n0 0 1\n0.004 -0.004\n1 1\n0 0 1\n0 0\n1 1\n"));
  // Both residuals are under half a hundredth, so two decimals leave only the sign to tell them
  // apart.
  EXPECT_EQ(l[4], "  0.00  -0.00");
}

TEST(Report, ExampleDataRegression) {
  TempDir dir;
  for (const char* f : {"input1.txt", "massbaln"})
    dir.write(f, testing_support::read_file(std::string(EXAMPLES_DIR) + "/langfjordjokelen/" + f));
  ProgramResult r = run_in(dir);
  ASSERT_EQ(r.status, 0) << r.err;
  auto l = lines_of(dir.read("resul"));
  // Two single lines come before the whole text, so that a difference in the result or the first
  // point shows briefly.
  EXPECT_EQ(l.back(), "  0.36");
  EXPECT_EQ(l[1], " 529960.00  7780085.00      422.00");
  // The whole report, as it was when this copy was made.
  EXPECT_EQ(dir.read("resul"), testing_support::read_file(std::string(TEST_DATA_DIR) + "/langfjordjokelen.resul"));
}

TEST(Report, ReportOfSeveralPiecesRegression) {
  // Nigardsbreen's report, 573 KB, goes to the file in several pieces, its
  // points' blocks formed in chunks on threads: the same text on one core
  // as on all of them.
  TempDir dir;
  for (const char* f : {"input1.txt", "massbaln"})
    dir.write(f, testing_support::read_file(std::string(EXAMPLES_DIR) + "/nigardsbreen/" + f));
  const std::string expected = testing_support::read_file(std::string(TEST_DATA_DIR) + "/nigardsbreen.resul");
  // 2u << 18 is 524288 bytes; a smaller expected report would no longer exercise the writing in
  // pieces.
  ASSERT_GT(expected.size(), 2u << 18);
  cpu_set_t all, one;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  CPU_ZERO(&one);
  // Takes the first core this process is allowed to use, since core 0 may be outside its set.
  for (size_t c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &all)) {
      CPU_SET(c, &one);
      break;
    }
  for (const cpu_set_t* cores : {&one, &all}) {
    // The program inherits the affinity of the process that starts it, so the mask is set here
    // before the run.
    ASSERT_EQ(sched_setaffinity(0, sizeof *cores, cores), 0);
    const int status = run_in(dir).status;
    // Restored before the status is checked: a fatal failure there would otherwise leave the later
    // tests on one core.
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    ASSERT_EQ(status, 0);
    // Compared as a bool so that a mismatch does not print both texts in full.
    EXPECT_TRUE(dir.read("resul") == expected) << "the report on " << CPU_COUNT(cores)
                                               << " cores differs from tests/data/nigardsbreen.resul";
  }
}

// --- The run sequence ---

TEST(RunSequence, NoObservationFile) {
  TempDir dir;
  ProgramResult r = run_in(dir, {"-x", "ignored"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "mbfit: massbaln: cannot open it (No such file or directory); nothing done\n");
  // The parameter file is created empty even though the run then does nothing.
  EXPECT_TRUE(dir.exists("input1.txt"));
  EXPECT_EQ(dir.read("input1.txt"), "");
  EXPECT_FALSE(dir.exists("resul"));
}

TEST(RunSequence, NoParameterFile) {
  TempDir dir;
  dir.write("massbaln", "2000\n1 2 3\n1\n1\n");
  dir.write("resul", "earlier\n");
  ProgramResult r = run_in(dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "mbfit: input1.txt: the file ends before record 1 (the altitude polynomial c0 c1 c2 and its divisor); it "
            "needs 6 records\n");
  EXPECT_EQ(dir.read("input1.txt"), "");
  // The run fails before it touches the result, so the earlier one survives.
  EXPECT_EQ(dir.read("resul"), "earlier\n");
}

TEST(RunSequence, ArgumentsAreIgnoredAndResultReplaced) {
  TempDir dir;
  dir.write("input1.txt", params(1));
  dir.write("massbaln", "1990\n1 2 3\n1.5\n1\n0 0 0\n2\n1\n");
  // Far longer than the new report, so a tail left by overwriting in place would show in the size.
  dir.write("resul", std::string(100000, 'x'));
  // Here --help is not the only argument, so it does not ask for the usage text.
  ProgramResult r = run_in(dir, {"--help", "resul"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(dir.read("resul").substr(0, 7), "  1990\n");
  EXPECT_LT(dir.read("resul").size(), 1000u);
}

TEST(RunSequence, HelpAndVersionAloneTouchNothing) {
  for (const char* arg : {"--help", "-h", "--version"}) {
    TempDir dir;
    ProgramResult r = run_in(dir, {arg});
    EXPECT_EQ(r.status, 0) << arg;
    // rfind with position 0 matches only at the start, which makes this a prefix test.
    EXPECT_EQ(r.out.rfind(std::string(arg) == "--version" ? "mbfit " : "usage: mbfit", 0), 0u) << r.out;
    EXPECT_EQ(r.err, "");
    // An ordinary run in an empty directory would have created this file.
    EXPECT_FALSE(dir.exists("input1.txt")) << arg;
  }
}

TEST(RunSequence, ColumnsAfterTheModelledYearsAreNotChecked) {
  // nann = 2: the third column may hold anything the reader accepts.
  std::string rep = report(params(3), "2000 2001 0\n1 2 3\n1 2 nan\n1 1 -5\n4 5 6\n3 5 1e9\n1 1 99\n");
  EXPECT_EQ(lines_of(rep)[0], "  2000   2001");
}

TEST(RunSequence, PartialLastBlockIsDropped) {
  auto l = lines_of(report(params(1), "1990\n1 2 3\n1.5\n1\n0 0 0\n2\n1\n7 8 9\n2.5\n"));
  EXPECT_EQ(l.back(), "  0.00");
  // The first 1 is the year line and 2 * 4 the blocks of two points; a third point would add four
  // lines here and a row further on.
  EXPECT_EQ(l.size(), 1 + 2 * 4 + 3 + 1 + 1 + 1 + 1 + 1 + 2 + 1 + 1 + 1u);
}

TEST(RunSequence, UnlinkedGroupsWarnButRun) {
  TempDir dir;
  // Duration 0 means no measurement. A constant could move between year 2002's term and point 3's
  // without changing their sum, hence the warning.
  dir.write("input1.txt", params(3));
  // Points 1 and 2 share 2000-2001; point 3 alone measured 2002.
  dir.write("massbaln", "2000 2001 2002\n1 1 1\n1 2 0\n1 1 0\n2 2 2\n3 4 0\n1 1 0\n3 3 3\n0 0 5\n0 0 1\n");
  ProgramResult r = run_in(dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "mbfit: warning: massbaln: year 2002 and point 3 share no measurement with the other points and years; "
            "their terms are not determined by the data\n");
  EXPECT_TRUE(dir.exists("resul"));
}

TEST(RunSequence, UnwritableResult) {
  TempDir dir;
  dir.write("input1.txt", params(1));
  dir.write("massbaln", "1990\n1 2 3\n1.5\n1\n0 0 0\n2\n1\n");
  // A directory of that name stops the write whatever the user's permissions.
  std::filesystem::create_directory(dir / "resul");
  ProgramResult r = run_in(dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("mbfit: resul: cannot write it (", 0), 0u) << r.err;
  // The two inputs and the directory: the failed write leaves no other file behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 3);
}

}  // namespace
