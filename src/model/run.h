// One run of the model in a directory: read "input1.txt" and "massbaln",
// check, spread, solve, and write "resul". The process entry calls it on the
// current directory; tests and tools may call it on any directory.
//
// Exit statuses: 0 after a normal end, and also when "massbaln" cannot be
// opened at all (a one-line note, nothing done); 1 when an input cannot be
// read or breaks the model's limits, or the result file cannot be written.
// Diagnostics and warnings go to err, each one line starting "mbfit: ".
// Nothing else is written anywhere but "resul", which is replaced only by a
// complete report.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <ostream>

#include "model/exact_fit.h"
#include "model/solver.h"
#include "model/state.h"

namespace model {

int run(const std::filesystem::path& dir, std::ostream& err);

// The method's phases between reading and the report, in their one order:
// the working arrays sized, the measurements spread, the passes' tables
// built and the passes run. Requires a state from read_inputs; returns the
// number of passes, and the tables in *tables where asked (for a caller
// that studies the passes further). Residuals are formed after it, by
// write_report or form_residuals.
int spread_and_solve(State& s, SolverTables* tables = nullptr);

// The passes may stop well before they converge: where the year deviations
// they reached (s after spread_and_solve) are off from the exact fit by a
// printed digit or more, the warning mbfit gives ("warning: ..."), else
// nothing.
std::optional<std::string> passes_warning(const State& s, int passes);
// The same against the exact fit (1/n weights, no errors) already solved.
std::optional<std::string> passes_warning(const State& s, int passes, const ExactFit& fit);

}  // namespace model
