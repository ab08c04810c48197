// A run's inputs to mbstat, gathered once: from its folder as mbstat reads
// it (gather_folder), or from their texts as the Python package hands them
// (gather_texts). Either way the two input files are read and checked as
// mbfit reads them, the tables the run gives beside them (the hypsometry,
// the geodetic balance, the readings' uncertainties, mbprep's record of the
// glacier) are read and checked, and each file is recorded as it was read
// for summary.json. The choices (Options) stay apart: the tool's body is
// analyse_inputs on what was gathered.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "formats/stat_tables.h"
#include "model/state.h"
#include "stat/analysis.h"

namespace stats {

struct FitInputs {
  model::State state;
  InputTables tables;
  std::vector<formats::FileRecord> fitted;  // input1.txt, massbaln, then the tables as read
  ReadingsLoader readings;                  // readings.csv's rows, where they are of these inputs
};

// The texts of a run's inputs: the two files, and those it may give, each
// table with its name as diagnostics show it.
struct InputTexts {
  std::string input1, massbaln;
  std::optional<std::pair<std::string, std::string>> hypsometry, geodetic;  // text, name
  std::optional<std::string> uncertainties, prep_summary, readings;
};

// From texts. Throws textio::Error as the readers of each do, and with
// --weights uncertainty where there are no uncertainties.
FitInputs gather_texts(const InputTexts& texts, const Options& options);

// From dir: its two files (a missing input1.txt read as empty), the
// hypsometry (the file given, else dir's own with the altitude model), the
// glacier of mbprep's summary, the geodetic balance (the file given, else
// dir's own where there is a hypsometry of an annual balance), and
// uncertainties.csv with --weights uncertainty. A table of dir's own that is
// not used is said so on err. Throws textio::Error where dir is no run
// folder or a file cannot be read; none where massbaln is gone since it was
// found (read_inputs' note on err says so).
std::optional<FitInputs> gather_folder(const std::filesystem::path& dir, const std::filesystem::path& hypsometry,
                                       const std::filesystem::path& geodetic, const Options& options,
                                       const char* program, std::ostream& err);

// The analysis of what was gathered, with the notes of the measurements as
// good as mistyped (their stake table's lines where the readings are of
// these inputs).
Analysis analyse_inputs(FitInputs inputs, const Options& options);

}  // namespace stats
