// Sites, years and the files of the model run, one step a function.
#include "prep/network.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <set>
#include <tuple>

#include "model/checks.h"
#include "textio/number_text.h"
#include "model/observations.h"
#include "model/params.h"
#include "formats/readings_table.h"
#include "formats/uncertainty_table.h"
#include "model/rules.h"
#include "formats/season_sites_table.h"
#include "formats/sites_table.h"
#include "model/state.h"
#include "prep/projection.h"
#include "textio/error.h"
#include "textio/line_source.h"

namespace prep {

namespace {

std::string which(const Reading& r) { return "point " + textio::quoted(r.point_id) + " in " + std::to_string(r.year); }

// The form for the summary, which has no line of its own; judge() throws with which() instead,
// since there the line goes to Error as a separate argument.
std::string where(const Reading& r) { return "line " + std::to_string(r.line) + ": " + which(r); }

// Why each reading left out was, for readings.csv.
using Fates = std::map<const Reading*, std::string>;

// The glacier chosen: its key (its id, else its name), whether that is its
// name, and its name. An id and a glacier without one named as the id are
// two glaciers.
struct Chosen {
  std::string key, name;
  bool by_name = false;
  bool of(const Reading& r) const { return r.glacier() == key && r.of->by_name == by_name; }
  bool other_than(const BadRow& b) const {
    return !key.empty() && !b.glacier.empty() && !(b.glacier == key && b.by_name == by_name);
  }
};

Chosen choose_glacier(const Table& table, const Options& o, const std::string& file) {
  // Each glacier once, by its key and whether that is its name.
  std::map<std::pair<std::string, bool>, const RowGlacier*> each;
  for (const Reading& r : table.readings) each.emplace(std::pair{r.glacier(), r.of->by_name}, r.of);
  std::vector<const RowGlacier*> list;
  for (const auto& [key, g] : each) list.push_back(g);
  auto shown = [](const RowGlacier& g) {
    return g.key == g.name || g.name.empty() ? textio::quoted(g.key)
                                             : textio::quoted(g.key) + " (" + textio::quoted(g.name) + ")";
  };
  std::vector<const RowGlacier*> matches;
  if (!o.glacier.empty() && o.glacier_by_name) {
    for (const RowGlacier* g : list)
      if (g->by_name && g->key == o.glacier) matches.push_back(g);
    if (matches.empty())
      throw textio::Error(file, "no glacier without an id named " + textio::quoted(o.glacier) + " in the table");
  } else if (!o.glacier.empty()) {
    for (size_t k : glaciers_named(list, o.glacier)) matches.push_back(list[k]);
    if (matches.empty()) throw textio::Error(file, "no glacier " + textio::quoted(o.glacier) + " in the table");
  } else {
    matches = list;
  }
  if (matches.size() > 1) {
    std::string names;
    for (size_t k = 0; k < matches.size() && k < 20; ++k) names += (names.empty() ? "" : ", ") + shown(*matches[k]);
    if (matches.size() > 20) names += " and " + std::to_string(matches.size() - 20) + " more";
    throw textio::Error(file, (o.glacier.empty() ? "the table holds " : textio::quoted(o.glacier) + " names ") +
                                  std::to_string(matches.size()) +
                                  " glaciers; choose one by its id with --glacier: " + names);
  }
  if (matches.empty()) return {};
  return {matches[0]->key, matches[0]->name, matches[0]->by_name};
}

// The readings of the glacier and code, in the period, with a position (a
// reading without one takes that of the same stake in the nearest year that
// has one, the earlier on a tie) and an elevation.
struct Selection {
  // A Placed points at its Reading in the table, so the table's readings must stay where they are
  // while a Selection is in use.
  std::vector<Placed> placed;
  size_t other_code = 0, outside = 0, no_position = 0, no_elevation = 0, no_balance = 0, too_large = 0, borrowed = 0,
         no_dates = 0, suspect = 0, copies = 0;
};

Selection select_readings(const Table& table, const Chosen& chosen, const Options& o, std::vector<std::string>& say,
                          Fates& fates) {
  // The positions of the glacier's stakes by id, then year, the first line
  // of a stake and year in the table; formed only where a reading lacks one.
  struct Position {
    std::string_view id;
    int year;
    double lat, lon;
  };
  std::vector<Position> positions;
  const auto of_glacier = [&](const Reading& r) { return chosen.of(r); };
  if (std::any_of(table.readings.begin(), table.readings.end(),
                  [&](const Reading& r) { return of_glacier(r) && !(r.lat && r.lon); })) {
    for (const Reading& r : table.readings)
      if (of_glacier(r) && r.lat && r.lon) positions.push_back({r.point_id, r.year, *r.lat, *r.lon});
    const auto by_stake_year = [](const Position& a, const Position& b) {
      return a.id != b.id ? a.id < b.id : a.year < b.year;
    };
    std::stable_sort(positions.begin(), positions.end(), by_stake_year);
    positions.erase(std::unique(positions.begin(), positions.end(),
                                [](const Position& a, const Position& b) { return a.id == b.id && a.year == b.year; }),
                    positions.end());
  }
  auto borrowed = [&](const Reading& r) -> std::optional<std::pair<double, double>> {
    const auto [first, last] = std::equal_range(
        positions.begin(), positions.end(), Position{r.point_id, 0, 0, 0},
        [](const Position& a, const Position& b) { return a.id < b.id; });
    if (first == last) return std::nullopt;
    const auto after = std::lower_bound(first, last, r.year, [](const Position& p, int y) { return p.year < y; });
    const auto at = [](const Position& p) { return std::pair{p.lat, p.lon}; };
    if (after == first) return at(*after);
    const auto before = std::prev(after);
    if (after == last || r.year - before->year <= after->year - r.year) return at(*before);
    return at(*after);
  };

  Selection sel;
  // Room for the glacier's readings, taken once.
  sel.placed.reserve(static_cast<size_t>(std::count_if(table.readings.begin(), table.readings.end(), of_glacier)));
  for (const Reading& r : table.readings) {
    if (!chosen.of(r)) {
      fates[&r] = "another glacier";
      continue;
    }
    if (!o.takes(r.code)) {
      ++sel.other_code;
      fates[&r] = "another balance code";
      continue;
    }
    if ((o.from && r.year < *o.from) || (o.to && r.year > *o.to)) {
      ++sel.outside;
      fates[&r] = "outside the period";
      continue;
    }
    if (!r.balance_m) {
      ++sel.no_balance;
      fates[&r] = "no balance";
      continue;
    }
    Placed p{&r};
    if (r.lat && r.lon) {
      std::tie(p.lat, p.lon) = std::pair(*r.lat, *r.lon);
    } else if (auto b = borrowed(r)) {
      ++sel.borrowed;
      std::tie(p.lat, p.lon) = *b;
    } else {
      ++sel.no_position;
      say.push_back(where(r) + " has no position, nor has it in another year; left out");
      fates[&r] = "no position, nor in another year";
      continue;
    }
    if (!r.elevation) {
      ++sel.no_elevation;
      say.push_back(where(r) + " has no elevation; left out");
      fates[&r] = "no elevation";
      continue;
    }
    if (!(std::fabs(*r.balance_m / r.duration) < model::kMaxAnnualValue)) {
      ++sel.too_large;
      const std::string why = textio::trimmed_text(*r.balance_m, 3, 1) + " m w.e. over " +
                              textio::count_of(static_cast<size_t>(r.duration), "year", "years") +
                              " is 100 or more a year";
      say.push_back(where(r) + ": " + why + "; left out");
      fates[&r] = why;
      continue;
    }
    if (!r.dated) ++sel.no_dates;
    sel.placed.push_back(p);
  }
  return sel;
}

// What the filters left out, for the summary and for the message when they
// left nothing.
std::string left_out(const Selection& s) {
  std::string text;
  // A count of zero adds nothing, so the text is empty when no filter took a reading; prepare
  // words its messages by that.
  auto drop = [&](size_t n, const char* why) {
    if (n) text += (text.empty() ? "" : ", ") + std::to_string(n) + " " + why;
  };
  drop(s.other_code, "of another balance code");
  drop(s.outside, "outside the period");
  drop(s.no_position, "without a position");
  drop(s.no_elevation, "without an elevation");
  drop(s.no_balance, "without a balance");
  drop(s.copies, "exact copies of another line");
  drop(s.suspect, "suspect (--strict)");
  drop(s.too_large, "of 100 m w.e. a year or more");
  return text;
}

// Projects every position; returns the CRS and why it was chosen.
std::pair<std::string, std::string> project(std::vector<Placed>& placed, const Options& o, const std::string& file,
                                            std::vector<std::string>& say) {
  std::string crs, why;
  std::vector<std::pair<double, double>> lat_lon;
  for (const Placed& p : placed) lat_lon.emplace_back(p.lat, p.lon);
  // One centre for all positions picks the zone, so that they share one plane even where the
  // glacier crosses a zone's edge. prepare has refused an empty selection by now.
  const auto [lat, lon] = centre(lat_lon);
  // Stays 0 with --crs, where no UTM zone was chosen; check_projection is given it either way.
  int zone = 0;
  if (!o.crs.empty()) {
    require_projected_metres(o.crs);
    crs = o.crs;
    why = "given by --crs";
  } else {
    UtmZone z = utm_zone(lat, lon);
    if (o.utm_zone) {
      // Only the number is replaced. The hemisphere still comes from the centre of the positions.
      z.zone = *o.utm_zone;
      z.reason = "UTM zone " + std::to_string(z.zone) + ", given by --utm-zone";
    }
    crs = utm_crs(z.zone, z.north);
    why = z.reason;
    zone = z.zone;
  }
  for (const std::string& w : check_projection(crs, lat, lon, zone)) say.push_back(w);
  const Projection proj(crs);
  // Fills x and y in place. One position that fails stops the run, so no reading goes on to the
  // grouping with coordinates that were not set.
  for (Placed& p : placed)
    if (!proj.project(p.lat, p.lon, p.x, p.y))
      throw textio::Error(file, p.r->line, "PROJ cannot project this position to " + crs);
  return {crs, why};
}

// Overlapping spans of one site, and spans longer than the report's limit.
// With --strict an overlap is a bad row: it stops the run, or with
// --skip-bad the later measurement is left out.
void check_spans(Grouped& g, const Options& o, const std::string& file, std::vector<std::string>& say, Fates& fates) {
  // Relies on by_year being in order of the ending year: a measurement is compared only with the
  // last one kept before it at its site.
  for (size_t j = 0; j < g.sites.size(); ++j) {
    Site& s = g.sites[j];
    const Measure* previous = nullptr;
    int previous_year = 0;
    for (auto it = s.by_year.begin(); it != s.by_year.end();) {
      const auto& [year, m] = *it;
      const Reading& r = *m.readings.front()->r;
      if (m.duration > o.max_span)
        say.push_back("warning: " + where(r) + " spans " + std::to_string(m.duration) + " years, more than " +
                      std::to_string(o.max_span) + " (--max-span); check its dates");
      // A measurement of d years ending in Y covers Y-d+1 to Y. One of 2 years ending in 2005
      // covers 2004 and 2005: after one ending in 2004 it overlaps, as 2003 < 2004; after one
      // ending in 2003 the two only meet, as 2003 < 2003 is false.
      if (previous && year - m.duration < previous_year) {
        const std::string text = where(r) + " (" + textio::count_of(static_cast<size_t>(m.duration), "year", "years") +
                                 ") overlaps line " + std::to_string(previous->readings.front()->r->line) +
                                 " (ending " + std::to_string(previous_year) + ") at site " + std::to_string(j + 1) +
                                 "; overlapping spans of one site bias the report's fit";
        if (o.strict && !o.skip_bad)
          throw textio::Error(file, r.line, text + " (--strict; --skip-bad leaves such readings out)");
        if (o.strict) {
          say.push_back(text + "; left out (--strict)");
          // The fates are set before the erase, because m refers into the entry that is about to
          // go.
          for (const Placed* u : m.readings) fates[u->r] = "overlaps line " +
                                                           std::to_string(previous->readings.front()->r->line) +
                                                           " at its site (--strict)";
          // previous is not moved on, so the next measurement is compared with the last one kept.
          // A site cannot become empty here, since its first measurement has no previous and
          // stays.
          it = s.by_year.erase(it);
          summarise(s);
          continue;
        }
        say.push_back("warning: " + text);
      }
      previous = &m;
      previous_year = year;
      ++it;
    }
  }
}

// The bad rows of the glacier and code being prepared stop the run, or
// with --skip-bad are left out; those of other glaciers and codes are not
// judged (their why is kept for readings.csv).
std::map<long, std::string> judge_bad_rows(const Table& table, const Chosen& chosen, const Options& o,
                                           const std::string& file, std::vector<std::string>& say) {
  std::map<long, std::string> why;
  for (const BadRow& b : table.bad) {
    if (chosen.other_than(b)) {
      why[b.line] = "another glacier";
    } else if (b.code && !o.takes(*b.code)) {
      why[b.line] = "another balance code";
    } else if (!o.skip_bad) {
      throw textio::Error(file, b.line, b.what + " (--skip-bad leaves such rows out)").with_column(b.column);
    } else {
      say.push_back(file + ":" + std::to_string(b.line) + ": " + b.what + "; row left out");
      why[b.line] = b.what;
    }
  }
  return why;
}

// A suspect reading is a warning; under --strict, or where the check is
// sure of it, a bad row, which stops the run or, with --skip-bad, is left
// out. An exact copy of another line is left out whatever the options: it
// would count one reading twice. Returns whether the reading is left out.
bool judge(const Suspect& s, const Options& o, const std::string& file, std::vector<std::string>& say, Fates& fates) {
  const Reading& r = *s.reading;
  if (s.copy_of) {
    say.push_back("warning: " + where(r) + ": " + s.why + "; counted once");
    fates[&r] = s.why;
    return true;
  }
  if (!o.strict && !s.sure) {
    say.push_back("warning: " + where(r) + ": " + s.why);
    return false;
  }
  const std::string under = s.sure ? "" : " (--strict)";
  if (!o.skip_bad)
    throw textio::Error(file, r.line,
                        which(r) + ": " + s.why + " (" + (s.sure ? "" : "--strict; ") + "--skip-bad leaves such readings out)");
  say.push_back(where(r) + ": " + s.why + "; left out" + under);
  fates[&r] = s.why + under;
  return true;
}

// The balances against the unit of the table's column set.
void check_unit(const Selection& sel, bool upper_case, const std::string& file) {
  // Those left out already as 100 m w.e. a year or more among them.
  size_t n = sel.too_large, large = sel.too_large, small = 0;
  for (const Placed& p : sel.placed) {
    if (!p.r->balance_m) continue;
    const double b = std::fabs(*p.r->balance_m);
    ++n;
    large += b >= kLargestUsual;
    small += b < kSmallestUsual;
  }
  const std::string unit = upper_case ? "the upper-case column set gives POINT_BALANCE in mm w.e."
                                      : "the lower-case column set gives balance in m w.e.";
  if (n > 0 && static_cast<double>(large) >= kWrongUnitShare * static_cast<double>(n))
    throw textio::Error(file, std::to_string(large) + " of the " + textio::count_of(n, "balance", "balances") +
                                  " are " + textio::number_text(kLargestUsual) +
                                  " m w.e. or more: wrong unit? (mm w.e. vs m w.e.: " + unit + ")");
  if (n >= kWrongUnitLeast && small == n)
    throw textio::Error(file, "every one of the " + std::to_string(n) + " balances is below " +
                                  textio::number_text(kSmallestUsual) + " m w.e. (" +
                                  textio::number_text(kSmallestUsual * 1000) +
                                  " mm w.e.) in magnitude: wrong unit? (mm w.e. vs m w.e.: " + unit + ")");
}

// The readings' checks (checks.h) before they are placed at sites.
void check_selected(Selection& sel, const Options& o, const std::string& file, std::vector<std::string>& say,
                    Fates& fates) {
  std::vector<const Reading*> readings;
  for (const Placed& p : sel.placed) readings.push_back(p.r);
  // The convention of an unknown month or day (99), said once rather than
  // judged line by line.
  const size_t unknown = static_cast<size_t>(std::count_if(readings.begin(), readings.end(), [&](const Reading* r) {
    return r->unknown_parts != 0 && r->code != Code::index;
  }));
  if (unknown)
    say.push_back(textio::count_of(unknown, "reading has", "readings have") +
                  " a date with an unknown month or day (99): " + (unknown == 1 ? "its length is" : "their lengths are") +
                  " not judged");
  std::set<const Reading*> out;
  for (const Suspect& s : check_readings(readings, o.today))
    if (!out.count(s.reading) && judge(s, o, file, say, fates)) {
      out.insert(s.reading);
      ++(s.copy_of ? sel.copies : sel.suspect);
    }
  std::erase_if(sel.placed, [&](const Placed& p) { return out.count(p.r) > 0; });
}

// The readings averaged with another of their site and year.
size_t averaged_of(const Grouped& g) {
  size_t n = 0;
  for (const Site& s : g.sites)
    for (const auto& [year, m] : s.by_year) n += static_cast<size_t>(m.count - 1);
  return n;
}

// Elevations far from their site's median; under --strict with --skip-bad
// such readings leave their sites, and a site left without a reading goes.
void check_site_elevations(Grouped& g, const Options& o, const std::string& file, std::vector<std::string>& say,
                           Fates& fates) {
  std::set<const Reading*> out;
  for (const Suspect& s : check_elevations(g))
    if (judge(s, o, file, say, fates)) out.insert(s.reading);
  if (out.empty()) return;
  for (Site& s : g.sites) {
    for (auto it = s.by_year.begin(); it != s.by_year.end();) {
      Measure& m = it->second;
      m.readings.erase_if([&](const Placed* u) {
        if (!out.count(u->r)) return false;
        m.sum -= *u->r->balance_m;
        --m.count;
        if (const std::optional<double> sigma = u->r->uncertainty_m) {
          m.variance_sum -= *sigma * *sigma;
          --m.with_uncertainty;
        }
        return true;
      });
      it = m.readings.empty() ? s.by_year.erase(it) : it + 1;
    }
    summarise(s);
  }
  std::erase_if(g.sites, [](const Site& s) { return s.by_year.empty(); });
  g.averaged = averaged_of(g);
}

// readings.csv: every line of the table, in order.
std::string readings_table(const Table& table, const Grouped& g, const Fates& fates,
                           const std::map<long, std::string>& bad) {
  // Each reading's site (from 1; 0 for none) by its place in the table; its
  // measure is the site's of the year it ends in.
  std::vector<int> site_of(table.readings.size(), 0);
  for (size_t j = 0; j < g.sites.size(); ++j)
    for (const auto& [year, m] : g.sites[j].by_year)
      for (const Placed* u : m.readings) site_of[static_cast<size_t>(u->r - table.readings.data())] = static_cast<int>(j + 1);
  auto measure_of = [&](int site, int year) {
    const auto& by_year = g.sites[static_cast<size_t>(site - 1)].by_year;
    return &std::lower_bound(by_year.begin(), by_year.end(), year, [](const auto& m, int y) { return m.first < y; })->second;
  };
  // The readings and the bad rows, each in the table's order: merged by line.
  // (The readings of a table read are in its order already: then no list
  // of them is made.)
  auto by_line = [](const auto& a, const auto& b) { return a.line < b.line; };
  std::vector<const Reading*> readings;
  if (!std::is_sorted(table.readings.begin(), table.readings.end(), by_line)) {
    for (const Reading& r : table.readings) readings.push_back(&r);
    std::stable_sort(readings.begin(), readings.end(), [&](const Reading* a, const Reading* b) { return by_line(*a, *b); });
  }
  std::vector<const BadRow*> bad_rows;
  for (const BadRow& b : table.bad) bad_rows.push_back(&b);
  std::stable_sort(bad_rows.begin(), bad_rows.end(), [&](const BadRow* a, const BadRow* b) { return by_line(*a, *b); });
  std::string out = formats::readings_csv_header();
  out.reserve(out.size() + 80 * (table.readings.size() + bad_rows.size()));  // about a line's length a row, grown once at most
  formats::ReadingRow row;
  size_t next_bad = 0;
  auto bad_before = [&](long line) {
    for (; next_bad < bad_rows.size() && bad_rows[next_bad]->line < line; ++next_bad) {
      const BadRow& b = *bad_rows[next_bad];
      row = formats::ReadingRow{};
      row.line = b.line;
      row.glacier = b.glacier;
      if (b.code) row.code = code_name(*b.code);
      const auto why = bad.find(b.line);
      row.left_out = why != bad.end() ? why->second : b.what;
      formats::append_reading_row(out, row);
    }
  };
  auto each = [&](const Reading* r) {
    bad_before(r->line);
    row.line = r->line;
    row.glacier = r->glacier();
    row.point_id = r->point_id;
    row.year = r->year;
    row.code = code_name(r->code);
    row.duration = r->duration;
    row.balance = r->balance_m;
    row.averaged_with.clear();
    row.left_out.clear();
    row.x.reset();
    row.y.reset();
    const int site = site_of[static_cast<size_t>(r - table.readings.data())];
    row.site = site;
    if (site) {
      const Measure* measure = measure_of(site, r->year);
      for (const Placed* other : measure->readings)
        if (other->r != r) {
          row.averaged_with.push_back(other->r->line);
        } else {
          row.x = other->x;
          row.y = other->y;
        }
    } else {
      row.left_out = fates.at(r);  // every reading not at a site was left out with its reason
    }
    formats::append_reading_row(out, row);
  };
  if (readings.empty())
    for (const Reading& r : table.readings) each(&r);
  else
    for (const Reading* r : readings) each(r);
  bad_before(std::numeric_limits<long>::max());
  return out;
}

// Years: from the first year a measurement covers to the last it ends in,
// less the years that none covers.
std::vector<int> year_columns(const Grouped& g, const std::string& file, std::vector<int>& gaps) {
  // A measurement of 3 years ending in 2005 adds 2005, 2004 and 2003. The set drops repeats and
  // keeps the years in order.
  std::set<int> covered;
  for (const Site& s : g.sites)
    for (const auto& [year, m] : s.by_year)
      for (int k = 0; k < m.duration; ++k) covered.insert(year - k);
  // prepare tested for an empty selection before the sites were formed and checked; this catches a
  // set emptied since, and begin() and rbegin() below need at least one year.
  if (covered.empty()) throw textio::Error(file, "no reading is left; nothing to write");
  const int first = *covered.begin(), last = *covered.rbegin();
  // With 2001, 2002 and 2005 covered, the gaps are 2003 and 2004 and three columns remain. Gaps
  // take no column, so they do not count towards the model's limit.
  for (int y = first; y <= last; ++y)
    if (!covered.count(y)) gaps.push_back(y);
  std::vector<int> years(covered.begin(), covered.end());
  if (static_cast<int>(years.size()) > model::kMaxYears)
    throw textio::Error(file, std::to_string(years.size()) + " year columns (" + std::to_string(first) + " to " +
                                  std::to_string(last) + "), " + std::to_string(years.size() - model::kMaxYears) +
                                  " more than the " + std::to_string(model::kMaxYears) +
                                  " the model holds; choose a period with --from and --to");
  if (static_cast<int>(g.sites.size()) > model::kMaxPoints)
    throw textio::Error(file, std::to_string(g.sites.size()) + " sites, " +
                                  std::to_string(g.sites.size() - model::kMaxPoints) + " more than the " +
                                  std::to_string(model::kMaxPoints) +
                                  " the model holds; choose a period with --from and --to, or a larger --radius");
  return years;
}

// A name record 4 of "input1.txt" could not give back whole is refused
// here, not written.
void check_name(const std::string& name, const Options& o, const std::string& file) {
  if (model::name_fits_record(name)) return;
  // Decides only the wording: a name that is too long and also holds a line end is reported for
  // the line end.
  const bool line_end = name.find_first_of("\r\n") != std::string::npos;
  throw textio::Error(o.name.empty() ? file : "--name",
                      (line_end ? "the glacier's name holds a line end"
                                : "the glacier's name is " + std::to_string(name.size()) + " characters long") +
                          ", which record 4 of input1.txt cannot hold (one line, at most " +
                          std::to_string(textio::kMaxValue - 2) + " characters); give a shorter one with --name");
}

void write_files(const Grouped& g, const std::vector<int>& years, const std::string& name, const Options& o,
                 Prepared& out) {
  out.input1 = model::params_text(o.norm, name, years.front(), static_cast<int>(years.size()));
  std::map<int, size_t> column;
  for (size_t i = 0; i < years.size(); ++i) column[years[i]] = i;
  std::vector<model::ObservedPoint> points;
  std::vector<formats::SiteRow> rows;
  for (const Site& s : g.sites) {
    model::ObservedPoint p{s.x(), s.y(), s.z(), std::vector<double>(years.size(), 0.0),
                           std::vector<int>(years.size(), 0)};
    for (const auto& [year, me] : s.by_year) {
      p.values[column[year]] = me.sum / me.count;
      p.durations[column[year]] = me.duration;
    }
    points.push_back(std::move(p));
    rows.push_back({s.ids, s.x(), s.y(), s.z(), s.readings, s.max_distance, s.max_height_difference});
  }
  out.massbaln = model::observations_text(years, points);
  out.sites_csv = formats::sites_csv_text(rows);
  // The uncertainty of each measurement whose readings all give one.
  std::vector<formats::UncertaintyRow> sigmas;
  for (size_t j = 0; j < g.sites.size(); ++j)
    for (const auto& [year, me] : g.sites[j].by_year)
      if (me.with_uncertainty == me.count && me.count > 0)
        sigmas.push_back({static_cast<int>(j + 1), year, me.duration, std::sqrt(me.variance_sum) / me.count});
  out.uncertainty_csv = formats::uncertainty_csv_text(sigmas);
}

// Each end year's middle begin and end date over the readings used that
// give both to the day (not the 99 of an unknown month or day), as YYYYMMDD.
std::vector<formats::YearDates> year_dates(const Grouped& g) {
  std::map<int, std::pair<std::vector<double>, std::vector<double>>> by_year;
  for (const Site& s : g.sites)
    for (const auto& [year, m] : s.by_year)
      for (const Placed* u : m.readings)
        if (u->r->dated && u->r->unknown_parts == 0 && u->r->begin_days && u->r->end_days) {
          by_year[year].first.push_back(*u->r->begin_days);
          by_year[year].second.push_back(*u->r->end_days);
        }
  auto median_date = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const CivilDate d = civil_from_days(static_cast<long>(std::floor(v[(v.size() - 1) / 2])));
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04ld%02u%02u", d.year, d.month, d.day);
    return std::string(buf);
  };
  std::vector<formats::YearDates> out;
  for (auto& [year, days] : by_year) out.push_back({year, median_date(days.first), median_date(days.second), ""});
  return out;
}

// The groups of sites and years the model run would warn about.
void linked_groups(const Grouped& g, const std::vector<int>& years, std::vector<std::string>& say) {
  std::map<int, int> column;
  for (size_t i = 0; i < years.size(); ++i) column[years[i]] = static_cast<int>(i) + 1;
  std::vector<model::Measurement> data;
  size_t measures = 0;
  for (const Site& s : g.sites) measures += s.by_year.size();
  data.reserve(measures);
  for (size_t j = 0; j < g.sites.size(); ++j)
    for (const auto& [year, me] : g.sites[j].by_year)
      if (me.duration >= 1)
        data.push_back({static_cast<int>(j + 1), column[year] - me.duration + 1, column[year], 0.0});
  for (const std::string& w : model::unlinked_group_warnings(years, static_cast<int>(g.sites.size()), data))
    say.push_back("warning: sites and years: " + w);
}

const char* grouping_name(Grouping g) {
  for (const auto& [name, v] : kGroupingNames)
    if (v == g) return name;
  return "";
}

// The first steps of a preparation, over every code it takes: the glacier,
// its bad rows, its readings selected, checked and projected, and grouped
// into sites.
struct Front {
  Chosen chosen;
  std::map<long, std::string> bad;
  Fates fates;
  Selection sel;
  std::string crs, why_crs;
  Grouped g;
};

Front front(const Table& table, const Options& o, const std::string& file, std::vector<std::string>& say) {
  Front f;
  f.chosen = choose_glacier(table, o, file);
  f.bad = judge_bad_rows(table, f.chosen, o, file, say);
  f.sel = select_readings(table, f.chosen, o, say, f.fates);
  if (table.decimal_commas)
    say.push_back(textio::count_of(table.decimal_commas, "number", "numbers") +
                  " of the table written with a decimal comma (70,127045) read as such");
  check_unit(f.sel, table.upper_case, file);
  check_selected(f.sel, o, file, say, f.fates);
  if (f.sel.placed.empty()) {
    const std::string why = left_out(f.sel);
    throw textio::Error(file, "no reading of the chosen glacier, balance code and period is left" +
                                  (why.empty() ? std::string(": the table has none") : " (left out: " + why + ")") +
                                  "; nothing to write");
  }
  std::tie(f.crs, f.why_crs) = project(f.sel.placed, o, file, say);
  f.g = group_sites(f.sel.placed, o.grouping, o.radius, o.id_pattern);
  return f;
}

// The rest, for one balance code: the sites' checks, the years, the files
// and the summary.
// origins: where given, each written site's `origin`, in order.
Prepared finish(const Table& table, const Front& f, Grouped g, Fates fates, const Options& o, Code code,
                const std::string& file, std::vector<std::string> summary, std::vector<size_t>* origins = nullptr) {
  Prepared out;
  out.summary = std::move(summary);
  out.crs = f.crs;
  const Chosen& chosen = f.chosen;
  const std::string& key = chosen.key;
  const std::string& glacier_name = chosen.name;
  for (const Grouped::Collision& c : g.collisions) {
    out.summary.push_back(
        where(*c.reading->r) + " lasts " + textio::count_of(static_cast<size_t>(c.reading->r->duration), "year", "years") +
        " where another reading of its site ending that year lasts " + std::to_string(c.other_duration) + "; left out");
    fates[c.reading->r] = "another reading of its site ending that year lasts " +
                          textio::count_of(static_cast<size_t>(c.other_duration), "year", "years");
  }
  check_spans(g, o, file, out.summary, fates);
  check_site_elevations(g, o, file, out.summary, fates);
  std::vector<int> gaps;
  const std::vector<int> years = year_columns(g, file, gaps);
  const std::string name = !o.name.empty()         ? o.name
                           : !glacier_name.empty() ? glacier_name
                           : key.empty()           ? "GLACIER"
                                                   : key;
  check_name(name, o, file);
  write_files(g, years, name, o, out);
  out.record.name = glacier_name.empty() ? key : glacier_name;
  if (table.upper_case && !chosen.by_name) out.record.wgms_id = key;
  for (const Reading& r : table.readings)
    if (chosen.of(r) && !r.unit().empty()) {
      out.record.political_unit = r.unit();
      break;
    }
  if (!o.wgms_id.empty()) out.record.wgms_id = o.wgms_id;
  if (!o.political_unit.empty()) out.record.political_unit = o.political_unit;
  if (!o.meta.name.empty()) out.record.name = o.meta.name;
  out.record.investigator = o.meta.investigator;
  out.record.agency = o.meta.agency;
  out.record.reference = o.meta.reference;
  out.record.remarks = o.meta.remarks;
  out.record.time_system = o.meta.time_system;
  out.record.dates = year_dates(g);
  out.record.balance_code = code == Code::annual   ? "BA"
                            : code == Code::winter ? "BW"
                            : code == Code::summer ? "BS"
                                                   : "IN";
  // The linked groups' warnings come last, but are found before readings.csv
  // is formed: the measurements they are found from are given back first.
  std::vector<std::string> group_warnings;
  linked_groups(g, years, group_warnings);
  out.readings_csv = readings_table(table, g, fates, f.bad);

  size_t used = 0;
  for (const Site& s : g.sites) used += static_cast<size_t>(s.readings);
  out.summary.push_back(textio::count_of(used, "reading", "readings") + " used (" + std::to_string(g.averaged) +
                        " averaged with another of their site and year), " + textio::count_of(g.sites.size(), "site", "sites") +
                        " grouped by " + grouping_name(o.grouping) + ", " +
                        textio::count_of(years.size(), "year column", "year columns") + " (" + std::to_string(years.front()) +
                        " to " + std::to_string(years.back()) + "), positions in " + f.crs + " (" + f.why_crs + ")");
  std::string dropped = left_out(f.sel);
  if (!g.collisions.empty())
    dropped += (dropped.empty() ? "" : ", ") + std::to_string(g.collisions.size()) +
               " colliding with a reading of another duration";
  if (!dropped.empty()) out.summary.push_back("readings left out: " + dropped);
  if (f.sel.borrowed)
    out.summary.push_back(textio::count_of(f.sel.borrowed, "reading without a position takes", "readings without a position take") +
                          " that of the same stake in the nearest year that has one");
  if (f.sel.no_dates)
    out.summary.push_back(textio::count_of(f.sel.no_dates, "reading has", "readings have") +
                          " no usable dates and count as one year");
  if (!gaps.empty()) {
    std::string list;
    for (int y : gaps) list += (list.empty() ? "" : ", ") + std::to_string(y);
    out.summary.push_back("years left out, no reading covers them: " + list);
  }
  out.summary.insert(out.summary.end(), group_warnings.begin(), group_warnings.end());
  if (origins)
    for (const Site& s : g.sites) origins->push_back(s.origin);
  return out;
}

}  // namespace

