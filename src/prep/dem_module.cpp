// The entry of the DEM module (see dem_module.h).
#include "prep/dem_module.h"

#include <exception>

#include "textio/error.h"

extern "C" __attribute__((visibility("default"))) void mbfit_dem_hypsometry(prep::DemCall* call) {
  try {
    call->result = prep::hypsometry_from_dem(call->dem, call->outline, call->band, call->how);
  } catch (const textio::Error& e) {
    call->failed = true;
    call->error_file = e.file();
    call->error_line = e.line();
    call->error_message = e.what();
  } catch (const std::exception& e) {  // out of memory, or GDAL's own
    call->failed = true;
    call->error_file = call->dem;
    call->error_message = std::string("cannot be read (") + e.what() + ")";
  }
}

extern "C" __attribute__((visibility("default"))) void mbfit_dem_pair(prep::DemPairCall* call) {
  try {
    call->result = prep::read_dem_pair(call->older, call->newer, call->outline, call->how);
  } catch (const textio::Error& e) {
    call->failed = true;
    call->error_file = e.file();
    call->error_line = e.line();
    call->error_message = e.what();
  } catch (const std::exception& e) {  // out of memory, or GDAL's own
    call->failed = true;
    call->error_file = call->older;
    call->error_message = std::string("cannot be read (") + e.what() + ")";
  }
}
