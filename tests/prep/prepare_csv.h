// mbprep's preparation of a table given as text, for the tests: the table
// must read without a bad row.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "prep/network.h"
#include "textio/csv.h"

namespace testing_support {

inline prep::Prepared prepare_csv(const std::string& csv, const prep::Options& o = {}) {
  const prep::Table t = prep::read_table(textio::read_csv(csv, "t.csv"), "t.csv");
  EXPECT_TRUE(t.bad.empty()) << (t.bad.empty() ? "" : t.bad.front().what);
  return prep::prepare(t, o, "t.csv");
}

}  // namespace testing_support
