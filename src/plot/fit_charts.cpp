// Drawing the exact fit.
#include "plot/fit_charts.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace plot {

namespace {

const char* const kDash = "\u2013";

std::string period(const stats::StatSummary& s) {
  return s.first_year == s.last_year ? std::to_string(s.first_year)
                                     : std::to_string(s.first_year) + kDash + std::to_string(s.last_year);
}

// The title names the glacier and the period; the subtitle what is drawn,
// from which fit, and how many points and measurements it rests on.
std::string title(const stats::StatSummary& s) { return glacier_name(s) + ", " + period(s); }

std::string subtitle(const std::string& what, const stats::StatSummary& s) {
  return figure_subtitle(what + ", exact fit (weights " + s.weights + ")", static_cast<size_t>(s.points),
                         static_cast<size_t>(s.measurements));
}

void open_circle(Svg& svg, double x, double y, double r, const char* stroke, const std::string& attrs) {
  svg.circle(
      x, y, r,
      "fill=\"white\" fill-opacity=\"0.6\" stroke=\"" + std::string(stroke) + "\" stroke-width=\"1.2\" " + attrs);
}

void open_square(Svg& svg, double x, double y, double half, const char* stroke, const std::string& attrs) {
  svg.rect(x - half, y - half, 2 * half, 2 * half,
           "fill=\"white\" fill-opacity=\"0.6\" stroke=\"" + std::string(stroke) + "\" stroke-width=\"1.2\" " + attrs);
}

// The report's values: its deviations as open circles, its running sum as
// open squares.
LegendEntry legacy_entry(bool deviations, bool running_sum) {
  return {"report (resul)", [=](Svg& g, double x, double y) {
            if (deviations) open_circle(g, x - (running_sum ? 5 : 0), y, 2.8, kDark, "");
            if (running_sum) open_square(g, x + (deviations ? 5 : 0), y, 2.8, kDark, "");
          }};
}

}  // namespace

std::string glacier_name(const stats::StatSummary& s) { return s.glacier.empty() ? "Unnamed glacier" : s.glacier; }

