// Drawing the charts.
#include "plot/charts.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "model/rules.h"
#include "plot/svg.h"

namespace plot {

namespace {

constexpr int kWidth = 800, kHeight = 500;
constexpr double kLeft = 80, kRight = 720, kTop = 72, kBottom = 420;

const char* const kBlue = "#3a6ea5";
const char* const kRed = "#c0504d";
const char* const kDark = "#222222";
const char* const kGreen = "#2e7d32";
const char* const kOrange = "#e07b00";

std::string attr(const char* name, const std::string& value) { return std::string(name) + "=\"" + value + "\""; }

// The plot area's frame, grid lines, ticks and labels of one vertical axis
// (left or right) and of the horizontal one.
void y_axis(Svg& svg, const Ticks& t, const Scale& s, bool right, const std::string& label) {
  const double x = right ? kRight : kLeft;
  const int d = tick_decimals(t.step);
  svg.line(x, kTop, x, kBottom, "stroke=\"#444\"");
  for (double v : t.values) {
    const double y = s(v);
    if (!right) svg.line(kLeft, y, kRight, y, "stroke=\"#e4e4e4\"");
    svg.line(x, y, right ? x + 5 : x - 5, y, "stroke=\"#444\"");
    svg.text(right ? x + 8 : x - 8, y + 4, num(v, d), right ? "text-anchor=\"start\"" : "text-anchor=\"end\"");
  }
  const double lx = right ? kRight + 62 : 22, ly = (kTop + kBottom) / 2;
  svg.text(lx, ly, label,
           "text-anchor=\"middle\" transform=\"rotate(" + std::string(right ? "90 " : "-90 ") + num(lx) + " " +
               num(ly) + ")\"");
}

void x_axis(Svg& svg, const Ticks& t, const Scale& s, const std::string& label, int decimals) {
  svg.line(kLeft, kBottom, kRight, kBottom, "stroke=\"#444\"");
  for (double v : t.values) {
    const double x = s(v);
    if (x < kLeft - 0.5 || x > kRight + 0.5) continue;
    svg.line(x, kBottom, x, kBottom + 5, "stroke=\"#444\"");
    svg.text(x, kBottom + 19, num(v, decimals), "text-anchor=\"middle\"");
  }
  svg.text((kLeft + kRight) / 2, kBottom + 40, label, "text-anchor=\"middle\"");
}

void title(Svg& svg, const std::string& text) {
  svg.text(kWidth / 2.0, 30, text, "text-anchor=\"middle\" font-size=\"17\" font-weight=\"bold\"");
}

void note(Svg& svg, int left_out, const std::string& what) {
  if (left_out == 0) return;
  svg.text(kLeft, kHeight - 14,
           std::to_string(left_out) + " " + what + (left_out == 1 ? " is" : " are") +
               " not shown: the report has asterisks (too wide for the field), NaN or Inf there",
           "font-size=\"12\" fill=\"#666\" class=\"note\"");
}

// The legend: one row of entries under the title, each a symbol drawn by
// `draw` at (x, y) followed by its text.
struct LegendEntry {
  std::string text;
  std::function<void(Svg&, double, double)> draw;
};

void legend(Svg& svg, const std::vector<LegendEntry>& entries) {
  // About 6.6 pixels a character at 13 px sans-serif, 28 for the symbol and space.
  double total = 0;
  for (const auto& e : entries) total += 28 + 6.6 * static_cast<double>(e.text.size()) + 18;
  double x = (kWidth - total) / 2;
  const double y = 52;
  svg.open("g class=\"legend\"");
  for (const auto& e : entries) {
    e.draw(svg, x + 8, y - 4);
    svg.text(x + 24, y, e.text, "");
    x += 28 + 6.6 * static_cast<double>(e.text.size()) + 18;
  }
  svg.close("g");
}

void range(double v, double& lo, double& hi) {
  lo = std::min(lo, v);
  hi = std::max(hi, v);
}

}  // namespace

std::string years_svg(const Report& r) {
  Svg svg(kWidth, kHeight, "Year deviations and their running sum");
  title(svg, "Year deviations and their running sum");
  const size_t n = std::min(r.years.size(), r.year_table.size());
  double ylo = 0, yhi = 0, clo = 0, chi = 0, xlo = INFINITY, xhi = -INFINITY;
  int left_out = 0;
  for (size_t i = 0; i < n; ++i) {
    if (!r.years[i].value) continue;
    range(*r.years[i].value, xlo, xhi);
    if (r.year_table[i].deviation.value) range(*r.year_table[i].deviation.value, ylo, yhi);
    if (r.year_table[i].cumulative.value) range(*r.year_table[i].cumulative.value, clo, chi);
  }
  if (!(xlo <= xhi)) xlo = xhi = 0;
  const Ticks ty = nice_ticks(ylo, yhi, 6), tc = nice_ticks(clo, chi, 6);
  const Scale sy{ty.lo, ty.hi, kBottom, kTop}, sc{tc.lo, tc.hi, kBottom, kTop};
  // Calendar years along the axis, so that a gap in the year list shows.
  const Scale sx{xlo - 0.6, xhi + 0.6, kLeft, kRight};
  const Ticks tx = nice_ticks(xlo, xhi, 10);

  svg.open("g class=\"plot\" " + attr("data-x-min", num(sx.lo, 6)) + " " + attr("data-x-max", num(sx.hi, 6)) + " " +
           attr("data-y-min", num(ty.lo, 6)) + " " + attr("data-y-max", num(ty.hi, 6)) + " " +
           attr("data-y2-min", num(tc.lo, 6)) + " " + attr("data-y2-max", num(tc.hi, 6)));
  y_axis(svg, ty, sy, false, "Year deviation (m w.e.)");
  y_axis(svg, tc, sc, true, "Running sum (m w.e.)");
  x_axis(svg, tx, sx, "Year", 0);
  const double bar = std::max(1.0, (sx(1) - sx(0)) * 0.7);
  for (size_t i = 0; i < n; ++i) {
    const Field& d = r.year_table[i].deviation;
    if (!r.years[i].value || !d.value) {
      ++left_out;
      continue;
    }
    const double x = sx(*r.years[i].value), y0 = sy(0), y1 = sy(*d.value);
    const bool pos = *d.value >= 0;
    svg.rect(x - bar / 2, std::min(y0, y1), bar, std::fabs(y1 - y0),
             "class=\"bar " + std::string(pos ? "pos" : "neg") + "\" fill=\"" + (pos ? kBlue : kRed) + "\" " +
                 attr("data-year", r.years[i].text) + " " + attr("data-value", d.text));
  }
  svg.line(kLeft, sy(0), kRight, sy(0), "stroke=\"#000\" stroke-width=\"1\" class=\"zero\"");
  // The running sum as a line through its markers, broken where the list
  // of years has a gap (or a value is missing).
  std::string points;
  double last_year = NAN;
  auto flush = [&] {
    if (points.find(' ') != points.rfind(' '))  // two points or more
      svg.raw("<polyline points=\"" + points + "\" fill=\"none\" stroke=\"" + kDark +
              "\" stroke-width=\"1.8\" class=\"cumulative\"/>");
    points.clear();
  };
  for (size_t i = 0; i < n; ++i) {
    const Field& c = r.year_table[i].cumulative;
    if (!r.years[i].value || !c.value) {
      ++left_out;
      flush();
      last_year = NAN;
      continue;
    }
    if (*r.years[i].value != last_year + 1) flush();
    last_year = *r.years[i].value;
    points += num(sx(*r.years[i].value)) + "," + num(sc(*c.value)) + " ";
  }
  flush();
  for (size_t i = 0; i < n; ++i) {
    const Field& c = r.year_table[i].cumulative;
    if (!r.years[i].value || !c.value) continue;
    svg.circle(sx(*r.years[i].value), sc(*c.value), 3.2,
               "class=\"marker\" fill=\"" + std::string(kDark) + "\" " + attr("data-year", r.years[i].text) + " " +
                   attr("data-value", c.text));
  }
  svg.close("g");

  legend(svg,
         {{"above the mean year",
           [](Svg& g, double x, double y) { g.rect(x - 6, y - 5, 12, 10, std::string("fill=\"") + kBlue + "\""); }},
          {"below the mean year",
           [](Svg& g, double x, double y) { g.rect(x - 6, y - 5, 12, 10, std::string("fill=\"") + kRed + "\""); }},
          {"running sum (right axis)", [](Svg& g, double x, double y) {
             g.line(x - 9, y, x + 9, y, std::string("stroke=\"") + kDark + "\" stroke-width=\"1.8\"");
             g.circle(x, y, 3.2, std::string("fill=\"") + kDark + "\"");
           }}});
  note(svg, left_out, left_out == 1 ? "value" : "values");
  return svg.finish();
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
  for (const Report::PointRow& other : r.point_table)
    if (other.z.value && *other.z.value > limit) return row.norm.text == other.norm.text;
  // No point clearly above to compare with: the fixed factor with cnorm 1.
  return row.norm.text == "0.3000";
}

std::string altitude_svg(const Report& r) {
  Svg svg(kWidth, kHeight, "Point terms against altitude");
  title(svg, "Point terms against altitude");
  struct P {
    double z, mb;
    bool fixed;
    size_t index;
  };
  std::vector<P> pts;
  int left_out = 0;
  double zlo = INFINITY, zhi = -INFINITY, mlo = INFINITY, mhi = -INFINITY;
  for (size_t j = 0; j < r.point_table.size(); ++j) {
    const auto& row = r.point_table[j];
    if (!row.z.value || !row.norm_mb.value) {
      ++left_out;
      continue;
    }
    pts.push_back({*row.z.value, *row.norm_mb.value, fixed_factor(r, j), j + 1});
    range(*row.z.value, zlo, zhi);
    range(*row.norm_mb.value, mlo, mhi);
  }
  if (pts.empty()) zlo = zhi = mlo = mhi = 0;

  // Least squares of the point term on altitude.
  double slope = NAN, intercept = NAN;
  if (pts.size() >= 2) {
    double sz = 0, sm = 0;
    for (const P& p : pts) {
      sz += p.z;
      sm += p.mb;
    }
    const double mz = sz / static_cast<double>(pts.size()), mm = sm / static_cast<double>(pts.size());
    double szz = 0, szm = 0;
    for (const P& p : pts) {
      szz += (p.z - mz) * (p.z - mz);
      szm += (p.z - mz) * (p.mb - mm);
    }
    if (szz > 0) {
      slope = szm / szz;
      intercept = mm - slope * mz;
    }
  }

  const Ticks tx = nice_ticks(zlo, zhi, 8), ty = nice_ticks(mlo, mhi, 6);
  const Scale sx{tx.lo, tx.hi, kLeft, kRight}, sy{ty.lo, ty.hi, kBottom, kTop};
  svg.open("g class=\"plot\" " + attr("data-x-min", num(tx.lo, 6)) + " " + attr("data-x-max", num(tx.hi, 6)) + " " +
           attr("data-y-min", num(ty.lo, 6)) + " " + attr("data-y-max", num(ty.hi, 6)));
  y_axis(svg, ty, sy, false, "Point term, Norm.MB (m w.e.)");
  x_axis(svg, tx, sx, "Altitude (m)", tick_decimals(tx.step));
  if (ty.lo < 0 && ty.hi > 0) svg.line(kLeft, sy(0), kRight, sy(0), "stroke=\"#888\" class=\"zero\"");
  if (std::isfinite(slope)) {
    // The line across the plot, clipped to the plot area.
    svg.raw("<clipPath id=\"area\"><rect x=\"" + num(kLeft) + "\" y=\"" + num(kTop) + "\" width=\"" +
            num(kRight - kLeft) + "\" height=\"" + num(kBottom - kTop) + "\"/></clipPath>");
    svg.line(sx(tx.lo), sy(intercept + slope * tx.lo), sx(tx.hi), sy(intercept + slope * tx.hi),
             "stroke=\"" + std::string(kDark) +
                 "\" stroke-width=\"1.5\" stroke-dasharray=\"6 4\" "
                 "clip-path=\"url(#area)\" class=\"fit\"");
  }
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
  svg.close("g");

  legend(
      svg,
      {{"point term", [](Svg& g, double x, double y) { g.circle(x, y, 3.5, std::string("fill=\"") + kGreen + "\""); }},
       {"above 5600 m (fixed factor)",
        [](Svg& g, double x, double y) {
          g.rect(x - 4, y - 4, 8, 8, std::string("fill=\"white\" stroke=\"") + kOrange + "\" stroke-width=\"1.8\"");
        }},
       {std::isfinite(slope) ? "least squares: " + num(slope * 100, 3) + " m w.e. per 100 m"
                             : "no least-squares line (fewer than two altitudes)",
        [](Svg& g, double x, double y) {
          g.line(x - 9, y, x + 9, y,
                 std::string("stroke=\"") + kDark + "\" stroke-width=\"1.5\" stroke-dasharray=\"6 4\"");
        }}});
  note(svg, left_out, left_out == 1 ? "point" : "points");
  return svg.finish();
}

std::vector<FormedResidual> formed_residuals(const Report& r) {
  std::vector<FormedResidual> out;
  for (size_t j = 0; j < r.points.size(); ++j) {
    const auto& p = r.points[j];
    for (size_t i = 0; i < p.durations.size() && i < p.residuals.size(); ++i) {
      const Field& d = p.durations[i];
      const bool formed = d.value ? *d.value >= 1 : d.asterisks() && p.residuals[i].text != "0.00";
      if (formed) out.push_back({j, i, &p.residuals[i]});
    }
  }
  return out;
}

std::string residuals_svg(const Report& r) {
  Svg svg(kWidth, kHeight, "Residuals of the measurements");
  title(svg, "Residuals of the measurements");
  std::vector<double> v;
  int left_out = 0;
  for (const FormedResidual& f : formed_residuals(r)) {
    if (f.value->value)
      v.push_back(*f.value->value);
    else
      ++left_out;
  }
  const double sd = r.stdev.value.value_or(NAN);
  double lo = 0, hi = 0;
  for (double x : v) range(x, lo, hi);
  if (std::isfinite(sd)) {
    range(-sd, lo, hi);
    range(sd, lo, hi);
  }
  // Bins of a round width, about 24 across the range.
  const Ticks bins = nice_ticks(lo, hi, 24);
  const size_t nb = static_cast<size_t>(std::llround((bins.hi - bins.lo) / bins.step)) + 1;
  std::vector<int> count(nb, 0);
  for (double x : v) {
    size_t b = static_cast<size_t>(std::floor((x - bins.lo) / bins.step));
    count[std::min(b, nb - 1)]++;
  }
  const int most = count.empty() ? 0 : *std::max_element(count.begin(), count.end());
  const Ticks ty = nice_ticks(0, std::max(1, most), 6);
  const Ticks tx = nice_ticks(bins.lo, bins.lo + bins.step * static_cast<double>(nb), 10);
  const Scale sx{tx.lo, tx.hi, kLeft, kRight}, sy{0, ty.hi, kBottom, kTop};
  svg.open("g class=\"plot\" " + attr("data-x-min", num(tx.lo, 6)) + " " + attr("data-x-max", num(tx.hi, 6)) + " " +
           attr("data-y-min", "0") + " " + attr("data-y-max", num(ty.hi, 6)) + " " +
           attr("data-count", std::to_string(v.size())));
  y_axis(svg, ty, sy, false, "Number of residuals");
  x_axis(svg, tx, sx, "Residual (m w.e., times the point's factor)", tick_decimals(tx.step));
  for (size_t b = 0; b < nb; ++b) {
    if (count[b] == 0) continue;
    const double x0 = sx(bins.lo + bins.step * static_cast<double>(b)),
                 x1 = sx(bins.lo + bins.step * (static_cast<double>(b) + 1.0));
    svg.rect(x0 + 0.5, sy(count[b]), std::max(0.5, x1 - x0 - 1), kBottom - sy(count[b]),
             "class=\"bin\" fill=\"#7f9fc4\" " + attr("data-count", std::to_string(count[b])));
  }
  if (std::isfinite(sd))
    for (double at : {-sd, sd})
      svg.line(sx(at), kTop, sx(at), kBottom,
               "stroke=\"" + std::string(kRed) + "\" stroke-width=\"1.5\" stroke-dasharray=\"5 4\" class=\"stdev\"");
  svg.close("g");
  legend(svg,
         {{std::to_string(v.size()) + " residuals",
           [](Svg& g, double x, double y) { g.rect(x - 6, y - 5, 12, 10, "fill=\"#7f9fc4\""); }},
          {std::isfinite(sd) ? "residual STDV \xc2\xb1" + r.stdev.text + " m w.e." : "residual STDV: " + r.stdev.text,
           [](Svg& g, double x, double y) {
             g.line(x - 9, y, x + 9, y,
                    std::string("stroke=\"") + kRed + "\" stroke-width=\"1.5\" stroke-dasharray=\"5 4\"");
           }}});
  note(svg, left_out, left_out == 1 ? "residual" : "residuals");
  return svg.finish();
}

}  // namespace plot
