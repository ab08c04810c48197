// The report's tables as CSV, with a header row, plain decimal numbers as
// the report prints them, and empty fields where the report holds no finite
// number (asterisks, NaN, Inf):
//   years.csv      year, deviation, cumulative
//   points.csv     point, x, y, z, Aver.MB, Norm.MB, Norm
//   residuals.csv  point, year, value, duration, residual, for every
//                  residual that was formed (value and residual as printed,
//                  times the point's factor; duration empty for "*")
#pragma once

#include <string>

#include "plot/report_reader.h"

namespace plot {

std::string years_csv(const Report& r);
std::string points_csv(const Report& r);
std::string residuals_csv(const Report& r);

}  // namespace plot
