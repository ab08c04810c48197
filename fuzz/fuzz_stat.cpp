// Fuzz target: mbstat's tables read back, drawn and put on a page. The
// input is the files' texts separated by NUL bytes (years.csv, points.csv,
// residuals.csv, summary.json, then the altitude model's profile.csv,
// glacier.csv and bands.csv, and calibration.csv, each possibly empty). Any input must either
// read, and then give the figures and report.html, or fail with a
// diagnostic.
#include <cstddef>
#include <cstdint>
#include <string>

#include "plot/balance_figures.h"
#include "plot/fit_charts.h"
#include "plot/html_report.h"
#include "formats/stat_tables.h"
#include "textio/error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string all(reinterpret_cast<const char*>(data), size);
  std::string parts[8];
  size_t at = 0;
  for (int k = 0; k < 8 && at <= all.size(); ++k) {
    const size_t end = k == 7 ? all.size() : std::min(all.find('\0', at), all.size());
    parts[k] = all.substr(at, end - at);
    at = end + 1;
  }
  try {
    const formats::StatTables t = formats::read_stat_texts(
        {parts[0], parts[1], parts[2], parts[3], parts[4], parts[5], parts[6], parts[7]}, "stat");
    plot::HtmlReport r;
    r.tables = &t;
    r.figures = {{"years", "", plot::fit_years_svg(t, {})},
                 {"altitude", "", plot::fit_altitude_svg(t, {})},
                 {"residuals", "", plot::fit_residuals_svg(t, {})}};
    if (plot::has_profile(t)) {
      r.figures.push_back({"profile", "", plot::profile_svg(t, {})});
      r.figures.push_back({"ela", "", plot::ela_svg(t, {})});
    }
    if (plot::has_glacier(t)) r.figures.push_back({"glacier", "", plot::glacier_svg(t, {})});
    if (plot::has_geodetic(t)) r.figures.push_back({"geodetic", "", plot::geodetic_svg(t, {})});
    if (plot::report_html(r).empty()) __builtin_trap();
  } catch (const textio::Error& e) {
    if (std::string(e.what()).empty()) __builtin_trap();
  }
  return 0;
}
