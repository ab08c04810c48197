// PROJ, from geographic WGS 84 to the chosen CRS.
#include "prep/projection.h"

#include <proj.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "textio/error.h"

namespace prep {

// Turns WGS 84 positions into map coordinates through PROJ and helps to choose and check the
// reference system. The constructor builds the transformation once, and project then uses it for
// one position at a time. The free functions share no state with it: centre averages the readings,
// utm_zone picks a zone from such a position, and utm_crs spells that zone as a code the
// constructor accepts. The two functions that inspect a system open a PROJ context of their own
// and release it before they return or throw.
Projection::Projection(const std::string& crs) {
  PJ_CONTEXT* ctx = proj_context_create();
  proj_log_level(ctx, PJ_LOG_NONE);
  PJ* raw = proj_create_crs_to_crs(ctx, "EPSG:4326", crs.c_str(), nullptr);
  PJ* pj = raw ? proj_normalize_for_visualization(ctx, raw) : nullptr;  // longitude first, easting first
  // Normalizing gives a new object, so raw is released whether or not that succeeded.
  if (raw) proj_destroy(raw);
  if (!pj) {
    // A throwing constructor gets no destructor call, so the context has to be released here.
    proj_context_destroy(ctx);
    throw textio::Error(crs, "PROJ does not know this coordinate reference system, or how to reach it from WGS 84");
  }
  ctx_ = ctx;
  pj_ = pj;
}

Projection::~Projection() {
  // The transformation was created in the context, so it goes first.
  proj_destroy(static_cast<PJ*>(pj_));
  proj_context_destroy(static_cast<PJ_CONTEXT*>(ctx_));
}

// Takes latitude first but hands PROJ longitude first, the order the constructor set up. On false,
// x and y keep their old values.
bool Projection::project(double lat, double lon, double& x, double& y) const {
  PJ_COORD c = proj_coord(lon, lat, 0, 0);
  PJ_COORD out = proj_trans(static_cast<PJ*>(pj_), PJ_FWD, c);
  if (!std::isfinite(out.xy.x) || !std::isfinite(out.xy.y) || out.xy.x == HUGE_VAL) return false;
  x = out.xy.x;
  y = out.xy.y;
  return true;
}

UtmZone utm_zone(double lat, double lon) {
  UtmZone z;
  z.north = !(lat < 0);
  // A position that is not finite keeps zone 1 and an empty reason. Otherwise longitude 15 gives
  // floor(195 / 6) + 1 = 33, while 180 gives 61 and is clamped to 60.
  if (!std::isfinite(lon) || !std::isfinite(lat)) return z;
  // Clamped before the conversion, which is undefined beyond the int range.
  z.zone = static_cast<int>(std::clamp(std::floor((lon + 180) / 6) + 1, 1.0, 60.0));
  char where[64];
  std::snprintf(where, sizeof where, "%.1f %s %.1f %s", std::fabs(lat), lat < 0 ? "S" : "N", std::fabs(lon),
                lon < 0 ? "W" : "E");
  z.reason = "UTM zone " + std::to_string(z.zone) + " from the centre of the readings, " + where;
  // Longitude 5 would be zone 31 and becomes 32; from 6 on the zone is already 32, and the plain
  // reason stands.
  if (lat >= 56 && lat < 64 && lon >= 3 && lon < 12 && z.zone != 32) {
    z.zone = 32;
    z.reason = std::string("UTM zone 32: the centre of the readings, ") + where +
               ", lies in the 32V exception for south-west Norway";
  } else if (lat >= 72 && lat <= 84 && lon >= 0 && lon < 42) {
    // Zones 32, 34 and 36 are not used here: longitude 8 moves from 32 to 31, and 20 from 34 to
    // 33.
    const int svalbard = lon < 9 ? 31 : lon < 21 ? 33 : lon < 33 ? 35 : 37;
    if (svalbard != z.zone) {
      z.zone = svalbard;
      z.reason = "UTM zone " + std::to_string(svalbard) + ": the centre of the readings, " + where + ", lies in the " +
                 std::to_string(svalbard) + "X exception of Svalbard";
    }
  }
  return z;
}

// Longitudes are averaged as unit vectors: for 179 and -179 the sines cancel and the cosines add,
// giving 180 or -180, where a plain mean gives 0. An empty list gives NaN, for which utm_zone
// returns its defaults.
std::pair<double, double> centre(const std::vector<std::pair<double, double>>& lat_lon) {
  double lat = 0, s = 0, c = 0;
  for (const auto& [la, lo] : lat_lon) {
    lat += la;
    s += std::sin(lo * M_PI / 180);
    c += std::cos(lo * M_PI / 180);
  }
  const double n = static_cast<double>(lat_lon.size());
  return {lat / n, std::atan2(s / n, c / n) * 180 / M_PI};
}

namespace {

// The horizontal part of a compound CRS (UTM with a height system, as
// EPSG:5973), the CRS itself otherwise; null where there is none. The
// caller destroys it.
PJ* horizontal_of(PJ_CONTEXT* ctx, PJ* pj) {
  if (!pj) return nullptr;
  if (proj_get_type(pj) == PJ_TYPE_COMPOUND_CRS) {
    // Part 0 is the horizontal one. It is an object of its own, so the compound can be released at
    // once.
    PJ* h = proj_crs_get_sub_crs(ctx, pj, 0);
    proj_destroy(pj);
    return h;
  }
  return pj;
}

}  // namespace

std::optional<double> central_meridian(const std::string& crs) {
  PJ_CONTEXT* ctx = proj_context_create();
  proj_log_level(ctx, PJ_LOG_NONE);
  PJ* pj = horizontal_of(ctx, proj_create(ctx, crs.c_str()));
  std::optional<double> out;
  if (pj && proj_get_type(pj) == PJ_TYPE_PROJECTED_CRS) {
    if (PJ* op = proj_crs_get_coordoperation(ctx, pj)) {
      const char* method = nullptr;
      proj_coordoperation_get_method_info(ctx, op, &method, nullptr, nullptr);
      // The index is negative where the operation has no such parameter, hence the test of at
      // below.
      const int at = proj_coordoperation_get_param_index(ctx, op, "Longitude of natural origin");
      double value = 0, to_unit = 0;
      // PROJ gives the value in its own unit with a factor to radians: 15 with 0.0174533 becomes
      // 0.2618 radians, then 15 degrees.
      if (method && std::string(method).find("Transverse Mercator") != std::string::npos && at >= 0 &&
          proj_coordoperation_get_param(ctx, op, at, nullptr, nullptr, nullptr, &value, nullptr, &to_unit, nullptr,
                                        nullptr, nullptr, nullptr) &&
          to_unit > 0)
        out = value * to_unit * 180 / M_PI;  // the unit's radians, in degrees
      proj_destroy(op);
    }
  }
  if (pj) proj_destroy(pj);
  proj_context_destroy(ctx);
  return out;
}

void require_projected_metres(const std::string& crs) {
  PJ_CONTEXT* ctx = proj_context_create();
  proj_log_level(ctx, PJ_LOG_NONE);
  PJ* pj = horizontal_of(ctx, proj_create(ctx, crs.c_str()));
  // Problems are collected here and thrown at the end, after the PROJ objects are released.
  std::string problem;
  if (!pj) {
    problem = "PROJ does not know this coordinate reference system";
  } else {
    const char* name = proj_get_name(pj);
    const std::string called = std::string(" (") + (name ? name : "unnamed") + ")";
    PJ* cs = proj_get_type(pj) == PJ_TYPE_PROJECTED_CRS ? proj_crs_get_coordinate_system(ctx, pj) : nullptr;
    if (!cs) {
      problem = "not a projected coordinate reference system" + called +
                "; sites are grouped by a radius in metres, so mbprep needs one in metres (UTM, a national grid)";
      // "+proj=utm +zone=33" is an operation to PROJ; "+type=crs" makes it a system.
      if (crs.find("+proj=") != std::string::npos && crs.find("+type=crs") == std::string::npos)
        problem += "; a PROJ string is a coordinate reference system with +type=crs (\"" + crs +
                   " +type=crs\"), or give its EPSG code (EPSG:32633)";
    } else {
      std::string units;
      bool metres = proj_cs_get_axis_count(ctx, cs) >= 2;
      for (int a = 0; a < proj_cs_get_axis_count(ctx, cs); ++a) {
        const char* unit = nullptr;
        double factor = 0;
        proj_cs_get_axis_info(ctx, cs, a, nullptr, nullptr, nullptr, &factor, &unit, nullptr, nullptr);
        // Only the first two axes count, and both need a factor of exactly 1 to the metre; a
        // third, such as a height, is ignored.
        if (a < 2) metres = metres && factor == 1.0;
        // A unit shared by both axes is listed once.
        if (a < 2 && units.find(unit ? unit : "?") == std::string::npos)
          units += (units.empty() ? "" : ", ") + std::string(unit ? unit : "?");
      }
      proj_destroy(cs);
      if (!metres) problem = "its axes are in " + units + called + ", not metres; the site radius is in metres";
    }
    proj_destroy(pj);
  }
  proj_context_destroy(ctx);
  if (!problem.empty()) throw textio::Error(crs, problem);
}

// Zone 33 gives EPSG:32633 in the north and EPSG:32733 in the south. The zone is not checked, so
// callers must pass 1 to 60.
std::string utm_crs(int zone, bool north) { return "EPSG:" + std::to_string((north ? 32600 : 32700) + zone); }

}  // namespace prep
