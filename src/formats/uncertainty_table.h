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

namespace formats {

inline constexpr const char* kUncertaintyFile = "uncertainties.csv";
inline constexpr const char* kUncertaintyColumns[] = {"point", "year", "span", "sigma"};

// The uncertainties a reading may have: 1 mm to 100 m w.e. (beyond them a
// table is of another unit, or mistyped), so that mbstat's weights
// 1/sigma^2 stay finite and within a range its solve resolves. A
// measurement's (a mean of readings, over its span) may be a tenth of the
// least, ten times the largest: what the reader takes.
inline constexpr double kLeastSigma = 0.001, kLargestSigma = 100;  // m w.e.
inline constexpr double kLeastMeasurementSigma = kLeastSigma / 10, kLargestMeasurementSigma = kLargestSigma * 10;

struct UncertaintyRow {
  int point = 0, year = 0, span = 0;
  double sigma = 0;  // m w.e., more than 0
};

std::string uncertainty_csv_text(const std::vector<UncertaintyRow>& rows);

// Throws textio::Error naming `file` and the line where a column is
// missing, or a field is not a whole number (point, year, span of 1 or
// more) or a sigma within kLeastMeasurementSigma to kLargestMeasurementSigma.
std::vector<UncertaintyRow> read_uncertainty_csv(const std::string& text, const std::string& file);

}  // namespace formats