std::string fit_years_svg(const stats::StatTables& t, const FigureSize& size) {
  const std::vector<stats::StatYear>& ys = t.years;
  double dlo = 0, dhi = 0, clo = 0, chi = 0;
  bool any_se = false, any_cumulative = false, any_legacy = false, any_legacy_cumulative = false;
  std::vector<int> undetermined;
  for (const stats::StatYear& y : ys) {
    if (y.deviation) {
      const double e = y.se.value_or(0);
      any_se = any_se || y.se.has_value();
      widen(*y.deviation - e, dlo, dhi);
      widen(*y.deviation + e, dlo, dhi);
    } else {
      undetermined.push_back(y.year);
    }
    if (y.cumulative) {
      const double e = y.cumulative_se.value_or(0);
      any_cumulative = true;
      widen(*y.cumulative - e, clo, chi);
      widen(*y.cumulative + e, clo, chi);
    }
    if (y.legacy_deviation) {
      any_legacy = true;
      widen(*y.legacy_deviation, dlo, dhi);
    }
    if (y.legacy_cumulative) {
      any_legacy_cumulative = true;
      widen(*y.legacy_cumulative, clo, chi);
    }
  }

  std::vector<LegendEntry> legend;
  if (undetermined.size() < ys.size())
    legend.push_back({any_se ? "deviation \u00b11 SE" : "deviation", deviation_symbol()});
  if (any_cumulative)
    legend.push_back({"running sum \u00b11 SE", [](Svg& g, double x, double y) {
                        g.rect(x - 11, y - 5, 22, 10, "fill=\"#888\" fill-opacity=\"0.3\"");
                        g.line(x - 11, y, x + 11, y, std::string("stroke=\"") + kDark + "\" stroke-width=\"1.8\"");
                      }});
  if (any_legacy || any_legacy_cumulative) legend.push_back(legacy_entry(any_legacy, any_legacy_cumulative));
  std::vector<std::string> notes;
  if (!undetermined.empty()) {
    std::string list;
    for (size_t k = 0; k < undetermined.size() && k < 8; ++k) list += (k ? ", " : "") + std::to_string(undetermined[k]);
    if (undetermined.size() > 8) list += ", ...";
    notes.push_back(textio::count_of(undetermined.size(), "year is", "years are") +
                    " not determined by the data and not drawn (" + list + ").");
  }

  const stats::StatSummary& s = t.summary;
  Frame f(size, "years", title(s), subtitle("Year deviations and running sum", s), legend, notes);
  const auto [tl, tr] = zero_aligned_ticks(dlo, dhi, clo, chi, f.y_tick_count());
  f.set_y({tl, std::string("Deviation (") + kPerYear + ")", tick_decimals(tl.step)},
          {tr, "Running sum (m w.e.)", tick_decimals(tr.step)});
  const double first = ys.empty() ? s.first_year : ys.front().year, last = ys.empty() ? s.last_year : ys.back().year;
  f.set_x({f.x_ticks(first, last, true), "Year", 0}, first - 0.6, last + 0.6);
  Svg svg = f.svg();
  f.draw(svg);
  const Scale sx = f.x(), sy = f.y(), sc = f.y2();
  const double slot = sx(1) - sx(0);

  // Runs of consecutive years with a running sum: its band, then its line.
  std::vector<std::vector<const stats::StatYear*>> runs;
  for (size_t k = 0; k < ys.size(); ++k) {
    if (!ys[k].cumulative) continue;
    if (runs.empty() || k == 0 || !ys[k - 1].cumulative || ys[k - 1].year + 1 != ys[k].year) runs.push_back({});
    runs.back().push_back(&ys[k]);
  }
  for (const auto& run : runs) {
    std::string upper, lower;
    for (const stats::StatYear* y : run) {
      const double e = y->cumulative_se.value_or(0);
      upper += num(sx(y->year)) + "," + num(sc(*y->cumulative + e)) + " ";
      lower = num(sx(y->year)) + "," + num(sc(*y->cumulative - e)) + " " + lower;
    }
    svg.raw("<polygon points=\"" + upper + lower + "\" fill=\"#888\" fill-opacity=\"0.3\" class=\"band\"/>");
  }
  const double bar = std::max(1.0, slot * 0.7);
  for (const stats::StatYear& y : ys) {
    if (!y.deviation) continue;
    deviation_bar(svg, sx, sy, y.year, *y.deviation, bar,
                  attr("data-year", std::to_string(y.year)) + " " + attr("data-value", num(*y.deviation, 6)));
  }
  for (const stats::StatYear& y : ys)
    if (y.deviation && y.se)
      error_bar(svg, sx(y.year), sy(*y.deviation - *y.se), sy(*y.deviation + *y.se), std::min(6.0, bar), "errorbar",
                attr("data-year", std::to_string(y.year)));
  svg.line(f.left(), sy(0), f.right(), sy(0), "stroke=\"#000\" class=\"zero\"");
  for (const auto& run : runs) {
    std::string points;
    for (const stats::StatYear* y : run) points += num(sx(y->year)) + "," + num(sc(*y->cumulative)) + " ";
    if (run.size() >= 2)
      svg.raw("<polyline points=\"" + points + "\" fill=\"none\" stroke=\"" + kDark +
              "\" stroke-width=\"1.8\" class=\"cumulative\"/>");
    else
      svg.circle(sx(run.front()->year), sc(*run.front()->cumulative), 2.5,
                 std::string("fill=\"") + kDark + "\" class=\"cumulative\"");
  }
  for (const stats::StatYear& y : ys) {
    if (y.legacy_deviation)
      open_circle(svg, sx(y.year), sy(*y.legacy_deviation), 2.4, kDark,
                  "class=\"legacy\" " + attr("data-year", std::to_string(y.year)));
    if (y.legacy_cumulative)
      open_square(svg, sx(y.year), sc(*y.legacy_cumulative), 2.3, kDark,
                  "class=\"legacy-cumulative\" " + attr("data-year", std::to_string(y.year)));
  }
  return f.finish(svg);
}

