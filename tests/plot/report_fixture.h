// Reports for the tests of mbplot's report mode: the worked example as
// mbfit writes it, and reports mbfit writes for given inputs.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/temp_dir.h"

namespace testing_support {

// The report of the worked example, as mbfit writes it.
inline const std::string kWorkedExample = read_file(std::string(TEST_DATA_DIR) + "/worked-example.resul");

// The report mbfit writes for the given inputs.
inline std::string mbfit_report(const std::string& input1, const std::string& massbaln) {
  TempDir dir;
  dir.write("input1.txt", input1);
  dir.write("massbaln", massbaln);
  auto r = run_program(MBFIT_BINARY, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  return dir.read("resul");
}

// 85 years, two points, every factor 1 / cnorm.
inline std::string long_report(const char* cnorm) {
  std::string years, v1, v2, d;
  for (int i = 0; i < 85; ++i) {
    years += std::to_string(1900 + i) + " ";
    v1 += i % 2 ? "0.5 " : "-0.5 ";
    v2 += "1.25 ";
    d += "1 ";
  }
  return mbfit_report(std::string("1 0 0 ") + cnorm + "\n0 0\n0 0 0\nx\n1900\n85\n",
                      years + "\n1 2 3\n" + v1 + "\n" + d + "\n4 5 7000\n" + v2 + "\n" + d + "\n");
}

}  // namespace testing_support
