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

#include <filesystem>
#include <string>
#include <vector>

#include "stat/analysis.h"

namespace stats {

inline constexpr const char* kYearsTable = "years.csv";
inline constexpr const char* kPointsTable = "points.csv";
inline constexpr const char* kResidualsTable = "residuals.csv";
inline constexpr const char* kSummary = "summary.json";

// A file by its size and checksum (textio/checksum.h).
struct FileRecord {
  std::string name;
  size_t bytes = 0;
  std::string checksum;
};

// Writes the four files into dir, all or none, each table row by row as it
// is formed, the summary last. inputs: the directory the inputs were read
// from, as the user gave it; fitted: the two input files as they were read.
// Throws textio::Error naming the file that cannot be written; the earlier
// files are then left as they were.
void write_tables(const Analysis& a, const std::filesystem::path& dir, const std::string& inputs,
                  const std::vector<FileRecord>& fitted, const std::string& version);

// The summary alone. It records the inputs fitted ("fitted") and the three
// tables written with it ("tables"), so that a reader can tell tables of
// other inputs, or a set left mixed by a crash, from the set it wrote.
std::string summary_json(const Analysis& a, const std::string& inputs, const std::vector<FileRecord>& fitted,
                         const std::vector<FileRecord>& tables, const std::string& version);

}  // namespace stats
