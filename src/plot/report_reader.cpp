// Parsing the columns of a report.
#include "plot/report_reader.h"

#include <charconv>
#include <cmath>
#include <sstream>

#include "textio/error.h"

namespace plot {

namespace {

const char* const kYearHeading = " year   MB deviation    Cumul. Deviation ";
const char* const kPointHeading = "     x         y         z      Aver.MB  Norm.MB  Norm";
const char* const kStdevHeading = " Residuals STDV";
constexpr size_t kPerLine = 80;  // values on one line before it continues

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
  auto r = std::from_chars(first, last, v);
  bool ok = r.ec == std::errc() && r.ptr == last && std::isfinite(v);
  if (ok && integer) ok = f.text.find_first_of(".eE") == std::string::npos;
  if (!ok) lines.fail(k, std::string("expected a number in ") + columns(at, width) + ", found " + textio::quoted(f.text));
  f.value = v;
  return f;
}

// n fields of a repeated group of 7-character items, the value in the
// last `width` of them, 80 to a line.
std::vector<Field> group(const Lines& lines, size_t& k, size_t n, size_t width, bool integer) {
  std::vector<Field> out;
  for (size_t done = 0; done < n; ++k) {
    const size_t on_line = std::min(kPerLine, n - done);
    for (size_t c = 0; c < on_line; ++c) out.push_back(field(lines, k, c * 7 + 6 - width, width, integer));
    done += on_line;
  }
  return out;
}

}  // namespace

Report read_report(const std::string& text, const std::string& file) {
  Lines lines(text, file);
  Report r;

  // The tables at the end say how many years and points there are.
  size_t year_head = 0;
  while (year_head < lines.size() && lines[year_head] != kYearHeading) ++year_head;
  if (year_head == lines.size()) lines.fail(std::string("no year table (the line \"") + kYearHeading + "\")");
  size_t k = year_head + 1;
  for (; k < lines.size() && !lines[k].empty(); ++k)
    r.year_table.push_back({field(lines, k, 1, 4, true), field(lines, k, 10, 6), field(lines, k, 23, 10)});
  const size_t nann = r.year_table.size();
  if (k + 2 >= lines.size() || lines[k + 1] != kPointHeading || !lines[k + 2].empty())
    lines.fail(std::min(k + 1, lines.size() - 1), "expected the point table's heading after the year table");
  for (k += 3; k < lines.size() && !lines[k].empty(); ++k)
    r.point_table.push_back({field(lines, k, 0, 10), field(lines, k, 11, 10), field(lines, k, 22, 8),
                             field(lines, k, 33, 5), field(lines, k, 41, 5), field(lines, k, 49, 6)});
  const size_t npt = r.point_table.size();
  if (k + 2 >= lines.size() || lines[k + 1] != kStdevHeading)
    lines.fail(std::min(k + 1, lines.size() - 1), "expected \"Residuals STDV\" after the point table");
  r.stdev = field(lines, k + 2, 0, 6);

  // The year list and the point blocks: as many lines as the tables say.
  if (nann == 0 || npt == 0) lines.fail(year_head, "the report has no years or no points");
  const size_t per_record = (nann + kPerLine - 1) / kPerLine;
  if (year_head != 3 + per_record + npt * (1 + 3 * per_record) || !lines[year_head - 1].empty() ||
      !lines[year_head - 2].empty() || !lines[year_head - 3].empty())
    lines.fail(year_head + 1, std::string("the year table does not follow the year list and ") + std::to_string(npt) +
                                  " point blocks of " + std::to_string(nann) + " years");
  k = 0;
  r.years = group(lines, k, nann, 6, true);
  for (size_t j = 0; j < npt; ++j) {
    Report::Point p;
    p.x = field(lines, k, 0, 10);
    p.y = field(lines, k, 12, 10);
    p.z = field(lines, k, 24, 10);
    ++k;
    p.values = group(lines, k, nann, 6, false);
    // Durations: "(2x,80(i1,6x))", the digit in the first column of each
    // 7-character group, two columns in on the first line only.
    for (size_t done = 0; done < nann; ++k) {
      const size_t start = done == 0 ? 2 : 0, on_line = std::min(kPerLine, nann - done);
      for (size_t c = 0; c < on_line; ++c) p.durations.push_back(field(lines, k, start + c * 7, 1, true));
      done += on_line;
    }
    p.residuals = group(lines, k, nann, 6, false);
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
