// Fuzz target: reading a report back and drawing it. Any text must either
// read, and then give pictures and tables, or fail with a diagnostic.
#include <cstddef>
#include <cstdint>
#include <string>

#include "plot/charts.h"
#include "plot/report_reader.h"
#include "plot/tables.h"
#include "textio/error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    const plot::Report r = plot::read_report(text, "resul");
    const std::string all = plot::years_svg(r) + plot::altitude_svg(r) + plot::residuals_svg(r) +
                            plot::years_csv(r) + plot::points_csv(r) + plot::residuals_csv(r);
    if (all.empty()) __builtin_trap();
  } catch (const textio::Error& e) {
    if (e.file() != "resul" || std::string(e.what()).empty()) __builtin_trap();
  }
  return 0;
}
