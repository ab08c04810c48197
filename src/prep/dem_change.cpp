// The elevation change between two DEMs, co-registered, as a geodetic balance.
#include "prep/dem_change.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <random>

#include "textio/number_text.h"
#include "textio/error.h"

namespace prep {

namespace {

constexpr double kPi = 3.14159265358979323846;

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  const size_t mid = v.size() / 2;
  std::nth_element(v.begin(), v.begin() + static_cast<long>(mid), v.end());
  const double upper = v[mid];
  if (v.size() % 2) return upper;
  return (*std::max_element(v.begin(), v.begin() + static_cast<long>(mid)) + upper) / 2;
}

// The slope's tangent and the aspect (the direction the slope faces,
// clockwise from north, radians) of each cell of z, by central
// differences; NaN at the edges and beside a cell without an elevation.
struct Terrain {
  std::vector<double> tan_slope, aspect;
};
Terrain terrain_of(const DemGrids& g) {
  const size_t n = g.older.size();
  Terrain t{std::vector<double>(n, NAN), std::vector<double>(n, NAN)};
  for (int r = 1; r + 1 < g.ny; ++r)
    for (int c = 1; c + 1 < g.nx; ++c) {
      auto z = [&](int rr, int cc) { return g.older[static_cast<size_t>(rr) * static_cast<size_t>(g.nx) + static_cast<size_t>(cc)]; };
      const double east = (z(r, c + 1) - z(r, c - 1)) / (2 * g.dx);
      const double north = (z(r - 1, c) - z(r + 1, c)) / (2 * g.dy);  // rows run south
      if (!std::isfinite(east) || !std::isfinite(north)) continue;
      const size_t k = static_cast<size_t>(r) * static_cast<size_t>(g.nx) + static_cast<size_t>(c);
      t.tan_slope[k] = std::hypot(east, north);
      t.aspect[k] = std::atan2(-east, -north);  // downslope
    }
  return t;
}

// z sampled at each cell moved by (sx, sy) m, bilinearly between the cells'
// centres; NaN where a neighbour has none or the point lies off the grid.
std::vector<double> moved(const DemGrids& g, const std::vector<double>& z, double sx, double sy) {
  std::vector<double> out(z.size(), NAN);
  const double dc = sx / g.dx, dr = -sy / g.dy;
  for (int r = 0; r < g.ny; ++r)
    for (int c = 0; c < g.nx; ++c)
      out[static_cast<size_t>(r) * static_cast<size_t>(g.nx) + static_cast<size_t>(c)] = bilinear(z, g.nx, g.ny, c + dc, r + dr);
  return out;
}

// The average covariance of a spherical model of range a (share of the
// sill) over a disc of radius r with its centre (Rolstad et al., 2009).
double disc_share(double r, double a) {
  if (a <= 0) return 0;
  return r >= a ? a * a / (5 * r * r) : 1 - r / a + r * r * r / (5 * a * a * a);
}

double spherical(double h, double a) {
  if (h >= a) return 1;
  const double u = h / a;
  return 1.5 * u - 0.5 * u * u * u;
}

// A spherical variogram with a nugget fitted to the semivariances of
// pairs of stable residuals sampled at distances from a cell to max_lag:
// its range and the nugget's share of the sill.
std::pair<double, double> variogram(const DemGrids& g, const std::vector<double>& residual,
                                    const std::vector<size_t>& stable, const DemChangeOptions& o) {
  const double cell = std::min(g.dx, g.dy);
  const double max_lag = std::max(2 * cell, 0.5 * std::min(g.nx * g.dx, g.ny * g.dy));
  constexpr int kBins = 24;
  std::array<double, kBins> sum{}, dist{};
  std::array<double, kBins> count{};
  std::mt19937 rng(o.seed);
  std::uniform_int_distribution<size_t> pick(0, stable.size() - 1);
  std::uniform_real_distribution<double> unit;
  const double lo = std::log(cell), hi = std::log(max_lag);
  for (size_t k = 0; k < o.variogram_pairs; ++k) {
    const size_t i = stable[pick(rng)];
    const double h = std::exp(lo + (hi - lo) * unit(rng)), angle = 2 * kPi * unit(rng);
    const int ci = static_cast<int>(i % static_cast<size_t>(g.nx)), ri = static_cast<int>(i / static_cast<size_t>(g.nx));
    const int cj = static_cast<int>(std::lround(ci + h * std::sin(angle) / g.dx));
    const int rj = static_cast<int>(std::lround(ri - h * std::cos(angle) / g.dy));
    if (cj < 0 || rj < 0 || cj >= g.nx || rj >= g.ny || (cj == ci && rj == ri)) continue;
    const size_t j = static_cast<size_t>(rj) * static_cast<size_t>(g.nx) + static_cast<size_t>(cj);
    if (!std::isfinite(residual[j])) continue;
    const double d = std::hypot((cj - ci) * g.dx, (rj - ri) * g.dy);
    const int bin = std::clamp(static_cast<int>((std::log(d) - lo) / (hi - lo) * kBins), 0, kBins - 1);
    const double diff = residual[i] - residual[j];
    sum[static_cast<size_t>(bin)] += 0.5 * diff * diff;
    dist[static_cast<size_t>(bin)] += d;
    count[static_cast<size_t>(bin)] += 1;
  }
  // For each range tried, the nugget and partial sill by weighted least
  // squares (neither below 0); the range of the least misfit.
  double best_misfit = INFINITY, best_range = 0, best_nugget_share = 1;
  for (int k = 0; k <= 48; ++k) {
    const double a = std::exp(std::log(2 * cell) + (std::log(max_lag) - std::log(2 * cell)) * k / 48.0);
    double sw = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (size_t b = 0; b < kBins; ++b) {
      if (count[b] < 5) continue;
      const double x = spherical(dist[b] / count[b], a), y = sum[b] / count[b], w = count[b];
      sw += w, sx += w * x, sy += w * y, sxx += w * x * x, sxy += w * x * y;
    }
    if (sw == 0) break;
    const double det = sw * sxx - sx * sx;
    double nugget = det > 0 ? (sxx * sy - sx * sxy) / det : sy / sw;
    double sill = det > 0 ? (sw * sxy - sx * sy) / det : 0;
    if (sill < 0) sill = 0, nugget = sy / sw;
    if (nugget < 0) nugget = 0, sill = sxx > 0 ? sxy / sxx : 0;
    double misfit = 0;
    for (size_t b = 0; b < kBins; ++b) {
      if (count[b] < 5) continue;
      const double e = sum[b] / count[b] - nugget - sill * spherical(dist[b] / count[b], a);
      misfit += count[b] * e * e;
    }
    if (misfit < best_misfit && nugget + sill > 0) {
      best_misfit = misfit;
      best_range = a;
      best_nugget_share = nugget / (nugget + sill);
    }
  }
  return {best_range, best_nugget_share};
}

}  // namespace

