// Residuals and the text of the report.
#include "model/report.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string_view>
#include <vector>

#include "model/params.h"
#include "model/report_layout.h"
#include "model/rules.h"
#include "textio/cores.h"
#include "textio/parallel_for.h"
#include "textio/parallel_rows.h"
#include "textio/record_writer.h"

namespace model {

namespace {

using textio::Layout;
using textio::Value;

// The residuals of this many points or more are formed on threads, this
// many points a task.
constexpr size_t kThreadedResidualPoints = 512;
constexpr size_t kResidualChunkPoints = 128;

// The residual of the measurement of point j ending in year i, lasting n
// years, before scaling; the subtractions in this order.
double residual(const State& s, int j, int i, int n) {
  if (n == 1) return (s.bilan2(j, i) - s.yrdev(i)) - s.ptavg(j);
  // ptavg is a one-year figure, so a measurement over n years takes it off n times.
  double r = s.bilan2(j, i) - n * s.ptavg(j);
  // Takes off the year terms of the whole span, backwards from its end: i = 5 and n = 3 use years
  // 5, 4 and 3.
  for (int t = i; t > i - n; --t) r -= s.yrdev(t);
  return r;
}

}  // namespace

double form_residuals(State& s) {
  // Each point's residuals on threads where there are many (a point's row
  // is its own); then their sum of squares in the one order of the method,
  // point by point, year by year, so that it is the same to the bit.
  const size_t points = static_cast<size_t>(s.npt);
  const size_t threads = points >= kThreadedResidualPoints ? std::min<size_t>(textio::usable_cores(), 8) : 1;
  const size_t chunks = (points + kResidualChunkPoints - 1) / kResidualChunkPoints;
  textio::parallel_for(chunks, threads, [&](size_t c) {
    const int first = static_cast<int>(c * kResidualChunkPoints) + 1;
    const int last = std::min(s.npt, static_cast<int>((c + 1) * kResidualChunkPoints));
    for (int j = first; j <= last; ++j) {
      const double factor = znorm(s, s.z(j));
      for (int i = 1; i <= s.nann; ++i) {
        const int32_t n = s.p2(j, i);
        if (n >= 1 && n <= kMaxResidualSpan) s.epsilo(j, i) = residual(s, j, i, n) * factor;
      }
    }
  });
  double ssres = 0;
  int32_t nres = 0;
  for (int j = 1; j <= s.npt; ++j)
    for (int i = 1; i <= s.nann; ++i) {
      const int32_t n = s.p2(j, i);
      if (n >= 1 && n <= kMaxResidualSpan) {
        ssres += s.epsilo(j, i) * s.epsilo(j, i);
        nres += 1;
      }
    }
  return std::sqrt(ssres / (nres - 1));
}

namespace {

// Points a chunk of the report's blocks (about 2 KB a point at 100 years).
constexpr size_t kReportChunkPoints = 64;

// The report, handed to write() a piece at a time, in order.
void form_report(State& s, const std::function<void(std::string_view)>& write) {
  static const Layout kYears(layouts::kYears);
  static const Layout kCoordinates(layouts::kCoordinates);
  static const Layout kReals(layouts::kReals);
  static const Layout kDurations(layouts::kDurations);
  static const Layout kYearRow(layouts::kYearRow);
  static const Layout kPointRow(layouts::kPointRow);
  static const Layout kStdev(layouts::kStdev);

  const auto nann = static_cast<size_t>(s.nann);
  // The text goes out in pieces of about this size, through one buffer.
  constexpr size_t kPiece = 1 << 18;
  std::string out;
  out.reserve(kPiece + nann * 30 + 512);
  auto flush = [&](size_t at_least) {
    if (out.size() < at_least) return;
    write(out);
    out.clear();
  };

  textio::write_record(out, kYears, s.annee.all().first(nann));

  const double stdres = form_residuals(s);
  // The points' blocks, formed chunk by chunk on threads where there are
  // many (they only read the state), written in their order.
  flush(0);
  const State& read_only = s;
  textio::write_rows(write, static_cast<size_t>(s.npt), kReportChunkPoints,
                     [&](size_t first, size_t last, std::string& text) {
                       std::vector<double> scaled(nann);
                       for (int j = static_cast<int>(first) + 1; j <= static_cast<int>(last); ++j) {
                         const double factor = znorm(read_only, read_only.z(j));
                         for (int i = 1; i <= read_only.nann; ++i)
                           scaled[static_cast<size_t>(i - 1)] = read_only.bilan2(j, i) * factor;
                         const Value xyz[] = {read_only.x(j), read_only.y(j), read_only.z(j)};
                         textio::write_record(text, kCoordinates, xyz);
                         textio::write_record(text, kReals, scaled);
                         textio::write_record(text, kDurations, read_only.p2.row(j, read_only.nann));
                         textio::write_record(text, kReals, read_only.epsilo.row(j, read_only.nann));
                       }
                     });

  for (int k = 0; k < 3; ++k) textio::write_empty_line(out);
  textio::write_text_line(out, layouts::kYearHeading);
  for (int i = 1; i <= s.nann; ++i) {
    const Value row[] = {s.annee(i), s.yrdev(i), s.yrcum(i)};
    textio::write_record(out, kYearRow, row);
  }

  textio::write_empty_line(out);
  textio::write_text_line(out, layouts::kPointHeading);
  textio::write_empty_line(out);
  for (int j = 1; j <= s.npt; ++j) {
    const double factor = znorm(s, s.z(j));
    const Value row[] = {s.x(j), s.y(j), s.z(j), s.ptavg(j) * factor, s.ptavg(j), factor};
    textio::write_record(out, kPointRow, row);
    flush(kPiece);
  }

  textio::write_empty_line(out);
  textio::write_text_line(out, layouts::kStdevHeading);
  const Value last[] = {stdres};
  textio::write_record(out, kStdev, last);
  flush(0);
}

}  // namespace

void write_report(State& s, textio::AtomicFile& file) {
  form_report(s, [&](std::string_view piece) { file.write(piece); });
}

std::string report_text(State& s) {
  std::string text;
  form_report(s, [&](std::string_view piece) { text += piece; });
  return text;
}

}  // namespace model
