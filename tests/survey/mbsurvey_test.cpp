// mbsurvey driven through standard input.
#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "survey/point_file.h"

namespace {

// The answers run through a session: an unknown file name is asked again, both numbers are asked
// before either point is looked up, and 0 at a number prompt ends with status 0. From "2 9" the 2
// is taken and the rest of the line dropped, so the next pair is 1 and 3. Points 1 and 2 differ by
// (3, 4, 12): 5 horizontally, 13 in space.
TEST(Mbsurvey, Session) {
  testing_support::TempDir dir;
  dir.write("points",
            survey::format_record({1, 0, 0, 0, 0, 0}) + "\n" + survey::format_record({2, 3, 4, 12, 0, 0}) + "\n");
  auto r = testing_support::run_program(MBSURVEY_BINARY, dir.path(), {}, "missing\npoints\n1\n2 9\n1\n3\n0\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            " nom du fichier\n\n ce fichier n existe pas\n"
            " nom du fichier\n\n"
            " numero \n\n numero \n\n\n\n"
            "     1     2     40.9666         5.000        13.000\n"
            " numero \n\n numero \n\n\n"
            " ce point n existe pas\n"
            " numero \n\n");
}

// --help and --version alone start no dialogue (nothing read, nothing
// asked); any other argument is ignored, as mbfit ignores its arguments.
TEST(Mbsurvey, HelpAndVersion) {
  testing_support::TempDir dir;
  auto r = testing_support::run_program(MBSURVEY_BINARY, dir.path(), {"--help"}, "points\n");
  EXPECT_EQ(r.status, 0);
  // A match searched back from position 0 can lie nowhere but at the start, so this checks a
  // prefix.
  EXPECT_EQ(r.out.rfind("usage: mbsurvey\n", 0), 0u) << r.out;
  EXPECT_EQ(r.out.find("nom du fichier\n"), std::string::npos);
  r = testing_support::run_program(MBSURVEY_BINARY, dir.path(), {"--version"});
  EXPECT_EQ(r.out.rfind("mbsurvey ", 0), 0u) << r.out;
  r = testing_support::run_program(MBSURVEY_BINARY, dir.path(), {"extra"}, "0\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, " nom du fichier\n\n");
}

TEST(Mbsurvey, AStandardOutputThatCannotBeWrittenIsAnError) {
  testing_support::TempDir dir;
  dir.write("points", survey::format_record({1, 0, 0, 0, 0, 0}) + "\n" + survey::format_record({2, 3, 4, 12, 0, 0}) + "\n");
  // The shell gets the program's path as $0 and is replaced by it through exec, so the status and
  // the error text are the program's own; /dev/full fails writes for lack of space.
  const auto r = testing_support::run_program("/bin/sh", dir.path(), {"-c", "exec \"$0\" > /dev/full", MBSURVEY_BINARY},
                                              "points\n1\n2\n0\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "mbsurvey: standard output: cannot write it (No space left on device)\n");
}

TEST(Mbsurvey, EndsOnZeroFileNameAndStopsOnBadAnswers) {
  testing_support::TempDir dir;
  dir.write("points", "");
  auto r = testing_support::run_program(MBSURVEY_BINARY, dir.path(), {}, "0\n");
  EXPECT_EQ(r.status, 0);
  r = testing_support::run_program(MBSURVEY_BINARY, dir.path(), {}, "points\nabc\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "mbsurvey: standard input:2: a point number: expected an integer, found \"abc\"\n");
  // Running out of input is an error, unlike an answer of 0.
  r = testing_support::run_program(MBSURVEY_BINARY, dir.path(), {}, "points\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "mbsurvey: standard input: the input ends where a point number was asked for\n");
}

TEST(Mbsurvey, LargeSequentialFilesInSmallMemory) {
  // 40 MB of records and a line of 8 MB: each lookup one scan, one line at a time.
  testing_support::TempDir dir;
  {
    // The inner scope frees this text before the program is forked, or its pages would count in
    // the measured peak.
    std::string text;
    // Numbers repeat after 90000. Points 5 and 6 first occur at k = 4 and 5, with x 4 and 5 and
    // equal y: due east, 100.
    for (int k = 1; k <= 700000; ++k) text += survey::format_record({k % 90000 + 1, 1.0 * k, 2, 3, 0, 0}) + "\n";
    text += std::string(8 << 20, 'x') + "\n";
    dir.write("points", text);
  }
  auto r = testing_support::run_program(MBSURVEY_BINARY, dir.path(), {}, "points\n5\n6\n0\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("     5     6    100.0000"), std::string::npos) << r.out;
  if (testing_support::kMemoryMeasured) {
    EXPECT_LT(r.max_rss_kb, 32 * 1024);  // the whole file would be 48 MB
  }
  // No record has number 99999, so the search runs through them all and reaches the long line.
  r = testing_support::run_program(MBSURVEY_BINARY, dir.path(), {}, "points\n99999\n1\n0\n");
  EXPECT_EQ(r.status, 0) << r.err;  // past the long line: not a record, so not found
}

}  // namespace