Prepared prepare(const Table& table, const Options& o, const std::string& file) {
  std::vector<std::string> say;
  Front f = front(table, o, file, say);
  Grouped g = std::move(f.g);
  return finish(table, f, std::move(g), std::move(f.fates), o, o.code, file, std::move(say));
}

PreparedSeasons prepare_seasons(const Table& table, const Options& options, const std::string& file) {
  Options o = options;
  o.seasons = true;
  PreparedSeasons out;
  std::vector<std::string> say;
  Front f = front(table, o, file, say);
  // Each site over all its readings: its place, and its stake ids (its
  // measures are then moved to their codes' sites, each to one).
  Grouped& all = f.g;
  std::vector<formats::SeasonSiteRow> map(all.sites.size());
  for (size_t j = 0; j < all.sites.size(); ++j) {
    const Site& s = all.sites[j];
    map[j].ids = s.ids;
    map[j].x = s.x();
    map[j].y = s.y();
    map[j].z = s.z();
  }
  for (Code code : {Code::annual, Code::winter, Code::summer}) {
    // The sites and measures of this code, each site at its place over all.
    Grouped g;
    for (size_t j = 0; j < all.sites.size(); ++j) {
      Site s;
      s.family = all.sites[j].family;
      for (auto& [year, m] : all.sites[j].by_year)
        if (m.code == code) s.by_year.emplace_back(year, std::move(m));
      if (s.by_year.empty()) continue;
      summarise(s);
      s.place = std::array<double, 3>{map[j].x, map[j].y, map[j].z};
      s.origin = j;
      g.sites.push_back(std::move(s));
    }
    g.averaged = averaged_of(g);
    if (g.sites.empty()) continue;
    for (const Grouped::Collision& c : all.collisions)
      if (c.reading->r->code == code) g.collisions.push_back(c);
    Fates fates = f.fates;
    for (const Placed& p : f.sel.placed)
      if (p.r->code != code) fates[p.r] = "another balance code";
    std::vector<size_t> origins;
    Prepared p = finish(table, f, std::move(g), std::move(fates), o, code, file, say, &origins);
    for (size_t i = 0; i < origins.size(); ++i) map[origins[i]].point[static_cast<size_t>(code)] = static_cast<int>(i + 1);
    out.seasons.emplace_back(code, std::move(p));
  }
  if (out.seasons.empty())
    throw textio::Error(file, "no annual, winter or summer reading of the chosen glacier and period is left; nothing to write");
  std::erase_if(map, [](const formats::SeasonSiteRow& r) { return r.point == std::array<int, 3>{0, 0, 0}; });
  out.sites_csv = formats::season_sites_csv_text(map);
  out.summary = std::move(say);
  return out;
}

}  // namespace prep
