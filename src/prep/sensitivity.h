// How much the site grouping moves the answer: the inputs prepared with
// each of several radii, fitted exactly (the model library, weights 1/n),
// and the year whose deviation spreads most across them.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "prep/network.h"

namespace prep {

struct SensitivityRow {
  double radius = 0;
  int sites = 0, measurements = 0;
};

struct Sensitivity {
  std::vector<SensitivityRow> rows;
  int year = 0;                    // the year of the largest spread (0 when no year is in every fit)
  double spread = 0;               // largest minus smallest deviation of that year, m w.e.
  std::vector<double> deviations;  // of that year, one per radius
  // Every year fitted under any radius: its deviation under each (none
  // where that fit leaves it undetermined or lacks the year).
  std::map<int, std::vector<std::optional<double>>> by_year;
};

// Throws textio::Error as prepare() does, or when a prepared set cannot be
// read back by the model (then the message names the radius).
Sensitivity sensitivity(const Table& table, Options options, const std::vector<double>& radii, const std::string& file);

// The table for standard error, a line each.
std::vector<std::string> sensitivity_lines(const Sensitivity& s);

// Every year's deviation under each radius, as CSV for standard output:
// year, deviation_r<R> for each radius, spread (largest minus smallest of
// the radii that fit the year; empty where fewer than two do).
std::string sensitivity_csv(const Sensitivity& s);

}  // namespace prep
