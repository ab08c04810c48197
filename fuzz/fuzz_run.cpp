// Fuzz target: a whole model run on in-memory input files. The input is
// split at its first NUL byte: before it "input1.txt", after it "massbaln"
// (without a NUL, a fixed parameter file of 1 to 4 year columns is used and
// the whole input is "massbaln"). The run must end with status 0 and a
// report, or status 1 and a diagnostic; never crash, hang or throw.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "model/run.h"

namespace {

const std::filesystem::path& scratch() {
  static const std::filesystem::path dir = [] {
    std::string t = (std::filesystem::temp_directory_path() / "mbfit-fuzz.XXXXXX").string();
    if (!::mkdtemp(t.data())) std::abort();
    return std::filesystem::path(t);
  }();
  return dir;
}

void put(const std::filesystem::path& p, const std::string& s) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string in(reinterpret_cast<const char*>(data), size);
  std::string params, obs;
  const size_t nul = in.find('\0');
  if (nul == std::string::npos) {
    params = "1 0 0 1\n0 0\n0 0 0\nx\n2000\n" + std::to_string(1 + (size % 4)) + "\n";
    obs = in;
  } else {
    params = in.substr(0, nul);
    obs = in.substr(nul + 1);
  }
  const std::filesystem::path& dir = scratch();
  std::filesystem::remove(dir / "resul");
  put(dir / "input1.txt", params);
  put(dir / "massbaln", obs);

  std::ostringstream err;
  const int status = model::run(dir, err);
  const std::string e = err.str();
  const bool report = std::filesystem::exists(dir / "resul");
  if (status == 0 && !report) __builtin_trap();
  if (status == 1 && (report || e.rfind("mbfit: ", 0) != 0 || e.find("internal error") != std::string::npos))
    __builtin_trap();
  if (status != 0 && status != 1) __builtin_trap();
  return 0;
}
