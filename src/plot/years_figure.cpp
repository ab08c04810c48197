// Drawing the years figure.
#include "plot/years_figure.h"

#include <algorithm>
#include <cmath>

#include "plot/svg.h"

namespace plot {

namespace {

// The ranges of the two axes, each taking 0, the values and their +-1 SE.
struct Ranges {
  double dlo = 0, dhi = 0, clo = 0, chi = 0;
};

Ranges ranges_of(const std::vector<YearsRow>& rows) {
  Ranges r;
  for (const YearsRow& y : rows) {
    if (y.deviation) {
      widen(*y.deviation - y.se.value_or(0), r.dlo, r.dhi);
      widen(*y.deviation + y.se.value_or(0), r.dlo, r.dhi);
    }
    if (y.cumulative) {
      widen(*y.cumulative - y.cumulative_se.value_or(0), r.clo, r.chi);
      widen(*y.cumulative + y.cumulative_se.value_or(0), r.clo, r.chi);
    }
    if (y.legacy_deviation) widen(*y.legacy_deviation, r.dlo, r.dhi);
    if (y.legacy_cumulative) widen(*y.legacy_cumulative, r.clo, r.chi);
  }
  return r;
}

std::vector<LegendEntry> legend_of(const YearsSeries& s) {
  const auto any = [&](auto member) {
    return std::any_of(s.rows.begin(), s.rows.end(), [&](const YearsRow& y) { return (y.*member).has_value(); });
  };
  std::vector<LegendEntry> legend;
  if (any(&YearsRow::deviation))
    legend.push_back({any(&YearsRow::se) ? "deviation \u00b11 SE" : "deviation", deviation_symbol()});
  if (any(&YearsRow::cumulative)) {
    const bool band = s.standard_errors, dot = s.markers;
    legend.push_back({band ? "running sum \u00b11 SE" : "running sum", [band, dot](Svg& g, double x, double y) {
                        if (band) g.rect(x - 11, y - 5, 22, 10, "fill=\"#888\" fill-opacity=\"0.3\"");
                        g.line(x - 11, y, x + 11, y, std::string("stroke=\"") + kDark + "\" stroke-width=\"1.8\"");
                        if (dot) g.circle(x, y, 3, std::string("fill=\"") + kDark + "\"");
                      }});
  }
  const bool deviations = any(&YearsRow::legacy_deviation), running_sum = any(&YearsRow::legacy_cumulative);
  if (deviations || running_sum)
    legend.push_back({"report (resul)", [=](Svg& g, double x, double y) {
                        if (deviations) open_circle(g, x - (running_sum ? 5 : 0), y, 2.8, kDark, "");
                        if (running_sum) open_square(g, x + (deviations ? 5 : 0), y, 2.8, kDark, "");
                      }});
  return legend;
}

// Runs of consecutive years with a running sum.
std::vector<std::vector<const YearsRow*>> runs_of(const std::vector<YearsRow>& rows) {
  std::vector<std::vector<const YearsRow*>> runs;
  for (size_t k = 0; k < rows.size(); ++k) {
    if (!rows[k].cumulative) continue;
    if (runs.empty() || k == 0 || !rows[k - 1].cumulative || rows[k - 1].year + 1 != rows[k].year) runs.push_back({});
    runs.back().push_back(&rows[k]);
  }
  return runs;
}

}  // namespace

std::string years_figure_svg(const YearsSeries& s, const FigureSize& size) {
  const Ranges r = ranges_of(s.rows);
  Frame f(size, "years", s.title, s.subtitle, legend_of(s), s.notes);
  const auto [tl, tr] = zero_aligned_ticks(r.dlo, r.dhi, r.clo, r.chi, f.y_tick_count());
  f.set_y({tl, std::string("Deviation (") + kPerYear + ")", tick_decimals(tl.step)},
          {tr, std::string("Running sum (") + kWaterEquivalent + ")", tick_decimals(tr.step)});
  // Calendar years along the axis, so that a gap in the year list shows.
  f.set_x({f.x_ticks(s.first, s.last, true), "Year", 0}, s.first - 0.6, s.last + 0.6);
  Svg svg = f.svg();
  f.draw(svg);
  const Scale sx = f.x(), sy = f.y(), sc = f.y2();
  const double bar = std::max(1.0, (sx(1) - sx(0)) * 0.7);
  const std::vector<std::vector<const YearsRow*>> runs = runs_of(s.rows);

  if (s.standard_errors)
    for (const auto& run : runs) {
      std::string upper, lower;
      for (const YearsRow* y : run) {
        const double e = y->cumulative_se.value_or(0);
        upper += num(sx(y->year)) + "," + num(sc(*y->cumulative + e)) + " ";
        lower = num(sx(y->year)) + "," + num(sc(*y->cumulative - e)) + " " + lower;
      }
      svg.raw("<polygon points=\"" + upper + lower + "\" fill=\"#888\" fill-opacity=\"0.3\" class=\"band\"/>");
    }
  for (const YearsRow& y : s.rows)
    if (y.deviation)
      deviation_bar(svg, sx, sy, y.year, *y.deviation, bar,
                    attr("data-year", y.year_text) + " " + attr("data-value", y.deviation_text));
  for (const YearsRow& y : s.rows)
    if (y.deviation && y.se)
      error_bar(svg, sx(y.year), sy(*y.deviation - *y.se), sy(*y.deviation + *y.se), std::min(6.0, bar), "errorbar",
                attr("data-year", y.year_text));
  svg.line(f.left(), sy(0), f.right(), sy(0), "stroke=\"#000\" class=\"zero\"");
  for (const auto& run : runs) {
    std::string points;
    for (const YearsRow* y : run) points += num(sx(y->year)) + "," + num(sc(*y->cumulative)) + " ";
    if (run.size() >= 2)
      svg.raw("<polyline points=\"" + points + "\" fill=\"none\" stroke=\"" + kDark +
              "\" stroke-width=\"1.8\" class=\"cumulative\"/>");
    else if (!s.markers)
      svg.circle(sx(run.front()->year), sc(*run.front()->cumulative), 2.5,
                 std::string("fill=\"") + kDark + "\" class=\"cumulative\"");
  }
  if (s.markers)
    for (const YearsRow& y : s.rows)
      if (y.cumulative)
        svg.circle(sx(y.year), sc(*y.cumulative), 2.6,
                   "class=\"marker\" fill=\"" + std::string(kDark) + "\" " + attr("data-year", y.year_text) + " " +
                       attr("data-value", y.cumulative_text));
  for (const YearsRow& y : s.rows) {
    if (y.legacy_deviation)
      open_circle(svg, sx(y.year), sy(*y.legacy_deviation), 2.4, kDark, "class=\"legacy\" " + attr("data-year", y.year_text));
    if (y.legacy_cumulative)
      open_square(svg, sx(y.year), sc(*y.legacy_cumulative), 2.3, kDark,
                  "class=\"legacy-cumulative\" " + attr("data-year", y.year_text));
  }
  return f.finish(svg);
}

}  // namespace plot
