// The checks of readings and of the projection.
#include "prep/checks.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <numbers>
#include <string_view>
#include <tuple>
#include <vector>

#include "textio/number_text.h"
#include "prep/projection.h"
#include "textio/error.h"

namespace prep {

namespace {

// Looks for readings that are probably mistaken, and for a projection that does not suit their
// place, and describes each finding in words instead of dropping data. check_readings passes one
// list through the date, copy and position checks; check_elevations needs the readings already
// grouped into sites. Both return their suspects in line order, and a suspect points to the
// caller's reading, which must outlive it. check_projection returns warnings as text, and throws
// where the place cannot be projected at all.
constexpr double kEarthRadius = 6371008.8;  // metres, the mean radius
constexpr double kDegree = std::numbers::pi / 180;

// Takes its own copy because sorting reorders it. An even count gives the mean of the middle two:
// 1, 3, 5, 10 gives 4. An empty list gives 0.
double median_of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Great-circle distance in metres.
double distance(double lat1, double lon1, double lat2, double lon2) {
  const double a = std::pow(std::sin((lat2 - lat1) * kDegree / 2), 2) +
                   std::cos(lat1 * kDegree) * std::cos(lat2 * kDegree) * std::pow(std::sin((lon2 - lon1) * kDegree / 2), 2);
  // Rounding can lift the root just above 1 for points on opposite sides of the Earth, where asin
  // would return NaN; min prevents that.
  return 2 * kEarthRadius * std::asin(std::min(1.0, std::sqrt(a)));
}

std::string metres(double m) {
  return m >= 10000 ? textio::fixed_text(m / 1000, 0) + " km" : textio::fixed_text(m, 0) + " m";
}

void check_dates(const Reading& r, double today, std::vector<Suspect>& out) {
  if (!r.end_days) return;
  const CivilDate end = civil_from_days(static_cast<long>(*r.end_days));
  // An end date of unknown month or day is taken as in its balance year
  // where its year is that year or the next.
  const bool end_unknown = (r.unknown_parts & kEndPartUnknown) != 0;
  const bool fits = end.year == r.year || (end.year == r.year + 1 && (end.month <= 3 || end_unknown));
  if (!fits)
    out.push_back({&r, "the year " + std::to_string(r.year) + " does not match the end date " +
                           date_text(*r.end_days) + " (a reading of balance year " + std::to_string(r.year) +
                           " ends from " + std::to_string(r.year) + "-01-01 to " + std::to_string(r.year + 1) +
                           "-03-31)"});
  if (*r.end_days > today)
    out.push_back({&r, "the end date " + date_text(*r.end_days) + " is after today, " + date_text(today)});
  if (!r.begin_days || r.code == Code::index || r.unknown_parts != 0) return;  // its length is not known
  const double days = *r.end_days - *r.begin_days;
  auto lasts = [&] {  // formed only for a warning: most readings have none
    return "its dates " + date_text(*r.begin_days) + " to " + date_text(*r.end_days) + " span " +
           textio::fixed_text(days, 0) + " days, ";
  };
  if (r.code == Code::annual) {
    const double years = std::max(1.0, std::round(days / 365.25));
    if (std::fabs(days - years * 365.25) > kAnnualSlackDays)
      out.push_back({&r, lasts() + "which is no whole number of years for an annual balance"});
  } else if (days < kShortestSeason || days > kLongestSeason) {
    out.push_back({&r, lasts() + "which does not fit a " + code_name(r.code) + " balance (" +
                           textio::fixed_text(kShortestSeason, 0) + " to " + textio::fixed_text(kLongestSeason, 0) +
                           " days)"});
  }
}

// The comparison is exact, without tolerance, and a position missing from both readings counts as
// equal.
bool same_fields(const Reading& a, const Reading& b) {
  return std::tie(a.begin_days, a.end_days, a.lat, a.lon, a.elevation, a.balance_m) ==
         std::tie(b.begin_days, b.end_days, b.lat, b.lon, b.elevation, b.balance_m);
}

// The readings by stake, year and code, each group in the table's order:
// the readings' places sorted by a hash of the three, then by place, so that
// a group lies within one run of equal hashes (no table of groups is made:
// it took 80 bytes a reading).
struct CopyKey {
  // A view of the reading's own point_id, so the readings must stay in place while the map is in
  // use.
  std::string_view id;
  int year;
  Code code;
  bool operator==(const CopyKey&) const = default;
};
size_t hash_of(const CopyKey& k) {
  return std::hash<std::string_view>{}(k.id) ^ (static_cast<size_t>(k.year) * size_t{0x9E3779B97F4A7C15}) ^
         static_cast<size_t>(k.code);
}

void check_copies(const std::vector<const Reading*>& readings, std::vector<Suspect>& out) {
  const auto key = [&](size_t k) { return CopyKey{readings[k]->point_id, readings[k]->year, readings[k]->code}; };
  std::vector<std::pair<size_t, size_t>> order(readings.size());  // hash, place
  for (size_t k = 0; k < readings.size(); ++k) order[k] = {hash_of(key(k)), k};
  std::sort(order.begin(), order.end());
  for (size_t b = 0, e = 0; b < order.size(); b = e) {
    for (e = b + 1; e < order.size() && order[e].first == order[b].first;) ++e;
    // Each reading against those of its group before it: the group's
    // first, and the first that is a copy of it.
    for (size_t i = b + 1; i < e; ++i) {
      const Reading* r = readings[order[i].second];
      const Reading* first = nullptr;
      const Reading* copy = nullptr;
      for (size_t j = b; j < i && !copy; ++j) {
        if (!(key(order[j].second) == key(order[i].second))) continue;
        const Reading* earlier = readings[order[j].second];
        if (!first) first = earlier;
        if (same_fields(*earlier, *r)) copy = earlier;
      }
      if (copy)
        out.push_back({r, "an exact copy of line " + std::to_string(copy->line), copy});
      else if (first) {
        // Where the two stand apart, how far: two stakes given one id, or a
        // position mistyped.
        std::string apart;
        if (first->lat && first->lon && r->lat && r->lon) {
          const double d = distance(*first->lat, *first->lon, *r->lat, *r->lon);
          if (d >= 1) apart = ", " + metres(d) + " from it";
        }
        out.push_back({r, "the same stake, year and balance code as line " + std::to_string(first->line) +
                              ", with another reading" + apart});
      }
    }
  }
}

// The spread is that of the stakes (each at the median of its readings),
// so that a stake read every year for decades counts once.
void check_positions(const std::vector<const Reading*>& readings, std::vector<Suspect>& out) {
  using Positions = std::pair<std::vector<double>, std::vector<double>>;  // latitudes, longitudes
  std::map<std::string_view, Positions> stakes;
  // A stake's readings mostly follow each other: the last one's looked up first.
  Positions* last = nullptr;
  std::string_view last_id;
  for (const Reading* r : readings)
    if (r->lat && r->lon) {
      if (!last || r->point_id != last_id) {
        last = &stakes[r->point_id];
        last_id = r->point_id;
      }
      last->first.push_back(*r->lat);
      last->second.push_back(*r->lon);
    }
  std::vector<double> lats, lons;
  for (const auto& [id, at] : stakes) {
    lats.push_back(median_of(at.first));
    lons.push_back(median_of(at.second));
  }
  if (lats.size() < 3) return;
  const double lat0 = median_of(lats), lon0 = median_of(lons);
  std::vector<double> d;
  for (size_t k = 0; k < lats.size(); ++k) d.push_back(distance(lat0, lon0, lats[k], lons[k]));
  const double reach = kNetworkReach * median_of(d) + kNetworkMargin;
  for (const Reading* r : readings) {
    if (!r->lat || !r->lon) continue;
    const double far = distance(lat0, lon0, *r->lat, *r->lon);
    if (far > reach)
      out.push_back({r, "its position (" + textio::number_text(*r->lat) + ", " + textio::number_text(*r->lon) + ") is " +
                            metres(far) + " from the middle of the readings, far outside their spread (" +
                            metres(reach) + ")",
                    nullptr, true});
  }
}

}  // namespace

std::vector<Suspect> check_readings(const std::vector<const Reading*>& readings, double today) {
  std::vector<Suspect> out;
  for (const Reading* r : readings) check_dates(*r, today, out);
  check_copies(readings, out);
  check_positions(readings, out);
  // The sort must be stable: a line with several findings keeps them in the order of the checks,
  // dates before copies before positions.
  std::stable_sort(out.begin(), out.end(),
                   [](const Suspect& a, const Suspect& b) { return a.reading->line < b.reading->line; });
  return out;
}

std::vector<Suspect> check_elevations(const Grouped& g) {
  std::vector<Suspect> out;
  for (size_t j = 0; j < g.sites.size(); ++j) {
    const Site& s = g.sites[j];
    if (s.readings == 2) {  // no median to tell which is off: the later line is named
      std::vector<const Reading*> two;
      for (const auto& [year, m] : s.by_year)
        for (const Placed* u : m.readings) two.push_back(u->r);
      if (two[0]->line > two[1]->line) std::swap(two[0], two[1]);
      const double off = *two[1]->elevation - *two[0]->elevation;
      if (std::fabs(off) > kElevationReach)
        out.push_back({two[1], "its elevation " + textio::number_text(*two[1]->elevation) + " m is " +
                                   textio::fixed_text(std::fabs(off), 0) + " m " + (off > 0 ? "above" : "below") +
                                   " that of line " + std::to_string(two[0]->line) + ", the other reading of site " +
                                   std::to_string(j + 1)});
      continue;
    }
    for (const auto& [year, m] : s.by_year)
      for (const Placed* u : m.readings) {
        const double off = *u->r->elevation - s.z();
        if (std::fabs(off) > kElevationReach)
          out.push_back({u->r, "its elevation " + textio::number_text(*u->r->elevation) + " m is " +
                                   textio::fixed_text(std::fabs(off), 0) + " m " + (off > 0 ? "above" : "below") +
                                   " the median of site " + std::to_string(j + 1) + " (" +
                                   textio::trimmed_text(s.z(), 1, 1) + " m)"});
      }
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const Suspect& a, const Suspect& b) { return a.reading->line < b.reading->line; });
  return out;
}

