// The hypsometry of --dem through the DEM module, loaded on the first call
// from beside the program (a build) or from lib/mbfit (an installation):
// never from a path the environment or the working directory gives.
#include <dlfcn.h>

#include <filesystem>
#include <system_error>

#include "prep/dem_module.h"
#include "prep/hypsometry.h"
#include "textio/error.h"

namespace prep {

namespace {

namespace fs = std::filesystem;

// The entry, or the reason it cannot be had.
struct Loaded {
  DemEntry* entry = nullptr;
  DemPairEntry* pair = nullptr;
  std::string why;
};

Loaded load() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {nullptr, nullptr, "where mbprep lies is not known (" + ec.message() + ")"};
  const fs::path dir = self.parent_path();
  std::string why;
  for (const fs::path& at : {dir / kDemModule, dir / MBFIT_DEM_MODULE_FROM_BIN / kDemModule}) {
    if (!fs::exists(at, ec)) continue;
    void* module = dlopen(at.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
      const char* e = dlerror();
      why = at.string() + " cannot be loaded: " + (e ? e : "unknown error");
      continue;
    }
    auto* entry = reinterpret_cast<DemEntry*>(dlsym(module, kDemEntry));
    auto* pair = reinterpret_cast<DemPairEntry*>(dlsym(module, kDemPairEntry));
    if (entry && pair) return {entry, pair, ""};
    why = at.string() + " is not the DEM module of this mbprep";
  }
  if (why.empty()) why = std::string(kDemModule) + " is not beside mbprep nor in its lib/mbfit";
  return {nullptr, nullptr, why};
}

const Loaded& loaded() {
  static const Loaded once = load();  // once, whatever the number of threads
  return once;
}

// The call through the module's entry (of the loaded module's, `file`
// named where it cannot be had): its result, or its failure thrown.
template <class Call, class Entry>
auto through(Entry* entry, Call call, const std::string& file) {
  if (!entry)
    throw textio::Error(file, "the DEM reader cannot be loaded: " + loaded().why + " (build or install mbprep again)");
  entry(&call);
  if (call.failure.failed) throw textio::Error(call.failure.file, call.failure.line, call.failure.message);
  return std::move(call.result);
}

}  // namespace

bool have_gdal() { return true; }

DemHypsometry hypsometry_from_dem(const std::string& dem, const std::string& outline, double band,
                                  const DemReading& how) {
  return through(loaded().entry, DemCall{dem, outline, band, how, {}, {}}, dem);
}

DemPair read_dem_pair(const std::string& older, const std::string& newer, const std::string& outline, const DemReading& how) {
  return through(loaded().pair, DemPairCall{older, newer, outline, how, {}, {}}, older);
}

}  // namespace prep
