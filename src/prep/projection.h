// WGS 84 latitude and longitude to projected metres with PROJ: UTM, the
// zone from a longitude (or given), north or south from a latitude, or any
// EPSG coordinate reference system.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace prep {

class Projection {
 public:
  // "EPSG:32634" and the like. Throws textio::Error naming the CRS.
  explicit Projection(const std::string& crs);
  ~Projection();
  Projection(const Projection&) = delete;
  Projection& operator=(const Projection&) = delete;

  // Easting (x) and northing (y) in metres; false where PROJ cannot.
  bool project(double lat, double lon, double& x, double& y) const;

 private:
  void* ctx_ = nullptr;
  void* pj_ = nullptr;
};

// The UTM zone (1 to 60) of a position, with the standard exceptions: 32V
// (south-west Norway, 56-64 N, 3-12 E, is zone 32) and the Svalbard zones
// 31X, 33X, 35X and 37X (72-84 N). The reason is a phrase for the summary.
struct UtmZone {
  int zone = 1;
  bool north = true;
  std::string reason;
};
UtmZone utm_zone(double lat, double lon);

// The centre of a glacier's readings: the mean latitude, and the mean
// longitude taken on the circle, so that readings on both sides of 180
// degrees have their centre between them and not half a world away.
std::pair<double, double> centre(const std::vector<std::pair<double, double>>& lat_lon);

// The EPSG code of a UTM zone.
std::string utm_crs(int zone, bool north);

// Throws textio::Error unless PROJ reports crs (or, of a compound CRS such
// as UTM with a height system, its horizontal part) as a projected
// coordinate reference system in metres (a site radius in degrees means
// nothing); the message names the CRS and its units.
void require_projected_metres(const std::string& crs);

// The central meridian (degrees) of a transverse Mercator CRS (UTM, a
// national grid, the horizontal part of a compound one); none for any other
// or one PROJ does not know.
std::optional<double> central_meridian(const std::string& crs);

}  // namespace prep
