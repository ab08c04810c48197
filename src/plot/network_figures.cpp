// The map of the sites and the measurements of each year.
#include "plot/network_figures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "plot/fit_charts.h"
#include "plot/svg.h"
#include "textio/error.h"

namespace plot {

namespace {

// A colour between white and `full`, by share (0: white, 1: full).
std::string mixed(const char* full, double share) {
  unsigned r = 0, g = 0, b = 0;
  std::sscanf(full, "#%02x%02x%02x", &r, &g, &b);
  auto towards = [&](unsigned c) { return static_cast<unsigned>(std::lround(255 - (255.0 - c) * share)); };
  char out[8];
  std::snprintf(out, sizeof out, "#%02x%02x%02x", towards(r), towards(g), towards(b));
  return out;
}

// The least share of a colour: the palest site still tells its sign.
constexpr double kPalest = 0.3;
// The map's least extent each way, m: a network on a few metres is drawn
// over this much.
constexpr double kLeastExtent = 200;

// Ticks over exactly [lo, hi] at a round step (the map's axes must keep
// its scale, not round its ends).
Ticks exact_ticks(double lo, double hi, int count) {
  Ticks t = nice_ticks(lo, hi, count);
  t.lo = lo;
  t.hi = hi;
  std::erase_if(t.values, [&](double v) { return v < lo - 1e-9 * (hi - lo) || v > hi + 1e-9 * (hi - lo); });
  return t;
}

}  // namespace

ScaleBar scale_bar(double span) {
  const double want = std::max(span / 5, 1.0);
  const double mag = std::pow(10.0, std::floor(std::log10(want)));
  double length = mag;
  for (double m : {1.0, 2.0, 5.0})
    if (m * mag <= want) length = m * mag;
  // 1, 2 or 5 times a power of ten from 1000 m on is a whole number of km.
  const std::string text = length >= 1000 ? num(length / 1000, 0) + " km" : num(length, 0) + " m";
  return {length, text};
}

std::string sites_svg(const formats::StatTables& t, const std::vector<formats::ReadingRow>& readings,
                      const std::vector<formats::Ring>& outline, const FigureSize& size) {
  const formats::StatSummary& s = t.summary;
  // Each sign paled by its own strongest term: a tongue's -10 m w.e. would
  // leave a plateau's +2 all but white.
  double xlo = INFINITY, xhi = -INFINITY, ylo = INFINITY, yhi = -INFINITY, highest = 0, lowest = 0;
  size_t undetermined = 0;
  for (const formats::StatPoint& p : t.points) {
    widen(p.x, xlo, xhi);
    widen(p.y, ylo, yhi);
    if (p.term) widen(*p.term, lowest, highest);
    undetermined += !p.term;
  }
  for (const formats::Ring& ring : outline)
    for (const auto& [x, y] : ring) {
      widen(x, xlo, xhi);
      widen(y, ylo, yhi);
    }
  // The readings' own positions, where readings.csv gives them.
  std::vector<std::pair<double, double>> read_at;
  for (const formats::ReadingRow& r : readings)
    if (r.site > 0 && r.x && r.y) {
      read_at.push_back({*r.x, *r.y});
      widen(*r.x, xlo, xhi);
      widen(*r.y, ylo, yhi);
    }
  if (!(xlo <= xhi)) xlo = xhi = ylo = yhi = 0;
  // A margin of a twentieth, and the least extent.
  auto pad = [](double& lo, double& hi) {
    const double span = std::max(hi - lo, kLeastExtent), mid = (lo + hi) / 2;
    lo = mid - span * 0.55;
    hi = mid + span * 0.55;
  };
  pad(xlo, xhi);
  pad(ylo, yhi);

  std::vector<LegendEntry> legend = {
      {"term above 0", [](Svg& g, double x, double y) {
         g.circle(x, y, 4, std::string("fill=\"") + kBlue + "\" stroke=\"" + kDark + "\" stroke-width=\"0.5\"");
       }},
      {"below 0", [](Svg& g, double x, double y) {
         g.circle(x, y, 4, std::string("fill=\"") + kVermillion + "\" stroke=\"" + kDark + "\" stroke-width=\"0.5\"");
       }}};
  if (undetermined)
    legend.push_back({"not determined", [](Svg& g, double x, double y) {
                        g.circle(x, y, 4, std::string("fill=\"#fff\" stroke=\"") + kGrey + "\" stroke-width=\"1\"");
                      }});
  if (!outline.empty())
    legend.push_back({"outline", line_symbol(std::string("stroke=\"") + kGrey + "\" stroke-width=\"1.4\"")});
  if (!read_at.empty())
    legend.push_back({"a reading", [](Svg& g, double x, double y) {
                        g.circle(x, y, 1.4, std::string("fill=\"") + kDark + "\"");
                      }});
  std::vector<std::string> notes = {"Colour: the point term (a site's balance in a mean year), paler nearer 0, from " +
                                    num(lowest, 2) + " to " + num(highest, 2) + " " + kPerYear +
                                    ". Coordinates as in the inputs; north up (grid north)."};
  if (undetermined)
    notes.push_back(textio::count_of(undetermined, "site's term is", "sites' terms are") +
                    " not determined by the data.");
  Frame f(size, "sites", fit_title(s), fit_subtitle("Measurement sites", s), legend, notes);
  // One metre as long north as east: the plot area's height fixes the
  // metres a pixel, the ranges widen to fill it (the y labels, and so the
  // area's width, settle in two rounds).
  double x0 = xlo, x1 = xhi, y0 = ylo, y1 = yhi;
  for (int round = 0; round < 3; ++round) {
    const Ticks ty = exact_ticks(y0, y1, f.y_tick_count());
    f.set_y({ty, "Northing (m)", tick_decimals(ty.step)});
    const double w = f.right() - f.left(), h = f.bottom() - f.top();
    const double per_px = std::max((xhi - xlo) / w, (yhi - ylo) / h);
    const double xm = (xlo + xhi) / 2, ym = (ylo + yhi) / 2;
    x0 = xm - per_px * w / 2;
    x1 = xm + per_px * w / 2;
    y0 = ym - per_px * h / 2;
    y1 = ym + per_px * h / 2;
  }
  const Ticks ty = exact_ticks(y0, y1, f.y_tick_count());
  f.set_y({ty, "Northing (m)", tick_decimals(ty.step)});
  Ticks tx = f.x_ticks(x0, x1, false);
  std::erase_if(tx.values, [&](double v) { return v < x0 || v > x1; });
  f.set_x({tx, "Easting (m)", tick_decimals(tx.step)}, x0, x1);
  Svg svg = f.svg();
  f.draw(svg);
  const Scale sx = f.x(), sy = f.y();
  // The outline under everything: its rings as one path, holes even-odd.
  if (!outline.empty()) {
    std::string d;
    for (const formats::Ring& ring : outline)
      for (size_t k = 0; k < ring.size(); ++k)
        d += (k == 0 ? (d.empty() ? "M " : " M ") : " L ") + num(sx(ring[k].first)) + " " + num(sy(ring[k].second)) +
             (k + 1 == ring.size() ? " Z" : "");
    svg.raw("<path d=\"" + d + "\" fill=\"#eef3f8\" fill-rule=\"evenodd\" stroke=\"" + kGrey +
            "\" stroke-width=\"1.4\" class=\"outline\"/>");
  }
  for (const auto& [x, y] : read_at)
    svg.circle(sx(x), sy(y), 1.1, std::string("fill=\"") + kDark + "\" fill-opacity=\"0.6\" class=\"reading\"");
  for (const formats::StatPoint& p : t.points) {
    const std::string data = attr("data-point", std::to_string(p.point)) + " " +
                             attr("data-term", p.term ? num(*p.term, 6) : std::string());
    if (!p.term) {
      svg.circle(sx(p.x), sy(p.y), 3.2,
                 std::string("fill=\"#fff\" stroke=\"") + kGrey + "\" stroke-width=\"1\" class=\"site none\" " + data);
      continue;
    }
    const double strongest = *p.term >= 0 ? highest : -lowest;
    const double share = strongest > 0 ? kPalest + (1 - kPalest) * std::fabs(*p.term) / strongest : 1;
    svg.circle(sx(p.x), sy(p.y), 3.2,
               "fill=\"" + mixed(*p.term >= 0 ? kBlue : kVermillion, share) + "\" stroke=\"" + kDark +
                   "\" stroke-width=\"0.5\" class=\"site\" " + data);
  }
  // The scale bar at the lower left, the north arrow at the upper right.
  const ScaleBar bar = scale_bar(x1 - x0);
  const double bx = f.left() + 12, by = f.bottom() - 12, bw = sx(x0 + bar.metres) - sx(x0);
  svg.open("g class=\"scale-bar\" " + attr("data-metres", num(bar.metres, 0)));
  svg.line(bx, by, bx + bw, by, std::string("stroke=\"") + kDark + "\" stroke-width=\"2\"");
  for (double x : {bx, bx + bw}) svg.line(x, by - 4, x, by + 1, std::string("stroke=\"") + kDark + "\" stroke-width=\"1.2\"");
  svg.text(bx + bw / 2, by - 6, bar.text, "text-anchor=\"middle\"");
  svg.close("g");
  const double nx = f.right() - 16, ny = f.top() + 10;
  svg.open("g class=\"north\"");
  svg.raw("<path d=\"M " + num(nx) + " " + num(ny) + " L " + num(nx - 6) + " " + num(ny + 16) + " L " + num(nx) + " " +
          num(ny + 12) + " L " + num(nx + 6) + " " + num(ny + 16) + " Z\" fill=\"" + kDark + "\"/>");
  svg.text(nx, ny + 32, "N", "text-anchor=\"middle\"");
  svg.close("g");
  return f.finish(svg);
}

std::string stakes_svg(const formats::StatTables& t, const std::vector<formats::ReadingRow>& readings, const FigureSize& size) {
  const formats::StatSummary& s = t.summary;
  const int first = t.years.empty() ? s.first_year : t.years.front().year;
  const int last = t.years.empty() ? s.last_year : t.years.back().year;
  int most = 0;
  for (const formats::StatYear& y : t.years) most = std::max(most, y.measurements);
  // The readings used each year, where readings.csv says which.
  std::map<int, int> read;
  for (const formats::ReadingRow& r : readings)
    if (r.site > 0 && r.year) most = std::max(most, ++read[*r.year]);
  std::vector<LegendEntry> legend;
  if (!read.empty()) {
    legend.push_back({"measurements", [](Svg& g, double x, double y) {
                        g.rect(x - 5, y - 6, 10, 12, std::string("fill=\"") + kBlue + "\"");
                      }});
    legend.push_back({"readings of the stake table", [](Svg& g, double x, double y) {
                        g.line(x - 9, y, x + 9, y, std::string("stroke=\"") + kDark + "\" stroke-width=\"2\"");
                      }});
  }
  Frame f(size, "stakes", fit_title(s), fit_subtitle("Measurements a year", s), legend,
          {read.empty() ? "A measurement over several years counts in its last."
                        : "A measurement over several years counts in its last; readings of one site and year make "
                          "one measurement."});
  const Ticks ty = nice_ticks(0, static_cast<double>(std::max(most, 1)), f.y_tick_count());
  f.set_y({ty, "Measurements", 0});
  f.set_x({f.x_ticks(first, last, true), "Year", 0}, first - 0.6, last + 0.6);
  Svg svg = f.svg();
  f.draw(svg);
  const Scale sx = f.x(), sy = f.y();
  const double width = std::max(1.0, (sx(1) - sx(0)) * 0.7);
  for (const formats::StatYear& y : t.years) {
    if (y.measurements <= 0) continue;
    svg.rect(sx(y.year) - width / 2, sy(y.measurements), width, sy(0) - sy(y.measurements),
             std::string("fill=\"") + kBlue + "\" class=\"count\" " + attr("data-year", std::to_string(y.year)) + " " +
                 attr("data-value", std::to_string(y.measurements)));
  }
  // The readings of each year as a dash across its bar.
  for (const auto& [year, n] : read)
    svg.line(sx(year) - width * 0.7, sy(n), sx(year) + width * 0.7, sy(n),
             std::string("stroke=\"") + kDark + "\" stroke-width=\"2\" class=\"readings\" " +
                 attr("data-year", std::to_string(year)) + " " + attr("data-value", std::to_string(n)));
  return f.finish(svg);
}

}  // namespace plot
