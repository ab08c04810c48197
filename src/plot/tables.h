// The report's tables as CSV, with a header row, plain decimal numbers as
// the report prints them, and empty fields where the report holds no finite
// number (asterisks, NaN, Inf):
//   report-years.csv      year, deviation, cumulative
//   report-points.csv     point, x, y, z, Aver.MB, Norm.MB, Norm
//   report-residuals.csv  point, year, value, duration, residual, for every
//                         residual that was formed (value and residual as
//                         printed, times the point's factor; duration empty
//                         for "*")
// Their names are their own: beside "resul", mbstat's tables of another
// layout (years.csv, ...) may be too.
#pragma once

#include <string>

#include "plot/report_reader.h"

namespace plot {

inline constexpr const char* kReportYears = "report-years.csv";
inline constexpr const char* kReportPoints = "report-points.csv";
inline constexpr const char* kReportResiduals = "report-residuals.csv";

std::string years_csv(const Report& r);
std::string points_csv(const Report& r);
std::string residuals_csv(const Report& r);

}  // namespace plot
