// The layouts and headings of the report "resul", as the run writes them
// (model/report.cpp) and mbplot reads them back (plot/report_reader.cpp):
// a change here changes both.
#pragma once

namespace model {

// The report's layouts (a repeated group holds 80 values on a line before
// the line continues).
namespace layouts {
constexpr const char* kYears = "(80(i6,1x))";
constexpr const char* kCoordinates = "(f10.2,2x,f10.2,2x,f10.2)";
constexpr const char* kReals = "(80(f6.2,1x))";
constexpr const char* kDurations = "(2x,80(i1,6x))";
constexpr const char* kYearRow = "(1x,i4,5x,f6.2,7x,f10.2)";
constexpr const char* kPointRow = "(f10.2,1x,f10.2,1x,f8.2,3x,f5.2,3x,f5.2,3x,f6.4)";
constexpr const char* kStdev = "(f6.2)";
constexpr const char* kYearHeading = "year   MB deviation    Cumul. Deviation ";
constexpr const char* kPointHeading = "    x         y         z      Aver.MB  Norm.MB  Norm";
constexpr const char* kStdevHeading = "Residuals STDV";
}  // namespace layouts

}  // namespace model
