// Parsing the columns of a report.
#include "plot/report_reader.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <sstream>

#include "model/report_layout.h"
#include "model/rules.h"
#include "textio/error.h"
#include "textio/layout.h"

namespace plot {

namespace {

// A free-format text line of the report starts with one blank.
const std::string kYearHeading = std::string(" ") + model::layouts::kYearHeading;
const std::string kPointHeading = std::string(" ") + model::layouts::kPointHeading;
const std::string kStdevHeading = std::string(" ") + model::layouts::kStdevHeading;

// Where the values of a layout stand: the first column and the width of each
// value field, on its first line and on a line that continues it.
struct Columns {
  std::vector<std::pair<size_t, size_t>> first, continued;
};

Columns columns_of(const char* layout_text) {
  const textio::Layout layout(layout_text);
  Columns c;
  auto walk = [&](size_t from, std::vector<std::pair<size_t, size_t>>& out) {
    size_t at = 0;
    for (size_t f = from; f < layout.fields().size(); ++f) {
      const textio::Field& field = layout.fields()[f];
      const size_t width = static_cast<size_t>(field.width);
      if (field.kind != textio::Field::Kind::blank) out.push_back({at, width});
      at += width;
    }
  };
  walk(0, c.first);
  walk(layout.reversion(), c.continued);
  return c;
}

class Lines {
 public:
  Lines(const std::string& text, std::string file) : file_(std::move(file)) {
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
      if (!l.empty() && l.back() == '\r') l.pop_back();
      lines_.push_back(l);
    }
  }
  size_t size() const { return lines_.size(); }
  const std::string& operator[](size_t k) const { return lines_[k]; }
  [[noreturn]] void fail(size_t k, const std::string& what) const {
    throw textio::Error(file_, static_cast<long>(k + 1), what);
  }
  [[noreturn]] void fail(const std::string& what) const { throw textio::Error(file_, what); }

 private:
  std::string file_;
  std::vector<std::string> lines_;
};

// "columns 8-19", one-based.
std::string columns(size_t at, size_t width) {
  std::string s = "columns ";
  s += std::to_string(at + 1);
  s += '-';
  s += std::to_string(at + width);
  return s;
}

// The field in columns [at, at + width) of line k, which may be shorter.
Field field(const Lines& lines, size_t k, size_t at, size_t width, bool integer = false) {
  const std::string& l = lines[k];
  std::string raw = at < l.size() ? l.substr(at, width) : "";
  const size_t b = raw.find_first_not_of(' '), e = raw.find_last_not_of(' ');
  Field f;
  f.text = b == std::string::npos ? "" : raw.substr(b, e - b + 1);
  if (f.text.empty()) lines.fail(k, std::string("expected a value in ") + columns(at, width) + ", found nothing");
  if (f.asterisks() || f.text == "NaN" || f.text == "Inf" || f.text == "Infinity" || f.text == "-Inf" ||
      f.text == "-Infinity")
    return f;
  double v = 0;
  const char* first = f.text.data();
  const char* last = first + f.text.size();
  // mbfit writes every number in fixed notation, so a field is never wider
  // than its columns allow: an exponent ("1e99") is no field of a report.
  auto r = std::from_chars(first, last, v, std::chars_format::fixed);
  bool ok = r.ec == std::errc() && r.ptr == last && std::isfinite(v);
  if (ok && integer) ok = f.text.find_first_of(".eE") == std::string::npos;
  if (!ok)
    lines.fail(k, std::string("expected a number in ") + columns(at, width) + ", found " + textio::quoted(f.text));
  f.value = v;
  return f;
}

// n fields of a record written with a repeated group, continuing over as
// many lines as it takes.
std::vector<Field> group(const Lines& lines, size_t& k, size_t n, const Columns& c, bool integer) {
  std::vector<Field> out;
  for (size_t done = 0; done < n; ++k) {
    const auto& cols = done == 0 ? c.first : c.continued;
    const size_t on_line = std::min(cols.size(), n - done);
    for (size_t v = 0; v < on_line; ++v) out.push_back(field(lines, k, cols[v].first, cols[v].second, integer));
    done += on_line;
  }
  return out;
}

// The fields of a one-line record.
template <size_t N>
std::array<Field, N> record(const Lines& lines, size_t k, const Columns& c, std::array<bool, N> integer = {}) {
  std::array<Field, N> out;
  for (size_t v = 0; v < N; ++v) out[v] = field(lines, k, c.first[v].first, c.first[v].second, integer[v]);
  return out;
}

}  // namespace

