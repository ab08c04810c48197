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

// A missing standard error counts as 0, so a value without one still widens its axis. A deviation
// of 0.4 with an error of 0.1 passes 0.3 and 0.5 to widen.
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

// The pointer to member lets one test serve each optional column. Without rows the answer is
// false, which leaves the legend entry out.
bool any(const YearsSeries& s, std::optional<double> YearsRow::*member) {
  return std::any_of(s.rows.begin(), s.rows.end(), [&](const YearsRow& y) { return (y.*member).has_value(); });
}

std::vector<LegendEntry> deviation_legend(const YearsSeries& s) {
  std::vector<LegendEntry> legend;
  if (any(s, &YearsRow::deviation))
    legend.push_back({any(s, &YearsRow::se) ? s.upper_name + " \u00b11 SE" : s.upper_name, deviation_symbol()});
  return legend;
}

// The report's values: its deviations as open circles, its running sum as
// open squares, one entry for both.
std::vector<LegendEntry> report_legend(const YearsSeries& s) {
  // With both kinds present the two symbols stand 5 px either side of x; one alone is centred on
  // x.
  const bool deviations = any(s, &YearsRow::legacy_deviation), running_sum = any(s, &YearsRow::legacy_cumulative);
  if (!deviations && !running_sum) return {};
  return {{"report (resul)", [=](Svg& g, double x, double y) {
             if (deviations) open_circle(g, x - (running_sum ? 5 : 0), y, 2.8, kDark, "");
             if (running_sum) open_square(g, x + (deviations ? 5 : 0), y, 2.8, kDark, "");
           }}};
}

std::vector<LegendEntry> running_sum_legend(const YearsSeries& s) {
  std::vector<LegendEntry> legend;
  if (any(s, &YearsRow::cumulative)) {
    // Copied into locals so that the lambda holds its own values: it is called when the legend is
    // drawn, after this function has returned.
    const bool band = s.standard_errors, dot = s.markers;
    legend.push_back({band ? s.lower_name + " \u00b11 SE" : s.lower_name, [band, dot](Svg& g, double x, double y) {
                        if (band) g.rect(x - 11, y - 5, 22, 10, "fill=\"#888\" fill-opacity=\"0.3\"");
                        g.line(x - 11, y, x + 11, y, std::string("stroke=\"") + kDark + "\" stroke-width=\"1.8\"");
                        if (dot) g.circle(x, y, 3, std::string("fill=\"") + kDark + "\"");
                      }});
  }
  return legend;
}

// Runs of consecutive years with a running sum.
std::vector<std::vector<const YearsRow*>> runs_of(const std::vector<YearsRow>& rows) {
  std::vector<std::vector<const YearsRow*>> runs;
  for (size_t k = 0; k < rows.size(); ++k) {
    if (!rows[k].cumulative) continue;
    // A new run starts after a row without a sum and after a gap in the years: 1990, 1991, 1993
    // gives {1990, 1991} and {1993}. The test of k == 0 keeps rows[k - 1] in bounds. The runs
    // point into rows, which must outlive them.
    if (runs.empty() || k == 0 || !rows[k - 1].cumulative || rows[k - 1].year + 1 != rows[k].year) runs.push_back({});
    runs.back().push_back(&rows[k]);
  }
  return runs;
}

// The series' bars with their +-1 SE bars and the zero line, in f's plot.
void draw_bars(const Frame& f, Svg& svg, const YearsSeries& s) {
  const Scale sx = f.x(), sy = f.y();
  const double bar = std::max(1.0, (sx(1) - sx(0)) * 0.7);
  for (const YearsRow& y : s.rows)
    if (y.deviation)
      deviation_bar(svg, sx, sy, y.year, *y.deviation, bar,
                    attr("data-year", y.year_text) + " " + attr("data-value", y.deviation_text));
  for (const YearsRow& y : s.rows)
    if (y.deviation && y.se)
      error_bar(svg, sx(y.year), sy(*y.deviation - *y.se), sy(*y.deviation + *y.se), std::min(6.0, bar), "errorbar",
                attr("data-year", y.year_text));
  svg.line(f.left(), sy(0), f.right(), sy(0), "stroke=\"#000\" class=\"zero\"");
}

