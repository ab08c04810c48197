// The hypsometry from a DEM and an outline, through GDAL and its geometry
// engine (GEOS): the outline prepared once, each cell near its edge clipped.
#include "prep/hypsometry.h"

#include <cpl_error.h>
#include <gdal_priv.h>
#include <ogr_api.h>
#include <ogr_geometry.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

#include "textio/number_text.h"
#include "textio/error.h"

namespace prep {

namespace {

using textio::number_text;

// The outline's area beyond the DEM is reported where it is more than this
// share of the area seen: below it, it is the rounding of the cells' clipped
// areas.
constexpr double kAreaRounding = 1e-9;

// Has to run before the first GDAL open, which finds no driver otherwise. call_once makes repeated
// and concurrent calls harmless. The quiet handler keeps GDAL from printing, so a failure is seen
// only through return values and gdal_message.
void register_drivers() {
  static std::once_flag once;
  std::call_once(once, [] {
    GDALAllRegister();
    CPLSetErrorHandler(CPLQuietErrorHandler);  // the errors are read and named here
  });
}

// Call it straight after the GDAL call that failed, as a later error replaces the stored text.
// With no message it gives an empty string, so it can be appended to any error.
std::string gdal_message() {
  const std::string m = CPLGetLastErrorMsg();
  return m.empty() ? "" : " (GDAL: " + m + ")";
}

// Gives a text such as "WGS 84 / UTM zone 32N (EPSG:32632)". GDAL returns null for parts a system
// lacks, and a std::string must not be built from null, hence the tests.
std::string crs_name(const OGRSpatialReference& srs) {
  const char* name = srs.GetName();
  const char* auth = srs.GetAuthorityName(nullptr);
  const char* code = srs.GetAuthorityCode(nullptr);
  std::string text = name ? name : "unnamed";
  if (auth && code) text += " (" + std::string(auth) + ":" + code + ")";
  return text;
}

// Where a path is a local file or folder, not one of GDAL's own (/vsicurl/,
// /vsis3/, http://, PG:...): those only with any_gdal_path.
void require_local(const std::string& file, const DemReading& how, const char* what) {
  if (how.any_gdal_path) return;
  std::error_code ec;
  if (std::filesystem::exists(file, ec) && file.rfind("/vsi", 0) != 0) return;
  // A name of no local file that GDAL would take as its own: a virtual file
  // system, a URL, a driver's prefix ("PG:", "WFS:", "GPKG:..."); any other
  // is a local file that is missing, which GDAL names as such.
  const size_t colon = file.find(':');
  const bool prefixed = colon != std::string::npos && colon >= 2 &&
                        std::all_of(file.begin(), file.begin() + static_cast<long>(colon),
                                    [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
  if (file.rfind("/vsi", 0) == 0 || file.find("://") != std::string::npos || prefixed)
    throw textio::Error(file, std::string("not a local file: mbprep reads the ") + what +
                                  " from local files only (--any-gdal-path takes GDAL's own paths, remote ones among "
                                  "them)");
}

// A polygon as GEOS takes it: one that crosses itself repaired, with a note.
std::unique_ptr<OGRGeometry> valid(std::unique_ptr<OGRGeometry> g, const std::string& file, const std::string& which,
                                   std::vector<std::string>& notes) {
  if (g->IsValid()) return g;
  const double before = OGR_G_Area(OGRGeometry::ToHandle(g.get()));
  std::unique_ptr<OGRGeometry> made(g->MakeValid());
  if (!made || !made->IsValid())
    throw textio::Error(file, which + " is not a valid polygon (it crosses itself, or a ring is open) and cannot be "
                                      "repaired" + gdal_message());
  // What make-valid leaves of a polygon: its polygons, without lines or points.
  std::unique_ptr<OGRGeometry> polygons;
  const OGRwkbGeometryType type = wkbFlatten(made->getGeometryType());
  if (type == wkbPolygon || type == wkbMultiPolygon) {
    polygons = std::move(made);
  } else if (type == wkbGeometryCollection) {
    auto m = std::make_unique<OGRMultiPolygon>();
    for (const OGRGeometry* part : *made->toGeometryCollection()) {
      const OGRwkbGeometryType t = wkbFlatten(part->getGeometryType());
      if (t == wkbPolygon) m->addGeometry(part);
      if (t == wkbMultiPolygon)
        for (const OGRPolygon* p : *part->toMultiPolygon()) m->addGeometry(p);
    }
    polygons = std::move(m);
  }
  if (!polygons || polygons->IsEmpty())
    throw textio::Error(file, which + " is not a valid polygon and its repair leaves no area");
  notes.push_back("warning: " + which + " of " + file + " is not a valid polygon (it crosses itself); repaired by "
                  "GEOS's make-valid, its area in the DEM's plane " + textio::number_text(before) + " before, " +
                  textio::number_text(OGR_G_Area(OGRGeometry::ToHandle(polygons.get()))) + " after");
  return polygons;
}

// The outline's polygons, of every layer, as one (multi)polygon in the
// DEM's coordinate system, overlaps counted once.
std::unique_ptr<OGRGeometry> outline_in(const std::string& file, const OGRSpatialReference& dem_srs,
                                        std::vector<std::string>& notes) {
  GDALDatasetUniquePtr v(GDALDataset::Open(file.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
  if (!v) throw textio::Error(file, "GDAL cannot read it as a vector file (a shapefile, GeoPackage, GeoJSON, ...)" +
                                        gdal_message());
  OGRMultiPolygon all;
  int polygons = 0;
  std::string from;
  for (OGRLayer* layer : v->GetLayers()) {
    const OGRSpatialReference* layer_srs = layer->GetSpatialRef();
    std::unique_ptr<OGRCoordinateTransformation> to_dem;
    if (layer_srs && !layer_srs->IsSame(&dem_srs)) {
      OGRSpatialReference src(*layer_srs), dst(dem_srs);
      src.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
      dst.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
      to_dem.reset(OGRCreateCoordinateTransformation(&src, &dst));
      if (!to_dem)
        throw textio::Error(file, "its coordinate system, " + crs_name(*layer_srs) +
                                      ", cannot be transformed to the DEM's" + gdal_message());
      from = "reprojected from " + crs_name(*layer_srs) + " to the DEM's";
    } else if (from.empty()) {
      from = layer_srs ? "in the DEM's coordinate system" : "without a coordinate system: taken as the DEM's";
    }
    for (const auto& feature : *layer) {
      const OGRGeometry* g = feature->GetGeometryRef();
      if (!g) continue;
      std::unique_ptr<OGRGeometry> copy(g->clone());
      if (to_dem && copy->transform(to_dem.get()) != OGRERR_NONE)
        throw textio::Error(file, "feature " + std::to_string(feature->GetFID()) +
                                      " cannot be transformed to the DEM's coordinate system" + gdal_message());
      const OGRwkbGeometryType type = wkbFlatten(copy->getGeometryType());
      if (type != wkbPolygon && type != wkbMultiPolygon) continue;
      copy = valid(std::move(copy), file, "feature " + std::to_string(feature->GetFID()), notes);
      if (wkbFlatten(copy->getGeometryType()) == wkbPolygon) {
        all.addGeometry(copy.get());
        ++polygons;
      } else {
        for (const OGRPolygon* p : *copy->toMultiPolygon()) {
          all.addGeometry(p);
          ++polygons;
        }
      }
    }
  }
  if (polygons == 0) throw textio::Error(file, "holds no polygon to take as the glacier's outline");
  std::unique_ptr<OGRGeometry> merged(polygons > 1 ? all.UnionCascaded() : all.getGeometryRef(0)->clone());
  if (!merged) throw textio::Error(file, "its polygons cannot be merged" + gdal_message());
  notes.push_back("outline: " + file + ", " + std::to_string(polygons) + (polygons == 1 ? " polygon, " : " polygons, ") +
                  from);
  return merged;
}

// The rings of a (multi)polygon in the DEM's coordinate system, in
// longitude and latitude on WGS 84; none where it cannot be transformed
// (the map then has no outline; the hypsometry does not need one).
std::vector<std::vector<std::pair<double, double>>> lon_lat_rings(const OGRGeometry& g, const OGRSpatialReference& srs) {
  std::vector<std::vector<std::pair<double, double>>> out;
  OGRSpatialReference from(srs), wgs84;
  wgs84.importFromEPSG(4326);
  from.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  std::unique_ptr<OGRCoordinateTransformation> to(OGRCreateCoordinateTransformation(&from, &wgs84));
  std::unique_ptr<OGRGeometry> copy(g.clone());
  if (!to || copy->transform(to.get()) != OGRERR_NONE) return out;
  auto ring_of = [&](const OGRLinearRing* r) {
    std::vector<std::pair<double, double>> ring;
    for (int k = 0; k < r->getNumPoints(); ++k) ring.push_back({r->getX(k), r->getY(k)});
    if (ring.size() > 1 && ring.front() == ring.back()) ring.pop_back();  // closed by the reader
    if (ring.size() >= 3) out.push_back(std::move(ring));
  };
  auto polygon = [&](const OGRPolygon* p) {
    for (const OGRLinearRing* r : *p) ring_of(r);
  };
  const OGRwkbGeometryType type = wkbFlatten(copy->getGeometryType());
  if (type == wkbPolygon) polygon(copy->toPolygon());
  if (type == wkbMultiPolygon)
    for (const OGRPolygon* p : *copy->toMultiPolygon()) polygon(p);
  return out;
}

// The true area of a cell lon0..lon1, lat0..lat1 (degrees) on the
// ellipsoid of semi-major axis a and inverse flattening rf, m^2.
double ellipsoid_cell_area(double lon0, double lon1, double lat0, double lat1, double a, double rf) {
  // An inverse flattening of 0 stands for a sphere, giving e = 0 and b2 = a * a.
  const double f = rf > 0 ? 1 / rf : 0, e2 = f * (2 - f), e = std::sqrt(e2), b2 = a * a * (1 - e2);
  constexpr double kRad = 3.14159265358979323846 / 180;
  auto q = [&](double lat) {
    const double s = std::sin(lat * kRad);
    // The limit of the formula below, which would divide 0 by 0 here. Over a whole sphere, 360
    // degrees by -90 to 90, q runs from -2 to 2 and the area comes to 4 pi a^2.
    if (e == 0) return 2 * s;
    return s / (1 - e2 * s * s) + std::log((1 + e * s) / (1 - e * s)) / (2 * e);
  };
  // The absolute value lets the corners come in either order; in a north-up raster lat1 is the
  // southern one.
  return std::fabs((lon1 - lon0) * kRad * b2 / 2 * (q(lat1) - q(lat0)));
}

// Owns the prepared handle, which speeds up testing one outline against many cells. Copying is
// deleted because two owners would destroy the same handle twice.
struct Prepared {
  OGRPreparedGeometryH h = nullptr;
  explicit Prepared(OGRGeometry* g) : h(OGRCreatePreparedGeometry(OGRGeometry::ToHandle(g))) {}
  ~Prepared() { OGRDestroyPreparedGeometry(h); }
  Prepared(const Prepared&) = delete;
  Prepared& operator=(const Prepared&) = delete;
};

// The share of the DEM's cell (px, py) inside the outline: 1 within it, 0
// without, else its clipped area over the cell's.
double cell_share(const Prepared& prepared, const OGRGeometry& outline, const std::array<double, 6>& gt, int px, int py,
                  double plane_area) {
  auto corner = [&](double x, double y) {
    return std::pair<double, double>{gt[0] + gt[1] * x + gt[2] * y, gt[3] + gt[4] * x + gt[5] * y};
  };
  OGRLinearRing ring;
  for (const auto& [cx, cy] : {corner(px, py), corner(px + 1, py), corner(px + 1, py + 1), corner(px, py + 1)})
    ring.addPoint(cx, cy);
  ring.closeRings();
  OGRPolygon cell;
  cell.addRing(&ring);
  const OGRGeometryH ch = OGRGeometry::ToHandle(&cell);
  if (OGRPreparedGeometryContains(prepared.h, ch)) return 1;
  if (!OGRPreparedGeometryIntersects(prepared.h, ch)) return 0;
  std::unique_ptr<OGRGeometry> part(outline.Intersection(&cell));
  return part ? OGR_G_Area(OGRGeometry::ToHandle(part.get())) / plane_area : 0;
}

}  // namespace

bool have_gdal() { return true; }

DemHypsometry hypsometry_from_dem(const std::string& dem_file, const std::string& outline_file, double band,
                                  const DemReading& how) {
  require_local(dem_file, how, "DEM");
  require_local(outline_file, how, "outline");
  register_drivers();
  DemHypsometry out;
  GDALDatasetUniquePtr dem(GDALDataset::Open(dem_file.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
  if (!dem) throw textio::Error(dem_file, "GDAL cannot read it as a raster (a GeoTIFF, ...)" + gdal_message());
  std::array<double, 6> gt{};
  if (dem->GetGeoTransform(gt.data()) != CE_None)
    throw textio::Error(dem_file, "has no georeference: where its cells lie is not known");
  const OGRSpatialReference* srs = dem->GetSpatialRef();
  if (!srs) throw textio::Error(dem_file, "has no coordinate system");
  if (dem->GetRasterCount() < 1) throw textio::Error(dem_file, "holds no band of elevations");
  const bool geographic = srs->IsGeographic();
  GDALRasterBand* elevations = dem->GetRasterBand(1);
  int has_nodata = 0;
  const double nodata = elevations->GetNoDataValue(&has_nodata);
  const int nx = dem->GetRasterXSize(), ny = dem->GetRasterYSize();
  out.notes.push_back("DEM: " + dem_file + " (" + dem->GetDriverName() + "), " + std::to_string(nx) + " x " +
                      std::to_string(ny) + " cells of " + textio::number_text(std::fabs(gt[1])) + " x " +
                      textio::number_text(std::fabs(gt[5])) + (geographic ? " degrees" : " m") + ", " + crs_name(*srs));

  std::unique_ptr<OGRGeometry> outline = outline_in(outline_file, *srs, out.notes);
  out.outline_lon_lat = lon_lat_rings(*outline, *srs);
  OGREnvelope env;
  outline->getEnvelope(&env);
  std::array<double, 6> inv{};
  if (!GDALInvGeoTransform(gt.data(), inv.data())) throw textio::Error(dem_file, "its georeference cannot be inverted");
  double px0 = INFINITY, px1 = -INFINITY, py0 = INFINITY, py1 = -INFINITY;
  for (double x : {env.MinX, env.MaxX})
    for (double y : {env.MinY, env.MaxY}) {
      const double px = inv[0] + inv[1] * x + inv[2] * y, py = inv[3] + inv[4] * x + inv[5] * y;
      px0 = std::min(px0, px);
      px1 = std::max(px1, px);
      py0 = std::min(py0, py);
      py1 = std::max(py1, py);
    }
  const int x0 = std::clamp(static_cast<int>(std::floor(px0)), 0, nx), x1 = std::clamp(static_cast<int>(std::ceil(px1)), 0, nx);
  const int y0 = std::clamp(static_cast<int>(std::floor(py0)), 0, ny), y1 = std::clamp(static_cast<int>(std::ceil(py1)), 0, ny);

  const double cells = static_cast<double>(std::max(x1 - x0, 0)) * static_cast<double>(std::max(y1 - y0, 0));
  if (cells > kMostCells)
    throw textio::Error(outline_file, "covers " + textio::number_text(cells) + " cells of " + dem_file + ", more than the " +
                                          textio::number_text(kMostCells) +
                                          " mbprep reads: resample the DEM coarser (gdalwarp -tr) or clip it to the glacier");
  const bool tell = how.progress && cells >= kProgressCells;
  if (tell) how.progress(dem_file + ": " + textio::number_text(cells) + " cells under the outline's extent");
  const double a = geographic ? srs->GetSemiMajor() : 0, rf = geographic ? srs->GetInvFlattening() : 0;
  const Prepared prepared(outline.get());
  std::map<long, double> by_band;  // band index -> m^2
  double counted = 0, missing = 0;  // m^2
  double implausible = 0;           // m^2 of cells beyond any glacier's surface, within `missing`
  size_t implausible_cells = 0;
  int told = 0;                     // tenths told
  double seen_plane = 0, seen = 0;   // the outline on the DEM's cells: in the DEM's units, and m^2
  std::vector<double> row(static_cast<size_t>(std::max(x1 - x0, 0)));
  auto corner = [&](double px, double py) {
    return std::pair<double, double>{gt[0] + gt[1] * px + gt[2] * py, gt[3] + gt[4] * px + gt[5] * py};
  };
  const double plane_area = std::fabs(gt[1] * gt[5] - gt[2] * gt[4]);
  for (int py = y0; py < y1; ++py) {
    if (tell && (py - y0) * 10 >= (told + 1) * (y1 - y0)) {
      ++told;
      how.progress(dem_file + ": " + std::to_string(told * 10) + " % of its rows read");
    }
    if (x1 > x0 && elevations->RasterIO(GF_Read, x0, py, x1 - x0, 1, row.data(), x1 - x0, 1, GDT_Float64, 0, 0) != CE_None)
      throw textio::Error(dem_file, "its cells cannot be read" + gdal_message());
    for (int px = x0; px < x1; ++px) {
      const double share = cell_share(prepared, *outline, gt, px, py, plane_area);
      if (share <= 0) continue;
      seen_plane += share * plane_area;
      double area = plane_area;
      if (geographic) {
        const auto [lon0, lat0] = corner(px, py);
        const auto [lon1, lat1] = corner(px + 1, py + 1);
        area = ellipsoid_cell_area(lon0, lon1, lat0, lat1, a, rf);
      }
      seen += share * area;
      const double z = row[static_cast<size_t>(px - x0)];
      if ((has_nodata && z == nodata) || !std::isfinite(z)) {
        missing += share * area;
        continue;
      }
      if (z < formats::kLowestSurface || z > formats::kHighestSurface) {
        missing += share * area;
        implausible += share * area;
        ++implausible_cells;
        continue;
      }
      by_band[static_cast<long>(std::floor(z / band))] += share * area;
      counted += share * area;
    }
  }
  if (by_band.empty())
    throw textio::Error(outline_file, "covers no cell of " + dem_file + " that has an elevation");
  // The outline beyond the raster's cells, in m^2 at the scale of the cells seen.
  const double beyond_plane = OGR_G_Area(OGRGeometry::ToHandle(outline.get())) - seen_plane;
  const double beyond = beyond_plane > kAreaRounding * seen_plane ? beyond_plane * seen / seen_plane : 0;
  out.without_elevation = (missing + beyond) / 1e6;
  out.area = counted / 1e6;
  for (long k = by_band.begin()->first; k <= by_band.rbegin()->first; ++k) {
    const auto it = by_band.find(k);
    const double low = static_cast<double>(k) * band;
    out.bands.push_back({low, low + band, it == by_band.end() ? 0.0 : it->second / 1e6});
  }
  out.notes.push_back(std::string("areas: ") +
                      (geographic ? "true areas on the DEM's ellipsoid" : "horizontal, in the plane of the DEM's projection") +
                      ", cells at the outline's edge counted by the share inside it");
  if (implausible_cells > 0)
    out.notes.push_back("warning: " + textio::count_of(implausible_cells, "cell", "cells") +
                        " under the outline (" + textio::number_text(std::round(implausible) / 1e6) +
                        " km2) with an elevation beyond any glacier's surface (" + textio::number_text(formats::kLowestSurface) +
                        " to " + textio::number_text(formats::kHighestSurface) +
                        " m): taken as without data, a no-data value the DEM does not declare");
  if (out.without_elevation > 0)
    out.notes.push_back(textio::number_text(std::round(out.without_elevation * 1e6) / 1e6) +
                        " km2 of the outline left out: on cells without an elevation or beyond the DEM");
  return out;
}

namespace {

// A DEM's elevation band 1 read over a window, no data and elevations beyond
// any glacier's surface as NaN.
std::vector<double> read_window(GDALDataset& ds, const std::string& file, int x0, int y0, int w, int h) {
  GDALRasterBand* band = ds.GetRasterBand(1);
  int has_nodata = 0;
  const double nodata = band->GetNoDataValue(&has_nodata);
  std::vector<double> z(static_cast<size_t>(w) * static_cast<size_t>(h));
  if (w > 0 && h > 0 && band->RasterIO(GF_Read, x0, y0, w, h, z.data(), w, h, GDT_Float64, 0, 0) != CE_None)
    throw textio::Error(file, "its cells cannot be read" + gdal_message());
  for (double& v : z)
    if ((has_nodata && v == nodata) || !std::isfinite(v) || v < formats::kLowestSurface || v > formats::kHighestSurface) v = NAN;
  return z;
}

GDALDatasetUniquePtr open_dem(const std::string& file, std::array<double, 6>& gt) {
  GDALDatasetUniquePtr ds(GDALDataset::Open(file.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
  if (!ds) throw textio::Error(file, "GDAL cannot read it as a raster (a GeoTIFF, ...)" + gdal_message());
  if (ds->GetGeoTransform(gt.data()) != CE_None) throw textio::Error(file, "has no georeference: where its cells lie is not known");
  if (!ds->GetSpatialRef()) throw textio::Error(file, "has no coordinate system");
  if (ds->GetRasterCount() < 1) throw textio::Error(file, "holds no band of elevations");
  return ds;
}

std::string dem_note(const char* which, const std::string& file, GDALDataset& ds, const std::array<double, 6>& gt) {
  return std::string(which) + ": " + file + " (" + ds.GetDriverName() + "), " + std::to_string(ds.GetRasterXSize()) +
         " x " + std::to_string(ds.GetRasterYSize()) + " cells of " + textio::number_text(std::fabs(gt[1])) + " x " +
         textio::number_text(std::fabs(gt[5])) + (ds.GetSpatialRef()->IsGeographic() ? " degrees" : " m") + ", " +
         crs_name(*ds.GetSpatialRef());
}

}  // namespace

DemPair read_dem_pair(const std::string& older_file, const std::string& newer_file, const std::string& outline_file,
                      const DemReading& how) {
  require_local(older_file, how, "DEM");
  require_local(newer_file, how, "DEM");
  require_local(outline_file, how, "outline");
  register_drivers();
  DemPair out;
  std::array<double, 6> gt{}, gn{};
  GDALDatasetUniquePtr older = open_dem(older_file, gt);
  const OGRSpatialReference* srs = older->GetSpatialRef();
  if (srs->IsGeographic())
    throw textio::Error(older_file, "is in geographic coordinates, " + crs_name(*srs) +
                                        ": the elevation differences need a grid in metres (reproject it, gdalwarp -t_srs)");
  if (gt[2] != 0 || gt[4] != 0 || !(gt[1] > 0) || !(gt[5] < 0))
    throw textio::Error(older_file, "its grid is rotated or flipped: warp it to a north-up grid (gdalwarp)");
  out.notes.push_back(dem_note("older DEM", older_file, *older, gt));
  std::unique_ptr<OGRGeometry> outline = outline_in(outline_file, *srs, out.notes);
  OGREnvelope env;
  outline->getEnvelope(&env);
  const int nx = older->GetRasterXSize(), ny = older->GetRasterYSize();
  // The outline's cells, and as many again on each side for the stable terrain.
  const double c0 = (env.MinX - gt[0]) / gt[1], c1 = (env.MaxX - gt[0]) / gt[1];
  const double r0 = (env.MaxY - gt[3]) / gt[5], r1 = (env.MinY - gt[3]) / gt[5];
  const double margin = std::max({c1 - c0, r1 - r0, 20.0});
  const int x0 = std::clamp(static_cast<int>(std::floor(c0 - margin)), 0, nx), x1 = std::clamp(static_cast<int>(std::ceil(c1 + margin)), 0, nx);
  const int y0 = std::clamp(static_cast<int>(std::floor(r0 - margin)), 0, ny), y1 = std::clamp(static_cast<int>(std::ceil(r1 + margin)), 0, ny);
  const int w = x1 - x0, h = y1 - y0;
  if (w <= 0 || h <= 0) throw textio::Error(outline_file, "lies beyond " + older_file);
  if (static_cast<double>(w) * h > kMostCells)
    throw textio::Error(outline_file, "and the terrain around it cover " + textio::number_text(static_cast<double>(w) * h) +
                                          " cells of " + older_file + ", more than the " + textio::number_text(kMostCells) +
                                          " mbprep reads: resample the DEMs coarser (gdalwarp -tr)");
  DemGrids& g = out.grids;
  g.nx = w;
  g.ny = h;
  g.dx = gt[1];
  g.dy = -gt[5];
  g.older = read_window(*older, older_file, x0, y0, w, h);
  out.notes.push_back("window: " + std::to_string(w) + " x " + std::to_string(h) +
                      " cells of the older DEM, the outline's extent and as much again on each side");

  GDALDatasetUniquePtr newer = open_dem(newer_file, gn);
  const OGRSpatialReference* nsrs = newer->GetSpatialRef();
  out.notes.push_back(dem_note("newer DEM", newer_file, *newer, gn));
  const bool same_srs = nsrs->IsSame(srs);
  if (same_srs && gn == gt && newer->GetRasterXSize() == nx && newer->GetRasterYSize() == ny) {
    g.newer = read_window(*newer, newer_file, x0, y0, w, h);
    out.notes.push_back("newer DEM on the older's grid, differenced cell by cell");
  } else {
    // The older cells' centres in the newer DEM's pixels.
    std::unique_ptr<OGRCoordinateTransformation> to_newer;
    if (!same_srs) {
      OGRSpatialReference a(*srs), b(*nsrs);
      a.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
      b.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
      to_newer.reset(OGRCreateCoordinateTransformation(&a, &b));
      if (!to_newer) throw textio::Error(newer_file, "its coordinate system cannot be transformed from the older DEM's" + gdal_message());
    }
    std::array<double, 6> inv{};
    if (!GDALInvGeoTransform(gn.data(), inv.data())) throw textio::Error(newer_file, "its georeference cannot be inverted");
    const size_t cells = static_cast<size_t>(w) * static_cast<size_t>(h);
    std::vector<double> px(cells), py(cells);
    for (int r = 0; r < h; ++r)
      for (int c = 0; c < w; ++c) {
        double x = gt[0] + gt[1] * (x0 + c + 0.5), y = gt[3] + gt[5] * (y0 + r + 0.5);
        if (to_newer && !to_newer->Transform(1, &x, &y)) x = y = NAN;
        const size_t k = static_cast<size_t>(r) * static_cast<size_t>(w) + static_cast<size_t>(c);
        px[k] = inv[0] + inv[1] * x + inv[2] * y - 0.5;  // from the cells' centres
        py[k] = inv[3] + inv[4] * x + inv[5] * y - 0.5;
      }
    double lo_x = INFINITY, hi_x = -INFINITY, lo_y = INFINITY, hi_y = -INFINITY;
    for (size_t k = 0; k < cells; ++k)
      if (std::isfinite(px[k]) && std::isfinite(py[k])) {
        lo_x = std::min(lo_x, px[k]), hi_x = std::max(hi_x, px[k]);
        lo_y = std::min(lo_y, py[k]), hi_y = std::max(hi_y, py[k]);
      }
    const int mx = newer->GetRasterXSize(), my = newer->GetRasterYSize();
    const int bx0 = std::clamp(static_cast<int>(std::floor(lo_x)), 0, mx), bx1 = std::clamp(static_cast<int>(std::ceil(hi_x)) + 2, 0, mx);
    const int by0 = std::clamp(static_cast<int>(std::floor(lo_y)), 0, my), by1 = std::clamp(static_cast<int>(std::ceil(hi_y)) + 2, 0, my);
    if (!(bx1 > bx0 && by1 > by0)) throw textio::Error(newer_file, "does not overlap " + older_file + " around the outline");
    if (static_cast<double>(bx1 - bx0) * (by1 - by0) > kMostCells)
      throw textio::Error(newer_file, "covers too many cells around the outline: resample it coarser (gdalwarp -tr)");
    const int bw = bx1 - bx0, bh = by1 - by0;
    const std::vector<double> z = read_window(*newer, newer_file, bx0, by0, bw, bh);
    g.newer.assign(cells, NAN);
    for (size_t k = 0; k < cells; ++k) g.newer[k] = bilinear(z, bw, bh, px[k] - bx0, py[k] - by0);
    out.resampled = true;
    out.notes.push_back(std::string("newer DEM resampled bilinearly to the older's grid") +
                        (same_srs ? "" : ", reprojected from " + crs_name(*nsrs)));
  }
  // The outline's share of each cell, and its length.
  const Prepared prepared(outline.get());
  const double plane_area = gt[1] * -gt[5];
  g.inside.assign(g.older.size(), 0.0);
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c)
      g.inside[static_cast<size_t>(r) * static_cast<size_t>(w) + static_cast<size_t>(c)] =
          cell_share(prepared, *outline, gt, x0 + c, y0 + r, plane_area);
  std::unique_ptr<OGRGeometry> boundary(outline->Boundary());
  g.perimeter = boundary ? OGR_G_Length(OGRGeometry::ToHandle(boundary.get())) : 0;
  return out;
}

}  // namespace prep
