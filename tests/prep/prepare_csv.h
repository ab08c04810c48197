// Stake tables for the tests of mbprep: the upper-case header, a row of it,
// and the preparation of a table given as text (which must read without a
// bad row).
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "prep/network.h"
#include "textio/csv.h"

namespace testing_support {

inline const char* const kUpper =
    "POLITICAL_UNIT,NAME,WGMS_ID,YEAR,POINT_ID,FROM_DATE,TO_DATE,POINT_LAT,POINT_LON,POINT_ELEVATION,POINT_BALANCE,"
    "POINT_BALANCE_UNCERTAINTY,DENSITY,DENSITY_UNCERTAINTY,BALANCE_CODE,REMARKS\n";

// An upper-case row: year, stake, dates, position offset north in metres
// (from 70 N, 21.75 E; about 111.3 km a degree), balance in mm, code.
inline std::string row(int year, const std::string& id, const std::string& from, const std::string& to,
                       double north_m, int mm, const char* code = "BA", const char* name = "TESTBREEN") {
  std::ostringstream s;
  s.precision(10);
  s << "NO," << name << ",," << year << "," << id << "," << from << "," << to << "," << 70.0 + north_m / 111300.0
    << ",21.75,1200," << mm << ",,,," << code << ",\n";
  return s.str();
}

inline prep::Prepared prepare_csv(const std::string& csv, const prep::Options& o = {}) {
  const prep::Table t = prep::read_table(textio::read_csv(csv, "t.csv"), "t.csv");
  EXPECT_TRUE(t.bad.empty()) << (t.bad.empty() ? "" : t.bad.front().what);
  return prep::prepare(t, o, "t.csv");
}

}  // namespace testing_support
