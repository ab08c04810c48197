// mbstat's outputs for the plot tests: small tables written by hand, and
// the real ones of an example run through mbfit and mbstat.
#pragma once

#include <filesystem>
#include <string>

#include "stat/tables.h"
#include "support/temp_dir.h"

namespace testing_support {

// Three years (1991 undetermined), three points (point 3 measured once),
// five measurements, the report's passes stopped early.
inline formats::StatTexts small_stat_texts() {
  return {
      "year,deviation,se,cumulative,cumulative_se,measurements,legacy_deviation,legacy_cumulative\n"
      "1990,0.5,0.1,0.5,0.1,3,0.45,0.45\n"
      "1991,,,,,1,0.1,0.55\n"
      "1992,-0.5,0.2,,,2,-0.55,0\n",
      "point,x,y,z,factor,term,se,measurements,legacy_term\n"
      "1,100,200,1000,1,-1.5,0.25,2,-1.45\n"
      "2,110,210,1500,1,0.25,0.5,2,0.3\n"
      "3,120,220,2000,1,1e-1,,1,0.15\n",
      "point,year,span,measured,fitted,residual,standardised\n"
      "1,1990,1,-1,-1.1,0.1,0.5\n"
      "1,1992,2,-2,-1.8,-0.2,-1.25\n"
      "2,1990,1,0.8,0.75,0.05,0.25\n"
      "2,1992,1,-0.2,,,\n"
      "3,1992,1,0.1,0.1,0,0\n",
      R"({"program": "mbstat 9.9", "glacier": "TESTBREEN",
          "inputs": {"directory": "run", "parameters": "input1.txt", "observations": "massbaln"},
          "points": 3, "years": 3, "first_year": 1990, "last_year": 1992, "measurements": 5,
          "weights": "1/n", "s": 0.2, "degrees_of_freedom": 1, "determined_terms": 4, "linked_groups": 1,
          "notes": ["year 1991 is not determined"],
          "legacy": {"passes": 7, "stdv": 0.11, "stopped_before_convergence": true, "passes_settle": true,
                     "drift_if_continued": 0.05,
                     "largest_year_difference": {"against_weights": "1/n", "year": 1992, "difference": -0.05}}}
)",
      "", "", "", ""};
}

inline void write_stat_dir(const std::filesystem::path& dir, const formats::StatTexts& t) {
  std::filesystem::create_directories(dir);
  write_file(dir / "years.csv", t.years);
  write_file(dir / "points.csv", t.points);
  write_file(dir / "residuals.csv", t.residuals);
  write_file(dir / "summary.json", t.summary);
}

// An example's inputs copied to dir and run through mbfit and mbstat, so
// that dir/stat holds what mbstat writes for it.
inline void run_example(const std::string& example, const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  for (const char* f : {"input1.txt", "massbaln"})
    std::filesystem::copy_file(std::filesystem::path(EXAMPLES_DIR) / example / f, dir / f);
  run_program(MBFIT_BINARY, dir);
  run_program(MBSTAT_BINARY, dir);
}

}  // namespace testing_support
