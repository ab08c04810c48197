// mbsurvey driven through standard input.
#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "survey/point_file.h"

namespace {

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

TEST(Mbsurvey, EndsOnZeroFileNameAndStopsOnBadAnswers) {
  testing_support::TempDir dir;
  dir.write("points", "");
  auto r = testing_support::run_program(MBSURVEY_BINARY, dir.path(), {}, "0\n");
  EXPECT_EQ(r.status, 0);
  r = testing_support::run_program(MBSURVEY_BINARY, dir.path(), {}, "points\nabc\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "mbsurvey: standard input:2: a point number: expected an integer, found \"abc\"\n");
  r = testing_support::run_program(MBSURVEY_BINARY, dir.path(), {}, "points\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "mbsurvey: standard input: the input ends where a point number was asked for\n");
}

}  // namespace
