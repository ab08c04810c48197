// Prepare, read back and fit, once per radius.
#include "prep/sensitivity.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "model/exact_fit.h"
#include "model/inputs.h"
#include "textio/number_text.h"

namespace prep {

namespace {

// Year label -> exact deviation, for the prepared files.
std::map<int, double> fitted_years(const Prepared& p, int& sites, int& measurements) {
  const model::State s = model::read_inputs_text(p.input1, p.massbaln);
  const std::vector<model::Measurement> data = model::measurements_of(s);
  const model::ExactFit fit = model::exact_fit(s, data, model::Weights::per_year, false);
  sites = s.npt;
  measurements = fit.measurements;
  std::map<int, double> out;
  // Years are numbered from 1 in the model and from 0 in fit.year. An undetermined year gets no
  // entry, so a year missing from the map means no deviation under that radius.
  for (int i = 1; i <= s.nann; ++i)
    if (fit.year[static_cast<size_t>(i - 1)].determined) out[s.annee(i)] = fit.year[static_cast<size_t>(i - 1)].value;
  return out;
}

}  // namespace

// Needs at least one radius, since the search for the widest year starts from the first fit.
// Options comes by value, so setting its radius leaves the caller's unchanged.
Sensitivity sensitivity(const Table& table, Options options, const std::vector<double>& radii,
                        const std::string& file) {
  Sensitivity out;
  std::vector<std::map<int, double>> fits;
  for (double r : radii) {
    options.radius = r;
    SensitivityRow row{r, 0, 0};
    // This call also fills the row's sites and measurements by reference, so it must come before
    // the row is stored.
    fits.push_back(fitted_years(prepare(table, options, file), row.sites, row.measurements));
    out.rows.push_back(row);
  }
  for (size_t k = 0; k < fits.size(); ++k)
    for (const auto& [year, d] : fits[k]) {
      auto& row = out.by_year[year];
      // Repeated resizing keeps the values already set and leaves new places empty: with three
      // radii, a year fitted only under the second ends as none, d, none.
      row.resize(fits.size());
      row[k] = d;
    }
  // A year in every fit is also in the first, so its years are the only candidates.
  for (const auto& [year, first] : fits.front()) {
    std::vector<double> d;
    for (const auto& f : fits) {
      auto it = f.find(year);
      if (it == f.end()) break;
      d.push_back(it->second);
    }
    if (d.size() != fits.size()) continue;
    const auto [lo, hi] = std::minmax_element(d.begin(), d.end());
    // Year 0 means none chosen yet, so the first candidate is taken even with spread 0. Later ones
    // must exceed it, so a tie keeps the earlier year. Deviations -0.30, 0.10 and 0.25 spread
    // 0.55.
    if (out.year == 0 || *hi - *lo > out.spread) {
      out.year = year;
      out.spread = *hi - *lo;
      out.deviations = d;
    }
  }
  return out;
}

std::vector<std::string> sensitivity_lines(const Sensitivity& s) {
  std::vector<std::string> lines;
  lines.push_back("sensitivity to the site radius (exact fit, weights 1/n):");
  lines.push_back("  radius_m  sites  measurements  deviation_" + std::to_string(s.year));
  for (size_t k = 0; k < s.rows.size(); ++k) {
    char text[128];
    // With no common year deviations is empty, and each row prints NAN there while keeping its
    // counts.
    std::snprintf(text, sizeof text, "  %8g  %5d  %12d  %+.2f", s.rows[k].radius, s.rows[k].sites,
                  s.rows[k].measurements, k < s.deviations.size() ? s.deviations[k] : NAN);
    lines.push_back(text);
  }
  if (s.year == 0) {
    lines.push_back("no year is fitted under every radius");
  } else {
    char text[160];
    std::snprintf(text, sizeof text, "largest spread across the radii: %.2f m w.e. a-1, in %d", s.spread, s.year);
    lines.push_back(text);
  }
  return lines;
}

std::string sensitivity_csv(const Sensitivity& s) {
  std::string out = "year";
  for (const SensitivityRow& r : s.rows) out += ",deviation_r" + textio::number_text(r.radius);
  out += ",spread\n";
  for (const auto& [year, row] : s.by_year) {
    out += std::to_string(year);
    double lo = INFINITY, hi = -INFINITY;
    int fitted = 0;
    for (size_t k = 0; k < s.rows.size(); ++k) {
      out += ',';
      if (k < row.size() && row[k]) {
        out += textio::number_text(*row[k]);
        lo = std::min(lo, *row[k]);
        hi = std::max(hi, *row[k]);
        ++fitted;
      }
    }
    // A single fitted radius would give a spread of 0, which would read as agreement, so the field
    // stays empty below two.
    out += ',' + (fitted >= 2 ? textio::number_text(hi - lo) : std::string()) + '\n';
  }
  return out;
}

}  // namespace prep
