// PROJ, from geographic WGS 84 to the chosen CRS.
#include "prep/projection.h"

#include <proj.h>

#include <algorithm>
#include <cmath>

#include "textio/error.h"

namespace prep {

Projection::Projection(const std::string& crs) {
  PJ_CONTEXT* ctx = proj_context_create();
  proj_log_level(ctx, PJ_LOG_NONE);
  PJ* raw = proj_create_crs_to_crs(ctx, "EPSG:4326", crs.c_str(), nullptr);
  PJ* pj = raw ? proj_normalize_for_visualization(ctx, raw) : nullptr;  // longitude first, easting first
  if (raw) proj_destroy(raw);
  if (!pj) {
    proj_context_destroy(ctx);
    throw textio::Error(crs, "PROJ does not know this coordinate reference system, or how to reach it from WGS 84");
  }
  ctx_ = ctx;
  pj_ = pj;
}

Projection::~Projection() {
  proj_destroy(static_cast<PJ*>(pj_));
  proj_context_destroy(static_cast<PJ_CONTEXT*>(ctx_));
}

bool Projection::project(double lat, double lon, double& x, double& y) const {
  PJ_COORD c = proj_coord(lon, lat, 0, 0);
  PJ_COORD out = proj_trans(static_cast<PJ*>(pj_), PJ_FWD, c);
  if (!std::isfinite(out.xy.x) || !std::isfinite(out.xy.y) || out.xy.x == HUGE_VAL) return false;
  x = out.xy.x;
  y = out.xy.y;
  return true;
}

int utm_zone(double lon) {
  if (!std::isfinite(lon)) return 1;
  // Clamped before the conversion, which is undefined beyond the int range.
  return static_cast<int>(std::clamp(std::floor((lon + 180) / 6) + 1, 1.0, 60.0));
}

std::string utm_crs(int zone, bool north) { return "EPSG:" + std::to_string((north ? 32600 : 32700) + zone); }

}  // namespace prep