Report read_report(const std::string& text, const std::string& file) {
  // mbfit ends every line of its report, the last one too: a report whose
  // text ends inside a line was cut short.
  if (!text.empty() && text.back() != '\n') {
    const long last_line = static_cast<long>(std::count(text.begin(), text.end(), '\n')) + 1;
    throw textio::Error(file, last_line, "the report ends inside this line (no line end): it was cut short");
  }
  namespace layouts = model::layouts;
  static const Columns kYearList = columns_of(layouts::kYears), kCoordinates = columns_of(layouts::kCoordinates),
                       kReals = columns_of(layouts::kReals), kDurations = columns_of(layouts::kDurations),
                       kYearRow = columns_of(layouts::kYearRow), kPointRow = columns_of(layouts::kPointRow),
                       kStdev = columns_of(layouts::kStdev);
  Lines lines(text, file);
  Report r;

  // The tables at the end say how many years and points there are.
  size_t year_head = 0;
  while (year_head < lines.size() && lines[year_head] != kYearHeading) ++year_head;
  if (year_head == lines.size()) lines.fail(std::string("no year table (the line \"") + kYearHeading + "\")");
  size_t k = year_head + 1;
  for (; k < lines.size() && !lines[k].empty(); ++k) {
    const auto [year, deviation, cumulative] = record<3>(lines, k, kYearRow, {true, false, false});
    r.year_table.push_back({year, deviation, cumulative});
  }
  const size_t nann = r.year_table.size();
  if (k + 2 >= lines.size() || lines[k + 1] != kPointHeading || !lines[k + 2].empty())
    lines.fail(std::min(k + 1, lines.size() - 1), "expected the point table's heading after the year table");
  for (k += 3; k < lines.size() && !lines[k].empty(); ++k) {
    const auto [x, y, z, aver_mb, norm_mb, norm] = record<6>(lines, k, kPointRow);
    r.point_table.push_back({x, y, z, aver_mb, norm_mb, norm});
  }
  const size_t npt = r.point_table.size();
  if (k + 2 >= lines.size() || lines[k + 1] != kStdevHeading)
    lines.fail(std::min(k + 1, lines.size() - 1), "expected \"Residuals STDV\" after the point table");
  r.stdev = record<1>(lines, k + 2, kStdev)[0];

  // The year list and the point blocks: as many lines as the tables say.
  if (nann == 0 || npt == 0) lines.fail(year_head, "the report has no years or no points");
  const size_t per_line = kYearList.first.size();  // values on a line of the year list or a point's record
  const size_t per_record = (nann + per_line - 1) / per_line;
  if (year_head != 3 + per_record + npt * (1 + 3 * per_record) || !lines[year_head - 1].empty() ||
      !lines[year_head - 2].empty() || !lines[year_head - 3].empty())
    lines.fail(year_head + 1, std::string("the year table does not follow the year list and ") + std::to_string(npt) +
                                  " point blocks of " + std::to_string(nann) + " years");
  k = 0;
  r.years = group(lines, k, nann, kYearList, true);
  for (size_t j = 0; j < npt; ++j) {
    Report::Point p;
    const auto [x, y, z] = record<3>(lines, k, kCoordinates);
    p.x = x;
    p.y = y;
    p.z = z;
    ++k;
    p.values = group(lines, k, nann, kReals, false);
    p.durations = group(lines, k, nann, kDurations, true);
    p.residuals = group(lines, k, nann, kReals, false);
    r.points.push_back(std::move(p));
  }
  return r;
}

std::string plain(const Field& f) {
  if (!f.value) return "";
  // The report drops the 0 of "0." where the field is one too narrow.
  const bool negative = f.text[0] == '-';
  const std::string_view digits = std::string_view(f.text).substr(negative ? 1 : 0);
  std::string s = negative ? "-" : "";
  if (!digits.empty() && digits[0] == '.') s += '0';
  s += digits;
  return s;
}

}  // namespace plot
