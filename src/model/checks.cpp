// Coverage of points and years; linked groups of the point-year network.
#include "model/checks.h"

#include "model/groups.h"
#include "textio/error.h"

namespace model {

namespace {

// Calls f(j, first, last) for every measurement of the modelled columns: point
// j, covering years first..last.
template <class F>
void for_each_measurement(const State& s, F f) {
  // p(j, i) is read as the number of years of a measurement ending in column i, and below 1 as
  // none: 3 in column 5 covers years 3 to 5. It must not exceed i, since check_coverage uses first
  // as an index.
  for (int j = 1; j <= s.npt; ++j)
    for (int i = 1; i <= s.nann; ++i)
      if (s.p(j, i) >= 1) f(j, i - s.p(j, i) + 1, i);
}

std::string years_text(const State& s) { return std::to_string(s.annee(1)) + " to " + std::to_string(s.annee(s.nann)); }

}  // namespace

std::string list_of(const std::vector<std::string>& names) {
  constexpr size_t kListed = 10;
  std::string s;
  // Twelve names give the first ten separated by commas and then "and 2 more"; exactly ten give no
  // tail, and an empty list gives an empty string.
  for (size_t k = 0; k < names.size() && k < kListed; ++k) s += (k ? ", " : "") + names[k];
  if (names.size() > kListed) s += " and " + std::to_string(names.size() - kListed) + " more";
  return s;
}

void check_coverage(const State& s, const std::string& file) {
  // Tested first, because with no points the checks below would find no faulty point and would
  // blame the years instead.
  if (s.npt == 0)
    throw textio::Error(file,
                        "no complete point block after the year list (a block is a line of coordinates, a line of "
                        "values and a line of durations); nothing to model");

  // Points and years count from 1, so each vector has one extra element and index 0 stays unused.
  std::vector<bool> has(static_cast<size_t>(s.npt) + 1, false), covered(static_cast<size_t>(s.nann) + 1, false);
  for_each_measurement(s, [&](int j, int first, int last) {
    has[static_cast<size_t>(j)] = true;
    // A year counts as covered when it lies anywhere inside a measurement, not only where one
    // ends.
    for (int t = first; t <= last; ++t) covered[static_cast<size_t>(t)] = true;
  });

  std::vector<std::string> points;
  int first_bad = 0;
  for (int j = 1; j <= s.npt; ++j)
    if (!has[static_cast<size_t>(j)]) {
      // 0 can stand for "none yet" because points start at 1.
      if (!first_bad) first_bad = j;
      points.push_back("point " + std::to_string(j) + " (line " + std::to_string(s.lines(j).coordinates) + ")");
    }
  // A single faulty point is reported at its own line of the file. Several have no common line, so
  // the message names only the file and the list carries each line number. Years are looked at
  // only once every point has a measurement.
  if (points.size() == 1)
    throw textio::Error(file, s.lines(first_bad).coordinates,
                        "point " + std::to_string(first_bad) + " has no measurement in the modelled years (" +
                            years_text(s) + "); every point needs at least one");
  if (!points.empty())
    throw textio::Error(file, std::to_string(points.size()) + " points have no measurement in the modelled years (" +
                                  years_text(s) + "): " + list_of(points) + "; every point needs at least one");

  std::vector<std::string> years;
  for (int i = 1; i <= s.nann; ++i)
    if (!covered[static_cast<size_t>(i)])
      years.push_back(std::to_string(s.annee(i)) + " (column " + std::to_string(i) + ")");
  if (!years.empty())
    throw textio::Error(file, s.year_line,
                        "no measurement covers " + std::string(years.size() == 1 ? "year " : "years ") +
                            list_of(years) +
                            "; every modelled year needs at least one measurement ending in it or "
                            "spanning it");
}

std::vector<std::string> unlinked_group_warnings(const State& s) {
  return unlinked_group_warnings(s, measurements_of(s));
}

std::vector<std::string> unlinked_group_warnings(const State& s, const std::vector<Measurement>& data) {
  std::vector<int> labels;
  // Labels go in from year 1, so labels[i - 1] belongs to year i; the forms below rely on this and
  // take the number of years from the list's length.
  for (int i = 1; i <= s.nann; ++i) labels.push_back(s.annee(i));
  return unlinked_group_warnings(labels, s.npt, data);
}

std::vector<std::string> unlinked_group_warnings(const std::vector<int>& labels, int npt,
                                                 const std::vector<Measurement>& data) {
  return unlinked_group_warnings(labels, npt, linked_groups(npt, static_cast<int>(labels.size()), data));
}

std::vector<std::string> unlinked_group_warnings(const std::vector<int>& labels, int npt, const LinkedGroups& g) {
  const int nann = static_cast<int>(labels.size());
  std::vector<std::string> warnings;
  for (int n = 0; n < g.count; ++n) {
    // The main group is the one the others are compared with, so it gets no warning, and a network
    // of one group returns an empty list.
    if (n == g.main) continue;
    std::vector<std::string> years, points;
    // The group arrays are 0-based while the points are named from 1, hence the shift by one in
    // both loops.
    for (int i = 1; i <= nann; ++i)
      if (g.of_year[static_cast<size_t>(i - 1)] == n) years.push_back(std::to_string(labels[static_cast<size_t>(i - 1)]));
    for (int j = 1; j <= npt; ++j)
      if (g.of_point[static_cast<size_t>(j - 1)] == n) points.push_back(std::to_string(j));
    std::string text;
    if (!years.empty()) text += (years.size() == 1 ? "year " : "years ") + list_of(years);
    if (!years.empty() && !points.empty()) text += " and ";
    if (!points.empty()) text += (points.size() == 1 ? "point " : "points ") + list_of(points);
    // Years and points are counted together to choose the wording: point 7 alone gives "shares"
    // and "its term", while one year with one point already gives "share" and "their terms".
    const bool one = years.size() + points.size() == 1;
    text += one ? " shares no measurement with the other points and years; its term is not determined by the data"
                : " share no measurement with the other points and years; their terms are not determined by the data";
    warnings.push_back(text);
  }
  return warnings;
}

}  // namespace model