// The figure with the upper panel taking `share` of its height.
std::string years_figure_at(const YearsSeries& s, const FigureSize& size, double share) {
  const Ranges r = ranges_of(s.rows);
  // Two panels, one axis each, over one year axis: the deviations above (with
  // the title), their running sum below (with the notes).
  std::string bottom_caption;
  const FigureSize top_size = upper_panel(size, share);
  FigureSize bottom_size = lower_panel(size, share, &bottom_caption);
  bottom_size.figure = s.id;
  // One legend, under both panels.
  std::vector<LegendEntry> legend = deviation_legend(s);
  for (LegendEntry& e : running_sum_legend(s)) legend.push_back(std::move(e));
  for (LegendEntry& e : report_legend(s)) legend.push_back(std::move(e));
  Frame top(top_size, s.id, s.title, s.subtitle, {}, {});
  Frame bottom(bottom_size, s.id + "-sum", "", "", std::move(legend), s.notes);
  top.drop_x_labels();
  if (size.caption && !bottom_caption.empty()) *size.caption += " " + bottom_caption;

  const Ticks td = filling_ticks(std::min(r.dlo, 0.0), std::max(r.dhi, 0.0), top.y_tick_count());
  const Ticks tc = filling_ticks(std::min(r.clo, 0.0), std::max(r.chi, 0.0), bottom.y_tick_count());
  top.set_y({td, s.upper_label + " (" + kPerYear + ")", tick_decimals(td.step)});
  bottom.set_y({tc, s.lower_label + " (" + kWaterEquivalent + ")", tick_decimals(tc.step)});
  // Calendar years along the axis, so that a gap in the year list shows; the
  // same ticks on both panels, the wider y labels deciding the plot's edges.
  top.align_edges(bottom);
  const Ticks years = bottom.x_ticks(s.first, s.last, true);
  top.set_x({years, "", 0}, s.first - 0.6, s.last + 0.6);
  bottom.set_x({years, "Year", 0}, s.first - 0.6, s.last + 0.6);

  Svg upper = top.svg();
  top.draw(upper);
  draw_bars(top, upper, s);
  const Scale sx = top.x(), sy = top.y();
  for (const YearsRow& y : s.rows)
    if (y.legacy_deviation)
      open_circle(upper, sx(y.year), sy(*y.legacy_deviation), 2.4, kDark, "class=\"legacy\" " + attr("data-year", y.year_text));

  Svg lower = bottom.svg();
  bottom.draw(lower);
  const Scale bx = bottom.x(), sc = bottom.y();
  const std::vector<std::vector<const YearsRow*>> runs = runs_of(s.rows);
  // A real cumulative balance (from_zero) is a sum at each year's end, from 0
  // at the start of the first year; an anomaly is drawn at the years. Every
  // mark of the running sum is placed by xc.
  auto xc = [&](double year) { return bx(s.from_zero ? year + 0.5 : year); };
  auto starts = [&](const std::vector<const YearsRow*>& run) { return s.from_zero && run.front() == &s.rows.front(); };
  if (s.standard_errors)
    for (const auto& run : runs) {
      std::string above, below;
      if (starts(run)) above = below = num(xc(run.front()->year - 1)) + "," + num(sc(0)) + " ";
      for (const YearsRow* y : run) {
        const double e = y->cumulative_se.value_or(0);
        above += num(xc(y->year)) + "," + num(sc(*y->cumulative + e)) + " ";
        below = num(xc(y->year)) + "," + num(sc(*y->cumulative - e)) + " " + below;
      }
      lower.raw("<polygon points=\"" + above + below + "\" fill=\"#888\" fill-opacity=\"0.3\" class=\"band\"/>");
    }
  lower.line(bottom.left(), sc(0), bottom.right(), sc(0), "stroke=\"#000\" class=\"zero\"");
  for (const auto& run : runs) {
    std::string points;
    if (starts(run)) points = num(xc(run.front()->year - 1)) + "," + num(sc(0)) + " ";
    for (const YearsRow* y : run) points += num(xc(y->year)) + "," + num(sc(*y->cumulative)) + " ";
    if (run.size() >= 2 || starts(run))
      lower.raw("<polyline points=\"" + points + "\" fill=\"none\" stroke=\"" + kDark +
                "\" stroke-width=\"1.8\" class=\"cumulative\"/>");
    else if (!s.markers)
      lower.circle(xc(run.front()->year), sc(*run.front()->cumulative), 2.5,
                   std::string("fill=\"") + kDark + "\" class=\"cumulative\"");
  }
  if (s.markers)
    for (const YearsRow& y : s.rows)
      if (y.cumulative)
        lower.circle(xc(y.year), sc(*y.cumulative), 2.6,
                     "class=\"marker\" fill=\"" + std::string(kDark) + "\" " + attr("data-year", y.year_text) + " " +
                         attr("data-value", y.cumulative_text));
  for (const YearsRow& y : s.rows)
    if (y.legacy_cumulative)
      open_square(lower, xc(y.year), sc(*y.legacy_cumulative), 2.3, kDark,
                  "class=\"legacy-cumulative\" " + attr("data-year", y.year_text));

  return stacked_svg(size, share, s.subtitle.empty() ? s.title : s.title + ": " + s.subtitle, top.finish(upper),
                     bottom.finish(lower));
}

// The bars alone, in one panel (a series without a running sum).
std::string bars_figure(const YearsSeries& s, const FigureSize& size) {
  const Ranges r = ranges_of(s.rows);
  std::vector<LegendEntry> legend = deviation_legend(s);
  for (LegendEntry& e : report_legend(s)) legend.push_back(std::move(e));
  Frame f(size, s.id, s.title, s.subtitle, std::move(legend), s.notes);
  const Ticks td = nice_ticks(std::min(r.dlo, 0.0), std::max(r.dhi, 0.0), f.y_tick_count());
  f.set_y({td, s.upper_label + " (" + kPerYear + ")", tick_decimals(td.step)});
  f.set_x({f.x_ticks(s.first, s.last, true), "Year", 0}, s.first - 0.6, s.last + 0.6);
  Svg svg = f.svg();
  f.draw(svg);
  draw_bars(f, svg, s);
  return f.finish(svg);
}

}  // namespace

std::string years_figure_svg(const YearsSeries& s, const FigureSize& size) {
  if (!s.running_sum) return bars_figure(s, size);
  return stacked_to_fit([&](double share) { return years_figure_at(s, size, share); });
}

}  // namespace plot
