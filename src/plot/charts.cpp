// Drawing the report's charts.
#include "plot/charts.h"

#include <algorithm>
#include <cmath>

#include "model/rules.h"
#include "plot/gradient.h"
#include "plot/histogram.h"
#include "plot/frame.h"
#include "plot/svg.h"
#include "plot/years_figure.h"

namespace plot {

namespace {

// "Report resul, 1989-2021", and what is drawn from how much.
std::string title(const Report& r) {
  std::string t = "Report resul";
  // Years without a finite number are passed over. The smallest and largest are searched for, so
  // the order in the report does not matter, and a single year is printed without a dash.
  std::vector<double> years;
  for (const Field& y : r.years)
    if (y.value) years.push_back(*y.value);
  if (!years.empty()) {
    const auto [lo, hi] = std::minmax_element(years.begin(), years.end());
    t += ", " + num(*lo, 0) + (*hi > *lo ? "\u2013" + num(*hi, 0) : "");
  }
  return t;
}

std::string subtitle(const std::string& what, const Report& r) {
  size_t measurements = 0;
  for (const Report::Point& p : r.points)
    for (const Field& d : p.durations) measurements += d.asterisks() || (d.value && *d.value >= 1);
  return figure_subtitle(what + ", the report's passes", r.points.size(), measurements);
}

// A note of what the report holds no finite number for.
std::vector<std::string> left_out_note(size_t n, const char* one, const char* many) {
  // No note at all for a count of zero, so callers can use the result without a test of their own.
  if (n == 0) return {};
  return {textio::count_of(n, one, many) + " not shown: the report has asterisks (too wide for the field), NaN or Inf."};
}

}  // namespace

std::string years_svg(const Report& r, const FigureSize& size) {
  YearsSeries series;
  series.title = title(r);
  series.subtitle = subtitle("Year deviations and their cumulative anomaly", r);
  series.markers = true;
  size_t left_out = 0;
  double lo = INFINITY, hi = -INFINITY;
  // Years and table rows are paired by index, and only as far as both lists reach.
  const size_t n = std::min(r.years.size(), r.year_table.size());
  for (size_t i = 0; i < n; ++i) {
    const Report::YearRow& row = r.year_table[i];
    if (!r.years[i].value) {
      // Without its year a row has no place on the axis, so both its deviation and its cumulative
      // value count as left out.
      left_out += 2;
      continue;
    }
    widen(*r.years[i].value, lo, hi);
    // With a year known the row is kept even if one or both values are missing, and each missing
    // value is counted by itself.
    left_out += (row.deviation.value ? 0u : 1u) + (row.cumulative.value ? 0u : 1u);
    YearsRow y;
    y.year = *r.years[i].value;
    y.year_text = r.years[i].text;
    y.deviation = row.deviation.value;
    y.deviation_text = row.deviation.text;
    y.cumulative = row.cumulative.value;
    y.cumulative_text = row.cumulative.text;
    series.rows.push_back(std::move(y));
  }
  // If no year could be read, lo and hi are still the infinities they began with, and 0 is passed
  // on instead.
  series.first = lo <= hi ? lo : 0;
  series.last = lo <= hi ? hi : 0;
  series.notes = left_out_note(left_out, "value", "values");
  return years_figure_svg(series, size);
}

bool fixed_factor(const Report& r, size_t j) {
  const Report::PointRow& row = r.point_table[j];
  if (!row.z.value) return false;
  // The altitude is printed with two decimals, the run compares it in full:
  // any point printed above the limit is above it, one printed just at it
  // may be either side (5600.004 prints as 5600.00).
  const double limit = model::kFixedFactorAltitude;
  if (*row.z.value > limit) return true;
  if (*row.z.value < limit) return false;
  // The first point clearly above the limit serves as the pattern: it has the fixed factor, so a
  // point printed just at the limit has it too if its norm is printed the same. The texts are
  // compared, as the printed digits are all there is to go by.
  for (const Report::PointRow& other : r.point_table)
    if (other.z.value && *other.z.value > limit) return row.norm.text == other.norm.text;
  // No point clearly above to compare with: the fixed factor with cnorm 1.
  return row.norm.text == "0.3000";
}

std::string altitude_svg(const Report& r, const FigureSize& size) {
  struct P {
    double z, mb;
    bool fixed;
    size_t index;
  };
  std::vector<P> pts;
  size_t left_out = 0;
  bool any_fixed = false;
  double zlo = INFINITY, zhi = -INFINITY, mlo = INFINITY, mhi = -INFINITY;
  for (size_t j = 0; j < r.point_table.size(); ++j) {
    const auto& row = r.point_table[j];
    if (!row.z.value || !row.norm_mb.value) {
      ++left_out;
      continue;
    }
    // The index is kept from 1, for the data-point attribute, while fixed_factor takes it from 0.
    pts.push_back({*row.z.value, *row.norm_mb.value, fixed_factor(r, j), j + 1});
    any_fixed = any_fixed || pts.back().fixed;
    widen(*row.z.value, zlo, zhi);
    widen(*row.norm_mb.value, mlo, mhi);
  }
  // Without points the ranges are still infinite, and the frame is given zeros instead.
  if (pts.empty()) zlo = zhi = mlo = mhi = 0;

  // Least squares of the point term on altitude, over the points drawn.
  std::vector<GradientPoint> terms;
  for (const P& p : pts) terms.push_back({p.z, p.mb, std::nullopt});
  // The result may be empty, and then the legend entry, the gradient note and the line are all
  // left out.
  const std::optional<Gradient> line = weighted_gradient(terms);  // no errors: unweighted

  std::vector<LegendEntry> legend;
  if (pts.size() > (any_fixed ? 1u : 0u))
    legend.push_back({"point term (Norm.MB)",
                      [](Svg& g, double x, double y) { g.circle(x, y, 3.5, std::string("fill=\"") + kGreen + "\""); }});
  if (any_fixed)
    legend.push_back(
        {"above " + num(model::kFixedFactorAltitude, 0) + " m (fixed factor)", [](Svg& g, double x, double y) {
           g.rect(x - 4, y - 4, 8, 8, std::string("fill=\"white\" stroke=\"") + kOrange + "\" stroke-width=\"1.8\"");
         }});
  std::vector<std::string> notes = left_out_note(left_out, "point", "points");
  if (line) {
    legend.push_back({"least-squares fit", line_symbol(std::string("stroke=\"") + kDark +
                                                       "\" stroke-width=\"1.5\" stroke-dasharray=\"6 4\"")});
    // The slope is per metre, so a slope of 0.0065 is reported as 0.65 per 100 m. The note is put
    // in front of the one on left-out points.
    notes.insert(notes.begin(), "Gradient " + num(line->slope * 100, 3) + " " + kPerYear +
                                    "\u00a0per\u00a0100\u00a0m, n\u00a0=\u00a0" + std::to_string(line->n) + ".");
  }
  Frame f(size, "altitude", title(r), subtitle("Point terms against altitude", r), legend, notes);
  Svg svg = altitude_frame(f, zlo, zhi, mlo, mhi);
  // Taken after altitude_frame, which is handed the ranges to be shown.
  const Scale sx = f.x(), sy = f.y();
  if (line)  // over the points' altitudes only
    svg.line(sx(line->z_lo), sy(line->intercept + line->slope * line->z_lo), sx(line->z_hi),
             sy(line->intercept + line->slope * line->z_hi),
             "stroke=\"" + std::string(kDark) + "\" stroke-width=\"1.5\" stroke-dasharray=\"6 4\" class=\"fit\"");
  // Drawn after the fit, so that the markers lie over the line. The squares are 8 wide and shifted
  // by 4 to be centred on their point.
  for (const P& p : pts) {
    const std::string data = attr("data-point", std::to_string(p.index)) + " " + attr("data-x", num(p.z, 6)) + " " +
                             attr("data-y", num(p.mb, 6));
    if (p.fixed)
      svg.rect(
          sx(p.z) - 4, sy(p.mb) - 4, 8, 8,
          "class=\"point fixed\" fill=\"white\" stroke=\"" + std::string(kOrange) + "\" stroke-width=\"1.8\" " + data);
    else
      svg.circle(sx(p.z), sy(p.mb), 3.5,
                 "class=\"point\" fill=\"" + std::string(kGreen) + "\" fill-opacity=\"0.8\" " + data);
  }
  return f.finish(svg);
}

std::vector<FormedResidual> formed_residuals(const Report& r) {
  std::vector<FormedResidual> out;
  for (size_t j = 0; j < r.points.size(); ++j) {
    const auto& p = r.points[j];
    // Durations and residuals are paired by year index, as far as both lists reach.
    for (size_t i = 0; i < p.durations.size() && i < p.residuals.size(); ++i) {
      const Field& d = p.durations[i];
      // A duration of 3 counts whatever its residual, and one of 0 does not. A duration of *
      // counts with a residual of 0.35 but not with 0.00.
      const bool formed = d.value ? *d.value >= 1 : d.asterisks() && p.residuals[i].text != "0.00";
      // The entry points into r, so the list is good only as long as the report exists and is not
      // changed.
      if (formed) out.push_back({j, i, &p.residuals[i]});
    }
  }
  return out;
}

std::string residuals_svg(const Report& r, const FigureSize& size) {
  std::vector<double> v;
  size_t left_out = 0;
  for (const FormedResidual& fr : formed_residuals(r)) {
    // A residual that was formed but has no finite number cannot be put into a bin; it goes into
    // the note instead.
    if (fr.value->value)
      v.push_back(*fr.value->value);
    else
      ++left_out;
  }
  // NaN stands for a missing value, so one isfinite test covers both a missing and a non-finite
  // deviation in the legend, the notes and the marks.
  const double sd = r.stdev.value.value_or(NAN);
  // The bins get the deviation without its sign, or 0 when there is no finite one.
  const Bins b = fixed_bins(v, std::isfinite(sd) ? std::fabs(sd) : 0.0);
  std::vector<LegendEntry> legend;
  if (!v.empty())
    legend.push_back({textio::count_of(v.size(), "residual", "residuals"),
                      [](Svg& g, double x, double y) { g.rect(x - 6, y - 6, 12, 12, "fill=\"#7f9fc4\""); }});
  if (std::isfinite(sd))
    legend.push_back(
        {"\u00b1 STDV " + r.stdev.text + " " + kWaterEquivalent,
         line_symbol(std::string("stroke=\"") + kVermillion + "\" stroke-width=\"1.5\" stroke-dasharray=\"5 4\"")});
  // The rule by which the bins were made is the first note; left-out residuals and a missing
  // deviation follow it.
  std::vector<std::string> notes{bins_rule(b)};
  for (const std::string& n : left_out_note(left_out, "residual", "residuals")) notes.push_back(n);
  if (!std::isfinite(sd)) notes.push_back("The report's residual STDV is " + r.stdev.text + ".");
  Frame f(size, "residuals", title(r), subtitle("Residuals", r), legend, notes);
  Svg svg = histogram_frame(f, b, 0, std::string("Residual \u00d7 factor (") + kWaterEquivalent + ")");
  const Scale sx = f.x();
  if (std::isfinite(sd))
    for (double at : {-sd, sd})
      svg.line(
          sx(at), f.top(), sx(at), f.bottom(),
          "stroke=\"" + std::string(kVermillion) + "\" stroke-width=\"1.5\" stroke-dasharray=\"5 4\" class=\"stdev\"");
  return f.finish(svg);
}

}  // namespace plot