std::vector<std::string> check_projection(const std::string& crs, double lat, double lon, int utm_zone) {
  std::vector<std::string> out;
  const Projection proj(crs);
  // The scale along the meridian and the parallel, over 100 m of ground
  // each way (the ellipsoid's radii of curvature, WGS 84).
  const double a = 6378137.0, e2 = 0.00669437999014;
  const double s = std::sin(lat * kDegree), w = std::sqrt(1 - e2 * s * s);
  const double meridian = a * (1 - e2) / (w * w * w), prime = a / w;
  const double dlat = 100 / meridian / kDegree, dlon = 100 / (prime * std::cos(lat * kDegree)) / kDegree;
  double x0, y0, xn, yn, xe, ye;
  if (!proj.project(lat, lon, x0, y0) || !proj.project(lat + dlat, lon, xn, yn) || !proj.project(lat, lon + dlon, xe, ye))
    throw textio::Error(crs, "PROJ cannot project the middle of the readings (" + textio::number_text(lat) + ", " +
                                 textio::number_text(lon) + ") to it; choose another --crs or --utm-zone");
  const double k = std::max(std::fabs(std::hypot(xn - x0, yn - y0) / 100 - 1), std::fabs(std::hypot(xe - x0, ye - y0) / 100 - 1));
  if (k > kScaleTolerance)
    out.push_back("warning: " + crs + " stretches distances by " + textio::fixed_text(100 * k, 1) +
                  " % at the middle of the readings, so --radius and the sites' spread are not ground metres "
                  "there; a UTM zone (the default) keeps them within 0.1 %");
  else if (std::fabs(y0) > 10002000)
    out.push_back("warning: " + crs + " puts the readings at a northing of " + metres(y0) +
                  ", which no place on Earth has from the equator: a zone of the other hemisphere?");
  // The central meridian of the zone, or of any transverse Mercator --crs.
  const std::optional<double> central = utm_zone > 0 ? std::optional<double>(-183 + 6.0 * utm_zone) : central_meridian(crs);
  if (central) {
    const double off = std::fabs(std::remainder(lon - *central, 360.0));
    if (off > kMeridianReach)
      out.push_back("warning: the readings lie " + textio::fixed_text(off, 0) + " degrees from the central meridian of " +
                    (utm_zone > 0 ? "UTM zone " + std::to_string(utm_zone) : crs) + " (" + textio::fixed_text(*central, 0) +
                    " degrees); UTM zone " + std::to_string(prep::utm_zone(lat, lon).zone) + " is theirs");
  }
  return out;
}

// Whole days since 1970-01-01 in UTC, with the time of day cut off, as check_dates compares the
// result with end dates counted in days.
double today() {
  using namespace std::chrono;
  return static_cast<double>(duration_cast<days>(system_clock::now().time_since_epoch()).count());
}

}  // namespace prep
