// The names of a run's files in its folder: the two inputs mbfit reads and
// its report. Their formats are the model's (model/params.h,
// model/observations.h, model/report.h); the names are here for every tool
// that records, finds or checks them.
#pragma once

namespace formats {

inline constexpr const char* kParamFile = "input1.txt";
inline constexpr const char* kObsFile = "massbaln";
inline constexpr const char* kResultFile = "resul";

}  // namespace formats
