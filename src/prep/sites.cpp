// Site grouping with a grid over the sites' running medians.
#include "prep/sites.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace prep {

namespace {

double median(const std::vector<double>& sorted) {
  const size_t n = sorted.size();
  return n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
}

void insert_sorted(std::vector<double>& v, double x) { v.insert(std::upper_bound(v.begin(), v.end(), x), x); }

// Sites by the grid cell of their running median. A cell a little larger
// than the radius: a site within the radius of a reading is then in the
// reading's cell or a neighbour, rounding in the division notwithstanding.
// A larger cell finds the same sites (each is then checked by its
// distance), so the cell is at least a millimetre and its index bounded,
// whatever the radius and the coordinates.
class Grid {
 public:
  static constexpr double kSmallestCell = 1e-3;  // metres
  static constexpr double kLargestIndex = 0x1p40;
  explicit Grid(double radius) : cell_(std::max(radius * 1.0001, kSmallestCell)) {}
  int64_t cell(double v) const {
    const double q = std::floor(v / cell_);
    if (std::isnan(q)) return 0;
    return static_cast<int64_t>(q >= kLargestIndex ? kLargestIndex : q <= -kLargestIndex ? -kLargestIndex : q);
  }
  static uint64_t key(int64_t cx, int64_t cy) {
    return (static_cast<uint64_t>(cx) << 32) ^ (static_cast<uint64_t>(cy) & 0xffffffffu);
  }
  void put(size_t site, double x, double y) { cells_[key(cell(x), cell(y))].push_back(site); }
  void remove(size_t site, double x, double y) {
    auto& v = cells_[key(cell(x), cell(y))];
    v.erase(std::find(v.begin(), v.end(), site));
  }
  // A site put at (x, y) now at (to_x, to_y). (The order of a cell's sites
  // does not matter: near() finds the same site whatever it is.)
  void move(size_t site, double x, double y, double to_x, double to_y) {
    if (key(cell(x), cell(y)) == key(cell(to_x), cell(to_y))) return;
    remove(site, x, y);
    put(site, to_x, to_y);
  }
  template <class F>
  void near(double x, double y, F f) const {
    const int64_t cx = cell(x), cy = cell(y);
    for (int64_t dx = -1; dx <= 1; ++dx)
      for (int64_t dy = -1; dy <= 1; ++dy) {
        auto it = cells_.find(key(cx + dx, cy + dy));
        if (it != cells_.end())
          for (size_t s : it->second) f(s);
      }
  }

 private:
  double cell_;
  std::unordered_map<uint64_t, std::vector<size_t>> cells_;
};

}  // namespace

std::string id_family(const std::string& id, const std::optional<IdPattern>& pattern) {
  if (pattern) {
    // An id the pattern does not describe is a family of its own.
    return pattern->family(id).value_or(id);
  }
  const size_t end = id.find_last_not_of("0123456789");
  return end == std::string::npos ? "" : id.substr(0, end + 1);
}

