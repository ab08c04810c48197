// The residuals and the result file "resul".
//
// Layout of the report: the year list; a block of four lines per point
// (coordinates; measured values times the point's normalisation factor;
// durations; residuals times the factor); three empty lines; the year table
// (label, deviation, running sum); the point table (x, y, z, "Aver.MB" the
// point term times the factor, "Norm.MB" the point term, "Norm" the factor);
// the residual standard deviation.
#pragma once

#include <string>

#include "model/state.h"
#include "textio/atomic_file.h"

namespace model {

// Forms epsilo (a residual, times the point's factor, for every measurement
// of 1 to 15 years) and returns the residual standard deviation, stdres.
double form_residuals(State& s);

// Forms the residuals and writes the report into out, a piece at a time.
void write_report(State& s, textio::AtomicFile& out);
// The same report as one text.
std::string report_text(State& s);

}  // namespace model
