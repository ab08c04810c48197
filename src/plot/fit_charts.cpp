// Drawing the exact fit.
#include "plot/fit_charts.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "plot/gradient.h"
#include "plot/histogram.h"
#include "plot/years_figure.h"

namespace plot {

namespace {

// Draws the exact fit as SVG from a StatTables: the years, the point terms against altitude, and
// the residuals as a histogram and against normal quantiles. Each figure function first gathers
// its values, legend entries and notes. Those for altitude and residuals then set up a Frame, take
// its scales once the axes are known and draw through them, while the years figure hands its rows
// to years_figure_svg. Both residual figures take their values from drawn_residuals, so they show
// the same selection. A deviation or point term that the tables leave empty is not drawn but
// counted in a note.
const char* const kDash = "\u2013";

std::string period(const formats::StatSummary& s) {
  // A single year is written once, as "1987", and a span as "1965–2023".
  return s.first_year == s.last_year ? std::to_string(s.first_year)
                                     : std::to_string(s.first_year) + kDash + std::to_string(s.last_year);
}

std::string title(const formats::StatSummary& s) { return fit_title(s); }
std::string subtitle(const std::string& what, const formats::StatSummary& s) { return fit_subtitle(what, s); }

}  // namespace

std::string fit_title(const formats::StatSummary& s) { return glacier_name(s) + ", " + period(s); }

// Another code, or none, gives an empty string, which fit_subtitle takes as the sign to leave the
// kind out together with its comma.
std::string balance_kind(const formats::StatSummary& s) {
  const std::string& c = s.balance_code;
  return c == "BA" ? "annual balance" : c == "BW" ? "winter balance" : c == "BS" ? "summer balance"
                                      : c == "IN" ? "index readings"
                                                  : "";
}

std::string fit_subtitle(const std::string& what, const formats::StatSummary& s) {
  const std::string kind = balance_kind(s);
  std::string text = what;
  if (!kind.empty()) text += ", " + kind;
  text += ", " + fit_name(s) + " (weights " + s.weights + ")";
  return figure_subtitle(text, static_cast<size_t>(s.points), static_cast<size_t>(s.measurements));
}

namespace {

}  // namespace

std::string glacier_name(const formats::StatSummary& s) { return s.glacier.empty() ? "Unnamed glacier" : s.glacier; }

// Whatever is not "altitude", an empty model name included, is called the exact fit.
std::string fit_name(const formats::StatSummary& s) {
  return s.points_model == "altitude" ? "altitude model" : "exact fit";
}

std::string fit_years_svg(const formats::StatTables& t, const FigureSize& size) {
  const formats::StatSummary& s = t.summary;
  YearsSeries series;
  series.title = title(s);
  series.subtitle = subtitle("Year deviations and their cumulative anomaly", s);
  series.standard_errors = true;
  std::vector<int> undetermined;
  for (const formats::StatYear& y : t.years) {
    const std::string year = std::to_string(y.year);
    // A year without a deviation still gets a row, with empty values, so it keeps its place in the
    // series. The report's own values go in only where the exact value beside them exists and the
    // figure shows the report's markers.
    series.rows.push_back({static_cast<double>(y.year), year, y.deviation, y.se, y.cumulative, y.cumulative_se,
                           y.deviation ? num(*y.deviation, 6) : "", "",
                           size.legacy && y.deviation ? y.legacy_deviation : std::nullopt,
                           size.legacy && y.cumulative ? y.legacy_cumulative : std::nullopt});
    if (!y.deviation) undetermined.push_back(y.year);
  }
  if (!undetermined.empty()) {
    std::string list;
    // Names at most eight years to keep the note short; with ten undetermined, eight are listed
    // and ", ..." follows.
    for (size_t k = 0; k < undetermined.size() && k < 8; ++k) list += (k ? ", " : "") + std::to_string(undetermined[k]);
    if (undetermined.size() > 8) list += ", ...";
    series.notes.push_back(textio::count_of(undetermined.size(), "year is", "years are") +
                           " not determined by the data and not drawn (" + list + ").");
    // A running sum through such a year is not determined either: say why
    // the panel below stops there (--group id leaves it nearly empty).
    const auto stops = std::find_if(t.years.begin(), t.years.end(), [](const formats::StatYear& y) { return !y.cumulative; });
    // The second note is added only if some year from the stop onwards has a deviation of its own.
    // With 1990 and 1992 determined but not 1991, the bar of 1992 is drawn while the sum ends
    // before 1991, which needs explaining. If no such year follows, the first note is enough.
    if (stops != t.years.end() && std::any_of(stops, t.years.end(), [](const formats::StatYear& y) { return y.deviation.has_value(); }))
      series.notes.push_back("The cumulative anomaly sums the years up to its own, so from " + std::to_string(stops->year) +
                             " on it is not determined and not drawn.");
  }
  // Takes the span from the first and last rows, which relies on the table being in year order;
  // the summary's years serve only when it has no rows.
  series.first = t.years.empty() ? s.first_year : t.years.front().year;
  series.last = t.years.empty() ? s.last_year : t.years.back().year;
  return years_figure_svg(series, size);
}

std::string fit_altitude_svg(const formats::StatTables& t, const FigureSize& size) {
  // The ranges start inverted, so the first value passed to widen sets both ends. They must be
  // complete before altitude_frame is called, as the axes are made from them.
  double zlo = INFINITY, zhi = -INFINITY, tlo = INFINITY, thi = -INFINITY;
  size_t drawn = 0;
  bool any_se = false, any_legacy = false;
  for (const formats::StatPoint& p : t.points) {
    if (p.term) {
      ++drawn;
      // A term without a standard error counts as having zero error here, so the term itself still
      // widens the range.
      const double e = p.se.value_or(0);
      any_se = any_se || p.se.has_value();
      widen(*p.term - e, tlo, thi);
      widen(*p.term + e, tlo, thi);
      widen(p.z, zlo, zhi);
    }
    // The same condition as where the report's markers are drawn below; if the two differed, a
    // marker could fall outside the axes.
    if (p.legacy_term && p.term && size.legacy) {
      any_legacy = true;
      widen(*p.legacy_term, tlo, thi);
      widen(p.z, zlo, zhi);
    }
  }
  // With no term drawn the ends are still inverted infinities. Zero gives the frame finite numbers
  // to work with.
  if (!(zlo <= zhi)) zlo = zhi = 0;
  if (!(tlo <= thi)) tlo = thi = 0;
  // Under the altitude model its own profile (by band, over the points'
  // altitudes), not a straight line through terms it has shrunk onto it.
  const bool model_curve = t.summary.points_model == "altitude" && !t.profile.empty();
  // Holds pointers into t.profile, in the table's order. Bands that only partly overlap the
  // points' altitudes are kept, so that the curve can run on to the edge of the range.
  std::vector<const formats::StatProfileBand*> curve;
  if (model_curve)
    for (const formats::StatProfileBand& b : t.profile)
      if (b.profile && b.z_high >= zlo && b.z_low <= zhi) curve.push_back(&b);
  for (const formats::StatProfileBand* b : curve) {  // (drawn clipped to the points' altitudes)
    const double mid = (b->z_low + b->z_high) / 2;
    // A band whose middle lies outside the points' altitudes must not stretch the term axis. With
    // points from 1060 to 1430 m, the band 1000 to 1100 m is in the curve, but its middle, 1050,
    // is skipped here.
    if (mid < zlo || mid > zhi) continue;
    widen(*b->profile - b->se.value_or(0), tlo, thi);
    widen(*b->profile + b->se.value_or(0), tlo, thi);
  }
  std::vector<GradientPoint> terms;
  for (const formats::StatPoint& p : t.points)
    if (p.term) terms.push_back({p.z, *p.term, p.se});
  // Under the altitude model the terms are withheld and an empty list is passed, so that no
  // straight line is fitted beside the profile.
  const std::optional<Gradient> g = weighted_gradient(model_curve ? std::vector<GradientPoint>{} : terms);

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
  if (!curve.empty())
    legend.push_back({"profile \u00b11 SE", [](Svg& s, double x, double y) {
                        s.rect(x - 11, y - 5, 22, 10, "fill=\"#d55e00\" fill-opacity=\"0.2\"");
                        s.line(x - 11, y, x + 11, y, std::string("stroke=\"") + kVermillion + "\" stroke-width=\"2\"");
                      }});
  std::vector<std::string> notes;
  if (g) {
    // The error to two significant digits, the gradient to as many decimals.
    const double e = g->slope_se * 100;
    // An error of 0.034 has floor(log10) = -2 and gives 1 + 2 = 3 decimals; 0.34 gives 2 and 12
    // gives 0. The clamp stops 250 from asking for -1. A zero or non-finite error has no usable
    // logarithm, so 3 decimals are taken instead.
    const int decimals =
        std::isfinite(e) && e > 0 ? std::clamp(1 - static_cast<int>(std::floor(std::log10(e))), 0, 6) : 3;
    std::string gradient = "Gradient " + with_minus(fixed(g->slope * 100, decimals));
    if (std::isfinite(e)) gradient += " \u00b1 " + fixed(e, decimals);
    notes.push_back(gradient + " " + kPerYear + "\u00a0per\u00a0100\u00a0m, n\u00a0=\u00a0" + std::to_string(g->n) +
                    ", R\u00b2\u00a0=\u00a0" + fixed(g->r2, 2) + (g->weighted ? " (weights 1/SE\u00b2)." : "."));
  }
  if (!curve.empty())
    notes.push_back("The altitude model's balance profile in a mean year, by band; its gradients are in the summary.");
  if (drawn < t.points.size())
    notes.push_back(textio::count_of(t.points.size() - drawn, "point is", "points are") +
                    " not determined by the data and not drawn.");

  const formats::StatSummary& s = t.summary;
  Frame f(size, "altitude", title(s), subtitle("Point terms against altitude", s), legend, notes);
  Svg svg = altitude_frame(f, zlo, zhi, tlo, thi);
  // Taken only after altitude_frame, which receives the ranges the scales depend on.
  const Scale sx = f.x(), sy = f.y();
  if (!curve.empty()) {
    std::string upper, lower, line;
    for (const formats::StatProfileBand* b : curve) {
      const double z = (b->z_low + b->z_high) / 2, e = b->se.value_or(0);
      upper += num(sx(z)) + "," + num(sy(*b->profile + e)) + " ";
      // Each lower point is put in front, so the lower edge runs backwards. Joined after the upper
      // edge it closes the band as one outline; in forward order the polygon would cross itself.
      lower = num(sx(z)) + "," + num(sy(*b->profile - e)) + " " + lower;
      line += num(sx(z)) + "," + num(sy(*b->profile)) + " ";
    }
    // The curve may include bands whose middles lie beyond the axis ranges, so band and line are
    // both cut at the plot area.
    const std::string clip = " clip-path=\"url(#" + f.id() + "-area)\"";
    svg.raw("<polygon points=\"" + upper + lower + "\" fill=\"" + kVermillion +
            "\" fill-opacity=\"0.2\" class=\"profile-band\"" + clip + "/>");
    svg.raw("<polyline points=\"" + line + "\" fill=\"none\" stroke=\"" + kVermillion +
            "\" stroke-width=\"2\" class=\"profile\"" + clip + "/>");
  }
  // SVG paints later elements over earlier ones: error bars come first, then the points, the
  // report's circles and last the fitted line.
  for (const formats::StatPoint& p : t.points)
    if (p.term && p.se) error_bar(svg, sx(p.z), sy(*p.term - *p.se), sy(*p.term + *p.se), 4);
  for (const formats::StatPoint& p : t.points)
    if (p.term)
      svg.circle(sx(p.z), sy(*p.term), 3,
                 std::string("fill=\"") + kBlue + "\" fill-opacity=\"0.8\" class=\"point\" " +
                     attr("data-point", std::to_string(p.point)) + " " + attr("data-x", num(p.z, 6)) + " " +
                     attr("data-y", num(*p.term, 6)));
  for (const formats::StatPoint& p : t.points)
    if (p.legacy_term && p.term && size.legacy)
      open_circle(svg, sx(p.z), sy(*p.legacy_term), 2.2, kDark,
                  "class=\"legacy\" " + attr("data-point", std::to_string(p.point)));
  // The line's end values were not counted in the term range, so it is clipped to the plot area as
  // well.
  if (g)
    svg.line(sx(g->z_lo), sy(g->intercept + g->slope * g->z_lo), sx(g->z_hi), sy(g->intercept + g->slope * g->z_hi),
             std::string("stroke=\"") + kVermillion + "\" stroke-width=\"2\" class=\"fit\" " +
                 attr("data-slope", num(g->slope, 9)) + " clip-path=\"url(#" + f.id() + "-area)\"");
  return f.finish(svg);
}

// Sorts each row of the residual table into exactly one of three groups: values to draw, met
// exactly by the fit, or without a usable residual. The three counts therefore add up to the
// number of rows.
DrawnResiduals drawn_residuals(const formats::StatTables& t) {
  DrawnResiduals d;
  d.studentised = formats::has_leverage(t);
  for (const formats::StatResidual& r : t.residuals) {
    if (!r.residual) {
      // Tested first, so that a measurement without a residual is not counted as met exactly
      // merely because its point was measured once.
      ++d.without;
    } else if (d.studentised ? !r.studentised : t.points[static_cast<size_t>(r.point - 1)].measurements == 1) {
      ++d.met_exactly;
    } else if (const formats::Value v = d.studentised ? r.studentised : r.standardised) {
      d.values.push_back(*v);
    } else {
      ++d.without;  // s is unknown: no degrees of freedom
    }
  }
  return d;
}

namespace {

const char* residual_label(bool studentised) {
  return studentised ? "Studentised residual" : "Residual \u00d7 \u221aw / s";
}

// The wording follows the rule by which drawn_residuals counted: leverage where the tables have
// it, otherwise points measured once.
std::string met_exactly_note(const DrawnResiduals& d) {
  return textio::count_of(d.met_exactly, "measurement", "measurements") +
         (d.studentised ? " met exactly by the fit (leverage 1: a point or year measured only there) left out."
                        : " of points measured once left out (the fit meets them exactly).");
}

// The standard normal quantile of p in (0, 1): Acklam's rational
// approximation (relative error below 1.2e-9), ample for a figure.
double normal_quantile(double p) {
  static const double a[] = {-3.969683028665376e+01, 2.209460984245205e+02, -2.759285104469687e+02,
                             1.383577518672690e+02,  -3.066479806614716e+01, 2.506628277459239e+00};
  static const double b[] = {-5.447609879822406e+01, 1.615858368580409e+02, -1.556989798598866e+02,
                             6.680131188771972e+01,  -1.328068155288572e+01};
  static const double c[] = {-7.784894002430293e-03, -3.223964580411365e-01, -2.400758277161838e+00,
                             -2.549732539343734e+00, 4.374664141464968e+00,  2.938163982698783e+00};
  static const double d[] = {7.784695709041462e-03, 3.224671290700398e-01, 2.445134137142996e+00,
                             3.754408661907416e+00};
  // Below this probability, and above one minus it, the tail formula with c and d applies; between
  // them the one with a and b.
  const double low = 0.02425;
  if (p < low) {
    const double q = std::sqrt(-2 * std::log(p));
    return (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
           ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1);
  }
  // The upper tail mirrors the lower: the quantile of 0.99 is minus that of 0.01, so one further
  // call is enough.
  if (p > 1 - low) return -normal_quantile(1 - p);
  const double q = p - 0.5, r = q * q;
  // Odd in q, so p = 0.5 gives exactly 0.
  return (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q /
         (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1);
}

}  // namespace

std::string fit_residuals_svg(const formats::StatTables& t, const FigureSize& size) {
  const DrawnResiduals d = drawn_residuals(t);
  const std::vector<double>& v = d.values;
  const Bins b = fixed_bins(v, 3.5);
  const double n = static_cast<double>(v.size());
  // Density times number times bin width gives the count expected in a bin. At zero, 100 residuals
  // in bins 0.5 wide give 50 / 2.507 = 19.9, so the curve and the bars share one axis.
  const double peak = n * b.width / std::sqrt(2 * std::numbers::pi);  // of the scaled normal density
  std::vector<LegendEntry> legend;
  if (!v.empty()) {
    legend.push_back({textio::count_of(v.size(), "residual", "residuals"),
                      [](Svg& s, double x, double y) { s.rect(x - 6, y - 6, 12, 12, "fill=\"#7f9fc4\""); }});
    legend.push_back(
        {"standard normal", line_symbol(std::string("stroke=\"") + kVermillion + "\" stroke-width=\"2\"")});
  }
  std::vector<std::string> notes{bins_rule(b)};
  if (d.met_exactly > 0) notes.push_back(met_exactly_note(d));
  if (d.without > 0)
    notes.push_back(textio::count_of(d.without, "measurement has", "measurements have") +
                    " no residual (fit not determined).");

  const formats::StatSummary& s = t.summary;
  Frame f(size, "residuals", title(s), subtitle(d.studentised ? "Studentised residuals" : "Standardised residuals", s),
          legend, notes);
  // The peak goes to the frame along with the bins, as the normal curve can stand higher than the
  // tallest bar.
  Svg svg = histogram_frame(f, b, v.empty() ? 0.0 : peak, residual_label(d.studentised));
  const Scale sx = f.x(), sy = f.y();
  if (!v.empty()) {
    std::string points;
    // 201 points from the first bin's lower edge to the last one's upper edge are close enough for
    // the polyline to look smooth. At x = 1 the curve is at exp(-0.5) = 0.61 of its peak.
    for (int k = 0; k <= 200; ++k) {
      const double x = b.lo + (b.hi - b.lo) * k / 200.0;
      points += num(sx(x)) + "," + num(sy(peak * std::exp(-x * x / 2))) + " ";
    }
    svg.raw("<polyline points=\"" + points + "\" fill=\"none\" stroke=\"" + kVermillion +
            "\" stroke-width=\"2\" class=\"normal\"/>");
  }
  return f.finish(svg);
}


// Returns indices into the sorted residuals, ascending and without repeats. Thinning needs
// kMostQqMarkers to be larger than 2 * kQqTail, since their difference is a divisor.
std::vector<size_t> qq_markers(size_t n) {
  std::vector<size_t> k;
  if (n <= kMostQqMarkers) {
    for (size_t i = 0; i < n; ++i) k.push_back(i);
    return k;
  }
  // The division rounds up, so the middle never yields more markers than the places left for it.
  // With 1000 residuals for 300 places the step is 1299 / 300 = 4, and 250 are drawn; rounding
  // down to 3 would draw 334.
  const size_t middle = n - 2 * kQqTail, step = (middle + (kMostQqMarkers - 2 * kQqTail) - 1) / (kMostQqMarkers - 2 * kQqTail);
  for (size_t i = 0; i < kQqTail; ++i) k.push_back(i);
  // Starts just after the lower tail and stops before the upper one, so no index is taken twice.
  for (size_t i = kQqTail; i < n - kQqTail; i += step) k.push_back(i);
  for (size_t i = n - kQqTail; i < n; ++i) k.push_back(i);
  return k;
}

std::string fit_qq_svg(const formats::StatTables& t, const FigureSize& size) {
  const DrawnResiduals d = drawn_residuals(t);
  std::vector<double> v = d.values;
  // Sorts a copy, because the k-th smallest residual is paired with the k-th quantile below.
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  std::vector<double> q(n);
  // The half keeps the probability strictly between 0 and 1, where the quantile is finite: four
  // residuals get 0.125, 0.375, 0.625 and 0.875.
  for (size_t k = 0; k < n; ++k) q[k] = normal_quantile((static_cast<double>(k) + 0.5) / static_cast<double>(n));
  double most = 3;
  for (double x : v) most = std::max(most, std::fabs(x));
  // q ascends and is symmetric about zero, so its first element has the largest size. With 1000
  // residuals it is about -3.29, which takes the axis past the minimum of 3.
  if (n) most = std::max(most, std::fabs(q.front()));
  std::vector<LegendEntry> legend;
  if (n) {
    legend.push_back({textio::count_of(n, "residual", "residuals"), [](Svg& s, double x, double y) {
                        s.circle(x, y, 3, std::string("fill=\"") + kBlue + "\" fill-opacity=\"0.7\"");
                      }});
    legend.push_back({"standard normal", line_symbol(std::string("stroke=\"") + kVermillion + "\" stroke-width=\"2\"")});
  }
  std::vector<std::string> notes;
  if (d.met_exactly > 0) notes.push_back(met_exactly_note(d));
  // Of many residuals the middle ones lie on top of one another: every
  // step-th of them is drawn, and all of the kQqTail at each end.
  const std::vector<size_t> drawn = qq_markers(n);
  if (drawn.size() < n)
    notes.push_back("Of the " + std::to_string(n) + " residuals, the " + std::to_string(kQqTail) +
                    " at each end are drawn and every " + std::to_string((n - 2 * kQqTail) / (drawn.size() - 2 * kQqTail)) +
                    "th between.");
  const formats::StatSummary& s = t.summary;
  Frame f(size, "qq", title(s),
          subtitle((d.studentised ? "Studentised" : "Standardised") + std::string(" residuals against the normal"), s),
          legend, notes);
  const Ticks ty = nice_ticks(-most, most, f.y_tick_count());
  f.set_y({ty, residual_label(d.studentised), tick_decimals(ty.step)});
  const Ticks tx = f.x_ticks(-most, most, false);
  // The x axis is given the y axis's ends, so both cover the same values and the identity line
  // below runs from corner to corner.
  f.set_x({tx, "Quantile of the standard normal", tick_decimals(tx.step)}, ty.lo, ty.hi);
  Svg svg = f.svg();
  f.draw(svg);
  const Scale sx = f.x(), sy = f.y();
  svg.line(sx(ty.lo), sy(ty.lo), sx(ty.hi), sy(ty.hi),
           std::string("stroke=\"") + kVermillion + "\" stroke-width=\"2\" class=\"identity\"");
  for (size_t k : drawn)
    svg.circle(sx(q[k]), sy(v[k]), 2.5,
               std::string("fill=\"") + kBlue + "\" fill-opacity=\"0.7\" class=\"qq\" " + attr("data-x", num(q[k], 4)) +
                   " " + attr("data-y", num(v[k], 4)));
  return f.finish(svg);
}

}  // namespace plot
