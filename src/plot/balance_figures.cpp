// Drawing the glacier's balance.
#include "plot/balance_figures.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "formats/prep_record.h"
#include "plot/fit_charts.h"
#include "plot/years_figure.h"

namespace plot {

namespace {

std::string title(const formats::StatSummary& s) { return fit_title(s); }
std::string subtitle(const std::string& what, const formats::StatSummary& s) { return fit_subtitle(what, s); }

// The hypsometry's bands, once (bands.csv repeats them every year).
std::vector<const formats::StatBand*> hypsometry_of(const formats::StatTables& t) {
  // The pointers refer into t.bands, so the result must not outlive the tables. The first band's
  // year stands for all years; with no bands the loop never runs, front() is not reached, and the
  // empty result makes profile_svg leave out the side panel.
  std::vector<const formats::StatBand*> bands;
  for (const formats::StatBand& b : t.bands)
    if (b.year == t.bands.front().year) bands.push_back(&b);
  return bands;
}

// "1514 ± 8 m", the ELA to whole metres.
// The share of the profile's plot width its hypsometry's panel takes.
constexpr double kHypsometryShare = 0.25;

// The standard error is rounded to whole metres like the value, and its part is dropped when there
// is none. The no-break space before the unit keeps number and unit on one line.
std::string metres(double v, formats::Value se) {
  std::string text = fixed(v, 0);
  if (se) text += " \u00b1 " + fixed(*se, 0);
  return text + "\u00a0m";
}

}  // namespace

// Three outcomes: the mean ELA with its standard error, a side and limit when it lies beyond the
// range, or an empty string when neither is known. Callers test for the empty string to leave the
// note out, so it must not be replaced by a placeholder.
std::string mean_ela_text(const formats::StatSummary& s) {
  std::string where;
  if (s.mean_ela)
    where = metres(*s.mean_ela, s.mean_ela_se);
  else if (!s.mean_ela_beyond.empty() && s.mean_ela_limit)
    where = s.mean_ela_beyond + " " + fixed(*s.mean_ela_limit, 0) + "\u00a0m";
  else
    return "";
  return where + ", of the mean profile of " + textio::count_of(static_cast<size_t>(s.profile_years), "year", "years");
}

// Any side other than formats::kAbove is shown as "<". Both the side and the limit are needed: a
// limit of 3200 with kAbove gives "> 3200", and either one alone gives an empty string.
std::string beyond_text(const std::string& beyond, const formats::Value& limit) {
  if (beyond.empty() || !limit) return "";
  return (beyond == formats::kAbove ? "> " : "< ") + fixed(*limit, 0);
}

bool has_profile(const formats::StatTables& t) { return !t.profile.empty(); }
bool has_glacier(const formats::StatTables& t) { return !t.glacier.empty(); }
bool is_annual(const formats::StatTables& t) { return formats::is_annual(t.summary.balance_code); }

std::string profile_svg(const formats::StatTables& t, const FigureSize& size) {
  const formats::StatSummary& s = t.summary;
  // The balance range starts at 0 on both ends, so the zero line drawn later lies within it
  // whatever the data. The altitude range starts inverted, as an empty range, so that the first
  // altitude sets both ends.
  double blo = 0, bhi = 0, zlo = INFINITY, zhi = -INFINITY;
  for (const formats::StatProfileBand& b : t.profile) {
    widen(b.z_low, zlo, zhi);
    widen(b.z_high, zlo, zhi);
    if (b.profile) {
      widen(*b.profile - b.se.value_or(0), blo, bhi);
      widen(*b.profile + b.se.value_or(0), blo, bhi);
    }
  }
  size_t terms = 0;
  for (const formats::StatPoint& p : t.points)
    if (p.term) {
      ++terms;
      widen(*p.term, blo, bhi);
      widen(p.z, zlo, zhi);
    }
  // Without any altitude the range is still inverted and infinite; 0 to 1 takes its place so that
  // the ticks have a finite interval to divide.
  if (!(zlo < zhi)) zlo = 0, zhi = 1;
  const std::vector<const formats::StatBand*> hyps = hypsometry_of(t);
  double widest = 0;
  for (const formats::StatBand* b : hyps) widest = std::max(widest, b->area);
  // Only bands with a profile value count, because the others are not drawn: the note on the
  // dashed line then appears only when some band of the line is flagged outside.
  const bool outside = std::any_of(t.profile.begin(), t.profile.end(), [](const auto& b) { return b.outside && b.profile; });

  std::vector<LegendEntry> legend;
  legend.push_back({"balance profile \u00b11 SE", [](Svg& g, double x, double y) {
                      g.rect(x - 11, y - 5, 22, 10, "fill=\"#888\" fill-opacity=\"0.3\"");
                      g.line(x - 11, y, x + 11, y, std::string("stroke=\"") + kDark + "\" stroke-width=\"1.8\"");
                    }});
  if (terms) legend.push_back({"point term", [](Svg& g, double x, double y) { g.circle(x, y, 3, std::string("fill=\"") + kBlue + "\" fill-opacity=\"0.6\""); }});
  if (s.mean_ela)
    legend.push_back({"mean ELA", line_symbol(std::string("stroke=\"") + kVermillion + "\" stroke-width=\"1.5\" stroke-dasharray=\"5 3\"")});
  std::vector<std::string> notes;
  if (s.mean_ela) notes.push_back("Mean ELA " + mean_ela_text(s) + ".");
  if (outside) notes.push_back("Dashed: beyond the stakes' altitudes, the curve extended as a straight line.");


  Frame f(size, "profile", title(s), subtitle("Balance profile in a mean year", s), legend, notes);
  const Ticks ty = nice_ticks(zlo, zhi, f.y_tick_count());
  f.set_y({ty, "Altitude (m)", tick_decimals(ty.step)});
  // The hypsometry in a panel of its own at the right, on its own scale.
  if (!hyps.empty()) f.reserve_side(kHypsometryShare);
  // Asked for after the side panel is reserved, since that panel takes a quarter of the plot's
  // width. The balance scale read from f.x() further down likewise relies on this order.
  const Ticks tx = f.x_ticks(blo, bhi, false);
  const std::string kind = balance_kind(s);
  std::string x_label = kind.empty() || kind == "index readings" ? "Balance" : kind;
  // The fallback to "Balance" above keeps the label from being empty, so its first character
  // exists. The cast to unsigned char is needed because toupper is undefined for a negative char.
  x_label[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(x_label[0])));
  f.set_x({tx, x_label + " (" + kPerYear + ")", tick_decimals(tx.step)}, tx.lo, tx.hi);
  Svg svg = f.svg();
  f.draw(svg);
  const Scale sx = f.x(), sy = f.y();
  if (!hyps.empty()) {
    // When every area is 0 the axis runs to 1 instead, so that the area scale does not have zero
    // length.
    const Ticks ta = nice_ticks(0, widest > 0 ? widest : 1, 3);
    const Scale sa = f.side_x(0, ta.hi);
    // SVG's y grows downward, so the upper edge of a band, z_high, gives the rectangle's top, and
    // the height is sy(z_low) - sy(z_high), which is positive.
    for (const formats::StatBand* b : hyps)
      svg.rect(sa(0), sy(b->z_high), sa(b->area) - sa(0), sy(b->z_low) - sy(b->z_high),
               "fill=\"#bbb\" stroke=\"#fff\" stroke-width=\"0.5\" class=\"area\" " +
                   attr("data-z-low", num(b->z_low, 6)) + " " + attr("data-area", num(b->area, 9)));
    f.draw_side_axis(svg, ta, "Area (km\u00b2)", tick_decimals(ta.step));
  }
  svg.line(sx(0), f.top(), sx(0), f.bottom(), "stroke=\"#888\" class=\"zero\"");
  // The band and the line through the bands' middles.
  std::string upper, lower;
  struct Run {
    std::string points;
    bool beyond = false;
  };
  std::vector<Run> runs;  // the line, dashed beyond the stakes' altitudes
  std::string last;       // the last point drawn, where the next run starts
  for (const formats::StatProfileBand& b : t.profile) {
    // A band without a profile value adds no point, so the line and the shaded area run straight
    // from the band before it to the band after it.
    if (!b.profile) continue;
    const double z = (b.z_low + b.z_high) / 2, e = b.se.value_or(0);
    // The shaded outline is built in one pass: the value plus its error is appended to `upper`,
    // the value minus its error is put in front of `lower`. Two bands A and B give A+ B+ and B-
    // A-, which joined go once round the area without crossing.
    upper += num(sx(*b.profile + e)) + "," + num(sy(z)) + " ";
    lower = num(sx(*b.profile - e)) + "," + num(sy(z)) + " " + lower;
    // A new run starts with the last point of the run before, so that solid and dashed parts meet.
    // Bands flagged outside, outside, inside give a dashed run of points 1 and 2 and a solid run
    // of points 2 and 3; the joining piece takes the style of the band it leads to. For the very
    // first run `last` is still empty.
    if (runs.empty() || runs.back().beyond != b.outside) runs.push_back({last, b.outside});
    last = num(sx(*b.profile)) + "," + num(sy(z)) + " ";
    runs.back().points += last;
  }
  if (!upper.empty())
    svg.raw("<polygon points=\"" + upper + lower + "\" fill=\"#888\" fill-opacity=\"0.3\" class=\"profile-band\"/>");
  for (const Run& r : runs)
    svg.raw("<polyline points=\"" + r.points + "\" fill=\"none\" stroke=\"" + kDark + "\" stroke-width=\"1.8\"" +
            (r.beyond ? " stroke-dasharray=\"5 3\"" : "") + " class=\"profile\"/>");
  for (const formats::StatPoint& p : t.points)
    if (p.term)
      svg.circle(sx(*p.term), sy(p.z), 2.4,
                 std::string("fill=\"") + kBlue + "\" fill-opacity=\"0.5\" class=\"point\" " +
                     attr("data-point", std::to_string(p.point)));
  // The altitude range was widened by bands and stakes only, not by the mean ELA, so the line is
  // drawn only when it falls within the axis.
  if (s.mean_ela && *s.mean_ela >= ty.lo && *s.mean_ela <= ty.hi)
    svg.line(f.left(), sy(*s.mean_ela), f.right(), sy(*s.mean_ela),
             std::string("stroke=\"") + kVermillion + "\" stroke-width=\"1.5\" stroke-dasharray=\"5 3\" class=\"mean-ela\" " +
                 attr("data-z", num(*s.mean_ela, 6)));
  return f.finish(svg);
}

