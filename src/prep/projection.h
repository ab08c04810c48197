// WGS 84 latitude and longitude to projected metres with PROJ: UTM, the
// zone from a longitude (or given), north or south from a latitude, or any
// EPSG coordinate reference system.
#pragma once

#include <string>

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

// The UTM zone (1 to 60) of a longitude, and the EPSG code of a zone.
int utm_zone(double lon);
std::string utm_crs(int zone, bool north);

}  // namespace prep
