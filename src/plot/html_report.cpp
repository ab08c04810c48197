// Writing report.html.
#include "plot/html_report.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "formats/prep_record.h"
#include "model/exact_fit.h"
#include "textio/number_text.h"
#include "plot/balance_figures.h"
#include "plot/fit_charts.h"
#include "plot/svg.h"

namespace plot {

namespace {

// The style sheet goes into the page as it stands, so the class names here must match those the
// table builders write: cell gives "n" and "none", the tables "sortable" and "facts". On screen a
// long table scrolls inside a .scroll box under sticky heads. The print rules undo that, because a
// box of fixed height would cut off its rows on paper, and they repeat the head row on each page
// instead.
const char* const kStyle = R"(
body { font-family: "DejaVu Sans", "Liberation Sans", Arial, Helvetica, sans-serif; color: #222; margin: 1.5em auto;
       max-width: 62em; padding: 0 1em; line-height: 1.4; }
h1 { font-size: 1.6em; margin-bottom: 0.2em; }
h2 { font-size: 1.25em; margin-top: 1.8em; border-bottom: 1px solid #ccc; }
.lead { color: #444; margin-top: 0; }
.warnings { background: #fff4e5; border-left: 4px solid #e69f00; padding: 0.5em 1em; }
figure { margin: 1.5em 0; }
figure svg { width: 100%; max-width: 52em; height: auto; display: block; border: 1px solid #eee; }
figcaption { color: #444; font-size: 0.92em; margin-top: 0.4em; max-width: 52em; }
table { border-collapse: collapse; font-size: 0.9em; }
th, td { padding: 0.2em 0.6em; border-bottom: 1px solid #e4e4e4; }
td.n { text-align: right; font-variant-numeric: tabular-nums; }
td.none { color: #999; text-align: center; }
table.sortable th { cursor: pointer; background: #f4f4f4; position: sticky; top: 0; text-align: right; }
table.sortable th[aria-sort=ascending]::after { content: " \25B2"; }
table.sortable th[aria-sort=descending]::after { content: " \25BC"; }
table.facts th { text-align: left; font-weight: normal; color: #444; }
.scroll { max-height: 36em; overflow: auto; border: 1px solid #ddd; display: inline-block; }
pre { background: #f6f6f6; padding: 0.6em; white-space: pre-wrap; }
.cite { border-left: 4px solid #ccc; padding-left: 1em; }
@media print {
  body { max-width: none; margin: 0; padding: 0; font-size: 10pt; }
  .scroll { max-height: none; overflow: visible; border: none; display: block; }
  table.sortable th { position: static; cursor: auto; }
  table.sortable th[aria-sort]::after { content: ""; }
  thead { display: table-header-group; }
  tr, figure, .warnings { break-inside: avoid; }
  figure svg { width: 14cm; border: none; }  /* two to a page */
  h2 { break-after: avoid; }
  a { color: inherit; text-decoration: none; }
}
)";

// Sorting by a click (or Enter) on a column head: numbers by their full
// value (data-v), empty cells last in either direction.
const char* const kScript = R"(
document.querySelectorAll("table.sortable").forEach(function (table) {
  var heads = table.tHead.rows[0].cells;
  Array.prototype.forEach.call(heads, function (th, col) {
    th.tabIndex = 0;
    var sort = function () {
      var up = th.getAttribute("aria-sort") !== "ascending";
      Array.prototype.forEach.call(heads, function (h) { h.removeAttribute("aria-sort"); });
      th.setAttribute("aria-sort", up ? "ascending" : "descending");
      var body = table.tBodies[0];
      var rows = Array.prototype.slice.call(body.rows);
      var key = function (row) {
        var c = row.cells[col], v = c.getAttribute("data-v");
        return v === null ? c.textContent : v;
      };
      var numeric = th.getAttribute("data-type") === "number";
      rows.sort(function (a, b) {
        var x = key(a), y = key(b);
        if (x === "" || y === "") return (x === "") - (y === "");
        var d = numeric ? Number(x) - Number(y) : x.localeCompare(y);
        return up ? d : -d;
      });
      rows.forEach(function (r) { body.appendChild(r); });
    };
    th.addEventListener("click", sort);
    th.addEventListener("keydown", function (e) {
      if (e.key === "Enter" || e.key === " ") { e.preventDefault(); sort(); }
    });
  });
});
)";

// A number cell: rounded for reading, the full value for sorting; an
// empty one where the fit does not determine the value.
std::string cell(const formats::Value& v, int decimals) {
  // The empty data-v is what the sorting script looks for to put a row last in both directions.
  // Without the attribute the script would take the dash itself as the key.
  if (!v) return "<td class=\"none\" data-v=\"\">\u2013</td>";
  // Sorting uses the unrounded number, so two values that read alike, such as 0.1234 and 0.1231 at
  // three decimals, still sort in their true order.
  return "<td class=\"n\" data-v=\"" + textio::number_text(*v) + "\">" + fixed(*v, decimals) + "</td>";
}
// Wraps a plain double so that it takes the same path as an optional value; it is then always
// shown as a number, with no dash.
std::string cell(double v, int decimals) { return cell(formats::Value(v), decimals); }
// An ELA: its value, or where it lies beyond the glacier "> 1250" (sorted
// by the limit).
std::string ela_cell(const formats::Value& v, const std::string& beyond, const formats::Value& limit) {
  // The text is empty unless the ELA is known to lie beyond the altitudes searched, and that
  // separates "beyond" from "not determined".
  const std::string text = beyond_text(beyond, limit);
  // A fitted ELA takes precedence over the text. With neither a value nor a text, cell writes the
  // dash.
  if (v || text.empty()) return cell(v, 0);
  // Here limit is dereferenced, so this relies on beyond_text giving a text only where there is a
  // limit. The text holds a < or > sign and must be escaped; the sort key is the bare limit, so ">
  // 1250" sorts as 1250.
  return "<td class=\"n\" data-v=\"" + textio::number_text(*limit) + "\">" + escape(text) + "</td>";
}
// For years, numbers and counts, which need no rounding: the shown text and the sort key are the
// same. The missing decimals argument selects this overload.
std::string cell(int v) {
  return "<td class=\"n\" data-v=\"" + std::to_string(v) + "\">" + std::to_string(v) + "</td>";
}

// Builds a whole, closed head row with each column marked as numeric. Names go in unescaped, so
// pass fixed text that is already valid HTML. Callers with a text column splice its head in
// afterwards with data-type "text", which makes the script compare strings rather than numbers.
std::string heads(const std::vector<const char*>& names) {
  std::string out = "<thead><tr>";
  for (const char* n : names) out += std::string("<th data-type=\"number\" scope=\"col\">") + n + "</th>";
  return out + "</tr></thead>\n";
}

// One row of a "facts" table. Both arguments are escaped here, so pass plain text: markup or an
// entity would show literally.
std::string fact(const std::string& name, const std::string& value) {
  return "<tr><th scope=\"row\">" + escape(name) + "</th><td>" + escape(value) + "</td></tr>\n";
}

// The plain-text counterpart of cell, for values inside a sentence: the same dash for a missing
// value, without a table cell around it.
std::string or_dash(const formats::Value& v, int decimals) { return v ? fixed(*v, decimals) : "\u2013"; }

// The years; under the altitude model without a hypsometry, with each
// year's ELA (with one, the glacier's table gives it beside the AAR).
std::string years_table(const formats::StatTables& t) {
  // The ELA columns appear if at least one year has an ELA or is known to have it beyond the
  // stakes. Years with neither then show a dash.
  const bool ela = t.glacier.empty() && std::any_of(t.years.begin(), t.years.end(), [](const formats::StatYear& y) {
    return y.ela.has_value() || !y.ela_beyond.empty();
  });
  std::string out = "<div class=\"scroll\"><table class=\"sortable\" id=\"years-table\">\n";
  // Under the altitude model, the exact fit's deviation beside the model's:
  // the report's passes approximate the exact fit, and are compared with it.
  const bool altitude = t.summary.points_model == "altitude";
  // These heads and the cells of the row loop below are kept in step by hand: a column added here
  // needs its cell at the same place there, under the same condition.
  std::vector<const char*> names = {"Year", "Deviation (m w.e. a\u207b\u00b9)", "SE", "Cumulative anomaly (m w.e.)",
                                    "SE", "Measurements", "Report's deviation", "Report's cumulative anomaly",
                                    "Report \u2212 exact fit"};
  // The later position is filled first, so that it does not shift the earlier one. Position 6 is
  // just after "Measurements" and position 5 just before it. In the other order, position 6 would
  // fall between "ELA (m)" and its "SE", and the heads would no longer match the cells.
  if (altitude) names.insert(names.begin() + 6, {"Exact fit's deviation", "SE"});
  if (ela) names.insert(names.begin() + 5, {"ELA (m)", "SE"});
  out += heads(names);
  out += "<tbody>\n";
  for (const formats::StatYear& y : t.years) {
    // Without the altitude model, the main deviation is itself the exact fit's, so it serves for
    // the comparison.
    const formats::Value& exact = altitude ? y.free_deviation : y.deviation;
    // Report minus exact fit: a report value of -0.412 against an exact -0.400 gives -0.012. If
    // either is missing the difference is empty and shows as a dash, not as zero.
    const formats::Value diff = exact && y.legacy_deviation ? formats::Value(*y.legacy_deviation - *exact) : std::nullopt;
    out += "<tr>" + cell(y.year) + cell(y.deviation, 3) + cell(y.se, 3) + cell(y.cumulative, 3) +
           cell(y.cumulative_se, 3) +
           (ela ? ela_cell(y.ela, y.ela_beyond, y.ela_limit) + cell(y.ela_se, 0) : std::string()) +
           cell(y.measurements) + (altitude ? cell(y.free_deviation, 3) + cell(y.free_se, 3) : std::string()) +
           cell(y.legacy_deviation, 3) + cell(y.legacy_cumulative, 3) + cell(diff, 3) + "</tr>\n";
  }
  return out + "</tbody></table></div>\n";
}

// The glacier-wide balance of each year, with, of the annual balance, the
// cumulative balance, the ELA and the AAR.
std::string glacier_table(const formats::StatTables& t) {
  // The cumulative balance, ELA and AAR columns belong to an annual balance; for another balance
  // code their heads and cells are both left out.
  const bool annual = formats::is_annual(t.summary.balance_code);
  // The annual folder of a seasons fit: its winter and summer beside it.
  const bool seasons = has_seasons(t);
  std::vector<const char*> names = {"Year", "Glacier-wide balance (m w.e.)", "SE"};
  // Each optional group is appended at the end, so the order of these three inserts is the column
  // order, and the row loop must add its cells in that order under the same flags.
  if (annual) names.insert(names.end(), {"Cumulative balance (m w.e.)", "SE", "ELA (m)", "SE", "AAR", "SE"});
  if (seasons) names.insert(names.end(), {"Winter (m w.e.)", "SE", "Summer (m w.e.)", "SE"});
  // One calibration row is enough to give the columns to the whole table; a year without a
  // calibrated value shows a dash.
  const bool calibrated = !t.calibration.empty();
  if (calibrated) names.insert(names.end(), {"Calibrated (m w.e.)", "SE"});
  std::string out = "<div class=\"scroll\"><table class=\"sortable\" id=\"glacier-table\">\n";
  out += heads(names);
  out += "<tbody>\n";
  for (const formats::StatGlacierYear& y : t.glacier)
    out += "<tr>" + cell(y.year) + cell(y.balance, 3) + cell(y.se, 3) +
           (annual ? cell(y.cumulative, 3) + cell(y.cumulative_se, 3) + ela_cell(y.ela, y.ela_beyond, y.ela_limit) +
                         cell(y.ela_se, 0) +
                         cell(y.aar, 2) + cell(y.aar_se, 2)
                   : std::string()) +
           (seasons ? cell(y.winter, 3) + cell(y.winter_se, 3) + cell(y.summer, 3) + cell(y.summer_se, 3) : std::string()) +
           (calibrated ? cell(y.calibrated, 3) + cell(y.calibrated_se, 3) : std::string()) + "</tr>\n";
  return out + "</tbody></table></div>\n";
}

// Each survey period's geodetic balance against the glaciological one.
std::string calibration_table(const formats::StatTables& t) {
  // This table lacks the "sortable" class, so the script leaves it alone and the numeric mark that
  // heads puts on its columns has no effect. Its date and yes/no cells can therefore do without a
  // data-v.
  std::string out = "<div class=\"scroll\"><table id=\"calibration-table\">\n";
  out += heads({"Survey period", "Balance years", "Geodetic (m w.e.)", "Uncertainty", "Glaciological (m w.e.)", "SE",
                "Difference (m w.e.)", "SE", "Reduced discrepancy", "Significant", "Calibrated", "Balance years' ends"});
  out += "<tbody>\n";
  for (const formats::StatCalibration& c : t.calibration) {
    // The "Significant" cell has three states: a dash where the period was not compared, otherwise
    // yes or no. "No" thus means that a comparison was made and found nothing significant.
    // "Calibrated" has two states, and a missing flag reads as "no".
    out += "<tr><td>" + escape(c.from_date) + "\u2013" + escape(c.to_date) + "</td><td>" + std::to_string(c.first_year) +
           "\u2013" + std::to_string(c.last_year) + "</td>" + cell(c.geodetic, 3) + cell(c.geodetic_unc, 3) +
           cell(c.glaciological, 3) + cell(c.glaciological_se, 3) + cell(c.difference, 3) + cell(c.difference_se, 3) +
           cell(c.reduced, 2) + "<td>" + (c.compared() ? (c.significant.value_or(false) ? "yes" : "no") : "\u2013") + "</td><td>" +
           (c.calibrated.value_or(false) ? "yes" : "no") + "</td><td>" + escape(c.dates) + "</td></tr>\n";
  }
  out += "</tbody></table></div>\n";
  // Notes are gathered apart from the rows and listed under the table, each led by its first and
  // last balance year so that it can be matched to its row.
  std::string notes;
  for (const formats::StatCalibration& c : t.calibration)
    if (!c.note.empty())
      notes += "<li>" + std::to_string(c.first_year) + "\u2013" + std::to_string(c.last_year) + ": " + escape(c.note) + "</li>\n";
  // Without notes the table is returned alone, so the page gets no empty list.
  return notes.empty() ? out : out + "<ul>\n" + notes + "</ul>\n";
}

// A hypsometry by period: what a change of map does to the series.
std::string maps_note(const formats::StatTables& t) {
  std::vector<double> areas;  // in the years' order
  for (const formats::StatGlacierYear& y : t.glacier)
    if (y.area) areas.push_back(*y.area);
  // No year carries an area of its own, so there is no change of map to explain and the paragraph
  // is left out.
  if (areas.empty()) return "";
  // The two areas are those of the first and last years that have one, not the smallest and
  // largest: areas of 3.2, 2.9 and 3.0 read "3.200 to 3.000".
  return "<p>The glacier's area changes from map to map (" + fixed(areas.front(), 3) + " to " + fixed(areas.back(), 3) +
         " km\u00b2 here): each year's balance is over its own period's map, and the cumulative balance sums "
         "each year's over its own (the conventional balance, one series across the changes).</p>\n";
}

std::string points_table(const formats::StatTables& t, const std::vector<std::string>& stake_ids) {
  // Stake ids are matched to points by position, so they are used only if there is exactly one per
  // point. The test for empty keeps a table of no points from getting the column, since 0 equals
  // 0.
  const bool ids = stake_ids.size() == t.points.size() && !stake_ids.empty();
  std::string out = "<div class=\"scroll\"><table class=\"sortable\" id=\"points-table\">\n";
  std::vector<const char*> names{"Point", "x (m)",        "y (m)",
                                 "z (m)", "Factor",       "Term (m w.e. a\u207b\u00b9)",
                                 "SE",    "Measurements", "Report's term"};
  out += heads(names);
  // heads has already closed its row, so the extra head is inserted before the last "</tr>". This
  // must happen before body rows are added, or the last "</tr>" would be one of theirs.
  if (ids) out.insert(out.rfind("</tr>"), "<th data-type=\"text\" scope=\"col\">Stake ids (sites.csv)</th>");
  out += "<tbody>\n";
  for (size_t k = 0; k < t.points.size(); ++k) {
    const formats::StatPoint& p = t.points[k];
    out += "<tr>" + cell(p.point) + cell(p.x, 1) + cell(p.y, 1) + cell(p.z, 1) + cell(p.factor, 4) + cell(p.term, 3) +
           cell(p.se, 3) + cell(p.measurements) + cell(p.legacy_term, 3);
    // The ids cell has no data-v, so the script sorts it by its text.
    if (ids) out += "<td>" + escape(stake_ids[k]) + "</td>";
    out += "</tr>\n";
  }
  return out + "</tbody></table></div>\n";
}

// The stake ids of the readings a residual comes from, each once.
std::string reading_ids(const std::vector<formats::ReadingRow>& readings, const formats::StatResidual& r) {
  // Ids are kept in the order of the readings, and a stake read several times for the same
  // residual is listed once: readings of A, B, A give "A B".
  std::vector<std::string> ids;
  for (const formats::ReadingRow* g : formats::rows_used_at(readings, r.point, r.year))
    if (std::find(ids.begin(), ids.end(), g->point_id) == ids.end()) ids.push_back(g->point_id);
  std::string out;
  for (const std::string& id : ids) out += (out.empty() ? "" : " ") + id;
  return out;
}

std::string residuals_table(const formats::StatTables& t, const std::vector<std::string>& stake_ids,
                            const std::vector<formats::ReadingRow>& readings) {
  // The readings' own stake ids where readings.csv says which, else the
  // site's (every id read at it).
  const bool ids = (stake_ids.size() == t.points.size() && !stake_ids.empty()) || !readings.empty();
  // The list is capped by largest_residuals, so it goes without the scroll box of the longer
  // tables.
  std::string out = "<table class=\"sortable\" id=\"residuals-table\">\n";
  out += heads({"Point", "Year", "Span", "Measured (m w.e.)", "Fitted", "Residual", "Studentised", "Standardised",
                "Leverage"});
  // The head names the file the ids come from, since the two sources differ in meaning: the
  // readings give the stakes behind this one measurement, the sites every stake at the point.
  // Readings win where both are present.
  if (ids)
    out.insert(out.rfind("</tr>"), readings.empty() ? "<th data-type=\"text\" scope=\"col\">Stake ids (sites.csv)</th>"
                                                     : "<th data-type=\"text\" scope=\"col\">Stake ids (readings.csv)</th>");
  // Inserted after the ids head, because each insert goes just before the closing tag; the cells
  // below follow the same order.
  if (!readings.empty())
    out.insert(out.rfind("</tr>"), "<th data-type=\"text\" scope=\"col\">Table lines (readings.csv)</th>");
  out += "<tbody>\n";
  // Rows come largest residual first, and the page shows them so until a column head is clicked.
  for (const formats::StatResidual* r : largest_residuals(t)) {
    out += "<tr>" + cell(r->point) + cell(r->year) + cell(r->span) + cell(r->measured, 3) + cell(r->fitted, 3) +
           cell(r->residual, 3) + cell(r->studentised, 2) + cell(r->standardised, 2) + cell(r->leverage, 3);
    // Point numbers start at 1 and the vector at 0, so point 7 reads stake_ids[6]. With no
    // readings, ids is true only if the two lists have equal length, which keeps the index in
    // range as long as the points are numbered 1 to n in the table's order.
    if (ids)
      out += "<td>" + escape(readings.empty() ? stake_ids[static_cast<size_t>(r->point - 1)] : reading_ids(readings, *r)) +
             "</td>";
    if (!readings.empty()) out += "<td>" + escape(formats::lines_used_at(readings, r->point, r->year)) + "</td>";
    out += "</tr>\n";
  }
  return out + "</tbody></table>\n";
}

// glacier: whether the ELA was sought over a hypsometry's altitudes (else
// the stakes').
std::string summary_table(const formats::StatSummary& s, bool glacier) {
  std::string out = "<table class=\"facts\" id=\"summary-table\">\n";
  out += fact("Glacier", glacier_name(s));
  out += fact("Years", std::to_string(s.years) + " (" + std::to_string(s.first_year) + " to " +
                           std::to_string(s.last_year) + ")");
  out += fact("Points", std::to_string(s.points));
  // In a seasons fit the folder's own measurements are fewer than those that went into the fit, so
  // the total is given in brackets as well.
  out += fact("Measurements", std::to_string(s.measurements) +
                                  (s.seasons_fit ? " (" + std::to_string(s.season_measurements) +
                                                       " of every season, fitted together)"
                                                 : std::string()));
  // The two known weightings get an explanation; any other name is shown as it stands.
  out += fact("Weights", s.weights + (s.weights == "1/n"           ? " (an n-year measurement weighs 1/n)"
                                      : s.weights == "uncertainty" ? " (1/\u03c3\u00b2 of each reported uncertainty)"
                                                                   : ""));
  if (s.points_model == "altitude") {
    std::string knots;
    for (double k : s.knots) knots += (knots.empty() ? "" : ", ") + fixed(k, 0);
    // The smooth wording needs both the slope-change spread and at least one knot, since it takes
    // the first and last knot. It gives the count and range, such as "each of 12 stake altitudes,
    // 1180 to 1420 m". Otherwise the knots are listed one by one.
    const std::string curve =
        s.sigma_slope_change && !s.knots.empty()
            ? "a smooth curve in altitude (a knot at each of " + std::to_string(s.knots.size()) + " stake altitudes, " +
                  fixed(s.knots.front(), 0) + " to " + fixed(s.knots.back(), 0) +
                  " m; its slope changes' \u03c3 = " + or_dash(s.sigma_slope_change, 3) +
                  " m w.e. a\u207b\u00b9 per 100 m, by REML)"
            : "a curve in altitude (knots at " + knots + " m)";
    // Two season parts and no common ratio mean there is no single shrinkage to state here; the
    // loop below gives each season's own. The knots' range is left out where there are none, as
    // front and back need a non-empty vector.
    if (s.season_parts.size() == 2 && !s.lambda) {
      // The annual folder of a seasons fit: each season its own.
      out += fact("Point terms", "pooled onto " +
                                     (s.knots.empty() ? std::string("a curve in altitude")
                                                      : "a curve in altitude for each season (knots from " +
                                                            fixed(s.knots.front(), 0) + " to " + fixed(s.knots.back(), 0) + " m)") +
                                     ", the annual balance the sum of winter and summer");
    } else {
      out += fact("Point terms", "pooled onto " + curve + " with offsets shrunk by REML: \u03bb = " +
                                     or_dash(s.lambda, 3) + ", \u03c3\u1d64 = " + or_dash(s.sigma_u, 3) + " m w.e.");
    }
    // Writes nothing for a fit without season parts. The optional spreads are added only where the
    // model has them, so an absent one is not mistaken for a term that was not determined.
    for (const formats::StatSummary::SeasonPart& p : s.season_parts) {
      std::string parts = "\u03bb = " + or_dash(p.lambda, 3) + ", \u03c3\u1d64 = " + or_dash(p.sigma_u, 3) + " m w.e.";
      if (p.sigma_slope_change) parts += ", slope changes' \u03c3 = " + fixed(*p.sigma_slope_change, 3) + " m w.e. a\u207b\u00b9 per 100 m";
      if (p.sigma_gradient) parts += ", year gradients' \u03c3 = " + fixed(*p.sigma_gradient, 3) + " m w.e. a\u207b\u00b9 per 100 m";
      out += fact("Seasons fitted together: " + p.season, parts);
    }
    if (!s.year_shape.empty()) {
      // With two seasons and no common gradient spread, the text points to the season rows for the
      // values, so those rows must be written before this one.
      const bool two = s.season_parts.size() == 2 && !s.sigma_gradient;  // the seasons' gradients, above
      // Anything but "gradient" falls through to the last wording, one common curve moved up or
      // down by the year term.
      std::string shape = s.year_shape == "gradient" && two
                              ? "each year's winter and summer profiles with gradients of their own about " +
                                    or_dash(s.gradient_reference, 0) + " m (their \u03c3 above)"
                          : s.year_shape == "gradient"
                              ? "each year's profile with a gradient of its own about " +
                                    or_dash(s.gradient_reference, 0) + " m (\u03c3 = " + or_dash(s.sigma_gradient, 3) +
                                    " m w.e. a\u207b\u00b9 per 100 m)"
                              : "every year's profile the same curve, moved by its year term";
      // The comparison is stated only if both prediction errors are known, since either alone
      // would not show why the shape was chosen.
      if (s.shape_rms_none && s.shape_rms_gradient)
        shape += "; chosen by leaving each stake out: prediction error " + fixed(*s.shape_rms_none, 3) +
                 " m w.e. without year gradients, " + fixed(*s.shape_rms_gradient, 3) + " with";
      out += fact("Year shape", shape);
    }
    // An empty text leaves out the whole row, including the counts of years whose ELA lay beyond.
    const std::string mean = mean_ela_text(s);
    if (!mean.empty()) {
      std::string beyond;
      // Three years above and one below read "; the year's ELA above the glacier in 3, below in
      // 1". With none beyond, nothing is added.
      if (s.ela_above + s.ela_below > 0)
        beyond = "; the year's ELA above the " + std::string(glacier ? "glacier" : "stakes") + " in " +
                 std::to_string(s.ela_above) + ", below in " + std::to_string(s.ela_below);
      out += fact("Mean ELA", mean + beyond);
    }
    // The AAR may be missing although the ELA is known; it is then a dash, and its standard error
    // is not shown either.
    if (s.ela0)
      out += fact("Balanced year (ELA\u2080, AAR\u2080)",
                  fixed(*s.ela0, 0) + " \u00b1 " + or_dash(s.ela0_se, 0) + " m, " +
                      (s.aar0 ? fixed(*s.aar0, 2) + " \u00b1 " + or_dash(s.aar0_se, 2) : std::string("\u2013")));
  }
  // From here on the facts hold for both models, so they stand outside the altitude branch.
  out += fact("s, residual standard deviation", or_dash(s.s, 3) + " m w.e.");
  out += fact("Degrees of freedom", std::to_string(s.degrees_of_freedom));
  out += fact("Terms determined", std::to_string(s.determined_terms));
  out += fact("Linked groups of points and years", std::to_string(s.linked_groups));
  out += fact("Report's passes", std::to_string(s.passes) +
                                     (s.stopped_before_convergence ? ", stopped before converging" : ", converged"));
  out += fact("Report's residual STDV", or_dash(s.stdv, 2) + " m w.e.");
  // The year decides whether the row appears, since the difference means little without it.
  if (s.largest_difference_year)
    out += fact("Report's largest year difference from the exact fit",
                or_dash(s.largest_difference, 3) + " m w.e. in " + std::to_string(*s.largest_difference_year));
  return out + "</table>\n";
}

}  // namespace

// The returned pointers refer to the residuals inside t, so t must outlive them and its residuals
// must not be moved or resized meanwhile. The list may be shorter than the cap, or empty.
std::vector<const formats::StatResidual*> largest_residuals(const formats::StatTables& t) {
  // The measure is chosen once for the whole table: studentised and standardised values are on
  // different scales, and a ranking that mixed them would be meaningless.
  const bool studentised = formats::has_leverage(t);
  // An absolute size cannot be negative, so -1 marks a residual without the chosen value. The sign
  // is dropped because a large misfit counts in either direction.
  auto size = [&](const formats::StatResidual* r) {
    const formats::Value v = studentised ? r->studentised : r->standardised;
    return v ? std::fabs(*v) : -1.0;
  };
  std::vector<const formats::StatResidual*> out;
  // Drops the residuals without a value. A NaN fails this test too, which matters because one in
  // the list would break the strict ordering the sort relies on.
  for (const formats::StatResidual& r : t.residuals)
    if (size(&r) >= 0) out.push_back(&r);
  // Largest first, ties in the tables' order (as a stable sort leaves them).
  const size_t listed = std::min(out.size(), formats::kLargestListed);
  // partial_sort is not stable, so ties are settled by address. The pointers all point into one
  // vector, where a lower address means an earlier row: sizes 2.1, 3.4, 2.1 come out as the
  // second, first and third.
  std::partial_sort(out.begin(), out.begin() + static_cast<long>(listed), out.end(), [&](const auto* a, const auto* b) {
    const double sa = size(a), sb = size(b);
    return sa != sb ? sa > sb : a < b;
  });
  // Beyond the first "listed" entries partial_sort leaves the order unspecified, so the rest is
  // cut off.
  out.resize(listed);
  return out;
}

// mbprep's summary as a page handed on shows it: the table and the files
// the command named by their names alone (a folder's path says whose disk it
// was on, and nothing of the glacier), without the record of the files.
std::string shown_prep_summary(const std::string& summary) {
  auto name_only = [](const std::string& path) {  // of a path from the root, the home or the folder
    const size_t slash = path.find_last_of('/');
    // The test on the start of the word leaves ordinary words that contain a slash alone: "1/n"
    // passes unchanged, while "/data/a/stakes.csv" becomes "stakes.csv".
    const bool rooted = !path.empty() && (path[0] == '/' || path[0] == '~' || path.rfind("./", 0) == 0 || path.rfind("../", 0) == 0);
    return !rooted || slash == std::string::npos || slash + 1 == path.size() ? path : path.substr(slash + 1);
  };
  std::istringstream in(summary);
  std::string out;
  for (std::string line; std::getline(in, line);) {
    // The record of the files is skipped whole, before any line is rewritten.
    if (line.rfind("files: ", 0) == 0) continue;
    if (line.rfind("table: ", 0) == 0) {
      line = "table: " + name_only(line.substr(7));
    } else if (line.rfind("command: ", 0) == 0) {
      // The command is rebuilt word by word, so runs of blanks come out as single spaces.
      std::istringstream words(line.substr(9));
      line = "command:";
      for (std::string w; words >> w;) {
        // An option keeps its name and its value is shortened by itself: "--out=/data/a/b.csv"
        // becomes "--out=b.csv". Taken as one word it starts with "--", not with a path, and would
        // pass unshortened.
        const size_t eq = w.find('=');
        line += " " + (w.rfind("--", 0) == 0 && eq != std::string::npos ? w.substr(0, eq + 1) + name_only(w.substr(eq + 1))
                                                                         : name_only(w));
      }
    }
    out += line + "\n";
  }
  return out;
}

// Gathers the warnings in a fixed order: the fit's own notes, then those of the preparation, then
// the one on the report's passes. The texts are plain and are escaped when the page is written.
std::vector<std::string> warnings_of(const formats::StatSummary& s, const std::optional<std::string>& prep_summary) {
  std::vector<std::string> out = s.notes;
  if (prep_summary) {
    std::istringstream in(*prep_summary);
    // The prefix is nine characters long; it is replaced by "mbprep: ", so that the reader can
    // tell which program gave the warning.
    for (std::string line; std::getline(in, line);)
      if (line.rfind("warning: ", 0) == 0) out.push_back("mbprep: " + line.substr(9));
  }
  // The size is compared without its sign. A missing difference counts as not off, so it gives no
  // warning.
  const bool off = s.largest_difference && std::fabs(*s.largest_difference) >= model::kWarnDifference;
  // Both conditions are needed: passes that stopped early but landed close to the exact fit do no
  // harm worth a warning, and a difference after convergence is not due to the stop.
  if (s.stopped_before_convergence && off) {
    std::string w = "The report's passes (\"resul\") stopped after " + std::to_string(s.passes) + " before converging";
    if (s.largest_difference && s.largest_difference_year)
      w += "; its year deviations are off the exact fit by up to " + fixed(std::fabs(*s.largest_difference), 3) +
           " m w.e. (" + std::to_string(*s.largest_difference_year) + ")";
    // Added after the difference, whose wording stands without it; it tells passes that would not
    // settle from those that were merely cut short.
    w += s.passes_settle ? "" : "; continued, the passes do not settle";
    out.push_back(w + ". Use mbstat's fit for the glacier's balance and its uncertainty.");
  }
  return out;
}

// Builds the whole page as one string in reading order. r.tables is dereferenced at once and must
// not be null. Text from the inputs goes through escape here or in the helpers, while the helpers'
// results are already HTML and must not be escaped again.
std::string report_html(const HtmlReport& r) {
  const formats::StatTables& t = *r.tables;
  const formats::StatSummary& s = t.summary;
  const std::string name = glacier_name(s);
  const std::string period = std::to_string(s.first_year) + "\u2013" + std::to_string(s.last_year);
  std::string h = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\"/>\n";
  // The page needs nothing from elsewhere and may fetch nothing.
  h += "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'; "
       "script-src 'unsafe-inline'\"/>\n";
  h += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"/>\n";
  h += "<meta name=\"generator\" content=\"" + escape(r.mbplot) + "\"/>\n";
  const bool altitude = s.points_model == "altitude";
  h += "<title>" + escape(name + ", " + period + ": point mass balance, " + (altitude ? "altitude model" : "exact fit")) +
       "</title>\n";
  // Style and script are written into the page itself, which is what the policy above permits; a
  // linked style sheet or script file would be blocked.
  h += "<style>" + std::string(kStyle) + "</style>\n</head>\n<body>\n";
  h += "<h1>" + escape(name) + ", " + period + "</h1>\n";
  h += std::string("<p class=\"lead\">The additive model of the point measurements (a term per point plus a term "
                   "per year) ") +
       (altitude ? "with the point terms pooled onto a curve in altitude (a linear mixed model, the offsets' "
                   "shrinkage chosen by REML), with standard errors (SE) conditional on the variance components, "
                 : "fitted exactly by weighted least squares, with standard errors (SE), ") +
       "beside the values of the report \"resul\". " +
       textio::count_of(static_cast<size_t>(s.points), "point", "points") + ", " +
       textio::count_of(static_cast<size_t>(s.measurements), "measurement", "measurements") + ".</p>\n";

  // The section is left out where there is nothing to warn of, so its presence alone tells the
  // reader something.
  const std::vector<std::string> warnings = warnings_of(s, r.prep_summary);
  if (!warnings.empty()) {
    h += "<section class=\"warnings\" id=\"warnings\"><h2>Warnings</h2><ul>\n";
    for (const std::string& w : warnings) h += "<li>" + escape(w) + "</li>\n";
    h += "</ul></section>\n";
  }
  // Whether there is a glacier table decides if the summary speaks of an ELA beyond the glacier or
  // beyond the stakes.
  h += "<section id=\"summary\"><h2>Summary</h2>\n" + summary_table(s, !t.glacier.empty()) + "</section>\n";

  h += "<section id=\"figures\"><h2>Figures</h2>\n";
  for (const HtmlFigure& f : r.figures) {
    std::string svg = f.svg;
    // An XML declaration is not valid inside an HTML body, so the first line is removed from the
    // copy. If there were no line break, find would give npos, npos + 1 wraps to 0, and nothing
    // would be erased.
    if (svg.rfind("<?xml", 0) == 0) svg.erase(0, svg.find('\n') + 1);
    // The SVG goes in as markup and the id as it stands, so both must already be valid HTML; the
    // caption is plain text and is escaped.
    h += "<figure id=\"figure-" + f.id + "\">\n" + svg + "<figcaption>" + escape(f.caption) + " (" + f.id +
         ".svg)</figcaption>\n</figure>\n";
  }
  h += "</section>\n";

  h += "<section id=\"years\"><h2>Years</h2>\n<p>Year deviations from the mean of the reference years, with "
       "their running sum (a cumulative anomaly relative to that mean, not the glacier's balance), as fitted "
       "(SE: one standard error) and as in the report; under the altitude model, the exact fit's beside "
       "them, the fit the report's passes approximate and are compared with. A dash: not determined by the "
       "data. Click a column head to sort.</p>\n" +
       years_table(t) + "</section>\n";
  // This section and the next depend on optional tables. Without a glacier table, years_table
  // above carries the ELA instead, so the page does not show it twice.
  if (!t.glacier.empty())
    h += "<section id=\"glacier\"><h2>Glacier-wide balance</h2>\n<p>The glacier's balance each year over its "
         "hypsometry, the balance summed from the first year (a cumulative balance, not an anomaly), the ELA "
         "and the accumulation-area ratio, each with one standard error; an ELA beyond the glacier, where the "
         "balance is of one sign over it, as &gt;\u00a0its top or &lt;\u00a0its bottom (the AAR then 0 or 1). A "
         "dash: not determined by the data.</p>\n" + maps_note(t) +
         glacier_table(t) + "</section>\n";
  if (!t.calibration.empty())
    h += "<section id=\"calibration\"><h2>Geodetic balance</h2>\n<p>Each survey period's geodetic balance "
         "against the glacier-wide balance summed over the same balance years, its standard error from the "
         "fit's full covariance; the difference over the standard error of both is the reduced discrepancy "
         "(Zemp et al., 2013). Where it is significant (or as asked), each year of the period is moved by the "
         "difference spread evenly over it, so that the calibrated balances sum to the geodetic one.</p>\n" +
         calibration_table(t) + "</section>\n";
  h += "<section id=\"points\"><h2>Points</h2>\n<p>Each point's term, its mean annual balance in a mean year, as "
       "fitted and as in the report.</p>\n" +
       points_table(t, r.stake_ids) + "</section>\n";
  // The sentence on the table's lines is added under the same condition as the column it
  // describes.
  h += "<section id=\"residuals\"><h2>Largest residuals</h2>\n<p>The measurements farthest from the fit, by "
       "their residual over its own standard error (studentised: s \u221a((1 \u2212 leverage) / weight)); a "
       "typing error in the stake table usually shows here first" +
       std::string(r.readings.empty() ? "" : ", with the lines of the table it came from") + ".</p>\n" +
       residuals_table(t, r.stake_ids, r.readings) + "</section>\n";
  // The summary is shortened first and escaped afterwards, since name_only works on the plain text
  // of the paths.
  if (r.prep_summary)
    h += "<section id=\"prep\"><h2>Input preparation (mbprep)</h2>\n<pre>" + escape(shown_prep_summary(*r.prep_summary)) +
         "</pre>\n</section>\n";

  h += "<section id=\"cite\"><h2>How to cite</h2>\n<div class=\"cite\"><p>The model: Lliboutry, L. (1974). "
       "Multivariate statistical analysis of glacier annual balances. <i>Journal of Glaciology</i>, 13(69), "
       "371\u2013392 (a term per point plus a term per year). " +
       std::string(altitude ? "The altitude model: a linear mixed model solved by Henderson's equations (Henderson, "
                              "C. R. (1975). Best linear unbiased estimation and prediction under a selection model. "
                              "<i>Biometrics</i>, 31(2), 423\u2013447), its variance ratio by REML (Patterson, H. D. "
                              "and Thompson, R. (1971). Recovery of inter-block information when block sizes are "
                              "unequal. <i>Biometrika</i>, 58(3), 545\u2013554), as computed by "
                            : "The exact fit and its standard errors: weighted least squares of that model, as "
                              "computed by ") +
       escape(s.program) + "; the figures and this page: " + escape(r.mbplot) +
       ". Cite the stake measurements with their own source.</p></div>\n</section>\n";
  h += "<section id=\"about\"><h2>Programs and inputs</h2>\n<table class=\"facts\">\n";
  h += fact("Exact fit", s.program);
  h += fact("Figures and this page", r.mbplot);
  // An empty run_dir means the input folder was not found; the inputs are then still named, with a
  // remark in place of the path.
  h += fact("Inputs", s.parameters + " and " + s.observations +
                          (r.run_dir.empty() ? std::string(" (their folder not found beside the tables)")
                                             : " in " + r.run_dir + " (from this page's folder)"));
  h += fact("Tables read", r.stat_dir + ": years.csv, points.csv, residuals.csv, summary.json");
  h += "</table>\n</section>\n";
  // The script comes last because it looks up the tables as soon as it runs, without waiting for a
  // load event; placed in the head it would find none.
  h += "<script>" + std::string(kScript) + "</script>\n</body>\n</html>\n";
  return h;
}

}  // namespace plot
