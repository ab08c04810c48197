// The DEM reader as a module of its own: GDAL, with the hundred libraries
// it loads (70 ms and 20 MB at every start), is loaded by mbprep only when
// it is given --dem. The module and the program are built together, by one
// compiler against one C++ library, so the call hands C++ objects across;
// no exception crosses it.
#pragma once

#include <string>

#include "prep/hypsometry.h"

namespace prep {

// The module's file name; it lies beside mbprep in a build, and in
// lib/mbfit beside bin/ once installed.
inline constexpr const char* kDemModule = "mbfit-dem.so";
inline constexpr const char* kDemEntry = "mbfit_dem_hypsometry";
inline constexpr const char* kDemPairEntry = "mbfit_dem_pair";

// How a call failed, where it threw: the error's file, line and message.
struct CallFailure {
  bool failed = false;
  std::string file, message;
  long line = 0;
};

// One call: hypsometry_from_dem(dem, outline, band) into result, or where it
// throws textio::Error, failure.
struct DemCall {
  std::string dem, outline;
  double band = 0;
  DemReading how;
  DemHypsometry result;
  CallFailure failure;
};

extern "C" using DemEntry = void(DemCall*);

// The other: read_dem_pair(older, newer, outline) into result, or failure.
struct DemPairCall {
  std::string older, newer, outline;
  DemReading how;
  DemPair result;
  CallFailure failure;
};

extern "C" using DemPairEntry = void(DemPairCall*);

}  // namespace prep