// Only fills a YearsSeries; years_figure_svg does the drawing. Labels, subtitle and notes all
// depend on whether the balance is annual, because only then is there a second panel with the
// cumulative balance.
std::string glacier_svg(const formats::StatTables& t, const FigureSize& size) {
  const formats::StatSummary& s = t.summary;
  YearsSeries series;
  series.id = "glacier";
  series.title = title(s);
  series.subtitle = subtitle("Glacier-wide balance and cumulative balance", s);
  const std::string kind = balance_kind(s);
  series.upper_label = kind.empty() || kind == "index readings" ? "Glacier-wide balance" : "Glacier-wide " + kind;
  series.lower_label = "Cumulative balance";
  series.upper_name = "glacier-wide balance";
  series.lower_name = "cumulative balance";
  series.standard_errors = true;
  // A seasonal balance has no cumulative balance: one panel. An annual one
  // is summed from 0 at the start of the first year, at each year's end.
  series.running_sum = is_annual(t);
  series.from_zero = true;
  if (!series.running_sum) series.subtitle = subtitle("Glacier-wide balance", s);
  size_t undetermined = 0;
  for (const formats::StatGlacierYear& y : t.glacier) {
    // The fields are given by position and must follow the order of the row type. A year without a
    // balance still gets its row, with an empty value text, so that it shows as a gap and is
    // counted in the note below.
    series.rows.push_back({static_cast<double>(y.year), std::to_string(y.year), y.balance, y.se, y.cumulative,
                           y.cumulative_se, y.balance ? num(*y.balance, 6) : "", "", std::nullopt, std::nullopt});
    undetermined += !y.balance;
  }
  if (undetermined)
    series.notes.push_back(textio::count_of(undetermined, "year is", "years are") +
                           (series.running_sum ? " not determined by the data: a gap, and no cumulative balance after it."
                                               : " not determined by the data: a gap."));
  // Years the table leaves out (no reading ends in them): the sum breaks
  // there and does not count them.
  std::string gaps;
  // Compares neighbouring rows, which relies on the table being in ascending year order. Rows for
  // 2001 and 2005 add "2002–2004" to the list, rows for 2001 and 2003 add just "2002". Starting at
  // 1 means that a table of no or one row yields no gaps.
  for (size_t k = 1; k < t.glacier.size(); ++k)
    if (t.glacier[k].year > t.glacier[k - 1].year + 1) {
      const int from = t.glacier[k - 1].year + 1, to = t.glacier[k].year - 1;
      gaps += (gaps.empty() ? "" : ", ") + std::to_string(from) + (to > from ? "\u2013" + std::to_string(to) : "");
    }
  if (!gaps.empty() && series.running_sum)
    series.notes.push_back("No balance of " + gaps + " (no reading ends there): the cumulative balance breaks there "
                           "and leaves them out.");
  // front() and back() are undefined on an empty table, so the summary's years are used then.
  series.first = t.glacier.empty() ? s.first_year : t.glacier.front().year;
  series.last = t.glacier.empty() ? s.last_year : t.glacier.back().year;
  return years_figure_svg(series, size);
}

