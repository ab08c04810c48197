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
// Errors: textio::Error naming the file GDAL cannot read, a raster without
// a georeference or coordinate system, an outline without a polygon, or an
// outline that covers no cell with an elevation.
#pragma once

#include <string>
#include <vector>

#include "model/hypsometry_table.h"

namespace prep {

struct DemHypsometry {
  std::vector<model::Band> bands;  // contiguous, from the lowest cell's band to the highest's
  std::vector<std::string> notes;  // the sources, the coordinate systems, what was left out
  double area = 0;                 // km^2 counted in the bands
  double without_elevation = 0;    // km^2 of the outline on cells without data or beyond the DEM
};

// Whether this mbprep was built with GDAL (without it, hypsometry_from_dem
// throws textio::Error saying so).
bool have_gdal();

// band: the bands' width in m (> 0), from a multiple of it.
DemHypsometry hypsometry_from_dem(const std::string& dem, const std::string& outline, double band);

}  // namespace prep
