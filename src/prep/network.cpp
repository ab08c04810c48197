// Sites, years and the files of the model run.
#include "prep/network.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <tuple>

#include "model/checks.h"
#include "model/rules.h"
#include "model/state.h"
#include "prep/projection.h"
#include "textio/error.h"

namespace prep {

namespace {

// A number with at most `decimals` decimals and no trailing zeros (one
// decimal kept: "0.0", "-2.93").
std::string decimal(double v, int decimals) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  std::string s(buf, r.ptr);
  while (s.size() > 3 && s.back() == '0' && s[s.size() - 2] != '.') s.pop_back();
  if (s == "-0.0") s = "0.0";
  return s;
}

double median(const std::vector<double>& sorted) {
  const size_t n = sorted.size();
  return n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
}

struct Measure {
  int duration;
  double sum;  // of the values averaged, m w.e.
  int count;
};

struct Site {
  std::vector<std::string> ids;
  std::vector<double> xs, ys;  // sorted, for the running median
  double sx = 0, sy = 0, sz = 0;
  int readings = 0;
  std::map<int, Measure> by_year;  // by end year

  void add(double x, double y) {
    xs.insert(std::upper_bound(xs.begin(), xs.end(), x), x);
    ys.insert(std::upper_bound(ys.begin(), ys.end(), y), y);
  }
};

std::string plural(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

Prepared prepare(const Table& table, const Options& o, const std::string& file) {
  Prepared out;
  auto say = [&](const std::string& s) { out.summary.push_back(s); };

  // The glacier.
  std::map<std::string, std::string> glaciers;  // key -> name
  for (const Reading& r : table.readings) glaciers.emplace(r.glacier, r.name);
  std::string key;
  if (!o.glacier.empty()) {
    bool found = false;
    for (const auto& [k, name] : glaciers)
      if (lowercase(k) == lowercase(o.glacier) || lowercase(name) == lowercase(o.glacier)) {
        key = k;
        found = true;
      }
    if (!found) throw textio::Error(file, "no glacier " + textio::quoted(o.glacier) + " in the table");
  } else if (glaciers.size() > 1) {
    std::string list;
    for (const auto& [k, name] : glaciers)
      list += (list.empty() ? "" : ", ") + (k == name || name.empty() ? k : k + " (" + name + ")");
    throw textio::Error(
        file, "the table holds " + std::to_string(glaciers.size()) + " glaciers; choose one with --glacier: " + list);
  } else if (!glaciers.empty()) {
    key = glaciers.begin()->first;
  }
  const std::string glacier_name = glaciers.count(key) ? glaciers[key] : "";

  // A reading without a position of its own takes that of the same stake
  // (point id) in the nearest year that has one, the earlier on a tie.
  std::map<std::string, std::map<int, std::pair<double, double>>> positions;
  for (const Reading& r : table.readings)
    if (r.glacier == key && r.lat && r.lon) positions[r.point_id].try_emplace(r.year, *r.lat, *r.lon);
  auto borrowed = [&](const Reading& r) -> std::optional<std::pair<double, double>> {
    auto it = positions.find(r.point_id);
    if (it == positions.end()) return std::nullopt;
    const auto& by_year = it->second;
    auto after = by_year.lower_bound(r.year);
    if (after == by_year.begin()) return after->second;
    auto before = std::prev(after);
    if (after == by_year.end() || r.year - before->first <= after->first - r.year) return before->second;
    return after->second;
  };

  // The readings of that glacier and code, in the period, with a position.
  struct Use {
    const Reading* r;
    int duration;
    double lat = 0, lon = 0;
    double x = 0, y = 0;
  };
  size_t borrowed_positions = 0;
  std::vector<Use> use;
  size_t other_code = 0, outside = 0, no_position = 0, no_elevation = 0, no_start = 0, too_large = 0;
  double lat_sum = 0, lon_sum = 0;
  for (const Reading& r : table.readings) {
    if (r.glacier != key) continue;
    if (r.code != o.code) {
      ++other_code;
      continue;
    }
    if ((o.from && r.year < *o.from) || (o.to && r.year > *o.to)) {
      ++outside;
      continue;
    }
    double lat = 0, lon = 0;
    if (r.lat && r.lon) {
      lat = *r.lat;
      lon = *r.lon;
    } else if (auto b = borrowed(r)) {
      ++borrowed_positions;
      std::tie(lat, lon) = *b;
    } else {
      ++no_position;
      say("line " + std::to_string(r.line) + ": point " + r.point_id + " in " + std::to_string(r.year) +
          " has no position, nor has it in another year; left out");
      continue;
    }
    if (!r.elevation) {
      ++no_elevation;
      say("line " + std::to_string(r.line) + ": point " + r.point_id + " in " + std::to_string(r.year) +
          " has no elevation; left out");
      continue;
    }
    int d = 1;
    if (r.begin_days && r.end_days)
      d = std::max(1, static_cast<int>(std::lround((*r.end_days - *r.begin_days) / 365.25)));
    else
      ++no_start;
    if (!(std::fabs(r.balance_m / d) < model::kMaxAnnualValue)) {
      ++too_large;
      say("line " + std::to_string(r.line) + ": point " + r.point_id + " in " + std::to_string(r.year) + ": " +
          decimal(r.balance_m, 3) + " m w.e. over " + plural(static_cast<size_t>(d), "year", "years") +
          " is 100 or more a year; left out");
      continue;
    }
    use.push_back({&r, d, lat, lon});
    lat_sum += lat;
    lon_sum += lon;
  }
  if (use.empty())
    throw textio::Error(file,
                        "no reading of the chosen glacier, balance code and period has a position; nothing to "
                        "write");

  // Positions in metres.
  const double mean_lat = lat_sum / static_cast<double>(use.size());
  const double mean_lon = lon_sum / static_cast<double>(use.size());
  const std::string crs =
      !o.crs.empty() ? o.crs : utm_crs(o.utm_zone ? *o.utm_zone : utm_zone(mean_lon), mean_lat >= 0);
  const Projection proj(crs);
  for (Use& u : use)
    if (!proj.project(u.lat, u.lon, u.x, u.y))
      throw textio::Error(file, u.r->line, "PROJ cannot project this position to " + crs);

  // Sites, taking the readings by year, then point id.
  std::stable_sort(use.begin(), use.end(), [](const Use& a, const Use& b) {
    return a.r->year != b.r->year ? a.r->year < b.r->year : a.r->point_id < b.r->point_id;
  });
  std::vector<Site> sites;
  size_t averaged = 0, collisions = 0;
  for (const Use& u : use) {
    Site* best = nullptr;
    double best_d = o.radius;
    for (Site& s : sites) {
      const double d = std::hypot(u.x - median(s.xs), u.y - median(s.ys));
      if (d <= best_d) {
        best_d = d;
        best = &s;
      }
    }
    if (!best) {
      sites.emplace_back();
      best = &sites.back();
    }
    Site& s = *best;
    auto [it, fresh] = s.by_year.try_emplace(u.r->year, Measure{u.duration, 0, 0});
    if (!fresh && it->second.duration != u.duration) {
      ++collisions;
      say("line " + std::to_string(u.r->line) + ": point " + u.r->point_id + " in " + std::to_string(u.r->year) +
          " lasts " + plural(static_cast<size_t>(u.duration), "year", "years") + " where another reading of its site " +
          "ending that year lasts " + std::to_string(it->second.duration) + "; left out");
      continue;
    }
    if (!fresh) ++averaged;
    it->second.sum += u.r->balance_m;
    it->second.count += 1;
    s.add(u.x, u.y);
    s.sx += u.x;
    s.sy += u.y;
    s.sz += *u.r->elevation;
    s.readings += 1;
    if (std::find(s.ids.begin(), s.ids.end(), u.r->point_id) == s.ids.end()) s.ids.push_back(u.r->point_id);
  }

  // Years: from the first year a measurement covers to the last it ends in,
  // less the years that none covers.
  std::set<int> covered;
  for (const Site& s : sites)
    for (const auto& [year, m] : s.by_year)
      for (int k = 0; k < m.duration; ++k) covered.insert(year - k);
  const int first = *covered.begin(), last = *covered.rbegin();
  std::vector<int> years(covered.begin(), covered.end()), left_out;
  for (int y = first; y <= last; ++y)
    if (!covered.count(y)) left_out.push_back(y);

  if (static_cast<int>(years.size()) > model::kMaxYears)
    throw textio::Error(file, std::to_string(years.size()) + " year columns (" + std::to_string(first) + " to " +
                                  std::to_string(last) + "), " + std::to_string(years.size() - model::kMaxYears) +
                                  " more than the " + std::to_string(model::kMaxYears) +
                                  " the model holds; choose a period with --from and --to");
  if (static_cast<int>(sites.size()) > model::kMaxPoints)
    throw textio::Error(file, std::to_string(sites.size()) + " sites, " + std::to_string(sites.size() - model::kMaxPoints) +
                                  " more than the " + std::to_string(model::kMaxPoints) +
                                  " the model holds; choose a period with --from and --to, or a larger --radius");

  // The files.
  std::string name = !o.name.empty() ? o.name : !glacier_name.empty() ? glacier_name : key.empty() ? "GLACIER" : key;
  std::string quoted_name = "'";
  for (char c : name) quoted_name += c == '\'' ? std::string("''") : std::string(1, c);
  quoted_name += "'";
  out.input1 = decimal(o.norm[0], 6) + " " + decimal(o.norm[1], 6) + " " + decimal(o.norm[2], 6) + " " +
               decimal(o.norm[3], 6) + "\n0.0 0.0\n0.0 0.0 0.0\n" + quoted_name + "\n" + std::to_string(years.front()) +
               "\n" + std::to_string(years.size()) + "\n";
  std::map<int, size_t> column;
  for (size_t i = 0; i < years.size(); ++i) column[years[i]] = i;
  std::string& m = out.massbaln;
  for (size_t i = 0; i < years.size(); ++i) m += std::to_string(years[i]) + (i + 1 < years.size() ? " " : "\n");
  out.points_csv = "site,point_ids,x,y,z,readings\n";
  for (size_t j = 0; j < sites.size(); ++j) {
    const Site& s = sites[j];
    const double n = s.readings;
    const std::string x = decimal(s.sx / n, 1), y = decimal(s.sy / n, 1), z = decimal(s.sz / n, 1);
    m += x + " " + y + " " + z + "\n";
    std::vector<std::string> values(years.size(), "0.0"), durations(years.size(), "0");
    for (const auto& [year, me] : s.by_year) {
      const double mean = me.sum / me.count;
      values[column[year]] = decimal(std::round(mean * 1000) / 1000, 3);
      durations[column[year]] = std::to_string(me.duration);
    }
    for (size_t i = 0; i < years.size(); ++i) m += values[i] + (i + 1 < years.size() ? " " : "\n");
    for (size_t i = 0; i < years.size(); ++i) m += durations[i] + (i + 1 < years.size() ? " " : "\n");
    std::string ids;
    for (const std::string& id : s.ids) ids += (ids.empty() ? "" : " ") + id;
    out.points_csv +=
        std::to_string(j + 1) + ",\"" + ids + "\"," + x + "," + y + "," + z + "," + std::to_string(s.readings) + "\n";
  }

  // The summary, and the groups the model run would warn about.
  say(plural(use.size() - collisions, "reading", "readings") + " used (" + std::to_string(averaged) +
      " averaged with another of their site and year), " + plural(sites.size(), "site", "sites") + ", " +
      plural(years.size(), "year column", "year columns") + " (" + std::to_string(first) + " to " +
      std::to_string(last) + "), positions in " + crs);
  std::string dropped;
  auto drop = [&](size_t n, const char* why) {
    if (n) dropped += (dropped.empty() ? "" : ", ") + std::to_string(n) + " " + why;
  };
  drop(other_code, "of another balance code");
  drop(outside, "outside the period");
  drop(no_position, "without a position");
  drop(no_elevation, "without an elevation");
  drop(too_large, "of 100 m w.e. a year or more");
  drop(collisions, "colliding with a reading of another duration");
  if (!dropped.empty()) say("readings left out: " + dropped);
  if (borrowed_positions)
    say(plural(borrowed_positions, "reading without a position takes", "readings without a position take") +
        " that of the same stake in the nearest year that has one");
  if (no_start) say(plural(no_start, "reading has", "readings have") + " no usable dates and count as one year");
  if (!left_out.empty()) {
    std::string list;
    for (int y : left_out) list += (list.empty() ? "" : ", ") + std::to_string(y);
    say("years left out, no reading covers them: " + list);
  }
  model::State st;
  st.npt = static_cast<int32_t>(sites.size());
  st.ncol = st.nann = static_cast<int32_t>(years.size());
  st.annee.resize(st.ncol);
  for (int i = 1; i <= st.ncol; ++i) st.annee(i) = years[static_cast<size_t>(i - 1)];
  st.p.resize(st.npt, st.ncol);
  for (size_t j = 0; j < sites.size(); ++j)
    for (const auto& [year, me] : sites[j].by_year)
      st.p(static_cast<int>(j + 1), static_cast<int>(column[year] + 1)) = me.duration;
  for (const std::string& w : model::unlinked_group_warnings(st)) say("warning: sites and years: " + w);
  return out;
}

}  // namespace prep