namespace {

// Points with +-1 SE bars against the years, and a dashed level line: the
// ELA's or the AAR's panel.
struct SeriesPanel {
  std::string id, label;
  // Values and errors are kept unscaled, in the unit of the tables. A row whose value is unset is
  // passed over by both draw_series and range_of.
  std::vector<std::pair<int, std::pair<formats::Value, formats::Value>>> rows;  // year, value, se
  formats::Value level;
  // Applied by draw_series and range_of to values, errors, the level and the limits: an AAR of
  // 0.63 with scale 100 is shown as 63. The bounds `least` and `most` are compared after scaling,
  // so they are given in shown units, 0 and 100 rather than 0 and 1.
  double scale = 1;  // shown value = value * scale
  // Where the values are bounded (an AAR, 0 to 100 %), their error bars
  // stop at the bounds.
  double least = -INFINITY, most = INFINITY;
  // Years whose value lies beyond a limit: year, the limit, above it.
  struct Beyond {
    int year;
    double limit;
    bool above;
  };
  std::vector<Beyond> beyond;
};

// A triangle at (x, y) pointing up or down.
void triangle(Svg& svg, double x, double y, bool up, const std::string& attrs) {
  // The sign of h turns the triangle. Pointing up, h is -4.5: the base lies at y + 2.25 and the
  // tip at y - 2.25, which is higher on the page because SVG's y grows downward.
  const double h = up ? -4.5 : 4.5;
  svg.raw("<polygon points=\"" + num(x - 4, 2) + "," + num(y - h / 2, 2) + " " + num(x + 4, 2) + "," +
          num(y - h / 2, 2) + " " + num(x, 2) + "," + num(y + h / 2, 2) + "\" " + attrs + "/>");
}

// Draws in the frame's final scales, so both axes must be set before the call. The error bar goes
// in before its dot so that the dot lies on top. `cls` becomes part of the class names of dots,
// triangles and level line, which keeps the two panels' marks apart.
void draw_series(Frame& f, Svg& svg, const SeriesPanel& p, const char* cls) {
  const Scale sx = f.x(), sy = f.y();
  for (const auto& [year, v] : p.rows) {
    if (!v.first) continue;
    // Scaled first, then the bar's ends are cut at the bounds: an AAR of 0.95 with an error of
    // 0.08 gives a dot at 95 and a bar from 87 to 100, not to 103.
    const double y = *v.first * p.scale;
    if (v.second)
      error_bar(svg, sx(year), sy(std::max(p.least, y - *v.second * p.scale)),
                sy(std::min(p.most, y + *v.second * p.scale)), 4);
    svg.circle(sx(year), sy(y), 2.6,
               std::string("fill=\"") + kBlue + "\" class=\"" + cls + "\" " + attr("data-year", std::to_string(year)) +
                   " " + attr("data-value", num(y, 6)));
  }
  for (const SeriesPanel::Beyond& b : p.beyond)
    triangle(svg, sx(b.year), sy(b.limit * p.scale), b.above,
             std::string("fill=\"none\" stroke=\"") + kBlue + "\" stroke-width=\"1.3\" class=\"" + cls +
                 "-beyond\" " + attr("data-year", std::to_string(b.year)) + " " +
                 attr("data-limit", num(b.limit * p.scale, 6)));
  if (p.level)
    svg.line(f.left(), sy(*p.level * p.scale), f.right(), sy(*p.level * p.scale),
             std::string("stroke=\"") + kVermillion + "\" stroke-width=\"1.5\" stroke-dasharray=\"5 3\" class=\"mean-" +
                 cls + "\"");
}

// Covers what draw_series draws, with the same scaling and the same cut at the bounds. Anything
// added there that has a y position must be added here too, or it may fall outside the axis.
std::pair<double, double> range_of(const SeriesPanel& p) {
  double lo = INFINITY, hi = -INFINITY;
  for (const auto& [year, v] : p.rows)
    if (v.first) {
      widen(std::max(p.least, (*v.first - v.second.value_or(0)) * p.scale), lo, hi);
      widen(std::min(p.most, (*v.first + v.second.value_or(0)) * p.scale), lo, hi);
    }
  if (p.level) widen(*p.level * p.scale, lo, hi);
  for (const SeriesPanel::Beyond& b : p.beyond) widen(b.limit * p.scale, lo, hi);
  // The range is still inverted only if nothing widened it; 0 to 1 then stands in. A single value
  // without an error gives lo equal to hi, which passes this test and is returned as it is.
  if (!(lo <= hi)) lo = 0, hi = 1;
  return {lo, hi};
}

}  // namespace

