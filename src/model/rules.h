// The limits of the model that the other tools must apply exactly as the run
// does: its capacity, the altitude above which a point gets the fixed
// factor, the longest measurement given a residual, the largest annual value
// it accepts. mbplot and mbprep include this header rather than restating
// them; the report's layouts are in report_layout.h.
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

}  // namespace model
