// Writing and reading "hypsometry.csv".
#include "formats/hypsometry_table.h"

#include <charconv>
#include <cmath>
#include <optional>

#include "textio/number_text.h"
#include "textio/csv.h"
#include "textio/error.h"

namespace formats {

namespace {

// The notes, a line each after '#'.
std::string notes_text(const std::vector<std::string>& notes) {
  // A note must hold no line end of its own, since what follows it would start a line without '#'
  // and be read as table text.
  std::string out;
  for (const std::string& n : notes) {
    out += '#';
    if (!n.empty()) out += ' ';
    out += n;
    out += '\n';
  }
  return out;
}

// A band's fields and its line end.
void append_band(std::string& out, const Band& b) {
  out += textio::number_text(b.z_low);
  out += ',';
  out += textio::number_text(b.z_high);
  out += ',';
  out += textio::number_text(b.area);
  out += '\n';
}

}  // namespace

// The notes go before the header because the reader drops '#' lines only at the top of the text.
std::string hypsometry_csv_text(const std::vector<Band>& bands, const std::vector<std::string>& notes) {
  std::string out = notes_text(notes);
  out += textio::csv_header({std::begin(kHypsometryColumns), std::end(kHypsometryColumns)});
  for (const Band& b : bands) append_band(out, b);
  return out;
}

std::string hypsometry_periods_csv_text(const std::vector<HypsometryPeriod>& periods,
                                        const std::vector<std::string>& notes) {
  std::string out = notes_text(notes);
  out += "from_year,to_year," + textio::csv_header({std::begin(kHypsometryColumns), std::end(kHypsometryColumns)});
  // The years are repeated on each band's row, so a period without bands leaves no trace in the
  // table.
  for (const HypsometryPeriod& p : periods)
    for (const Band& b : p.bands) {
      out += std::to_string(p.from_year);
      out += ',';
      out += std::to_string(p.to_year);
      out += ',';
      append_band(out, b);
    }
  return out;
}

namespace {

// The leading notes emptied, so that the lines keep their numbers.
std::string without_notes(const std::string& text) {
  // A UTF-8 byte order mark is stepped over and dropped; otherwise the first '#' would not be
  // found at the start of the text.
  size_t p = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  std::string out;
  while (p < text.size() && text[p] == '#') {
    const size_t end = text.find('\n', p);
    // The text ends within a note, so there is no header or row left to return.
    if (end == std::string::npos) return out;
    out += '\n';
    p = end + 1;
  }
  return out + text.substr(p);
}

}  // namespace

// Rows are gathered in one pass, each checked only against the last period and that period's last
// band, so the order of the rows matters. The areas are summed once all rows are in. A table
// without year columns goes through the same path as a single period.
std::vector<HypsometryPeriod> read_hypsometry_periods(const std::string& text, const std::string& file) {
  std::vector<const char*> columns(std::begin(kHypsometryColumns), std::end(kHypsometryColumns));
  textio::CsvTable t = textio::read_csv_table(without_notes(text), file, columns);
  // The period columns, where the header has them: both.
  const std::optional<size_t> from = t.optional_column(kHypsometryPeriodColumns[0]),
                              to = t.optional_column(kHypsometryPeriodColumns[1]);
  if (from.has_value() != to.has_value())
    throw textio::Error(file, std::string("has the column ") + (from ? "from_year" : "to_year") + " without " +
                                  (from ? "to_year" : "from_year") + ": a period needs both");
  const bool periods = from.has_value();
  if (periods) {
    // columns and t.at grow together, so that one index serves both: 0 to 2 are the band's
    // columns, 3 and 4 the years, wherever the header places them.
    columns.insert(columns.end(), std::begin(kHypsometryPeriodColumns), std::end(kHypsometryPeriodColumns));
    t.at.push_back(*from);
    t.at.push_back(*to);
  }
  std::vector<HypsometryPeriod> out;
  std::vector<long> first_line;  // of each period
  for (const textio::CsvRow& row : t.rows) {
    auto number = [&](size_t c, const char* what) {
      return textio::csv_number(row.fields[t.at[c]], columns[c], file, row.line, what);
    };
    HypsometryPeriod period;
    if (periods) {
      const double first = number(3, "a year"), last = number(4, "a year");
      for (double y : {first, last})
        if (y != std::floor(y) || std::fabs(y) > 1e6)
          throw textio::Error(file, row.line, "expected a year, found " + textio::number_text(y));
      period.from_year = static_cast<int>(first);
      period.to_year = static_cast<int>(last);
      if (period.to_year < period.from_year)
        throw textio::Error(file, row.line, "the period " + std::to_string(period.from_year) + " to " +
                                                std::to_string(period.to_year) + " ends before it begins");
    }
    // A change in either year starts a new period. Without year columns no row sets the years, so
    // every row joins the first period.
    if (out.empty() || out.back().from_year != period.from_year || out.back().to_year != period.to_year) {
      // The years are inclusive: after 2000 to 2009 the next period may start in 2010 or later,
      // leaving a gap, but not in 2009. The same test refuses rows that return to an earlier
      // period after another has begun.
      if (!out.empty() && period.from_year <= out.back().to_year)
        throw textio::Error(file, row.line, "the period " + std::to_string(period.from_year) + " to " +
                                                std::to_string(period.to_year) + " does not follow the one before it (" +
                                                std::to_string(out.back().from_year) + " to " +
                                                std::to_string(out.back().to_year) +
                                                "): a period's rows together, the periods in order");
      out.push_back(period);
      first_line.push_back(row.line);
    }
    // Taken only after the push_back above, which may move the periods and leave an older
    // reference dangling.
    std::vector<Band>& bands = out.back().bands;
    const Band b{number(0, "an altitude in m"), number(1, "an altitude in m"), number(2, "an area in km2")};
    // The negation refuses a band of no height, and NaN too.
    if (!(b.z_high > b.z_low))
      throw textio::Error(file, row.line, "the band's top, " + textio::number_text(b.z_high) +
                                              " m, is not above its bottom, " + textio::number_text(b.z_low) + " m");
    for (double z : {b.z_low, b.z_high})
      if (z < kLowestSurface || z > kHighestSurface)
        throw textio::Error(file, row.line, "the altitude " + textio::number_text(z) + " m is beyond any glacier's surface (" +
                                                textio::number_text(kLowestSurface) + " to " + textio::number_text(kHighestSurface) +
                                                " m): altitudes are in metres");
    if (b.area < 0) throw textio::Error(file, row.line, "area_km2: an area below 0 (" + textio::number_text(b.area) + ")");
    // Bands may touch or leave a gap: after 2000 to 2100 m, a start at 2100 or 2150 passes and
    // 2050 does not. A new period has no bands yet, so its altitudes may start low again.
    if (!bands.empty() && b.z_low < bands.back().z_high)
      throw textio::Error(file, row.line,
                          "the band starts at " + textio::number_text(b.z_low) + " m, below the top of the band before it (" +
                              textio::number_text(bands.back().z_high) + " m): bands ascend and do not overlap");
    bands.push_back(b);
  }
  if (out.empty()) throw textio::Error(file, "holds no band (one row a band: z_low,z_high,area_km2)");
  // These checks need the whole period: a single band may have an area of 0, as long as the
  // period's total is above 0.
  for (size_t k = 0; k < out.size(); ++k) {
    double total = 0;
    for (const Band& b : out[k].bands) total += b.area;
    // Of one period, named by its first line; of the table alone, by the file.
    const std::string of = out.size() > 1 ? "the period " + std::to_string(out[k].from_year) + " to " +
                                                std::to_string(out[k].to_year) + ": "
                                          : "";
    // Returns the exception for the caller to throw. With several periods it carries the line
    // where the period begins; with one, the fault belongs to the whole table and only the file is
    // named.
    auto error = [&](const std::string& what) {
      return out.size() > 1 ? textio::Error(file, first_line[k], of + what) : textio::Error(file, what);
    };
    if (!(total > 0)) throw error("every band has an area of 0");
    if (total > kLargestGlacier)
      throw error("the bands' areas add up to " + textio::number_text(total) + " km2, more than any glacier's (" +
                  textio::number_text(kLargestGlacier) + " km2): area_km2 is in km2, not m2");
  }
  return out;
}

// The pointer refers into the caller's own vectors, so it lasts only while they are alive and
// unchanged. bands serves for any year when there are no periods; otherwise a year that no period
// covers gives null, which the caller must test for.
const std::vector<Band>* bands_of_year(const std::vector<HypsometryPeriod>& periods, const std::vector<Band>& bands,
                                       int year) {
  if (periods.empty()) return &bands;
  for (const HypsometryPeriod& p : periods)
    if (p.covers(year)) return &p.bands;
  return nullptr;
}

std::vector<Band> read_hypsometry_csv(const std::string& text, const std::string& file) {
  std::vector<HypsometryPeriod> periods = read_hypsometry_periods(text, file);
  if (periods.size() > 1)
    throw textio::Error(file, "holds the hypsometries of " + std::to_string(periods.size()) +
                                  " periods; here one is read (mbstat reads them all)");
  // front() exists because read_hypsometry_periods throws rather than return an empty list. The
  // period's years, if the table had them, are dropped here.
  return std::move(periods.front().bands);
}

}  // namespace formats