// Sorts the years into those with an ELA, those with only a limit, and those with neither, then
// draws one panel, or two when glacier-wide results exist: the ELA above and the AAR below, on
// common year ticks.
std::string ela_svg(const formats::StatTables& t, const FigureSize& size) {
  const formats::StatSummary& s = t.summary;
  SeriesPanel ela{"ela", "ELA (m)", {}, s.mean_ela, 1, -INFINITY, INFINITY, {}};
  size_t without = 0;
  for (const formats::StatYear& y : t.years) {
    // Every year gets a row, even without an ELA, since draw_series skips unset values. A limit is
    // recorded separately below, and a year counts as `without` only if it has neither an ELA nor
    // a side together with its limit.
    ela.rows.push_back({y.year, {y.ela, y.ela_se}});
    if (!y.ela_beyond.empty() && y.ela_limit)
      ela.beyond.push_back({y.year, *y.ela_limit, y.ela_beyond == formats::kAbove});
    else if (!y.ela)
      ++without;
  }
  std::vector<LegendEntry> legend = {{"ELA \u00b11 SE", [](Svg& g, double x, double y) {
                                        error_bar(g, x, y - 6, y + 6, 6, "legend-errorbar");
                                        g.circle(x, y, 3, std::string("fill=\"") + kBlue + "\"");
                                      }}};
  const std::string extent = has_glacier(t) ? "glacier" : "stakes";
  if (!ela.beyond.empty())
    legend.push_back({"ELA beyond the " + extent, [](Svg& g, double x, double y) {
                        triangle(g, x, y, true, std::string("fill=\"none\" stroke=\"") + kBlue + "\" stroke-width=\"1.3\"");
                      }});
  if (s.mean_ela)
    legend.push_back({"mean", line_symbol(std::string("stroke=\"") + kVermillion + "\" stroke-width=\"1.5\" stroke-dasharray=\"5 3\"")});
  std::vector<std::string> notes;
  const std::string mean = mean_ela_text(s);
  if (!mean.empty()) notes.push_back("Mean ELA " + mean + ".");
  // The AAR is held as a fraction, hence the factor 100 on both value and error. The AAR part is
  // left out when it is unknown, and its error likewise.
  if (s.ela0)
    notes.push_back("Balanced year: ELA\u2080 " + metres(*s.ela0, s.ela0_se) +
                    (s.aar0 ? ", AAR\u2080 " + fixed(100 * *s.aar0, 0) + (s.aar0_se ? " \u00b1 " + fixed(100 * *s.aar0_se, 0) : "") + "\u00a0%" : "") + ".");
  if (!ela.beyond.empty())
    notes.push_back(has_glacier(t) ? "Triangles: the year's balance is of one sign over the whole glacier, its ELA "
                                     "above (\u25b3) its top or below (\u25bd) its bottom."
                                   : "Triangles: the year's balance is of one sign at every stake, its ELA above "
                                     "(\u25b3) the highest or below (\u25bd) the lowest.");
  if (without)
    notes.push_back(textio::count_of(without, "year has", "years have") +
                    " no ELA (the year's profile is not determined, or crosses 0 more than once), not drawn.");
  const int first = t.years.empty() ? s.first_year : t.years.front().year;
  const int last = t.years.empty() ? s.last_year : t.years.back().year;
  const std::string what = has_glacier(t) ? "Equilibrium-line altitude and accumulation-area ratio" : "Equilibrium-line altitude";
  if (!has_glacier(t)) {
    Frame f(size, "ela", title(s), subtitle(what, s), legend, notes);
    const auto [lo, hi] = range_of(ela);
    const Ticks ty = nice_ticks(lo, hi, f.y_tick_count());
    f.set_y({ty, ela.label, tick_decimals(ty.step)});
    // The margin of 0.6 year on each side keeps the first and last marks off the frame and gives a
    // single year a width: 2005 alone runs from 2004.4 to 2005.6.
    f.set_x({f.x_ticks(first, last, true), "Year", 0}, first - 0.6, last + 0.6);
    Svg svg = f.svg();
    f.draw(svg);
    draw_series(f, svg, ela, "ela");
    return f.finish(svg);
  }
  // The bounds 0 and 100 cut the error bars in per cent, after the factor 100 is applied to the
  // fractions in the table. There is no level line and no list of limits for this panel.
  SeriesPanel aar{"aar", "AAR (%)", {}, std::nullopt, 100, 0, 100, {}};
  for (const formats::StatGlacierYear& y : t.glacier) aar.rows.push_back({y.year, {y.aar, y.aar_se}});
  legend.push_back({"AAR \u00b11 SE", [](Svg& g, double x, double y) {
                      error_bar(g, x, y - 6, y + 6, 6, "legend-errorbar");
                      g.circle(x, y, 3, std::string("fill=\"") + kBlue + "\"");
                    }});
  // The title over the upper panel, the legend and notes under the lower.
  // Where they leave a plot too little room, the lower panel takes a larger
  // share of the height; where none is enough and the figure's text can be
  // no smaller (least_share 0: the default size, or the least scale), the
  // notes are left to the caption.
  auto draw = [&](double share, bool notes_drawn) {
    std::string lower_caption;
    FigureSize lower_size = lower_panel(size, share, &lower_caption);
    lower_size.figure = "ela";
    // Notes are drawn only if the caller wants them and this attempt includes them, so the second
    // attempt below can drop them without changing `size`.
    lower_size.notes = size.notes && notes_drawn;
    Frame top(upper_panel(size, share), "ela", title(s), subtitle(what, s), {}, {});
    Frame bottom(lower_size, "aar", "", "", legend, notes);
    if (size.caption && !lower_caption.empty()) *size.caption += " " + lower_caption;
    top.drop_x_labels();
    const auto [elo, ehi] = range_of(ela);
    const auto [alo, ahi] = range_of(aar);
    const Ticks te = filling_ticks(elo, ehi, top.y_tick_count());
    const Ticks ta = filling_ticks(std::max(0.0, alo), std::min(100.0, ahi), bottom.y_tick_count());
    top.set_y({te, ela.label, tick_decimals(te.step)});
    bottom.set_y({ta, aar.label, tick_decimals(ta.step)});
    // The two frames get common side edges before the year axis is set. With the same ticks and
    // the same limits on both, a given year then stands at the same x in the upper and the lower
    // panel.
    top.align_edges(bottom);
    const Ticks years = bottom.x_ticks(first, last, true);
    top.set_x({years, "", 0}, first - 0.6, last + 0.6);
    bottom.set_x({years, "Year", 0}, first - 0.6, last + 0.6);
    Svg upper = top.svg(), lower = bottom.svg();
    top.draw(upper);
    draw_series(top, upper, ela, "ela");
    bottom.draw(lower);
    draw_series(bottom, lower, aar, "aar");
    return stacked_svg(size, share, title(s) + ": " + subtitle(what, s), top.finish(upper), bottom.finish(lower));
  };
  // stacked_to_fit is handed the drawing as a function of the lower panel's share, so that the
  // whole figure can be drawn again with another share. For that reason `draw` builds its frames
  // afresh on each call.
  auto to_fit = [&](bool notes_drawn) { return stacked_to_fit([&](double share) { return draw(share, notes_drawn); }); };
  try {
    return to_fit(true);
  } catch (const FigureTooSmall&) {
    // A second attempt makes sense only if dropping the notes can gain room. With no notes, with
    // notes already turned off by the caller, or with least_share above 0, the exception goes on
    // to the caller.
    if (notes.empty() || !size.notes || size.least_share > 0) throw;
    return to_fit(false);
  }
}

