// Writing and reading "hypsometry.csv".
#include "model/hypsometry_table.h"

#include <charconv>
#include <cmath>

#include "model/number_text.h"
#include "textio/csv.h"
#include "textio/error.h"

namespace model {

// Nothing is checked here: bands are written in the order given, and it is read_hypsometry_csv
// that refuses a bad table. Each note must be a single line, since only its start gets the '#'.
std::string hypsometry_csv_text(const std::vector<Band>& bands, const std::vector<std::string>& notes) {
  std::string out;
  for (const std::string& n : notes) {
    out += '#';
    if (!n.empty()) out += ' ';
    out += n;
    out += '\n';
  }
  out += textio::csv_header({std::begin(kHypsometryColumns), std::end(kHypsometryColumns)});
  for (const Band& b : bands) {
    out += number_text(b.z_low);
    out += ',';
    out += number_text(b.z_high);
    out += ',';
    out += number_text(b.area);
    out += '\n';
  }
  return out;
}

namespace {

// The leading notes emptied, so that the lines keep their numbers.
std::string without_notes(const std::string& text) {
  // A UTF-8 byte order mark is skipped and left out of the result, since it would hide the first
  // '#'.
  size_t p = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  std::string out;
  while (p < text.size() && text[p] == '#') {
    const size_t end = text.find('\n', p);
    // A last note without a line end has no table after it, so only the line ends gathered so far
    // go back.
    if (end == std::string::npos) return out;
    out += '\n';
    p = end + 1;
  }
  return out + text.substr(p);
}

}  // namespace

std::vector<Band> read_hypsometry_csv(const std::string& text, const std::string& file) {
  const textio::CsvTable t =
      textio::read_csv_table(without_notes(text), file, {std::begin(kHypsometryColumns), std::end(kHypsometryColumns)});
  std::vector<Band> bands;
  double total = 0;
  for (const textio::CsvRow& row : t.rows) {
    auto number = [&](size_t c, const char* what) {
      // c counts in the order of kHypsometryColumns; t.at turns it into the field's place in this
      // file's rows.
      const std::string& f = row.fields[t.at[c]];
      double v = 0;
      const auto r = std::from_chars(f.data(), f.data() + f.size(), v);
      // from_chars stops at the first character it cannot use, so "120m" parses as 120 and only
      // the test on r.ptr refuses it. It also accepts "inf" and "nan", which isfinite refuses.
      if (f.empty() || r.ec != std::errc() || r.ptr != f.data() + f.size() || !std::isfinite(v))
        throw textio::Error(file, row.line, std::string(kHypsometryColumns[c]) + ": expected " + what + ", found " +
                                                textio::quoted(f));
      return v;
    };
    const Band b{number(0, "an altitude in m"), number(1, "an altitude in m"), number(2, "an area in km2")};
    if (!(b.z_high > b.z_low))
      throw textio::Error(file, row.line, "the band's top, " + number_text(b.z_high) +
                                              " m, is not above its bottom, " + number_text(b.z_low) + " m");
    for (double z : {b.z_low, b.z_high})
      if (z < kLowestSurface || z > kHighestSurface)
        throw textio::Error(file, row.line, "the altitude " + number_text(z) + " m is beyond any glacier's surface (" +
                                                number_text(kLowestSurface) + " to " + number_text(kHighestSurface) +
                                                " m): altitudes are in metres");
    if (b.area < 0) throw textio::Error(file, row.line, "area_km2: an area below 0 (" + number_text(b.area) + ")");
    // Comparing with the last band is enough: tops only rise, so its top is the highest so far.
    // After 2000 to 2100, a band from 2100 passes and one from 2090 throws.
    if (!bands.empty() && b.z_low < bands.back().z_high)
      throw textio::Error(file, row.line,
                          "the band starts at " + number_text(b.z_low) + " m, below the top of the band before it (" +
                              number_text(bands.back().z_high) + " m): bands ascend and do not overlap");
    total += b.area;
    bands.push_back(b);
  }
  if (bands.empty()) throw textio::Error(file, "holds no band (one row a band: z_low,z_high,area_km2)");
  // No area is negative by now, so a total of 0 means that each one is 0.
  if (!(total > 0)) throw textio::Error(file, "every band has an area of 0");
  // A glacier of 5 km2 entered in m2 adds up to 5000000 and is caught here.
  if (total > kLargestGlacier)
    throw textio::Error(file, "the bands' areas add up to " + number_text(total) + " km2, more than any glacier's (" +
                                  number_text(kLargestGlacier) + " km2): area_km2 is in km2, not m2");
  return bands;
}

}  // namespace model
