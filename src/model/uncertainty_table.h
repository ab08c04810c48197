// "uncertainties.csv": the reported uncertainty of the measurements of
// "massbaln", where the stake table gives one (POINT_BALANCE_UNCERTAINTY).
// mbprep writes it beside the inputs; mbstat --weights uncertainty weighs
// each measurement by it. One row a measurement with an uncertainty:
//
//   point, year, span, sigma
//
// point as in "massbaln" (from 1), year its end year, span its years, sigma
// its standard uncertainty in m w.e. over the whole span (of a mean of
// readings, that of the mean: sqrt(sum of their sigma^2) / their number).
#pragma once

#include <string>
#include <vector>

namespace model {

inline constexpr const char* kUncertaintyFile = "uncertainties.csv";
inline constexpr const char* kUncertaintyColumns[] = {"point", "year", "span", "sigma"};

struct UncertaintyRow {
  int point = 0, year = 0, span = 0;
  double sigma = 0;  // m w.e., more than 0
};

std::string uncertainty_csv_text(const std::vector<UncertaintyRow>& rows);

// Throws textio::Error naming `file` and the line where a column is
// missing, or a field is not a whole number (point, year, span of 1 or
// more) or a sigma of more than 0.
std::vector<UncertaintyRow> read_uncertainty_csv(const std::string& text, const std::string& file);

}  // namespace model
