// Fuzz target: the point files of the survey library, direct and
// sequential. The input is a file's bytes; it is opened both ways, records
// are looked up and one is written, and nothing may crash or read outside
// the file's records. Errors the library reports (textio::Error) are fine.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "survey/point_file.h"
#include "textio/error.h"

namespace {

std::filesystem::path scratch() {
  static const std::filesystem::path dir = [] {
    std::string t = (std::filesystem::temp_directory_path() / "fuzz-point-file.XXXXXX").string();
    if (!::mkdtemp(t.data())) __builtin_trap();
    return std::filesystem::path(t);
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const int32_t probe = size ? static_cast<int32_t>(data[0]) - 8 : 1;  // numbers below 1 too
  for (const char* name : {"dpoints", "points"}) {                     // a leading d: a direct file
    const std::filesystem::path path = scratch() / name;
    std::ofstream(path, std::ios::binary) << bytes;
    std::istringstream in;
    std::ostringstream out;
    survey::PointFile file(in, out);
    const std::filesystem::path cwd = std::filesystem::current_path();
    std::filesystem::current_path(scratch());
    try {
      int ierr = 0;
      float mode = 0;
      file.ouver1(name, ierr, mode);
      if (ierr == 0) {
        survey::PointRecord r;
        for (int32_t n : {probe, 1, 2, 3, 1000000}) file.lectur(n, r, ierr, mode);
        file.ecrit(probe, 1.5, 2.5, 3.5, 1, 2, mode);
        file.lectur(probe, r, ierr, mode);
      }
    } catch (const textio::Error&) {
    }
    std::filesystem::current_path(cwd);
  }
  return 0;
}
