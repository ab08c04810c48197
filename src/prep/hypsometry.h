// The glacier's area by elevation band from a DEM and an outline, read
// through GDAL: any raster GDAL reads (GeoTIFF, ...) and any vector (a
// shapefile, GeoPackage, GeoJSON, ...).
//
// The outline's polygons (of every layer; overlapping ones counted once)
// are reprojected to the DEM's coordinate system. Each cell counts with the
// share of its area inside the outline (cells at the edge in part), at the
// elevation of the cell. A projected DEM's cells count with their area in
// its plane; a geographic one's with their true area on the ellipsoid.
// Cells without an elevation (no data), and any part of the outline beyond
// the DEM, are counted apart and reported.
//
// Cells whose elevation lies beyond any glacier's surface (model::
// kLowestSurface to kHighestSurface: an undeclared no-data value such as
// -9999 or -3.4e38) count as without data, apart, and are reported. An
// outline that is not a valid polygon (one that crosses itself) is
// repaired by GEOS's make-valid, with a note of its area before and after.
//
// Errors: textio::Error naming a DEM or outline that is not a local file
// (GDAL's own paths, /vsicurl/, URLs, connection strings, only with
// any_gdal_path), the file GDAL cannot read, a raster without a georeference
// or coordinate system, an outline without a polygon or that cannot be made
// valid, an outline over more than kMostCells of the DEM, or an outline that
// covers no cell with an elevation.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "formats/hypsometry_table.h"
#include "prep/dem_change.h"

namespace prep {

struct DemHypsometry {
  std::vector<formats::Band> bands;  // contiguous, from the lowest cell's band to the highest's
  std::vector<std::string> notes;  // the sources, the coordinate systems, what was left out
  double area = 0;                 // km^2 counted in the bands
  double without_elevation = 0;    // km^2 of the outline on cells without data or beyond the DEM
  // The outline's rings (outer and holes, as merged and repaired) in
  // longitude and latitude on WGS 84, for the map of the sites.
  std::vector<std::vector<std::pair<double, double>>> outline_lon_lat;
};

// Whether this mbprep was built with GDAL (without it, hypsometry_from_dem
// throws textio::Error saying so).
bool have_gdal();

// The most cells of a DEM the outline may cover (about 20 000 x 20 000; a
// larger window takes many minutes: the DEM resampled coarser serves as
// well), and from how many cells on progress is told, every tenth.
inline constexpr double kMostCells = 4e8;
inline constexpr double kProgressCells = 2e7;

struct DemReading {
  bool any_gdal_path = false;  // take GDAL's own paths, remote ones among them
  std::function<void(const std::string&)> progress;  // a line now and then on a long DEM
};

// band: the bands' width in m (> 0), from a multiple of it.
DemHypsometry hypsometry_from_dem(const std::string& dem, const std::string& outline, double band,
                                  const DemReading& how = {});

// Two DEMs of a glacier for its elevation change (dem_change.h): the older
// DEM's cells over the outline's extent and as much again on each side (the
// stable terrain), the newer DEM on the same cells (read as it is where it
// is on the older's grid, else sampled bilinearly at the older's cells'
// centres, reprojected where its coordinate system is another: said in the
// notes), and the outline's share of each cell. Errors as
// hypsometry_from_dem, and a textio::Error naming an older DEM in
// geographic coordinates or with a rotated grid (the differences need
// metres: reproject it, gdalwarp -t_srs), or two DEMs that do not overlap.
struct DemPair {
  DemGrids grids;
  std::vector<std::string> notes;
  bool resampled = false;
};
DemPair read_dem_pair(const std::string& older, const std::string& newer, const std::string& outline,
                      const DemReading& how = {});

}  // namespace prep
