// The hypsometry where mbprep is built without GDAL: --dem says so.
#include "prep/hypsometry.h"

#include "textio/error.h"

namespace prep {

// A constant, so callers can find out without a throw that the two functions below cannot work.
bool have_gdal() { return false; }

// Throws before opening any file, so a missing DEM gets this message too.
DemHypsometry hypsometry_from_dem(const std::string& dem, const std::string&, double, const DemReading&) {
  throw textio::Error(dem, "this mbprep was built without GDAL, which reads DEMs and outlines (Debian: libgdal-dev; "
                           "install it and build again)");
}

// Never returns a pair; the error names only the older DEM.
DemPair read_dem_pair(const std::string& older, const std::string&, const std::string&, const DemReading&) {
  throw textio::Error(older, "this mbprep was built without GDAL, which reads DEMs and outlines (Debian: libgdal-dev; "
                             "install it and build again)");
}

}  // namespace prep
