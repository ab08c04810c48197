// The rules of the model that the other tools must apply exactly as the run
// does: its capacity, the altitude above which a point gets the fixed
// factor, the longest measurement given a residual, the largest annual value
// it accepts, and the report's layouts. mbplot and mbprep include this header
// rather than restating them.
#pragma once

namespace model {

constexpr int kMaxPoints = 4000;  // points of one run
constexpr int kMaxYears = 100;    // year columns

// A point above this altitude (metres) gets the factor kFixedFactor / cnorm
// instead of the polynomial's; the comparison is made in single precision,
// on the altitude as the run holds it.
constexpr float kFixedFactorAltitude = 5600;
constexpr float kFixedFactor = 0.3f;
inline bool has_fixed_factor(float z) { return z > kFixedFactorAltitude; }

// A residual is formed for measurements of 1 to this many years.
constexpr int kMaxResidualSpan = 15;

// A measured value must stay below this many m w.e. a year (|v / n| < 100):
// larger ones are nearly always millimetres, and the spreading's encoding
// of the span length in the value holds only below it.
constexpr double kMaxAnnualValue = 100;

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