std::optional<Gradient> weighted_gradient(const std::vector<stats::StatPoint>& points) {
  std::vector<const stats::StatPoint*> used;
  bool weighted = true;
  for (const stats::StatPoint& p : points) {
    if (!p.term) continue;
    used.push_back(&p);
    if (!p.se || !(*p.se > 0)) weighted = false;
  }
  if (used.size() < 2) return std::nullopt;
  auto w = [&](const stats::StatPoint* p) { return weighted ? 1 / (*p->se * *p->se) : 1.0; };
  double sw = 0, swz = 0, swt = 0;
  Gradient g;
  g.z_lo = g.z_hi = used.front()->z;
  for (const stats::StatPoint* p : used) {
    sw += w(p);
    swz += w(p) * p->z;
    swt += w(p) * *p->term;
    widen(p->z, g.z_lo, g.z_hi);
  }
  const double zm = swz / sw, tm = swt / sw;
  double sxx = 0, sxy = 0, syy = 0;
  for (const stats::StatPoint* p : used) {
    sxx += w(p) * (p->z - zm) * (p->z - zm);
    sxy += w(p) * (p->z - zm) * (*p->term - tm);
    syy += w(p) * (*p->term - tm) * (*p->term - tm);
  }
  if (!(sxx > 0)) return std::nullopt;  // one altitude
  g.slope = sxy / sxx;
  g.intercept = tm - g.slope * zm;
  double chi2 = 0;
  for (const stats::StatPoint* p : used) {
    const double r = *p->term - (g.intercept + g.slope * p->z);
    chi2 += w(p) * r * r;
  }
  g.n = static_cast<int>(used.size());
  g.slope_se = g.n > 2 ? std::sqrt(chi2 / (g.n - 2) / sxx) : NAN;
  g.r2 = syy > 0 ? 1 - chi2 / syy : 1;
  g.weighted = weighted;
  // Weights of errors near 0 overflow; then there is no line to draw.
  if (!std::isfinite(g.slope) || !std::isfinite(g.intercept) || !std::isfinite(g.r2)) return std::nullopt;
  return g;
}

std::string fit_altitude_svg(const stats::StatTables& t, const FigureSize& size) {
  double zlo = INFINITY, zhi = -INFINITY, tlo = INFINITY, thi = -INFINITY;
  size_t drawn = 0;
  bool any_se = false, any_legacy = false;
  for (const stats::StatPoint& p : t.points) {
    if (p.term) {
      ++drawn;
      const double e = p.se.value_or(0);
      any_se = any_se || p.se.has_value();
      widen(*p.term - e, tlo, thi);
      widen(*p.term + e, tlo, thi);
      widen(p.z, zlo, zhi);
    }
    if (p.legacy_term) {
      any_legacy = true;
      widen(*p.legacy_term, tlo, thi);
      widen(p.z, zlo, zhi);
    }
  }
  if (!(zlo <= zhi)) zlo = zhi = 0;
  if (!(tlo <= thi)) tlo = thi = 0;
  const std::optional<Gradient> g = weighted_gradient(t.points);

  std::vector<LegendEntry> legend;
  if (drawn > 0)
    legend.push_back({any_se ? "point term \u00b11 SE" : "point term", [](Svg& s, double x, double y) {
                        error_bar(s, x, y - 6, y + 6, 6, "legend-errorbar");
                        s.circle(x, y, 3, std::string("fill=\"") + kBlue + "\"");
                      }});
  if (any_legacy)
    legend.push_back({"report (resul)", [](Svg& s, double x, double y) { open_circle(s, x, y, 2.8, kDark, ""); }});
  if (g)
    legend.push_back({g->weighted ? "weighted fit" : "least-squares fit",
                      line_symbol(std::string("stroke=\"") + kVermillion + "\" stroke-width=\"2\"")});
  std::vector<std::string> notes;
  if (g) {
    // The error to two significant digits, the gradient to as many decimals.
    const double e = g->slope_se * 100;
    const int decimals =
        std::isfinite(e) && e > 0 ? std::clamp(1 - static_cast<int>(std::floor(std::log10(e))), 0, 6) : 3;
    std::string gradient = "Gradient " + with_minus(fixed(g->slope * 100, decimals));
    if (std::isfinite(e)) gradient += " \u00b1 " + fixed(e, decimals);
    notes.push_back(gradient + " " + kPerYear + "\u00a0per\u00a0100\u00a0m, n\u00a0=\u00a0" + std::to_string(g->n) +
                    ", R\u00b2\u00a0=\u00a0" + num(g->r2, 2) + (g->weighted ? " (weights 1/SE\u00b2)." : "."));
  }
  if (drawn < t.points.size())
    notes.push_back(textio::count_of(t.points.size() - drawn, "point is", "points are") +
                    " not determined by the data and not drawn.");

  const stats::StatSummary& s = t.summary;
  Frame f(size, "altitude", title(s), subtitle("Point terms against altitude", s), legend, notes);
  Svg svg = altitude_frame(f, zlo, zhi, tlo, thi);
  const Scale sx = f.x(), sy = f.y();
  for (const stats::StatPoint& p : t.points)
    if (p.term && p.se) error_bar(svg, sx(p.z), sy(*p.term - *p.se), sy(*p.term + *p.se), 4);
  for (const stats::StatPoint& p : t.points)
    if (p.term)
      svg.circle(sx(p.z), sy(*p.term), 3,
                 std::string("fill=\"") + kBlue + "\" fill-opacity=\"0.8\" class=\"point\" " +
                     attr("data-point", std::to_string(p.point)) + " " + attr("data-x", num(p.z, 6)) + " " +
                     attr("data-y", num(*p.term, 6)));
  for (const stats::StatPoint& p : t.points)
    if (p.legacy_term)
      open_circle(svg, sx(p.z), sy(*p.legacy_term), 2.2, kDark,
                  "class=\"legacy\" " + attr("data-point", std::to_string(p.point)));
  if (g)
    svg.line(sx(g->z_lo), sy(g->intercept + g->slope * g->z_lo), sx(g->z_hi), sy(g->intercept + g->slope * g->z_hi),
             std::string("stroke=\"") + kVermillion + "\" stroke-width=\"2\" class=\"fit\" " +
                 attr("data-slope", num(g->slope, 9)) + " clip-path=\"url(#" + f.id() + "-area)\"");
  return f.finish(svg);
}