// The seasons fitted together: each year's winter, summer and annual
// glacier-wide balance with +-1 SE, side by side (the annual is their sum).
std::string seasons_svg(const formats::StatTables& t, const FigureSize& size) {
  const formats::StatSummary& s = t.summary;
  struct Series {
    const char* name;
    const char* colour;
    double offset;  // years, so that the bars stand apart
    std::vector<std::pair<int, std::pair<formats::Value, formats::Value>>> rows;
  };
  // The order matters: the loop over the years fills entries 0, 1 and 2 with winter, summer and
  // annual. The annual value stands on the year itself, with the other two 0.22 year to either
  // side.
  std::vector<Series> series = {{"winter", kBlue, -0.22, {}}, {"summer", kVermillion, 0.22, {}}, {"annual", kDark, 0, {}}};
  // Every year of the layout where its table was read, else the annual
  // folder's years.
  struct Year {
    int year;
    formats::Value w, w_se, s, s_se, a, a_se;
  };
  std::vector<Year> years;
  // A standard error goes with its value (a table edited by hand may hold one alone).
  auto se = [](const formats::Value& v, const formats::Value& e) { return v ? e : formats::Value(); };
  // The seasons table is preferred because it has every year of the layout. Both branches fill the
  // same Year records, so the code after this does not depend on the source.
  if (t.seasons && t.seasons->glacier_wide)
    for (const formats::StatSeasonYear& y : t.seasons->years)
      years.push_back({y.year, y.winter, se(y.winter, y.winter_se), y.summer, se(y.summer, y.summer_se), y.annual,
                       se(y.annual, y.annual_se)});
  else
    for (const formats::StatGlacierYear& y : t.glacier)
      years.push_back({y.year, y.winter, y.winter_se, y.summer, y.summer_se, y.balance, y.se});
  size_t annual_only = 0;
  double lo = 0, hi = 0;  // the zero line in view
  for (const Year& y : years) {
    series[0].rows.push_back({y.year, {y.w, y.w_se}});
    series[1].rows.push_back({y.year, {y.s, y.s_se}});
    series[2].rows.push_back({y.year, {y.a, y.a_se}});
    // Adds 1 for a year with an annual balance but no winter balance. Such a year shows only its
    // annual dot, and the count feeds the note below.
    annual_only += y.a && !y.w;
    for (const auto& [v, e] : {std::pair{y.w, y.w_se}, std::pair{y.s, y.s_se}, std::pair{y.a, y.a_se}})
      if (v) {
        widen(*v - e.value_or(0), lo, hi);
        widen(*v + e.value_or(0), lo, hi);
      }
  }
  std::vector<LegendEntry> legend;
  for (const Series& x : series) {
    // Copied to a string that the legend's function captures by value, so the entry does not
    // depend on the loop's variable when it is drawn later.
    const std::string colour = x.colour;
    legend.push_back({std::string(x.name[0] == 'w' ? "Winter" : x.name[0] == 's' ? "Summer" : "Annual") + " \u00b11 SE",
                      [colour](Svg& g, double lx, double ly) {
                        error_bar(g, lx, ly - 6, ly + 6, 6, "legend-errorbar");
                        g.circle(lx, ly, 3, "fill=\"" + colour + "\"");
                      }});
  }
  std::vector<std::string> notes = {"Winter and summer fitted together; the annual balance is their sum, each with its "
                                    "standard error from the joint covariance."};
  if (annual_only)
    notes.push_back(textio::count_of(annual_only, "year was", "years were") +
                    " read for the year alone: its annual balance only.");
  const int first = years.empty() ? s.first_year : years.front().year;
  const int last = years.empty() ? s.last_year : years.back().year;
  Frame f(size, "seasons", glacier_name(s) + ", " + std::to_string(first) + "\u2013" + std::to_string(last),
          "Winter, summer and annual glacier-wide balance, the seasons fitted together (altitude model, weights " +
              s.weights + ")",
          legend, notes);
  const Ticks ty = nice_ticks(lo, hi, f.y_tick_count());
  f.set_y({ty, "Glacier-wide balance (m w.e.)", tick_decimals(ty.step)});
  f.set_x({f.x_ticks(first, last, true), "Year", 0}, first - 0.6, last + 0.6);
  Svg svg = f.svg();
  f.draw(svg);
  const Scale sx = f.x(), sy = f.y();
  svg.line(f.left(), sy(0), f.right(), sy(0), "stroke=\"#888\" class=\"zero\"");
  for (const Series& x : series)
    for (const auto& [year, v] : x.rows) {
      if (!v.first) continue;
      // For 2005 the winter mark stands at 2004.78, the annual at 2005 and the summer at 2005.22.
      // The data-year attribute keeps the whole year, so the shift is only visual.
      const double at = year + x.offset;
      if (v.second) error_bar(svg, sx(at), sy(*v.first - *v.second), sy(*v.first + *v.second), 3);
      svg.circle(sx(at), sy(*v.first), 2.4,
                 std::string("fill=\"") + x.colour + "\" class=\"" + x.name + "\" " +
                     attr("data-year", std::to_string(year)) + " " + attr("data-value", num(*v.first, 6)));
    }
  return f.finish(svg);
}

