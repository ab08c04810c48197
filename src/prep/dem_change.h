// The geodetic balance of a glacier over a survey period: the elevation
// change between two DEMs of it, co-registered on the stable terrain around
// it, as a volume and a mass change, with its uncertainty.
//
//   co-registration  Nuth and Kaab (2011, The Cryosphere 5, 271-290): on the
//                    stable terrain (outside the outline), the elevation
//                    difference over the tangent of the slope against the
//                    aspect is a cosine whose amplitude and phase are the
//                    horizontal shift; the newer DEM is moved by it and the
//                    fit repeated until the shift's change falls below
//                    shift_tolerance (of a cell); the vertical bias is then
//                    the median difference on the stable terrain.
//   voids            cells inside the outline without a difference take the
//                    mean difference of their elevation band (void_band m of
//                    the older DEM), else the glacier's mean; their share of
//                    the area is reported.
//   uncertainty      the stable terrain's spread (NMAD) with its spatial
//                    correlation (a spherical variogram with a nugget fitted
//                    to it): the nugget's share averaged over the glacier's
//                    cells, the correlated share over a disc of the glacier's
//                    area (Rolstad et al., 2009, J. Glaciol. 55, 666-680),
//                    and the vertical bias's own error over the stable area;
//                    the voids' fill error, the density's (Huss, 2013, The
//                    Cryosphere 7, 877-887: 850 +- 60 kg m-3 by default) and
//                    the outline's (its perimeter times outline_buffer m),
//                    added in quadrature.
//
// The grids are in metres of a projected coordinate system, x east, rows
// from the north down.
#pragma once

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

namespace prep {

// Two DEMs on one grid and the outline's share of each cell.
struct DemGrids {
  int nx = 0, ny = 0;
  double dx = 0, dy = 0;             // the cells' width and height, m (> 0)
  std::vector<double> older, newer;  // elevations, row by row from the top; NaN where none
  std::vector<double> inside;        // the outline's share of each cell, 0 to 1
  double perimeter = 0;              // of the outline, m
};

struct DemChangeOptions {
  double density = 850, density_uncertainty = 60;  // kg m-3, the volume-to-mass conversion
  int max_iterations = 15;
  double shift_tolerance = 0.01;  // of a cell: the co-registration stops below it
  double min_slope = 3, max_slope = 60;  // degrees: the stable cells the shift is fitted on
  double outlier_nmads = 4;  // stable differences further than this from the median are left out of the fits
  double void_band = 50;     // m
  double outline_buffer = 0;  // m; 0: one cell
  size_t variogram_pairs = 40000;  // sampled on the stable terrain
  unsigned seed = 1;
};

struct DemChange {
  // The co-registration: the newer DEM's shift against the older (m; x
  // east, y north, z up), applied; its iterations and whether it settled.
  double shift_x = 0, shift_y = 0, shift_z = 0;
  int iterations = 0;
  bool converged = false;
  size_t stable_cells = 0;
  double nmad = 0;             // m, of the stable differences after it
  double range = 0;            // m, the variogram's
  double nugget_share = 0;     // of the variance
  double area = 0;             // m^2 of the outline on the grid
  double void_share = 0;       // of that area
  double dh = 0, dh_se = 0;    // the mean elevation change, m, and its SE from the spread and correlation
  double void_se = 0;          // m, the fill's share of dh's error
  double volume = 0;           // m^3
  double balance = 0, uncertainty = 0;  // m w.e. over the period, and its SE
  double density_se = 0, outline_se = 0, elevation_se = 0;  // m w.e., the components
  double area_se = 0;          // m^2, of the outline
};

// Throws textio::Error (file: `what`) where the grids differ in size, the
// outline covers no cell with both elevations, or too few stable cells
// (kLeastStableCells) remain to co-register on.
inline constexpr size_t kLeastStableCells = 100;
DemChange dem_change(const DemGrids& g, const DemChangeOptions& o, const std::string& what);

// z (nx by ny cells, row by row) at the fractional cell (col, row), the
// cells' centres at whole numbers, bilinearly between the four around it;
// NaN where one of them has no value or the point lies off the grid (a
// point on the last row or column exactly takes that cell's value).
inline double bilinear(const std::vector<double>& z, int nx, int ny, double col, double row) {
  if (!std::isfinite(col) || !std::isfinite(row)) return NAN;
  const double fc = std::floor(col), fr = std::floor(row);
  if (fc < 0 || fr < 0 || fc >= nx || fr >= ny) return NAN;
  const int c0 = static_cast<int>(fc), r0 = static_cast<int>(fr);
  auto at = [&](int r, int c) { return z[static_cast<size_t>(r) * static_cast<size_t>(nx) + static_cast<size_t>(c)]; };
  if (c0 + 1 >= nx || r0 + 1 >= ny) return col == fc && row == fr ? at(r0, c0) : NAN;
  const double u = col - fc, v = row - fr;
  return (1 - u) * (1 - v) * at(r0, c0) + u * (1 - v) * at(r0, c0 + 1) + (1 - u) * v * at(r0 + 1, c0) +
         u * v * at(r0 + 1, c0 + 1);
}

// The normalised median absolute deviation of values (1.4826 times the
// median absolute deviation from the median); 0 of none.
double nmad(std::vector<double> values);

}  // namespace prep
