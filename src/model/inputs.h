// Reading and checking the two input files of a run in a directory, as mbfit
// does it; mbstat reads them the same way. After it the state holds the
// parameters, the year list and the points, checked against the model's
// limits, ready to be spread.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "formats/inputs.h"
#include "model/measurement.h"
#include "model/state.h"

namespace model {


// mbfit creates an empty "input1.txt" where there is none (and then stops at
// its first record); a program that must not write there reads it as empty.
enum class MissingParams { create, read_as_empty };

// Returns no state when "massbaln" cannot be opened at all: one note
// "program: massbaln: cannot open it (...); nothing done" has then been
// written to err, and the run ends normally. Warnings on linked groups go to
// err too; where measurements is given, it is set to the measurements those
// warnings were found from (measurements_of the state as read). Throws
// textio::Error on input that cannot be read or modelled.
// The warnings on linked groups: said here, or left to the caller (which
// finds the groups with its design: mbfit's check, beside the passes).
enum class GroupWarnings { said, left_to_caller };

std::optional<State> read_inputs(const std::filesystem::path& dir, const std::string& program, MissingParams missing,
                                 std::ostream& err, std::vector<Measurement>* measurements = nullptr,
                                 GroupWarnings group_warnings = GroupWarnings::said);

// How "massbaln" is read: plain where it is (read_observations_plain, its
// blocks on threads), else by the free-format reader; or by that reader
// alone (for the tests that compare the two).
enum class Reading { plain_where_it_can, free_format };

// The same checks on the two files' texts held in memory (tools and
// benchmarks that make them): read, checked for coverage, not spread.
// Throws textio::Error naming "input1.txt" or "massbaln".
State read_inputs_text(const std::string& input1, const std::string& massbaln,
                       Reading reading = Reading::plain_where_it_can);

}  // namespace model