Grouped group_sites(const std::vector<Placed>& placed, Grouping grouping, double radius,
                    const std::optional<IdPattern>& pattern) {
  // Each id by its rank in string order, so that the sort and the lookups
  // compare numbers; its family once.
  std::unordered_map<std::string_view, size_t> rank_by_id;
  for (const Placed& u : placed) rank_by_id.emplace(u.r->point_id, 0);
  std::vector<std::string_view> ids;
  ids.reserve(rank_by_id.size());
  for (const Placed& u : placed)
    if (rank_by_id[u.r->point_id]++ == 0) ids.push_back(u.r->point_id);
  std::sort(ids.begin(), ids.end());
  for (size_t k = 0; k < ids.size(); ++k) rank_by_id[ids[k]] = k;
  auto rank_of = [&](std::string_view id) { return rank_by_id.find(id)->second; };
  std::vector<std::pair<size_t, const Placed*>> order;
  order.reserve(placed.size());
  for (const Placed& u : placed) order.push_back({rank_of(u.r->point_id), &u});
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
    return a.second->r->year != b.second->r->year ? a.second->r->year < b.second->r->year : a.first < b.first;
  });
  std::vector<std::string> families(ids.size());
  if (grouping == Grouping::position_and_id)
    for (size_t k = 0; k < ids.size(); ++k) families[k] = id_family(std::string(ids[k]), pattern);

  Grouped g;
  Grid grid(radius);
  std::vector<size_t> site_of_id(ids.size(), SIZE_MAX);
  for (const auto& [rank, placed_reading] : order) {
    const Placed& u = *placed_reading;
    const std::string& family = families[rank];
    // The nearest site within the radius; of equally near ones, the newest.
    size_t best = g.sites.size();
    if (grouping == Grouping::id) {
      if (site_of_id[rank] != SIZE_MAX) best = site_of_id[rank];
    } else {
      double best_d = radius;
      grid.near(u.x, u.y, [&](size_t s) {
        const Site& site = g.sites[s];
        if (site.family != family) return;
        const double d = std::hypot(u.x - median(site.xs), u.y - median(site.ys));
        if (d < best_d || (d == best_d && (best == g.sites.size() || s > best))) {
          best_d = d;
          best = s;
        }
      });
    }
    if (best == g.sites.size()) {
      g.sites.emplace_back();
      g.sites.back().family = family;
      if (site_of_id[rank] == SIZE_MAX) site_of_id[rank] = best;
    }
    Site& s = g.sites[best];
    // The site's measure of the reading's year and code: the readings come
    // by year, so it is among the last.
    auto it = s.by_year.end();
    for (auto k = s.by_year.end(); k != s.by_year.begin() && (k - 1)->first == u.r->year; --k)
      if ((k - 1)->second.code == u.r->code) {
        it = k - 1;
        break;
      }
    const bool fresh = it == s.by_year.end();
    if (fresh) {
      s.by_year.push_back({u.r->year, Measure{.code = u.r->code, .duration = u.r->duration, .readings = {}}});
      it = s.by_year.end() - 1;
    }
    if (!fresh && it->second.duration != u.r->duration) {
      g.collisions.push_back({&u, it->second.duration});
      continue;
    }
    if (!fresh) ++g.averaged;
    it->second.sum += *u.r->balance_m;
    it->second.count += 1;
    if (u.r->uncertainty_m) {
      it->second.variance_sum += *u.r->uncertainty_m * *u.r->uncertainty_m;
      it->second.with_uncertainty += 1;
    }
    it->second.readings.push_back(&u);
    const bool placed_before = !s.xs.empty();
    const double old_x = placed_before ? median(s.xs) : 0, old_y = placed_before ? median(s.ys) : 0;
    insert_sorted(s.xs, u.x);
    insert_sorted(s.ys, u.y);
    if (grouping != Grouping::id) {
      if (placed_before)
        grid.move(best, old_x, old_y, median(s.xs), median(s.ys));
      else
        grid.put(best, median(s.xs), median(s.ys));
    }
  }
  for (Site& s : g.sites) summarise(s);
  return g;
}

void summarise(Site& s) {
  // The readings in the order they joined: by year, then id.
  s.ids.clear();
  s.sx = s.sy = 0;
  s.readings = 0;
  std::vector<double> zs;
  for (const auto& [year, m] : s.by_year)
    for (const Placed* u : m.readings) {
      s.sx += u->x;
      s.sy += u->y;
      zs.push_back(*u->r->elevation);
      s.readings += 1;
      if (std::find(s.ids.begin(), s.ids.end(), u->r->point_id) == s.ids.end()) s.ids.emplace_back(u->r->point_id);
    }
  std::sort(zs.begin(), zs.end());
  s.z_median = zs.empty() ? 0 : median(zs);
  s.max_distance = s.max_height_difference = 0;
  for (const auto& [year, m] : s.by_year)
    for (const Placed* u : m.readings) {
      s.max_distance = std::max(s.max_distance, std::hypot(u->x - s.x(), u->y - s.y()));
      s.max_height_difference = std::max(s.max_height_difference, std::fabs(*u->r->elevation - s.z()));
    }
}

}  // namespace prep
