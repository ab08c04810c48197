// The entry of the DEM module (see dem_module.h).
#include "prep/dem_module.h"

#include <exception>

#include "textio/error.h"

namespace {

// f() into failure where it throws: nothing crosses the module's edge.
template <class F>
void guarded(prep::CallFailure& failure, const std::string& file, F&& f) {
  try {
    f();
  } catch (const textio::Error& e) {
    failure = {true, e.file(), e.what(), e.line()};
  } catch (const std::exception& e) {  // out of memory, or GDAL's own
    failure = {true, file, std::string("cannot be read (") + e.what() + ")", 0};
  }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void mbfit_dem_hypsometry(prep::DemCall* call) {
  guarded(call->failure, call->dem,
          [&] { call->result = prep::hypsometry_from_dem(call->dem, call->outline, call->band, call->how); });
}

extern "C" __attribute__((visibility("default"))) void mbfit_dem_pair(prep::DemPairCall* call) {
  guarded(call->failure, call->older,
          [&] { call->result = prep::read_dem_pair(call->older, call->newer, call->outline, call->how); });
}