// Must hold before geodetic_svg is called: that function takes the first and last rows of
// t.glacier without checking that there are any.
bool has_geodetic(const formats::StatTables& t) { return !t.calibration.empty() && !t.glacier.empty(); }

std::string geodetic_svg(const formats::StatTables& t, const FigureSize& size) {
  const formats::StatSummary& s = t.summary;
  // The cumulative balance at each year's end, 0 at the start of the first
  // year; the calibrated one moved by each year's calibration so far. A gap
  // in the series breaks both, as in glacier.csv.
  struct Point {
    double year;
    formats::Value cumulative, se, calibrated;
  };
  std::vector<Point> points;
  const int first = t.glacier.front().year, last = t.glacier.back().year;
  // The start of the first year is placed at the end of the year before. This lets a survey period
  // that begins with the first year find its starting value, 0, through cumulative_at.
  points.push_back({first - 1.0, 0.0, 0.0, 0.0});
  double moved = 0;
  bool calibrated_any = false;
  for (const formats::StatGlacierYear& y : t.glacier) {
    // `moved` is the running sum of calibrated minus original balance. Balances -1.0 and -0.5
    // calibrated to -1.2 and -0.6 move it to -0.2, then -0.3, so cumulative values of -1.0 and
    // -1.5 become -1.2 and -1.8. A year lacking either value leaves it unchanged.
    if (y.balance && y.calibrated) moved += *y.calibrated - *y.balance;
    // Becomes true only when some calibrated balance differs from its original. Otherwise the
    // calibrated curve would coincide with the glaciological one, and both it and its legend entry
    // are left out.
    calibrated_any = calibrated_any || (y.balance && y.calibrated && *y.calibrated != *y.balance);
    points.push_back({static_cast<double>(y.year), y.cumulative, y.cumulative_se,
                      y.cumulative ? formats::Value(*y.cumulative + moved) : formats::Value()});
  }
  // The years are whole numbers held as double, so the equality is exact. A year that is absent
  // and a year without a cumulative balance both give an unset value, which the caller treats as
  // not comparable.
  auto cumulative_at = [&](int year) -> formats::Value {
    for (const Point& p : points)
      if (p.year == year) return p.cumulative;
    return std::nullopt;
  };
  double lo = 0, hi = 0;
  for (const Point& p : points)
    if (p.cumulative) {
      widen(*p.cumulative - p.se.value_or(0), lo, hi);
      widen(*p.cumulative + p.se.value_or(0), lo, hi);
      // The calibrated value is set exactly where the cumulative one is, so the test above covers
      // it as well. The same holds for the points that `runs` hands to `polyline`.
      widen(*p.calibrated, lo, hi);
    }
  std::vector<std::string> notes;
  struct Segment {
    int from, to;
    double y0, y1, se;
  };
  std::vector<Segment> segments;
  for (const formats::StatCalibration& c : t.calibration) {
    const std::string years = std::to_string(c.first_year) + "\u2013" + std::to_string(c.last_year);
    const formats::Value start = cumulative_at(c.first_year - 1);
    if (!c.compared() || !start || !c.geodetic || !c.geodetic_unc) {
      notes.push_back(years + ": not compared.");
      continue;
    }
    // Starts at the end of the year before the period and adds the period's geodetic balance: from
    // -3.0, a geodetic balance of -5.0 ends at -8.0. Only the end needs widening into the range,
    // as the start is a point of the cumulative series already included.
    segments.push_back({c.first_year - 1, c.last_year, *start, *start + *c.geodetic, *c.geodetic_unc});
    widen(segments.back().y1 - segments.back().se, lo, hi);
    widen(segments.back().y1 + segments.back().se, lo, hi);
    if (c.dates == "flagged") notes.push_back(years + ": a survey date lies far from its balance year's end.");
  }
  notes.push_back("Each geodetic segment starts from the glaciological cumulative balance at its period's start.");
  std::vector<LegendEntry> legend = {
      {"Glaciological, cumulative \u00b11 SE",
       [](Svg& g, double lx, double ly) {
         g.rect(lx - 11, ly - 5, 22, 10, std::string("fill=\"") + kBlue + "\" fill-opacity=\"0.25\"");
         g.line(lx - 11, ly, lx + 11, ly, std::string("stroke=\"") + kBlue + "\" stroke-width=\"1.6\"");
       }},
      {"Geodetic, a survey period \u00b11 SE", [](Svg& g, double lx, double ly) {
         g.line(lx - 11, ly + 3, lx + 6, ly - 3, std::string("stroke=\"") + kDark + "\" stroke-width=\"2.2\"");
         error_bar(g, lx + 6, ly - 8, ly + 2, 4, "legend-errorbar");
         g.circle(lx + 6, ly - 3, 2.4, std::string("fill=\"") + kDark + "\"");
       }}};
  if (calibrated_any)
    legend.push_back({"Calibrated, cumulative", [](Svg& g, double lx, double ly) {
                        g.line(lx - 11, ly, lx + 11, ly,
                               std::string("stroke=\"") + kVermillion + "\" stroke-width=\"1.6\" stroke-dasharray=\"5 3\"");
                      }});
  Frame f(size, "geodetic", glacier_name(s) + ", " + std::to_string(first) + "\u2013" + std::to_string(last),
          "Cumulative glacier-wide balance against the geodetic balance (altitude model, weights " + s.weights + ")",
          legend, notes);
  const Ticks ty = nice_ticks(lo, hi, f.y_tick_count());
  f.set_y({ty, "Cumulative balance (m w.e.)", tick_decimals(ty.step)});
  f.set_x({f.x_ticks(first - 1, last, true), "Year (end of the balance year)", 0}, first - 1.4, last + 0.6);
  Svg svg = f.svg();
  f.draw(svg);
  const Scale sx = f.x(), sy = f.y();
  svg.line(f.left(), sy(0), f.right(), sy(0), "stroke=\"#888\" class=\"zero\"");
  // Each unbroken run of the series: its band, then its line.
  auto runs = [&](auto draw) {
    std::vector<const Point*> run;
    // Runs one step past the last point, so that the final run is closed and drawn like the
    // others. Inside the loop a point that does not join closes the run first and may then open
    // the next one itself.
    for (size_t k = 0; k <= points.size(); ++k) {
      // A run breaks at a point without a cumulative balance and also where the year does not
      // follow directly on the one before, so a year absent from the table is not bridged.
      const bool joins = k < points.size() && points[k].cumulative && (run.empty() || points[k].year == run.back()->year + 1);
      if (!joins) {
        // A run of a single point is dropped, since neither a line nor a band can be made from it.
        if (run.size() > 1) draw(run);
        run.clear();
      }
      if (k < points.size() && points[k].cumulative) run.push_back(&points[k]);
    }
  };
  runs([&](const std::vector<const Point*>& run) {
    std::string above, below;
    for (const Point* p : run) above += num(sx(p->year), 2) + "," + num(sy(*p->cumulative + p->se.value_or(0)), 2) + " ";
    // The lower edge is walked backwards so that the polygon continues from the right end of the
    // upper edge and closes at the left without crossing itself.
    for (auto p = run.rbegin(); p != run.rend(); ++p)
      below += num(sx((*p)->year), 2) + "," + num(sy(*(*p)->cumulative - (*p)->se.value_or(0)), 2) + " ";
    svg.raw("<polygon points=\"" + above + below + "\" fill=\"" + kBlue + "\" fill-opacity=\"0.2\" class=\"band\"/>");
  });
  // The member pointer selects which value of a point is drawn, so that both curves share this
  // code. The value is dereferenced unchecked and must be set for every point of the run.
  auto polyline = [&](const std::vector<const Point*>& run, formats::Value Point::*v, const std::string& attrs) {
    std::string pts;
    for (const Point* p : run) pts += num(sx(p->year), 2) + "," + num(sy(*(p->*v)), 2) + " ";
    svg.raw("<polyline points=\"" + pts + "\" fill=\"none\" " + attrs + "/>");
  };
  runs([&](const std::vector<const Point*>& run) {
    polyline(run, &Point::cumulative, std::string("stroke=\"") + kBlue + "\" stroke-width=\"1.6\" class=\"glaciological\"");
  });
  if (calibrated_any)
    runs([&](const std::vector<const Point*>& run) {
      polyline(run, &Point::calibrated,
               std::string("stroke=\"") + kVermillion + "\" stroke-width=\"1.6\" stroke-dasharray=\"5 3\" class=\"calibrated\"");
    });
  // Drawn after the bands and curves so that the segments lie on top. The error bar stands only at
  // the segment's end, since its start is taken from the glaciological curve; y1 - y0 gives back
  // the geodetic balance itself for data-value.
  for (const Segment& g : segments) {
    svg.line(sx(g.from), sy(g.y0), sx(g.to), sy(g.y1),
             std::string("stroke=\"") + kDark + "\" stroke-width=\"2.2\" class=\"geodetic\" " +
                 attr("data-from", std::to_string(g.from)) + " " + attr("data-to", std::to_string(g.to)) + " " +
                 attr("data-value", num(g.y1 - g.y0, 6)));
    error_bar(svg, sx(g.to), sy(g.y1 - g.se), sy(g.y1 + g.se), 5);
    svg.circle(sx(g.to), sy(g.y1), 3, std::string("fill=\"") + kDark + "\"");
  }
  return f.finish(svg);
}

// Looks for a winter balance in the glacier table, not at t.seasons: one year with a winter value
// is enough, and an empty table gives false.
bool has_seasons(const formats::StatTables& t) {
  return std::any_of(t.glacier.begin(), t.glacier.end(), [](const formats::StatGlacierYear& y) { return y.winter.has_value(); });
}

}  // namespace plot
