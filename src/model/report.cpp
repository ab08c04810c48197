// Residuals and the text of the report.
#include "model/report.h"

#include <cmath>
#include <vector>

#include "model/params.h"
#include "model/report_layout.h"
#include "model/rules.h"
#include "textio/record_writer.h"

namespace model {

namespace {

using textio::Layout;
using textio::Value;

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

// Sets epsilo where a measurement of 1 to kMaxResidualSpan years ends and leaves the other cells
// as they were. Returns the root of the sum of squares over one less than the number of residuals:
// 1, -1 and 2 give sqrt(6 / 2), about 1.73.
double form_residuals(State& s) {
  double ssres = 0;
  int32_t nres = 0;
  for (int j = 1; j <= s.npt; ++j) {
    const double factor = znorm(s, s.z(j));
    for (int i = 1; i <= s.nann; ++i) {
      const int32_t n = s.p2(j, i);
      if (n >= 1 && n <= kMaxResidualSpan) {
        // Scaled before it is squared, so the returned deviation is in normalised units like the
        // residuals.
        s.epsilo(j, i) = residual(s, j, i, n) * factor;
        ssres += s.epsilo(j, i) * s.epsilo(j, i);
        nres += 1;
      }
    }
  }
  return std::sqrt(ssres / (nres - 1));
}

namespace {

// The report, handed to write() a piece at a time.
template <class Write>
void form_report(State& s, Write write) {
  // Static, so that the layouts are built once, at the first call, and reused by later reports.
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
  // The size is tested only after a whole point, so the text can run past kPiece by that point's
  // records; the extra room is for them.
  out.reserve(kPiece + nann * 30 + 512);
  auto flush = [&](size_t at_least) {
    if (out.size() < at_least) return;
    write(out);
    out.clear();
  };

  textio::write_record(out, kYears, s.annee.all().first(nann));

  // Has to come before the loop over the points, which prints epsilo. The result is held until the
  // last record.
  const double stdres = form_residuals(s);
  std::vector<double> scaled(nann);
  for (int j = 1; j <= s.npt; ++j) {
    const double factor = znorm(s, s.z(j));
    // Scaled into a separate buffer, so that bilan2 keeps its unscaled values.
    for (int i = 1; i <= s.nann; ++i) scaled[static_cast<size_t>(i - 1)] = s.bilan2(j, i) * factor;
    const Value xyz[] = {s.x(j), s.y(j), s.z(j)};
    textio::write_record(out, kCoordinates, xyz);
    textio::write_record(out, kReals, scaled);
    textio::write_record(out, kDurations, s.p2.row(j, s.nann));
    textio::write_record(out, kReals, s.epsilo.row(j, s.nann));
    flush(kPiece);
  }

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
    // The point average goes out both scaled and unscaled, with the factor between them: 0.5 and a
    // factor of 0.4 give 0.2, 0.5 and 0.4.
    const Value row[] = {s.x(j), s.y(j), s.z(j), s.ptavg(j) * factor, s.ptavg(j), factor};
    textio::write_record(out, kPointRow, row);
    flush(kPiece);
  }

  textio::write_empty_line(out);
  textio::write_text_line(out, layouts::kStdevHeading);
  const Value last[] = {stdres};
  textio::write_record(out, kStdev, last);
  // A threshold of 0 hands over whatever is left, without which the end of the report would be
  // lost.
  flush(0);
}

}  // namespace

// The pieces go to the file as they are formed, so the whole text is not gathered here first. s is
// not const because forming the report refills epsilo.
void write_report(State& s, textio::AtomicFile& file) {
  form_report(s, [&](const std::string& piece) { file.write(piece); });
}

std::string report_text(State& s) {
  std::string text;
  form_report(s, [&](const std::string& piece) { text += piece; });
  return text;
}

}  // namespace model
