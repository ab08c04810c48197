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
#include <ostream>

namespace model {

int run(const std::filesystem::path& dir, std::ostream& err);

}  // namespace model
