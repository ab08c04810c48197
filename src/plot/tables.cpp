// CSV tables of a report.
#include "plot/tables.h"

#include "plot/charts.h"

namespace plot {

// Turns a report's tables into CSV text, one function for each table, with the numbers taken from
// the report passed through plain(). Years are paired with their rows by index, stopping at the
// shorter list, and the residuals are those that formed_residuals yields.
std::string years_csv(const Report& r) {
  std::string s = "year,deviation,cumulative\n";
  for (size_t i = 0; i < r.year_table.size() && i < r.years.size(); ++i)
    s += plain(r.years[i]) + "," + plain(r.year_table[i].deviation) + "," + plain(r.year_table[i].cumulative) + "\n";
  return s;
}

std::string points_csv(const Report& r) {
  std::string s = "point,x,y,z,Aver.MB,Norm.MB,Norm\n";
  for (size_t j = 0; j < r.point_table.size(); ++j) {
    const auto& p = r.point_table[j];
    s += std::to_string(j + 1) + "," + plain(p.x) + "," + plain(p.y) + "," + plain(p.z) + "," + plain(p.aver_mb) + "," +
         plain(p.norm_mb) + "," + plain(p.norm) + "\n";
  }
  return s;
}

std::string residuals_csv(const Report& r) {
  std::string s = "point,year,value,duration,residual\n";
  for (const FormedResidual& f : formed_residuals(r)) {
    const auto& p = r.points[f.point];
    // f.point and f.year are indexes from 0: point 0 is written as 1, while the year is looked up
    // in r.years.
    s += std::to_string(f.point + 1) + "," + plain(r.years[f.year]) + "," + plain(p.values[f.year]) + "," +
         plain(p.durations[f.year]) + "," + plain(*f.value) + "\n";
  }
  return s;
}

}  // namespace plot
