// The hypsometry from a DEM and an outline, both written by GDAL here: band
// areas against the exact clipping of a rectangle, an outline in another
// coordinate system, a geographic DEM's true areas, cells without data, and
// what cannot be read.
#include "prep/hypsometry.h"

#include <gdal_priv.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>

#include "model/altitude_fit.h"
#include "formats/geodetic_table.h"
#include "formats/hypsometry_table.h"
#include "formats/outline_table.h"
#include "model/synthetic_glacier.h"
#include "support/temp_dir.h"
#include "textio/csv.h"
#include "textio/error.h"

namespace {

using testing_support::TempDir;

// A DEM of nx x ny cells from (x0, y_top), each dx wide, elevation z(x, y)
// of the cell's centre; nodata where z gives NaN.
void write_dem(const std::string& path, int epsg, double x0, double y_top, double dx, int nx, int ny,
               const std::function<double(double, double)>& z) {
  GDALAllRegister();
  GDALDriver* gtiff = GetGDALDriverManager()->GetDriverByName("GTiff");
  GDALDatasetUniquePtr ds(gtiff->Create(path.c_str(), nx, ny, 1, GDT_Float32, nullptr));
  double gt[6] = {x0, dx, 0, y_top, 0, -dx};
  ds->SetGeoTransform(gt);
  OGRSpatialReference srs;
  srs.importFromEPSG(epsg);
  ds->SetSpatialRef(&srs);
  GDALRasterBand* band = ds->GetRasterBand(1);
  band->SetNoDataValue(-9999);
  std::vector<float> row(static_cast<size_t>(nx));
  for (int r = 0; r < ny; ++r) {
    for (int c = 0; c < nx; ++c) {
      const double v = z(x0 + (c + 0.5) * dx, y_top - (r + 0.5) * dx);
      row[static_cast<size_t>(c)] = std::isnan(v) ? -9999.0f : static_cast<float>(v);
    }
    ASSERT_EQ(band->RasterIO(GF_Write, 0, r, nx, 1, row.data(), nx, 1, GDT_Float32, 0, 0), CE_None);
  }
}

// One polygon through the corners, in the coordinate system epsg, or
// transformed there from `from` (the corners given in from's system).
void write_outline(const std::string& path, const char* driver, int epsg, std::vector<std::pair<double, double>> corners,
                   int from = 0) {
  GDALAllRegister();
  OGRSpatialReference srs;
  srs.importFromEPSG(epsg);
  srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  if (from) {
    OGRSpatialReference src;
    src.importFromEPSG(from);
    src.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    std::unique_ptr<OGRCoordinateTransformation> t(OGRCreateCoordinateTransformation(&src, &srs));
    for (auto& [x, y] : corners) t->Transform(1, &x, &y);
  }
  GDALDatasetUniquePtr ds(GetGDALDriverManager()->GetDriverByName(driver)->Create(path.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
  OGRLayer* layer = ds->CreateLayer("outline", &srs, wkbPolygon, nullptr);
  OGRFeature f(layer->GetLayerDefn());
  OGRLinearRing ring;
  for (const auto& [x, y] : corners) ring.addPoint(x, y);
  ring.closeRings();
  OGRPolygon p;
  p.addRing(&ring);
  f.SetGeometry(&p);
  ASSERT_EQ(layer->CreateFeature(&f), OGRERR_NONE);
}

// UTM 32N, 10 m cells over 2 x 2 km; the elevation rises 1 m every 2 m north.
constexpr double kX0 = 480000, kBottom = 6848000, kTop = 6850000;
double plane(double, double y) { return 500 + (y - kBottom) / 2; }

// The rectangle's area in each band, by the rows of cells: a row counts at
// its centre's elevation, with the share of the rectangle on it.
std::map<double, double> expected_bands(double x_low, double x_high, double y_low, double y_high) {
  std::map<double, double> bands;
  for (int r = 0; r < 200; ++r) {
    const double lo = kBottom + 10 * r, hi = lo + 10;
    const double overlap = std::max(0.0, std::min(hi, y_high) - std::max(lo, y_low));
    if (overlap > 0) bands[std::floor(plane(0, lo + 5) / 100) * 100] += overlap * (x_high - x_low) / 1e6;
  }
  return bands;
}

// The hypsometry mbprep reads from the plane's DEM and a rectangle of it
// (written into dir) from x_low to x_high and y_low to y_high.
prep::DemHypsometry rectangle_hypsometry(TempDir& dir, double x_low, double x_high, double y_low, double y_high) {
  write_dem((dir / "dem.tif").string(), 32632, kX0, kTop, 10, 200, 200, plane);
  write_outline((dir / "outline.gpkg").string(), "GPKG", 32632,
                {{x_low, y_low}, {x_high, y_low}, {x_high, y_high}, {x_low, y_high}});
  return prep::hypsometry_from_dem((dir / "dem.tif").string(), (dir / "outline.gpkg").string(), 100);
}

TEST(Hypsometry, RectangleAgainstItsExactClipping) {
  TempDir dir;
  const double x_low = kX0 + 123.4, x_high = kX0 + 1456.7, y_low = kBottom + 300.3, y_high = kBottom + 1500.9;
  const prep::DemHypsometry h = rectangle_hypsometry(dir, x_low, x_high, y_low, y_high);
  const std::map<double, double> expected = expected_bands(x_low, x_high, y_low, y_high);
  ASSERT_EQ(h.bands.size(), expected.size());
  for (const formats::Band& b : h.bands) {
    ASSERT_TRUE(expected.count(b.z_low)) << b.z_low;
    EXPECT_NEAR(b.area, expected.at(b.z_low), 1e-9) << b.z_low;
    EXPECT_EQ(b.z_high, b.z_low + 100);
  }
  EXPECT_NEAR(h.area, (x_high - x_low) * (y_high - y_low) / 1e6, 1e-9);
  EXPECT_EQ(h.without_elevation, 0);
}

// The outline as lon/lat GeoJSON, reprojected to the DEM's UTM; a DEM in
// lon/lat with its cells' true areas: the rectangle at zone 32's central
// meridian, where UTM shrinks areas by 0.9996^2.
TEST(Hypsometry, OtherCoordinateSystemsAndTrueAreas) {
  TempDir dir;
  write_dem((dir / "dem.tif").string(), 32632, kX0, kTop, 10, 200, 200, plane);
  const double x_low = kX0 + 123.4, x_high = kX0 + 1456.7, y_low = kBottom + 300.3, y_high = kBottom + 1500.9;
  const std::vector<std::pair<double, double>> corners = {{x_low, y_low}, {x_high, y_low}, {x_high, y_high}, {x_low, y_high}};
  write_outline((dir / "outline.geojson").string(), "GeoJSON", 4326, corners, 32632);
  const double utm_area = (x_high - x_low) * (y_high - y_low) / 1e6;
  const prep::DemHypsometry h =
      prep::hypsometry_from_dem((dir / "dem.tif").string(), (dir / "outline.geojson").string(), 100);
  EXPECT_NEAR(h.area, utm_area, 1e-5 * utm_area);
  EXPECT_NE(h.notes[1].find("reprojected from WGS 84"), std::string::npos) << h.notes[1];

  // The same glacier on a geographic DEM at 9 E, 61.8 N.
  const double lon0 = 8.98, lat_top = 61.84, d = 0.0005;
  write_dem((dir / "geo.tif").string(), 4326, lon0, lat_top, d, 80, 80, [](double, double lat) { return 1000 + 5000 * (61.84 - lat); });
  const double e0 = 500000 - 400, e1 = 500000 + 400;
  OGRSpatialReference utm, geo;
  utm.importFromEPSG(32632);
  geo.importFromEPSG(4326);
  utm.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  geo.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  std::unique_ptr<OGRCoordinateTransformation> to_utm(OGRCreateCoordinateTransformation(&geo, &utm));
  double cx = 9.0, cy = 61.82;
  to_utm->Transform(1, &cx, &cy);
  const double n0 = cy - 500, n1 = cy + 500;
  write_outline((dir / "utm.gpkg").string(), "GPKG", 32632, {{e0, n0}, {e1, n0}, {e1, n1}, {e0, n1}});
  const prep::DemHypsometry g = prep::hypsometry_from_dem((dir / "geo.tif").string(), (dir / "utm.gpkg").string(), 50);
  const double true_area = 0.8 * 1.0 / (0.9996 * 0.9996);
  EXPECT_NEAR(g.area, true_area, 2e-4 * true_area);
  EXPECT_NE(g.notes.back().find("true areas"), std::string::npos);
}

TEST(Hypsometry, CellsWithoutDataAndTheOutlineBeyondTheDem) {
  TempDir dir;
  write_dem((dir / "dem.tif").string(), 32632, kX0, kTop, 10, 200, 200,
            [](double x, double y) { return x < kX0 + 500 ? NAN : plane(x, y); });
  // 300 m of the outline lie west of the DEM; 500 m on cells without data.
  write_outline((dir / "o.gpkg").string(), "GPKG", 32632,
                {{kX0 - 300, kBottom + 100}, {kX0 + 1000, kBottom + 100}, {kX0 + 1000, kBottom + 1100}, {kX0 - 300, kBottom + 1100}});
  const prep::DemHypsometry h = prep::hypsometry_from_dem((dir / "dem.tif").string(), (dir / "o.gpkg").string(), 100);
  EXPECT_NEAR(h.area, 0.5, 1e-9);
  EXPECT_NEAR(h.without_elevation, 0.8, 1e-9);
  EXPECT_NE(h.notes.back().find("0.8 km2 of the outline left out"), std::string::npos) << h.notes.back();
}

// Elevations no glacier has, a no-data value the DEM does not declare
// (-9999, -3.4e38, 1e30), are taken as without data, counted and named,
// never a band at -10000 m nor bands up to 1e38.
TEST(Hypsometry, UndeclaredNoDataIsNoElevation) {
  for (const double junk : {-9999.0, -3.4e38, 1e30}) {
    SCOPED_TRACE(junk);
    TempDir dir;
    write_dem((dir / "dem.tif").string(), 32632, kX0, kTop, 10, 200, 200,
              [&](double x, double y) { return x < kX0 + 500 ? junk : plane(x, y); });
    // Declared no-data is -9999 in write_dem; the others are undeclared.
    write_outline((dir / "o.gpkg").string(), "GPKG", 32632,
                  {{kX0, kBottom + 100}, {kX0 + 1000, kBottom + 100}, {kX0 + 1000, kBottom + 1100}, {kX0, kBottom + 1100}});
    const prep::DemHypsometry h = prep::hypsometry_from_dem((dir / "dem.tif").string(), (dir / "o.gpkg").string(), 100);
    EXPECT_NEAR(h.area, 0.5, 1e-9);
    EXPECT_NEAR(h.without_elevation, 0.5, 1e-9);
    EXPECT_GE(h.bands.front().z_low, 500);
    EXPECT_LE(h.bands.back().z_high, 1100);
    bool named = false;
    for (const std::string& n : h.notes) named |= n.find("5000 cells under the outline (0.5 km2) with an elevation beyond") != std::string::npos;
    EXPECT_EQ(named, junk != -9999.0);
  }
}

// An outline that crosses itself (a bow tie of two 1 km squares' halves)
// is repaired, with a warning, and its area is that of its two triangles.
TEST(Hypsometry, AnOutlineThatCrossesItselfIsRepaired) {
  TempDir dir;
  write_dem((dir / "dem.tif").string(), 32632, kX0, kTop, 10, 200, 200, plane);
  write_outline((dir / "o.gpkg").string(), "GPKG", 32632,
                {{kX0 + 100, kBottom + 100}, {kX0 + 1100, kBottom + 1100}, {kX0 + 1100, kBottom + 100}, {kX0 + 100, kBottom + 1100}});
  const prep::DemHypsometry h = prep::hypsometry_from_dem((dir / "dem.tif").string(), (dir / "o.gpkg").string(), 100);
  EXPECT_NEAR(h.area, 0.5, 1e-9);  // two triangles of 0.25 km2
  bool warned = false;
  for (const std::string& n : h.notes) warned |= n.find("warning: feature 1 of") != std::string::npos &&
                                                 n.find("is not a valid polygon (it crosses itself); repaired") != std::string::npos;
  EXPECT_TRUE(warned);
}

// Only local files, unless asked; an outline over too large a part of a
// DEM is refused before a cell is read (a sparse file of 50 000 x 50 000).
TEST(Hypsometry, LocalFilesAndAWindowOfMostCells) {
  TempDir dir;
  write_dem((dir / "dem.tif").string(), 32632, kX0, kTop, 10, 20, 20, plane);
  write_outline((dir / "o.gpkg").string(), "GPKG", 32632, {{kX0, kBottom}, {kX0 + 10, kBottom}, {kX0 + 10, kBottom + 10}});
  for (const std::string& remote : {std::string("/vsicurl/http://127.0.0.1:9/dem.tif"), std::string("https://127.0.0.1:9/dem.tif"),
                                    std::string("PG:dbname=glaciers")}) {
    try {
      prep::hypsometry_from_dem(remote, (dir / "o.gpkg").string(), 100);
      ADD_FAILURE() << remote;
    } catch (const textio::Error& e) {
      EXPECT_EQ(e.file(), remote);
      EXPECT_NE(std::string(e.what()).find("not a local file: mbprep reads the DEM from local files only"),
                std::string::npos)
          << e.what();
    }
  }
  {
    GDALAllRegister();
    const char* options[] = {"SPARSE_OK=TRUE", "TILED=YES", "COMPRESS=DEFLATE", nullptr};
    GDALDatasetUniquePtr big(GetGDALDriverManager()->GetDriverByName("GTiff")->Create(
        (dir / "big.tif").c_str(), 50000, 50000, 1, GDT_Float32, const_cast<char**>(options)));
    double gt[6] = {kX0, 1, 0, kTop, 0, -1};
    big->SetGeoTransform(gt);
    OGRSpatialReference srs;
    srs.importFromEPSG(32632);
    big->SetSpatialRef(&srs);
  }
  write_outline((dir / "wide.gpkg").string(), "GPKG", 32632,
                {{kX0, kTop - 49000}, {kX0 + 49000, kTop - 49000}, {kX0 + 49000, kTop}, {kX0, kTop}});
  try {
    prep::hypsometry_from_dem((dir / "big.tif").string(), (dir / "wide.gpkg").string(), 100);
    ADD_FAILURE() << "read";
  } catch (const textio::Error& e) {
    EXPECT_NE(std::string(e.what()).find("cells of " + (dir / "big.tif").string() + ", more than the 4e+08 mbprep reads"),
              std::string::npos)
        << e.what();
  }
}

TEST(Hypsometry, WhatCannotBeReadIsNamed) {
  TempDir dir;
  write_dem((dir / "dem.tif").string(), 32632, kX0, kTop, 10, 20, 20, plane);
  dir.write("table.csv", "a,b\n1,2\n");
  dir.write("notes.txt", "not a map\n");
  write_outline((dir / "far.gpkg").string(), "GPKG", 32632, {{0, 0}, {10, 0}, {10, 10}, {0, 10}});
  const struct {
    std::string dem, outline, message;
  } cases[] = {
      {"table.csv", "far.gpkg", "GDAL cannot read it as a raster"},
      {"dem.tif", "notes.txt", "GDAL cannot read it as a vector file"},
      {"dem.tif", "table.csv", "holds no polygon to take as the glacier's outline"},
      {"dem.tif", "far.gpkg", "covers no cell of"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      prep::hypsometry_from_dem((dir / c.dem).string(), (dir / c.outline).string(), 100);
      ADD_FAILURE() << "no error";
    } catch (const textio::Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

// From the DEM to the glacier-wide balance: 200 synthetic glaciers fitted
// with the hypsometry the DEM and the outline give; the true balance (the
// curve over the exact bands, plus the year term) lies within +-1 SE about
// 68 % of the time and within +-2 SE about 95 %.
TEST(Hypsometry, GlacierWideBalanceFromTheDemCoversTheTruth) {
  TempDir dir;
  const double x_low = kX0 + 123.4, x_high = kX0 + 1456.7, y_low = kBottom + 100.3, y_high = kBottom + 1900.9;
  const prep::DemHypsometry h = rectangle_hypsometry(dir, x_low, x_high, y_low, y_high);
  const std::map<double, double> exact = expected_bands(x_low, x_high, y_low, y_high);
  auto curve = [](double z) { return -5 + 0.006 * (z - 300); };
  double area = 0, mean_curve = 0;
  for (const auto& [z_low, a] : exact) {
    area += a;
    mean_curve += a * curve(z_low + 50);
  }
  mean_curve /= area;
  int one = 0, two = 0, total = 0;
  for (unsigned seed = 1; seed <= 200; ++seed) {
    const model::SyntheticGlacier g = model::synthetic_glacier(50, 6, 0.3, 0.3, 9000 + seed, curve);
    const model::Design d = model::design_of(g.s, std::vector<bool>(6, true));
    model::AltitudeOptions o;
    o.check = false;
    const model::AltitudeFit f = model::altitude_fit(g.s, d, model::Weights::per_year, o);
    for (int t = 0; t < 6; ++t) {
      const model::Term w = f.term(f.glacier_wide(h.bands, t));
      ASSERT_TRUE(w.determined);
      const double z = std::fabs(w.value - (mean_curve + g.b[static_cast<size_t>(t)])) / w.se;
      one += z <= 1;
      two += z <= 2;
      ++total;
    }
  }
  EXPECT_NEAR(static_cast<double>(one) / total, 0.683, 0.05);
  EXPECT_NEAR(static_cast<double>(two) / total, 0.954, 0.025);
}

// mbprep --dem alone writes hypsometry.csv, notes first, which reads back.
TEST(Hypsometry, MbprepWritesTheTable) {
  TempDir dir;
  write_dem((dir / "dem.tif").string(), 32632, kX0, kTop, 10, 200, 200, plane);
  write_outline((dir / "o.gpkg").string(), "GPKG", 32632,
                {{kX0 + 100, kBottom + 100}, {kX0 + 1000, kBottom + 100}, {kX0 + 1000, kBottom + 1100}, {kX0 + 100, kBottom + 1100}});
  testing_support::ProgramResult r =
      testing_support::run_program(MBPREP_BINARY, dir.path(), {"--dem", "dem.tif", "--outline", "o.gpkg", "--out", "h"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("hypsometry from dem.tif: 6 bands of 100 m from 500 to 1100 m, 0.900 km2"), std::string::npos)
      << r.err;
  const std::string text = dir.read("h/hypsometry.csv");
  EXPECT_EQ(text.rfind("# hypsometry written by mbprep", 0), 0u);
  const std::vector<formats::Band> bands = formats::read_hypsometry_csv(text, "hypsometry.csv");
  ASSERT_EQ(bands.size(), 6u);
  EXPECT_NEAR(bands[0].area, 0.09, 1e-12);
  EXPECT_NEAR(bands[1].area, 0.18, 1e-12);
  r = testing_support::run_program(MBPREP_BINARY, dir.path(), {"--dem", "dem.tif", "--out", "h"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("--dem needs --outline"), std::string::npos);
  r = testing_support::run_program(MBPREP_BINARY, dir.path(), {"--dem", "dem.tif", "--outline", "o.gpkg", "--out", "h"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("exists already; --force replaces it"), std::string::npos);
}

// Two maps, each with its period: one table of periods, each period's bands
// its own outline's (the tongue gone from the later), read back as mbstat
// reads it; periods given wrong are usage errors.
TEST(Hypsometry, MbprepWritesAMapAPeriod) {
  TempDir dir;
  write_dem((dir / "dem.tif").string(), 32632, kX0, kTop, 10, 200, 200, plane);
  write_outline((dir / "old.gpkg").string(), "GPKG", 32632,
                {{kX0 + 100, kBottom + 100}, {kX0 + 1000, kBottom + 100}, {kX0 + 1000, kBottom + 1100}, {kX0 + 100, kBottom + 1100}});
  write_outline((dir / "new.gpkg").string(), "GPKG", 32632,
                {{kX0 + 100, kBottom + 300}, {kX0 + 1000, kBottom + 300}, {kX0 + 1000, kBottom + 1100}, {kX0 + 100, kBottom + 1100}});
  // Given out of order: written in the order of their years.
  testing_support::ProgramResult r = testing_support::run_program(
      MBPREP_BINARY, dir.path(),
      {"--dem", "dem.tif", "--outline", "new.gpkg", "--period", "2011-2020", "--dem", "dem.tif", "--outline", "old.gpkg",
       "--period", "2001-2010", "--out", "h"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("hypsometry of 2001-2010 from dem.tif: 6 bands"), std::string::npos) << r.err;
  const std::vector<formats::HypsometryPeriod> periods =
      formats::read_hypsometry_periods(dir.read("h/hypsometry.csv"), "hypsometry.csv");
  ASSERT_EQ(periods.size(), 2u);
  EXPECT_EQ(periods[0].from_year, 2001);
  EXPECT_EQ(periods[1].to_year, 2020);
  double old_area = 0, new_area = 0;
  for (const formats::Band& b : periods[0].bands) old_area += b.area;
  for (const formats::Band& b : periods[1].bands) new_area += b.area;
  EXPECT_NEAR(old_area, 0.9, 1e-9);
  EXPECT_NEAR(new_area, 0.72, 1e-9);
  EXPECT_EQ(periods[1].bands.front().z_low, 600);  // the tongue below 600 m gone
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"--dem", "dem.tif", "--outline", "old.gpkg", "--dem", "dem.tif", "--outline", "new.gpkg"},
        {"--dem", "dem.tif", "--outline", "old.gpkg", "--period", "2001-2010", "--dem", "dem.tif", "--outline", "new.gpkg",
         "--period", "2005-2020"},
        {"--period", "2001-2010", "--dem", "dem.tif", "--outline", "old.gpkg"},
        {"--dem", "dem.tif", "--outline", "old.gpkg", "--period", "2010-2001"}}) {
    std::vector<std::string> args = bad;
    args.insert(args.end(), {"--out", "bad", "--force"});
    r = testing_support::run_program(MBPREP_BINARY, dir.path(), args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_FALSE(dir.exists("bad/hypsometry.csv"));
  }
}

// mbprep --force replaces a whole set: the hypsometry.csv of an earlier
// --dem does not stay beside the tables of a run without one (mbstat would
// fit it); one changed since it was written is the user's, and stays.
TEST(Hypsometry, NoHypsometryOfAnEarlierSetStays) {
  TempDir dir;
  write_dem((dir / "dem.tif").string(), 32632, kX0, kTop, 10, 200, 200, plane);
  write_outline((dir / "o.gpkg").string(), "GPKG", 32632,
                {{kX0 + 100, kBottom + 100}, {kX0 + 1000, kBottom + 100}, {kX0 + 1000, kBottom + 1100}, {kX0 + 100, kBottom + 1100}});
  const std::string table = std::string(EXAMPLES_DIR) + "/langfjordjokelen/wgms-points.csv";
  auto r = testing_support::run_program(MBPREP_BINARY, dir.path(), {table, "--dem", "dem.tif", "--outline", "o.gpkg", "--out", "s"});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(dir.exists("s/hypsometry.csv"));
  r = testing_support::run_program(MBPREP_BINARY, dir.path(), {table, "--out", "s", "--force"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(dir.exists("s/hypsometry.csv"));
  EXPECT_TRUE(dir.exists("s/massbaln"));

  r = testing_support::run_program(MBPREP_BINARY, dir.path(), {table, "--dem", "dem.tif", "--outline", "o.gpkg", "--out", "s", "--force"});
  ASSERT_EQ(r.status, 0) << r.err;
  dir.write("s/hypsometry.csv", "z_low,z_high,area_km2\n500,600,1\n");
  r = testing_support::run_program(MBPREP_BINARY, dir.path(), {table, "--out", "s", "--force"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.read("s/hypsometry.csv"), "z_low,z_high,area_km2\n500,600,1\n");
  EXPECT_NE(r.err.find("mbprep: warning: s/hypsometry.csv is of the earlier set but changed since; left as it is"),
            std::string::npos)
      << r.err;
}

// With a table beside --dem and --outline, mbprep writes the outline in the
// positions' metres (outline.csv), and mbplot draws it on the map of the
// sites: the outline's corners where the DEM's system puts them, projected
// to the run's UTM zone (the same zone 32 here).
TEST(Hypsometry, TheOutlineOnTheMapOfTheSites) {
  TempDir dir;
  write_dem((dir / "dem.tif").string(), 32632, kX0, kTop, 10, 200, 200, plane);
  const std::vector<std::pair<double, double>> corners = {
      {kX0 + 100, kBottom + 100}, {kX0 + 1900, kBottom + 100}, {kX0 + 1900, kBottom + 1900}, {kX0 + 100, kBottom + 1900}};
  write_outline((dir / "o.gpkg").string(), "GPKG", 32632, corners);
  // Four stakes inside, read three years: their latitudes and longitudes
  // from UTM 32.
  OGRSpatialReference utm, wgs84;
  utm.importFromEPSG(32632);
  wgs84.importFromEPSG(4326);
  utm.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  std::unique_ptr<OGRCoordinateTransformation> to(OGRCreateCoordinateTransformation(&utm, &wgs84));
  std::string table =
      "POLITICAL_UNIT,NAME,WGMS_ID,YEAR,POINT_ID,FROM_DATE,TO_DATE,POINT_LAT,POINT_LON,POINT_ELEVATION,POINT_BALANCE,"
      "POINT_BALANCE_UNCERTAINTY,DENSITY,DENSITY_UNCERTAINTY,BALANCE_CODE,REMARKS\n";
  for (int k = 0; k < 4; ++k) {
    double x = kX0 + 400 + 350 * k, y = kBottom + 300 + 400 * k;
    ASSERT_TRUE(to->Transform(1, &x, &y));
    for (int year = 2001; year <= 2003; ++year) {
      char row[200];
      std::snprintf(row, sizeof row, "NO,MAPBREEN,1,%d,S%d,%d0915,%d0915,%.7f,%.7f,%d,%d,,,,BA,\n", year, k, year - 1, year,
                    y, x, 700 + 200 * k, -1500 + 500 * k + 100 * (year - 2001));
      table += row;
    }
  }
  dir.write("t.csv", table);
  auto r = testing_support::run_program(MBPREP_BINARY, dir.path(), {"t.csv", "--dem", "dem.tif", "--outline", "o.gpkg", "--out", "run"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<formats::Ring> rings = formats::read_outline_csv(dir.read("run/outline.csv"), "outline.csv");
  ASSERT_EQ(rings.size(), 1u);
  ASSERT_EQ(rings[0].size(), 4u);
  for (const auto& [x, y] : rings[0]) {
    double nearest = INFINITY;
    for (const auto& [cx, cy] : corners) nearest = std::min(nearest, std::hypot(x - cx, y - cy));
    EXPECT_LT(nearest, 1e-3) << x << " " << y;
  }
  for (const char* program : {MBFIT_BINARY, MBSTAT_BINARY, MBPLOT_BINARY}) {
    r = testing_support::run_program(program, dir / "run", {});
    ASSERT_EQ(r.status, 0) << program << ": " << r.err;
  }
  EXPECT_NE(dir.read("run/plot/sites.svg").find("class=\"outline\""), std::string::npos);
}

// The geodetic balance of two DEMs written by GDAL: hills facing every way,
// the newer DEM moved 15 m east and 8 m south and raised 2 m, the glacier
// (a rectangle) lowered 6 m; as mbprep writes it alone, and the newer on
// another grid (resampled, said so). Read back plainly: a row as many
// fields as the header; the shift within a tenth of a cell, the change
// within its uncertainty. Bad usage named.
double hills(double x, double y) {
  return 1500 + 0.2 * (x - kX0) + 120 * std::sin((x - kX0) / 230) * std::cos((y - kBottom) / 170) +
         60 * std::sin((x + y - kX0 - kBottom) / 90);
}

TEST(Hypsometry, GeodeticBalanceOfTwoDems) {
  TempDir dir;
  const double x_low = kX0 + 700, x_high = kX0 + 1300, y_low = kBottom + 700, y_high = kBottom + 1300;
  auto glacier = [&](double x, double y) { return x > x_low && x < x_high && y > y_low && y < y_high; };
  auto newer = [&](double x, double y) { return hills(x - 15, y + 8) + 2 + (glacier(x, y) ? -6 : 0); };
  write_dem((dir / "old.tif").string(), 32632, kX0, kTop, 10, 200, 200, hills);
  write_dem((dir / "new.tif").string(), 32632, kX0, kTop, 10, 200, 200, newer);
  write_dem((dir / "other-grid.tif").string(), 32632, kX0 + 3, kTop - 4, 10, 199, 199, newer);
  write_outline((dir / "o.gpkg").string(), "GPKG", 32632, {{x_low, y_low}, {x_high, y_low}, {x_high, y_high}, {x_low, y_high}});
  for (const char* other : {"new.tif", "other-grid.tif"}) {
    SCOPED_TRACE(other);
    const testing_support::ProgramResult r = testing_support::run_program(
        MBPREP_BINARY, dir.path(),
        {"--dem-change", "old.tif", other, "--dem-dates", "20000901,20100915", "--outline", "o.gpkg", "--out", "g", "--force"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("mbprep: geodetic balance 20000901-20100915 from old.tif and "), std::string::npos) << r.err;
    const std::vector<textio::CsvRow> rows = textio::read_csv(dir.read("g/geodetic.csv"), "geodetic.csv");
    ASSERT_EQ(rows.size(), 2u);
    ASSERT_EQ(rows[1].fields.size(), rows[0].fields.size());
    std::map<std::string, std::string> f;
    for (size_t k = 0; k < rows[0].fields.size(); ++k) f[rows[0].fields[k]] = rows[1].fields[k];
    EXPECT_EQ(f["from_date"], "20000901");
    EXPECT_EQ(f["to_date"], "20100915");
    EXPECT_NEAR(std::stod(f["shift_x"]), 15, 1);
    EXPECT_NEAR(std::stod(f["shift_y"]), -8, 1);
    EXPECT_NEAR(std::stod(f["shift_z"]), 2, 0.3);
    EXPECT_NEAR(std::stod(f["area_km2"]), 0.36, 1e-9);
    const double dh = std::stod(f["dh"]), balance = std::stod(f["balance"]), uncertainty = std::stod(f["uncertainty"]);
    EXPECT_NEAR(dh, -6, std::max(2 * std::stod(f["dh_se"]), 0.3));
    EXPECT_NEAR(balance, dh * 0.85, 1e-9);
    EXPECT_GT(uncertainty, 6 * 0.06 * 0.9);  // the density's share at least
    EXPECT_EQ(f["resampled"], std::string(other) == "new.tif" ? "0" : "1");
    EXPECT_EQ(f["older_dem"], "old.tif");
    // mbstat takes it as its own table.
    EXPECT_EQ(formats::read_geodetic_csv(dir.read("g/geodetic.csv"), "geodetic.csv")[0].balance, balance);
  }
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"--dem-change", "old.tif", "new.tif", "--outline", "o.gpkg"},
        {"--dem-change", "old.tif", "new.tif", "--dem-dates", "20000901,20100915"},
        {"--dem-change", "old.tif", "new.tif", "--dem-dates", "20100901,20000915", "--outline", "o.gpkg"},
        {"--dem-change", "old.tif", "new.tif", "--dem-dates", "2000-09-31,20100915", "--outline", "o.gpkg"},
        {"--dem-dates", "20000901,20100915"},
        {"--dem-change", "old.tif"}}) {
    const testing_support::ProgramResult r = testing_support::run_program(MBPREP_BINARY, dir.path(), bad);
    EXPECT_EQ(r.status, 2) << r.err;
  }
}

// mbprep loads its DEM reader from beside itself: a copy of mbprep without
// the module prepares a table as before, and says at --dem what is missing.
TEST(Hypsometry, MbprepWithoutItsDemModuleSaysSo) {
  TempDir dir;
  write_dem((dir / "dem.tif").string(), 32632, kX0, kTop, 10, 200, 200, plane);
  write_outline((dir / "o.gpkg").string(), "GPKG", 32632,
                {{kX0 + 100, kBottom + 100}, {kX0 + 1000, kBottom + 100}, {kX0 + 1000, kBottom + 1100}, {kX0 + 100, kBottom + 1100}});
  std::filesystem::copy_file(MBPREP_BINARY, dir / "mbprep");
  const testing_support::ProgramResult r =
      testing_support::run_program((dir / "mbprep").string(), dir.path(), {"--dem", "dem.tif", "--outline", "o.gpkg", "--out", "h"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("mbprep: dem.tif: the DEM reader cannot be loaded: mbfit-dem.so is not beside mbprep"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "h" / "hypsometry.csv"));
}

}  // namespace