std::vector<double> drawn_residuals(const stats::StatTables& t) {
  std::vector<double> v;
  for (const stats::StatResidual& r : t.residuals)
    if (r.standardised && t.points[static_cast<size_t>(r.point - 1)].measurements > 1) v.push_back(*r.standardised);
  return v;
}

std::string fit_residuals_svg(const stats::StatTables& t, const FigureSize& size) {
  const std::vector<double> v = drawn_residuals(t);
  const Bins b = fixed_bins(v, 3.5);
  // What is not drawn: measurements without a residual, and those of
  // points measured once.
  size_t without = 0;
  for (const stats::StatResidual& r : t.residuals) without += !r.standardised;
  const size_t measured_once = t.residuals.size() - without - v.size();
  const double n = static_cast<double>(v.size());
  const double peak = n * b.width / std::sqrt(2 * std::numbers::pi);  // of the scaled normal density
  std::vector<LegendEntry> legend;
  if (!v.empty()) {
    legend.push_back({textio::count_of(v.size(), "residual", "residuals"),
                      [](Svg& s, double x, double y) { s.rect(x - 6, y - 6, 12, 12, "fill=\"#7f9fc4\""); }});
    legend.push_back(
        {"standard normal", line_symbol(std::string("stroke=\"") + kVermillion + "\" stroke-width=\"2\"")});
  }
  std::vector<std::string> notes{bins_rule(b)};
  if (measured_once > 0)
    notes.push_back(textio::count_of(measured_once, "measurement", "measurements") +
                    " of points measured once left out (the fit meets them exactly).");
  if (without > 0)
    notes.push_back(textio::count_of(without, "measurement has", "measurements have") + " no residual (fit not determined).");

  const stats::StatSummary& s = t.summary;
  Frame f(size, "residuals", title(s), subtitle("Standardised residuals", s), legend, notes);
  Svg svg = histogram_frame(f, b, v.empty() ? 0.0 : peak, "Residual \u00d7 \u221aw / s");
  const Scale sx = f.x(), sy = f.y();
  if (!v.empty()) {
    std::string points;
    for (int k = 0; k <= 200; ++k) {
      const double x = b.lo + (b.hi - b.lo) * k / 200.0;
      points += num(sx(x)) + "," + num(sy(peak * std::exp(-x * x / 2))) + " ";
    }
    svg.raw("<polyline points=\"" + points + "\" fill=\"none\" stroke=\"" + kVermillion +
            "\" stroke-width=\"2\" class=\"normal\"/>");
  }
  return f.finish(svg);
}

}  // namespace plot
