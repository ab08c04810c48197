// mbstat's outputs as text: three CSV tables and a JSON summary.
//   years.csv      year,deviation,se,cumulative,cumulative_se,measurements,
//                  legacy_deviation,legacy_cumulative
//   points.csv     point,x,y,z,factor,term,se,measurements,legacy_term
//   residuals.csv  point,year,span,measured,fitted,residual,standardised
//                  (one row a measurement, at its end year)
//   summary.json   the glacier, counts, weights, s, degrees of freedom,
//                  linked groups, notes, and the report's passes beside them
// Numbers are the shortest text that reads back as the same double; a value
// the fit does not determine is an empty field.
#pragma once

#include <string>

#include "stat/analysis.h"

namespace stats {

std::string years_csv(const Analysis& a);
std::string points_csv(const Analysis& a);
std::string residuals_csv(const Analysis& a);

// inputs: the directory the inputs were read from, as the user gave it.
std::string summary_json(const Analysis& a, const std::string& inputs, const std::string& version);

}  // namespace stats