double nmad(std::vector<double> values) {
  if (values.empty()) return 0;
  const double m = median(values);
  for (double& v : values) v = std::fabs(v - m);
  return 1.4826 * median(std::move(values));
}

DemChange dem_change(const DemGrids& g, const DemChangeOptions& o, const std::string& what) {
  const size_t n = static_cast<size_t>(g.nx) * static_cast<size_t>(g.ny);
  if (g.older.size() != n || g.newer.size() != n || g.inside.size() != n || !(g.dx > 0) || !(g.dy > 0))
    throw textio::Error(what, "the two DEMs and the outline are not on one grid");
  const Terrain t = terrain_of(g);
  const double lo = std::tan(o.min_slope * kPi / 180), hi = std::tan(o.max_slope * kPi / 180);
  DemChange out;
  std::vector<double> now = g.newer;
  // Co-registration: each step fitted on the stable cells, the newer DEM
  // moved by the sum of the steps.
  for (int it = 1; it <= o.max_iterations; ++it) {
    std::vector<size_t> cells;
    std::vector<double> dh;
    for (size_t k = 0; k < n; ++k) {
      const double d = now[k] - g.older[k];
      if (g.inside[k] > 0 || !std::isfinite(d) || !(t.tan_slope[k] >= lo && t.tan_slope[k] <= hi)) continue;
      cells.push_back(k);
      dh.push_back(d);
    }
    if (cells.size() < kLeastStableCells)
      throw textio::Error(what, textio::count_of(cells.size(), "cell", "cells") +
                                    " of stable terrain (outside the outline, both DEMs there, slopes of " +
                                    textio::number_text(o.min_slope) + " to " + textio::number_text(o.max_slope) +
                                    " degrees) to co-register the DEMs on; at least " +
                                    std::to_string(kLeastStableCells) + " are needed: a wider DEM around the glacier");
    const double m = median(dh), s = nmad(dh);
    std::vector<double> y(cells.size());
    for (size_t i = 0; i < cells.size(); ++i) y[i] = dh[i] / t.tan_slope[cells[i]];
    const double my = median(y), sy = nmad(y);
    // y = p cos(aspect) + q sin(aspect) + c, by least squares.
    std::array<double, 9> a{};
    std::array<double, 3> b{};
    for (size_t i = 0; i < cells.size(); ++i) {
      if (s > 0 && std::fabs(dh[i] - m) > o.outlier_nmads * s) continue;
      if (sy > 0 && std::fabs(y[i] - my) > o.outlier_nmads * sy) continue;
      const double psi = t.aspect[cells[i]];
      const std::array<double, 3> x = {std::cos(psi), std::sin(psi), 1.0};
      for (int r = 0; r < 3; ++r) {
        b[static_cast<size_t>(r)] += x[static_cast<size_t>(r)] * y[i];
        for (int c = 0; c < 3; ++c) a[static_cast<size_t>(3 * r + c)] += x[static_cast<size_t>(r)] * x[static_cast<size_t>(c)];
      }
    }
    // Cramer's rule on the 3 x 3 normal equations.
    auto det3 = [](const std::array<double, 9>& m3) {
      return m3[0] * (m3[4] * m3[8] - m3[5] * m3[7]) - m3[1] * (m3[3] * m3[8] - m3[5] * m3[6]) +
             m3[2] * (m3[3] * m3[7] - m3[4] * m3[6]);
    };
    const double d = det3(a);
    if (!(std::fabs(d) > 0)) break;
    std::array<double, 2> pq{};
    for (int col = 0; col < 2; ++col) {
      std::array<double, 9> m3 = a;
      for (int r = 0; r < 3; ++r) m3[static_cast<size_t>(3 * r + col)] = b[static_cast<size_t>(r)];
      pq[static_cast<size_t>(col)] = det3(m3) / d;
    }
    // The amplitude is the shift's length, the phase its direction.
    const double step_x = pq[1], step_y = pq[0];
    out.shift_x += step_x;
    out.shift_y += step_y;
    out.iterations = it;
    now = moved(g, g.newer, out.shift_x, out.shift_y);
    if (std::hypot(step_x, step_y) < o.shift_tolerance * std::min(g.dx, g.dy)) {
      out.converged = true;
      break;
    }
  }
  // The vertical bias, and the spread of what is left, on all the stable cells.
  std::vector<size_t> stable;
  std::vector<double> dh;
  for (size_t k = 0; k < n; ++k) {
    const double d = now[k] - g.older[k];
    if (g.inside[k] > 0 || !std::isfinite(d)) continue;
    stable.push_back(k);
    dh.push_back(d);
  }
  out.shift_z = median(dh);
  for (double& d : dh) d -= out.shift_z;
  out.nmad = nmad(dh);
  std::vector<double> residual(n, NAN);
  std::vector<size_t> kept;
  for (size_t i = 0; i < stable.size(); ++i)
    if (out.nmad == 0 || std::fabs(dh[i]) <= o.outlier_nmads * out.nmad) {
      residual[stable[i]] = dh[i];
      kept.push_back(stable[i]);
    }
  out.stable_cells = kept.size();
  const auto [range, nugget_share] = kept.size() > 1 ? variogram(g, residual, kept, o) : std::pair<double, double>{0, 1};
  out.range = range;
  out.nugget_share = nugget_share;

  // The glacier: its cells' change, voids filled by their band's mean.
  const double cell_area = g.dx * g.dy;
  std::map<long, std::pair<double, double>> bands;  // band -> (sum of w dh, sum of w)
  double sum = 0, weight = 0, void_weight = 0;
  auto band_of = [&](size_t k) {
    const double z = std::isfinite(g.older[k]) ? g.older[k] : now[k];
    return std::isfinite(z) ? static_cast<long>(std::floor(z / o.void_band)) : std::numeric_limits<long>::min();
  };
  for (size_t k = 0; k < n; ++k) {
    if (g.inside[k] <= 0) continue;
    const double w = g.inside[k] * cell_area, d = now[k] - g.older[k] - out.shift_z;
    weight += w;
    if (!std::isfinite(d)) {
      void_weight += w;
      continue;
    }
    sum += w * d;
    auto& b = bands[band_of(k)];
    b.first += w * d;
    b.second += w;
  }
  if (weight == 0 || void_weight == weight)
    throw textio::Error(what, "the outline covers no cell where both DEMs have an elevation");
  const double measured_mean = sum / (weight - void_weight);
  std::vector<double> off_band;  // each measured cell's change less its band's mean
  for (size_t k = 0; k < n; ++k) {
    if (g.inside[k] <= 0) continue;
    const double w = g.inside[k] * cell_area, d = now[k] - g.older[k] - out.shift_z;
    const auto b = bands.find(band_of(k));
    const double band_mean = b != bands.end() && b->second.second > 0 ? b->second.first / b->second.second : measured_mean;
    if (std::isfinite(d))
      off_band.push_back(d - band_mean);
    else
      sum += w * band_mean;
  }
  out.area = weight;
  out.void_share = void_weight / weight;
  out.dh = sum / weight;
  out.volume = sum;
  // Its error: the nugget over the glacier's cells, the correlated part
  // over a disc of its area; the fill's spread over the voids' share.
  const double cells = weight / cell_area, radius = std::sqrt(weight / kPi);
  const double variance = out.nmad * out.nmad;
  // The vertical bias taken off is the stable terrain's median, an error of
  // its own over the stable area (a median's, pi/2 times a mean's variance).
  const double stable_cells = static_cast<double>(out.stable_cells), stable_radius = std::sqrt(stable_cells * cell_area / kPi);
  const double bias_variance = variance * kPi / 2 *
                               (nugget_share / std::max(stable_cells, 1.0) + (1 - nugget_share) * disc_share(stable_radius, range));
  out.dh_se = std::sqrt(variance * (nugget_share / std::max(cells, 1.0) + (1 - nugget_share) * disc_share(radius, range)) +
                        bias_variance);
  out.void_se = out.void_share * nmad(off_band);
  out.elevation_se = o.density / 1000 * std::hypot(out.dh_se, out.void_se);
  out.balance = out.dh * o.density / 1000;
  out.density_se = std::fabs(out.dh) * o.density_uncertainty / 1000;
  out.area_se = g.perimeter * (o.outline_buffer > 0 ? o.outline_buffer : std::min(g.dx, g.dy));
  out.outline_se = std::fabs(out.balance) * out.area_se / out.area;
  out.uncertainty = std::sqrt(out.elevation_se * out.elevation_se + out.density_se * out.density_se +
                              out.outline_se * out.outline_se);
  return out;
}

}  // namespace prep
