// The report's own values as CSV tables.
#include <gtest/gtest.h>

#include "plot/report_reader.h"
#include "plot/tables.h"
#include "report_fixture.h"
#include "support/temp_dir.h"

namespace {

using testing_support::kWorkedExample;

// The tables are compared as whole strings, so a changed heading, number of decimals or last
// newline fails. The cumulative column adds up the deviations: -0.50, then -0.50 + 0.50 = 0.00.
TEST(ReportTables, WorkedExample) {
  const plot::Report r = plot::read_report(kWorkedExample, "resul");
  EXPECT_EQ(plot::years_csv(r), "year,deviation,cumulative\n2000,-0.50,-0.50\n2001,0.50,0.00\n");
  EXPECT_EQ(plot::points_csv(r),
            "point,x,y,z,Aver.MB,Norm.MB,Norm\n1,100.00,200.00,2500.00,1.50,1.50,1.0000\n"
            "2,150.50,210.25,2600.00,3.50,3.50,1.0000\n");
  // One row for each point and year, with all years of a point together.
  EXPECT_EQ(plot::residuals_csv(r),
            "point,year,value,duration,residual\n1,2000,1.00,1,0.00\n1,2001,2.00,1,0.00\n2,2000,3.00,1,0.00\n"
            "2,2001,4.00,1,0.00\n");
  plot::Field f{"-.50", -0.5};
  EXPECT_EQ(plot::plain(f), "-0.50");
}

}  // namespace
