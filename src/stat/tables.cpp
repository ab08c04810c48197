// The CSV tables and the JSON summary: writing, then reading back.
#include "stat/tables.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "model/inputs.h"
#include "textio/number_text.h"
#include "model/params.h"
#include "formats/season_sites_table.h"
#include "textio/atomic_file.h"
#include "stat/row.h"
#include "textio/checksum.h"
#include "textio/cores.h"
#include "textio/csv.h"
#include "textio/error.h"
#include "textio/parallel_for.h"
#include "textio/parallel_rows.h"
#include "textio/shortest.h"
#include "textio/text_file.h"

namespace stats {

namespace {

using textio::number_text;

size_t at(int i) { return static_cast<size_t>(i); }

// A JSON number, or null where it is not finite (JSON has no NaN).
nlohmann::json number(double v) { return std::isfinite(v) ? nlohmann::json(v) : nlohmann::json(nullptr); }

using model::weights_name;

bool has_se(const model::Term& t) { return t.determined && !std::isnan(t.se); }

// ela_beyond and ela_limit.
void ela_beyond(Row& r, const model::Ela& e) {
  if (e.beyond == model::Beyond::none)
    r.empty().empty();
  else
    r.word(e.beyond == model::Beyond::above ? kAbove : kBelow).real(e.limit);
}

void write_years(const Analysis& a, textio::FileSet& out, size_t k) {
  const model::State& s = a.state;
  std::string head = header(kYearsColumns);
  if (a.balance) {
    head.pop_back();
    for (const char* c : kYearsAltitudeColumns) (head += ',') += c;
    head += '\n';
  }
  out.write(k, head);
  for (int i = 1; i <= s.nann; ++i) {
    const model::Term &y = a.fit.year[at(i - 1)], &c = a.fit.cumul[at(i - 1)];
    Row r;
    r.integer(s.annee(i)).maybe(y.determined, y.value).maybe(has_se(y), y.se);
    r.maybe(c.determined, c.value).maybe(has_se(c), c.se).integer(a.fit.year_measurements[at(i - 1)]);
    r.real(s.yrdev(i)).real(s.yrcum(i));
    if (a.balance) {
      const model::Ela& e = a.balance->years[at(i - 1)].ela;
      const model::Term& f = a.free.year[at(i - 1)];
      r.maybe(e.z.determined, e.z.value).maybe(has_se(e.z), e.z.se).maybe(f.determined, f.value).maybe(has_se(f), f.se);
      ela_beyond(r, e);
    }
    out.write(k, r.line());
  }
}

void write_profile(const Analysis& a, textio::FileSet& out, size_t k) {
  out.write(k, header(kProfileColumns));
  for (const ProfileBand& p : a.balance->profile) {
    Row r;
    r.real(p.z_low).real(p.z_high).maybe(p.profile.determined, p.profile.value).maybe(has_se(p.profile), p.profile.se);
    r.integer(p.points).integer(p.measurements).maybe(p.mean_term.has_value(), p.mean_term.value_or(0));
    out.write(k, r.integer(p.outside).line());
  }
}

void write_glacier(const Analysis& a, textio::FileSet& out, size_t k) {
  const model::State& s = a.state;
  const bool seasons = a.seasons && !a.seasons->winter.empty();
  const bool periods = !a.balance->year_bands.empty();
  std::string head = header(kGlacierColumns);
  head.pop_back();
  if (seasons)
    for (const char* c : kGlacierSeasonColumns) (head += ',') += c;
  if (periods)
    for (const char* c : kGlacierPeriodColumns) (head += ',') += c;
  const GeodeticComparison* geodetic = a.geodetic ? &*a.geodetic : nullptr;
  if (geodetic)
    for (const char* c : kGlacierCalibratedColumns) (head += ',') += c;
  head += '\n';
  out.write(k, head);
  for (int i = 1; i <= s.nann; ++i) {
    const YearBalance& y = a.balance->years[at(i - 1)];
    Row r;
    r.integer(s.annee(i)).maybe(y.glacier.determined, y.glacier.value).maybe(has_se(y.glacier), y.glacier.se);
    r.maybe(y.cumulative.determined, y.cumulative.value).maybe(has_se(y.cumulative), y.cumulative.se);
    r.maybe(y.ela.z.determined, y.ela.z.value).maybe(has_se(y.ela.z), y.ela.z.se);
    r.maybe(y.aar.determined, y.aar.value).maybe(has_se(y.aar), y.aar.se);
    ela_beyond(r, y.ela);
    if (seasons)
      for (const model::Term* t : {&a.seasons->winter[at(i - 1)], &a.seasons->summer[at(i - 1)]})
        r.maybe(t->determined, t->value).maybe(has_se(*t), t->se);
    if (periods) r.real(a.balance->area_of_year(at(i - 1)));
    if (geodetic) {
      const model::Term& c = geodetic->calibrated[at(i - 1)];
      r.maybe(c.determined, c.value).maybe(has_se(c), c.se);
    }
    out.write(k, r.line());
  }
}

void write_bands(const Analysis& a, textio::FileSet& out, size_t k) {
  const model::State& s = a.state;
  const GlacierBalance& g = *a.balance;
  out.write(k, header(kBandsColumns));
  for (int i = 1; i <= s.nann; ++i) {
    const std::vector<formats::Band>& bands = g.bands_of_year(at(i - 1));
    for (size_t b = 0; b < bands.size(); ++b) {
      const model::Term& t = g.band_balance[at(i - 1)][b];
      const bool outside = g.year_bands.empty() ? g.band_outside[b]
                                                : bands[b].z_low < a.altitude->lowest || bands[b].z_high > a.altitude->highest;
      Row r;
      r.integer(s.annee(i)).real(bands[b].z_low).real(bands[b].z_high).real(bands[b].area);
      out.write(k, r.maybe(t.determined, t.value).maybe(has_se(t), t.se).integer(outside).line());
    }
  }
}

void write_calibration(const Analysis& a, textio::FileSet& out, size_t k) {
  out.write(k, calibration_csv_text(*a.geodetic));
}

// --- the database's layout ---

// The balance's column for the run's balance code (annual where mbprep's
// summary does not say).
std::string balance_column(const Analysis& a) {
  const std::string code = a.options.record ? a.options.record->balance_code : "";
  return code == "BW" ? "WINTER_BALANCE" : code == "BS" ? "SUMMER_BALANCE" : "ANNUAL_BALANCE";
}

// Whole millimetres (or metres, or percent): the database's integers.
// A value beyond them (of inputs that slipped every check) stops the set
// rather than being written as a wrapped-around number.
std::string whole(double v) {
  if (!(std::fabs(v) < 1e15))
    throw textio::Error(kWgmsFolder, "a value of " + textio::number_text(v) +
                                         " is beyond the database's whole numbers; nothing is written");
  return std::to_string(std::lround(v));
}
std::string whole_if(const model::Term& t, double scale) { return t.determined ? whole(t.value * scale) : ""; }
std::string whole_se_if(const model::Term& t, double scale) {
  return t.determined && std::isfinite(t.se) ? whole(t.se * scale) : "";
}

// A CSV line of the fields, its line end included.
std::string csv_line(std::initializer_list<std::string> fields) {
  std::string line;
  bool first = true;  // an empty first field is a field too
  for (const std::string& f : fields) {
    if (!first) line += ',';
    first = false;
    line += f;
  }
  line += '\n';
  return line;
}

// The glacier of an analysis's database rows: mbprep's record, its name
// else the inputs'.
formats::GlacierRecord glacier_of(const Analysis& a) {
  formats::GlacierRecord g = a.options.record.value_or(formats::GlacierRecord{});
  if (g.name.empty()) g.name = a.state.full_name;
  return g;
}

// POLITICAL_UNIT,NAME,WGMS_ID,YEAR of a row, and its comma.
std::string key_fields(const formats::GlacierRecord& g, int year) {
  std::string line =
      csv_line({textio::csv_field(g.political_unit), textio::csv_field(g.name), textio::csv_field(g.wgms_id), std::to_string(year)});
  line.back() = ',';
  return line;
}

// A row of the database's mass-balance table: the glacier's year, the
// band's bounds (whole metres, or kWholeGlacierBound) and area (km^2 to 3
// decimals), the winter, summer and annual balance with their
// uncertainties in whole mm w.e. (none: empty), and the remarks.
std::string wgms_balance_row(const formats::GlacierRecord& g, int year, const std::string& low, const std::string& high,
                             double area, const std::array<const model::Term*, 3>& balances, const std::string& remarks) {
  std::string line = key_fields(g, year);
  (((((line += low) += ',') += high) += ',') += textio::fixed_text(area, 3));
  const model::Term none;
  for (const model::Term* t : balances)
    (((line += ',') += whole_if(t ? *t : none, 1000)) += ',') += whole_se_if(t ? *t : none, 1000);
  ((line += ',') += textio::csv_field(remarks)) += '\n';
  return line;
}

// The database's mass-balance table of an analysis.
std::string wgms_balance_text(const Analysis& a);

void write_wgms_balance(const Analysis& a, textio::FileSet& out, size_t k) {
  const std::string text = wgms_balance_text(a);
  check_wgms_table(text, std::string(kWgmsFolder) + "/" + kWgmsBalanceTable);
  out.write(k, text);
}

std::string wgms_balance_text(const Analysis& a) {
  std::string text = header(kWgmsBalanceColumns);
  // Its code's balance, the other two empty.
  const std::string column = balance_column(a);
  const size_t at_code = column == "WINTER_BALANCE" ? 0 : column == "SUMMER_BALANCE" ? 1 : 2;
  const formats::GlacierRecord glacier = glacier_of(a);
  const GlacierBalance& g = *a.balance;
  const std::string bound = std::to_string(kWholeGlacierBound);
  const std::string remarks = wgms_remarks(a);
  auto of_code = [&](const model::Term& t) {
    std::array<const model::Term*, 3> v{};
    v[at_code] = &t;
    return v;
  };
  // A year a geodetic balance calibrates: its calibrated balances, and
  // the remarks say so.
  const GeodeticComparison* geodetic = a.geodetic ? &*a.geodetic : nullptr;
  for (int i = 1; i <= a.state.nann; ++i) {
    const YearBalance& y = g.years[at(i - 1)];
    if (!y.glacier.determined) continue;
    const int by = geodetic ? geodetic->calibrated_by[at(i - 1)] : -1;
    const model::Term& whole_glacier = by >= 0 ? geodetic->calibrated[at(i - 1)] : y.glacier;
    text += wgms_balance_row(glacier, a.state.annee(i), bound, bound, g.area_of_year(at(i - 1)), of_code(whole_glacier),
                             by >= 0 ? remarks + "; " + calibration_remark(geodetic->periods[at(by)]) : remarks);
    const std::vector<formats::Band>& bands = g.bands_of_year(at(i - 1));
    for (size_t b = 0; b < bands.size(); ++b) {
      const model::Term& t = by >= 0 ? geodetic->calibrated_bands[at(i - 1)][b] : g.band_balance[at(i - 1)][b];
      if (!t.determined) continue;
      text += wgms_balance_row(glacier, a.state.annee(i), std::to_string(std::lround(bands[b].z_low)),
                               std::to_string(std::lround(bands[b].z_high)), bands[b].area, of_code(t), "");
    }
  }
  return text;
}

void write_wgms_overview(const Analysis& a, textio::FileSet& out, size_t k) {
  const std::string text = wgms_overview_text(a);
  check_wgms_table(text, std::string(kWgmsFolder) + "/" + kWgmsOverviewTable);
  out.write(k, text);
}

void write_points(const Analysis& a, textio::FileSet& out, size_t k) {
  const model::State& s = a.state;
  out.write(k, header(kPointsColumns));
  for (int j = 1; j <= s.npt; ++j) {
    const model::Term& t = a.fit.point[at(j - 1)];
    Row r;
    r.integer(j).real(s.x(j)).real(s.y(j)).real(s.z(j)).real(model::znorm(s, s.z(j)));
    r.maybe(t.determined, t.value).maybe(has_se(t), t.se).integer(a.fit.point_measurements[at(j - 1)]);
    out.write(k, r.real(s.ptavg(j)).line());
  }
}

// The measurements of the largest studentised residuals, largest first
// (ties by point, then year), at most kLargestListed.
nlohmann::ordered_json largest_residuals(const Analysis& a) {
  struct Listed {
    double size, value;
    size_t n;
  };
  auto before = [](const Listed& x, const Listed& y) { return x.size != y.size ? x.size > y.size : x.n < y.n; };
  // The largest so far, in order: a measurement enters where it comes
  // before the last of a full list (n is the measurement's index: the order
  // is total, so the list is the same as that of a sort of them all).
  std::vector<Listed> by_size;
  by_size.reserve(kLargestListed + 1);
  for (size_t n = 0; n < a.data.size(); ++n) {
    const std::optional<double> t = studentised(a, n);
    if (!t) continue;
    const Listed l{std::fabs(*t), *t, n};
    if (by_size.size() == kLargestListed && !before(l, by_size.back())) continue;
    by_size.insert(std::upper_bound(by_size.begin(), by_size.end(), l, before), l);
    if (by_size.size() > kLargestListed) by_size.pop_back();
  }
  const size_t listed = by_size.size();
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (size_t k = 0; k < listed; ++k) {
    const size_t n = by_size[k].n;
    const model::Measurement& m = a.data[n];
    list.push_back({{"point", m.point},
                    {"year", a.state.annee(m.last)},
                    {"span", m.span()},
                    {"measured", number(m.value)},
                    {"fitted", number(a.fit.fitted[n])},
                    {"residual", number(m.value - a.fit.fitted[n])},
                    {"leverage", number(a.fit.leverage[n])},
                    {"studentised", number(by_size[k].value)}});
  }
  return list;
}

void write_residuals(const Analysis& a, textio::FileSet& out, size_t k) {
  const model::State& s = a.state;
  out.write(k, header(kResidualsColumns));
  const double sd = a.fit.s;
  const bool scaled = std::isfinite(sd) && sd > 0;
  textio::write_rows(out, k, a.data.size(), [&](size_t first, size_t last, std::string& text) {
    for (size_t n = first; n < last; ++n) {
      const model::Measurement& m = a.data[n];
      const double fitted = a.fit.fitted[n], res = m.value - fitted;
      const bool known = std::isfinite(fitted);
      Row r;
      r.integer(m.point).integer(s.annee(m.last)).integer(m.span()).real(m.value);
      r.maybe(known, fitted).maybe(known, res);
      r.maybe(known && scaled, res * std::sqrt(a.fit.weight[n]) / sd);
      const double h = n < a.fit.leverage.size() ? a.fit.leverage[n] : NAN;
      r.maybe(std::isfinite(h), h);
      const std::optional<double> t = studentised(a, n);
      r.maybe(t.has_value(), t.value_or(0));
      text += r.line();
    }
  });
}

const char* boundary_name(model::Boundary b) {
  return b == model::Boundary::lowest ? "lowest" : b == model::Boundary::highest ? "highest" : "none";
}

nlohmann::ordered_json term_json(const model::Term& t) {
  return {{"value", t.determined ? number(t.value) : nlohmann::json(nullptr)},
          {"se", t.determined ? number(t.se) : nlohmann::json(nullptr)}};
}

nlohmann::json beyond_json(const model::Ela& e) {
  if (e.beyond == model::Beyond::none) return nullptr;
  return {{"side", e.beyond == model::Beyond::above ? kAbove : kBelow}, {"limit", as_written(e.limit)}};
}

// A seasons fit: the folders fitted together, the joint fit's counts, and
// each season's variance components (its folder's altitude_model carries
// its own; the annual one's offsets are the two seasons').
void seasons_json(const SeasonsRecord& r, nlohmann::ordered_json& j) {
  nlohmann::ordered_json m;
  m["folders"] = r.folders;
  m["model"] = r.parts.size() == 2 ? "winter and summer, an annual reading their sum"
                                   : "the annual balance alone (no winter or summer reading)";
  m["sites"] = r.sites;
  m["measurements"] = r.measurements;
  m["determined_terms"] = r.rank;
  m["degrees_of_freedom"] = r.measurements - r.rank;
  m["sigma"] = number(r.s);
  nlohmann::ordered_json parts = nlohmann::ordered_json::array();
  for (const model::SeasonPart& p : r.parts) {
    nlohmann::ordered_json q;
    q["season"] = formats::kSeasonFolders[static_cast<size_t>(p.season)];
    q["lambda"] = number(p.lambda);
    q["sigma_u"] = number(textio::to_significant_digits(p.sigma_u, model::kLambdaDigits));
    q["lambda_boundary"] = boundary_name(p.boundary);
    if (p.gradients) {
      q["lambda_gradient"] = number(p.lambda_gradient);
      q["sigma_gradient_per_100m"] = number(textio::to_significant_digits(100 * p.sigma_gradient, model::kLambdaDigits));
      q["lambda_gradient_boundary"] = boundary_name(p.gradient_boundary);
    }
    if (p.smooth) {
      q["lambda_smooth"] = number(p.lambda_smooth);
      q["sigma_slope_change_per_100m"] = number(textio::to_significant_digits(p.sigma_smooth, model::kLambdaDigits));
      q["lambda_smooth_boundary"] = boundary_name(p.smooth_boundary);
    }
    parts.push_back(q);
  }
  m["seasons"] = parts;
  j["seasons_fit"] = m;
}

// The altitude model, the free fit beside it, and the glacier's balance.
void altitude_json(const Analysis& a, nlohmann::ordered_json& j) {
  const model::AltitudeFit& f = *a.altitude;
  nlohmann::ordered_json m;
  m["curve"] = f.smooth ? "linear spline in altitude through the knots, its slope changes at the inner knots random "
                          "(a penalised spline, its smoothness by REML)"
                        : "linear spline in altitude through the knots";
  std::vector<double> knots;
  for (double k : f.knots) knots.push_back(as_written(k));
  m["knots"] = knots;
  m["segments_rule"] = a.options.segments ? "given (--segments)"
                       : f.smooth ? "a knot at every distinct stake altitude, at most 41 (at quantiles), 10 m apart at least"
                                  : "one for every 15 distinct stake altitudes and every 200 m they span, whichever gives "
                                    "fewer, 1 to 6";
  // The annual folder of a seasons fit whose seasons are two: its offsets and
  // slope changes are theirs (seasons_fit), no one ratio.
  const bool two = a.seasons && a.seasons->parts.size() == 2 && !std::isfinite(f.lambda);
  if (f.smooth && !two) {
    m["lambda_smooth"] = number(f.lambda_smooth);
    // m w.e. a-1 per 100 m, the slope changes' spread at a knot.
    m["sigma_slope_change_per_100m"] = number(textio::to_significant_digits(f.sigma_smooth, model::kLambdaDigits));
    m["lambda_smooth_boundary"] = boundary_name(f.smooth_boundary);
  }
  m["lambda"] = number(f.lambda);
  m["lambda_by"] = f.by_reml ? "REML" : "none (too few measurements)";
  m["lambda_boundary"] = boundary_name(f.boundary);
  m["sigma"] = number(a.fit.s);
  // Known to the digits of lambda.
  m["sigma_u"] = number(textio::to_significant_digits(f.sigma_u, model::kLambdaDigits));
  m["reml_criterion"] = number(f.reml);
  m["standard_errors"] = "conditional on the variance components (lambda and sigma taken as known)";
  {
    nlohmann::ordered_json y;
    y["shape"] = f.year_gradients ? "gradient" : "none";
    y["by"] = a.options.year_shape != model::YearShape::chosen ? "given (--year-shape)"
              : a.seasons ? "each season by its own folder's leave-one-stake-out cross-validation"
                          : "leave-one-stake-out cross-validation";
    if (f.year_gradients) {
      y["reference_altitude"] = f.z_ref;
      // m w.e. a-1 per 100 m, to the digits of its ratio (of two seasons:
      // theirs, in seasons_fit).
      y["lambda_gradient"] = two ? nlohmann::json(nullptr) : number(f.lambda_gradient);
      y["sigma_gradient_per_100m"] =
          two ? nlohmann::json(nullptr)
              : number(textio::to_significant_digits(100 * f.sigma_gradient, model::kLambdaDigits));
      y["lambda_gradient_boundary"] = two ? "" : boundary_name(f.gradient_boundary);
    }
    if (f.shape_check.done)
      y["cross_validation"] = {{"stakes", f.shape_check.stakes},
                               {"readings", f.shape_check.readings},
                               {"rms_none", number(f.shape_check.rms_none)},
                               {"rms_gradient", number(f.shape_check.rms_gradient)},
                               {"gain", number(f.shape_check.gain)},
                               {"gain_se", number(f.shape_check.gain_se)},
                               {"rule", "year gradients where the gain in summed squared errors exceeds its "
                                        "standard error over the stakes"}};
    m["year_shape"] = y;
  }
  if (f.checked)
    m["cross_validation"] = {{"readings", f.check.readings},
                             {"rms_at_reml_lambda", number(f.check.rms_reml)},
                             {"best_lambda_of_grid", number(f.check.lambda)},
                             {"rms_at_best_lambda", number(f.check.rms)},
                             {"rms_at_lowest_lambda", number(f.check.rms_lowest)},
                             {"best_at_boundary", boundary_name(f.check.boundary)}};
  j["altitude_model"] = m;
  j["free_fit"] = {{"s", number(a.free.s)},
                   {"degrees_of_freedom", a.free.measurements - a.free.rank},
                   {"determined_terms", a.free.rank},
                   {"notes", a.free.notes}};
  const GlacierBalance& g = *a.balance;
  nlohmann::ordered_json grads = nlohmann::ordered_json::array();
  for (const Gradient& d : g.gradients)
    grads.push_back({{"z_low", as_written(d.z_low)}, {"z_high", as_written(d.z_high)}, {"per_100m", term_json(d.per_100m)}});
  j["gradients"] = grads;
  if (is_annual(a.options.record ? a.options.record->balance_code : "")) {
    nlohmann::ordered_json ela = term_json(g.mean_ela.z);
    ela["of"] = "the mean of the years' balance profiles";
    ela["beyond"] = beyond_json(g.mean_ela);
    ela["years"] = g.profile_years;
    ela["years_with_ela"] = g.ela_years;
    ela["years_above"] = g.ela_above;
    ela["years_below"] = g.ela_below;
    nlohmann::ordered_json notes = nlohmann::ordered_json::array();
    for (int i = 1; i <= a.state.nann; ++i)
      if (!g.years[at(i - 1)].ela.note.empty())
        notes.push_back({{"year", a.state.annee(i)}, {"note", g.years[at(i - 1)].ela.note}});
    ela["without"] = notes;
    j["mean_ela"] = ela;
    if (!g.bands.empty()) {
      nlohmann::ordered_json ela0 = term_json(g.ela0.z);
      ela0["beyond"] = beyond_json(g.ela0);
      if (!g.ela0.note.empty()) ela0["note"] = g.ela0.note;
      j["balanced_year"] = {{"of", "the profile of a year whose glacier-wide balance is 0"},
                            {"ela0", ela0},
                            {"aar0", term_json(g.aar0)}};
    }
  }
  j["profile_band"] = a.options.band;
  if (!g.bands.empty()) {
    j["hypsometry"] = {{"file", a.options.hypsometry_file},
                       {"bands", g.bands.size()},
                       {"area_km2", number(g.area)},
                       {"area_share_outside_stakes", number(g.outside_share)}};
    // Several maps: each period's area (the figures above are the latest's,
    // over which the profile and the balanced year are given).
    if (!a.options.hypsometry_periods.empty()) {
      nlohmann::ordered_json periods = nlohmann::ordered_json::array();
      for (const formats::HypsometryPeriod& p : a.options.hypsometry_periods) {
        double area = 0;
        for (const formats::Band& b : p.bands) area += b.area;
        periods.push_back({{"from_year", p.from_year}, {"to_year", p.to_year}, {"bands", p.bands.size()},
                           {"area_km2", number(area)}});
      }
      j["hypsometry"]["periods"] = periods;
      j["hypsometry"]["cumulative"] = "each year's glacier-wide balance over its own period's map, summed";
    }
  }
}

void geodetic_json(const GeodeticComparison& c, nlohmann::ordered_json& j) {
  nlohmann::ordered_json g;
  g["file"] = c.file;
  g["level"] = c.options.level;
  g["critical_reduced_discrepancy"] = c.critical;
  g["calibrate"] = calibrate_name(c.options.calibrate);
  g["survey_days"] = c.options.date_days;
  nlohmann::ordered_json periods = nlohmann::ordered_json::array();
  for (const GeodeticComparison::Period& p : c.periods) {
    nlohmann::ordered_json q;
    q["from_date"] = p.geodetic.from_date;
    q["to_date"] = p.geodetic.to_date;
    q["first_year"] = p.first_year;
    q["last_year"] = p.last_year;
    q["geodetic"] = {{"value", p.geodetic.balance}, {"se", p.geodetic.uncertainty}};
    q["glaciological"] = term_json(p.glaciological);
    q["difference"] = term_json(p.difference);
    q["reduced_discrepancy"] = p.compared ? number(p.reduced) : nlohmann::json(nullptr);
    q["significant"] = p.compared ? nlohmann::json(p.significant) : nlohmann::json(nullptr);
    q["calibrated"] = p.calibrated;
    q["from_year_end"] = {{"year", p.from.year}, {"date", p.from.year_end}, {"offset_days", p.from.offset_days},
                          {"flagged", p.from.flagged}};
    q["to_year_end"] = {{"year", p.to.year}, {"date", p.to.year_end}, {"offset_days", p.to.offset_days},
                        {"flagged", p.to.flagged}};
    q["year_ends"] = p.from.assumed ? "assumed 30 September: no dates of the balance years known"
                                    : "mbprep's dates of the stake table's readings";
    q["note"] = p.note.empty() ? nlohmann::json(nullptr) : nlohmann::json(p.note);
    periods.push_back(q);
  }
  g["periods"] = periods;
  j["geodetic"] = g;
}

}  // namespace

std::string summary_json(const Analysis& a, const std::string& inputs, const std::vector<FileRecord>& fitted,
                         const std::vector<FileRecord>& tables, const std::string& version) {
  auto records = [](const std::vector<FileRecord>& files) {
    nlohmann::ordered_json r = nlohmann::ordered_json::object();
    for (const FileRecord& f : files) r[f.name] = {{"bytes", f.bytes}, {"checksum", f.checksum}};
    return r;
  };
  const model::State& s = a.state;
  const model::ExactFit& f = a.fit;
  nlohmann::ordered_json j;
  j["program"] = "mbstat " + version;
  j["glacier"] = s.full_name;
  j["inputs"] = {{"directory", inputs}, {"parameters", model::kParamFile}, {"observations", model::kObsFile}};
  j["fitted"] = records(fitted);
  j["tables"] = records(tables);
  j["points"] = s.npt;
  j["years"] = s.nann;
  j["first_year"] = s.annee(1);
  j["last_year"] = s.annee(s.nann);
  j["measurements"] = f.measurements;
  j["weights"] = weights_name(f.weights);
  if (a.uncertainty)
    j["uncertainty"] = {{"measurements_with_one", a.uncertainty->given},
                        {"measurements_given_the_median", a.uncertainty->filled},
                        {"median_variance_per_year", number(a.uncertainty->median_variance)}};
  j["s"] = number(f.s);
  // Of a seasons fit, the joint fit's (its measurements are all the seasons').
  j["degrees_of_freedom"] = a.seasons ? a.seasons->measurements - a.seasons->rank : f.measurements - f.rank;
  j["determined_terms"] = a.seasons ? a.seasons->rank : f.rank;
  j["linked_groups"] = f.groups;
  j["notes"] = f.notes;
  // The balance code mbprep took from the stake table, where it says.
  const std::string code = a.options.record ? a.options.record->balance_code : "";
  j["balance_code"] = code.empty() ? nlohmann::json(nullptr) : nlohmann::json(code);
  j["points_model"] = a.altitude ? "altitude" : "free";
  if (a.options.reference)
    j["reference"] = {{"first", a.options.reference->first}, {"last", a.options.reference->second}};
  else
    j["reference"] = "the years of the largest linked group";
  j["cumulative"] = "cumulative anomaly: the running sum of the deviations from the reference years' mean";
  if (a.altitude) altitude_json(a, j);
  if (a.seasons) seasons_json(*a.seasons, j);
  if (a.geodetic) geodetic_json(*a.geodetic, j);
  j["largest_studentised_residuals"] = largest_residuals(a);
  nlohmann::ordered_json legacy;
  legacy["passes"] = a.legacy.passes;
  legacy["stdv"] = number(a.legacy.stdv);
  legacy["stopped_before_convergence"] = a.legacy.stopped_before_convergence;
  legacy["passes_settle"] = a.legacy.settled;
  legacy["contraction_factor"] = number(a.legacy.contraction);
  legacy["drift_if_continued"] = number(a.legacy.drift);
  nlohmann::ordered_json diff;
  diff["against_weights"] = "1/n";
  diff["year"] = a.difference.year ? nlohmann::json(s.annee(a.difference.year)) : nlohmann::json(nullptr);
  diff["difference"] = a.difference.year ? number(a.difference.difference) : nlohmann::json(nullptr);
  legacy["largest_year_difference"] = diff;
  j["legacy"] = legacy;
  return j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + '\n';
}

double as_written(double altitude) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<float>(altitude));
  double v = altitude;
  std::from_chars(buf, r.ptr, v);
  return static_cast<float>(altitude) == altitude ? v : altitude;
}

namespace {

// The glacier's tables: profile.csv (the altitude model's), then those of
// a hypsometry.
std::vector<std::string> glacier_table_names() {
  const std::string wgms = std::string(kWgmsFolder) + "/";
  return {kProfileTable, kGlacierTable, kBandsTable, kCalibrationTable, wgms + kWgmsBalanceTable, wgms + kWgmsOverviewTable};
}

}  // namespace

std::vector<std::string> table_names(const Analysis& a) {
  std::vector<std::string> names = {kYearsTable, kPointsTable, kResidualsTable};
  const std::vector<std::string> glacier = glacier_table_names();
  if (a.balance) names.push_back(glacier.front());
  if (a.balance && !a.balance->bands.empty()) names.insert(names.end(), glacier.begin() + 1, glacier.end());
  if (!a.geodetic) std::erase(names, std::string(kCalibrationTable));
  // The overview holds the ELA and the AAR: an annual balance's alone.
  if (!is_annual(a.options.record ? a.options.record->balance_code : "")) std::erase(names, glacier.back());
  return names;
}

namespace {

// The glacier's tables that the summary in dir records (an earlier run's),
// none where there is no readable summary.
std::vector<std::string> recorded_glacier_tables(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(dir / kSummary, ec)) return out;
  try {
    const nlohmann::json j = nlohmann::json::parse(textio::read_text_file((dir / kSummary).string()));
    std::vector<std::string> names = glacier_table_names();
    names.push_back(std::string(kWgmsFolder) + "/" + kWgmsOldBandTable);  // an earlier mbstat's
    for (const std::string& name : names)
      if (j.contains("tables") && j["tables"].is_object() && j["tables"].contains(name)) out.push_back(name);
  } catch (const std::exception&) {
    return {};  // not a summary of mbstat's: nothing is known to be its
  }
  return out;
}

// Forms every table of names into out (file k the table names[k]), then
// summary.json with their records.
void form_tables(const Analysis& a, const std::vector<std::string>& names, const std::string& inputs,
                 const std::vector<FileRecord>& fitted, const std::string& version, textio::FileSet& out) {
  using Writer = void (*)(const Analysis&, textio::FileSet&, size_t);
  const std::map<std::string, Writer> writers = {
      {kYearsTable, write_years},
      {kPointsTable, write_points},
      {kResidualsTable, write_residuals},
      {kProfileTable, write_profile},
      {kGlacierTable, write_glacier},
      {kBandsTable, write_bands},
      {kCalibrationTable, write_calibration},
      {std::string(kWgmsFolder) + "/" + kWgmsBalanceTable, write_wgms_balance},
      {std::string(kWgmsFolder) + "/" + kWgmsOverviewTable, write_wgms_overview}};
  std::vector<FileRecord> tables;
  for (size_t k = 0; k < names.size(); ++k) {
    writers.at(names[k])(a, out, k);
    tables.push_back({names[k], out.bytes(k), out.checksum(k)});
  }
  out.write(names.size(), summary_json(a, inputs, fitted, tables, version));
}

// Writes the set of tables `names` (then summary.json) into dir, all or
// none, their texts formed by form(out); once they are formed, and before
// they are renamed into place, removes the glacier's tables of an earlier
// run that this one does not write (the free fit after the
// altitude model, or no hypsometry now), so that the folder holds one run's
// tables; a file the summary never recorded is left alone.
template <class Form>
void write_set(const std::filesystem::path& dir, const std::vector<std::string>& names, Form form) {
  const std::vector<std::string> earlier = recorded_glacier_tables(dir);
  std::vector<textio::FileSet::Member> members;
  for (const std::string& n : names) members.push_back({dir / n, (dir / n).string()});
  members.push_back({dir / kSummary, (dir / kSummary).string()});
  for (const std::string& n : names)
    if (n.find('/') != std::string::npos) textio::create_output_directory((dir / n).parent_path());
  textio::FileSet out(members);
  form(out);
  // Gone before any new table is in place: a signal or crash among the
  // renames then leaves no table of the earlier run that the new summary
  // does not list (the earlier summary, where it is still there, then
  // records a table that is missing, and its readers say so).
  for (const std::string& n : earlier)
    if (std::find(names.begin(), names.end(), n) == names.end()) {
      std::error_code ec;
      std::filesystem::remove(dir / n, ec);
    }
  out.commit();
}

}  // namespace

std::vector<std::string> earlier_glacier_tables(const std::filesystem::path& dir) { return recorded_glacier_tables(dir); }

void write_tables(const Analysis& a, const std::filesystem::path& dir, const std::string& inputs,
                  const std::vector<FileRecord>& fitted, const std::string& version) {
  const std::vector<std::string> names = table_names(a);
  write_set(dir, names, [&](textio::FileSet& out) { form_tables(a, names, inputs, fitted, version, out); });
}

void write_table_texts(const std::filesystem::path& dir,
                       const std::vector<std::pair<std::string, std::string>>& texts) {
  if (texts.empty() || texts.back().first != kSummary)
    throw std::invalid_argument("write_table_texts: the texts of table_texts, summary.json last");
  std::vector<std::string> names;
  for (size_t k = 0; k + 1 < texts.size(); ++k) names.push_back(texts[k].first);
  std::vector<std::string> known = {kYearsTable, kPointsTable, kResidualsTable};
  for (const std::string& n : glacier_table_names()) known.push_back(n);
  for (const std::string& n : names)  // only the tables' own names: no other path is written
    if (std::find(known.begin(), known.end(), n) == known.end())
      throw std::invalid_argument("write_table_texts: " + n + " is none of mbstat's tables");
  write_set(dir, names, [&](textio::FileSet& out) {
    for (size_t k = 0; k < texts.size(); ++k) out.write(k, texts[k].second);
  });
}

std::vector<std::pair<std::string, std::string>> table_texts(const Analysis& a, const std::string& inputs,
                                                             const std::vector<FileRecord>& fitted,
                                                             const std::string& version) {
  const std::vector<std::string> names = table_names(a);
  textio::FileSet out = textio::FileSet::in_memory(names.size() + 1);
  form_tables(a, names, inputs, fitted, version, out);
  std::vector<std::pair<std::string, std::string>> texts;
  for (size_t k = 0; k < names.size(); ++k) texts.emplace_back(names[k], out.text(k));
  texts.emplace_back(kSummary, out.text(names.size()));
  return texts;
}

void check_for_tables(const model::State& s) {
  for (int i = 2; i <= s.nann; ++i)
    if (s.annee(i) <= s.annee(i - 1))
      throw textio::Error(model::kObsFile, s.year_line,
                          "year list, label " + std::to_string(i) + ": " + std::to_string(s.annee(i)) +
                              " does not follow " + std::to_string(s.annee(i - 1)) +
                              "; mbstat needs the modelled years in increasing order (mbfit takes them as they are)");
  for (int j = 1; j <= s.npt; ++j)
    if (!(std::fabs(s.z(j)) <= kLargestValue))
      throw textio::Error(model::kObsFile, s.lines(j).coordinates,
                          "point " + std::to_string(j) + ", coordinates: the altitude " + textio::number_text(s.z(j)) +
                              " m is beyond any altitude mbstat fits (1e15 m)");
}

FileRecord text_record(const std::string& name, const std::string& text) {
  return {name, text.size(), textio::checksum(text)};
}

// --- reading them back ---


namespace {

namespace fs = std::filesystem;
using textio::Error;

constexpr double kLargest = kLargestValue;

// What a column's numbers may be: within kLargest (the fit's altitudes and
// terms), any finite number (positions, never drawn), or beyond kLargest
// taken as absent (the report's values, which diverging passes can take to
// any size, and the factor, whatever the parameter file makes it).
enum class Range { fit, any, drawn_if_within };

template <size_t N>
std::vector<const char*> columns(const char* const (&names)[N]) {
  return {names, names + N};
}

// One table: the header's column positions, and typed access to a row's
// fields by column name with diagnostics naming the file, line and column.
// The rows are read one at a time (a residuals table of 400 000 rows is
// never held as fields); the text must outlive the table.
class Table {
 public:
  Table(const std::string& text, std::string file, const std::vector<const char*>& required)
      : text_(text), file_(std::move(file)) {
    // The header: the first line that is not blank, read with the lines before it.
    size_t end = 0;
    for (;;) {
      const size_t nl = text.find('\n', end);
      const std::string_view line = std::string_view(text).substr(end, nl == std::string::npos ? std::string::npos : nl - end);
      end = nl == std::string::npos ? text.size() : nl + 1;
      if (line.find_first_not_of(" \t\r") != std::string_view::npos || end >= text.size()) break;
    }
    header_end_ = end;
    const std::vector<textio::CsvRow> head_rows = textio::read_csv(text.substr(0, end), file_);
    if (head_rows.empty()) throw Error(file_, "the file is empty; it needs a header line");
    const std::vector<std::string>& head = head_rows.front().fields;
    header_line_ = head_rows.front().line;
    fields_ = head.size();
    for (size_t k = 0; k < head.size(); ++k) column_[head[k]] = k;
    std::string missing;
    for (const char* name : required)
      if (!column_.count(name)) missing += std::string(missing.empty() ? "" : ", ") + name;
    if (!missing.empty())
      throw Error(file_, 1, "the header lacks the column(s) " + missing + "; is this mbstat's table?");
  }

  // Calls each for every row after the header, with the fields checked in number.
  void for_rows(const std::function<void()>& each) {
    textio::for_each_csv_row(text_, file_, [&](const textio::CsvRow& r) {
      if (r.line > header_line_) at_row(r, each);
    });
    row_ = nullptr;
  }

  // The rows after the header cut into at most n pieces of whole lines, to
  // be read on threads; none where the text holds a quote (a quoted field
  // may hold a line end: for_rows reads it). lines_before counts the lines
  // of the pieces before it and lines its own, blank lines (no rows) among
  // them.
  struct Piece {
    textio::CsvLines range;
    size_t lines_before, lines;
  };
  std::vector<Piece> pieces(size_t n) const {
    std::vector<Piece> out;
    if (text_.find('"') != std::string::npos) return out;
    const auto lines_in = [&](size_t from, size_t to) {
      return static_cast<size_t>(
          std::count(text_.begin() + static_cast<long>(from), text_.begin() + static_cast<long>(to), '\n'));
    };
    const size_t size = text_.size();
    long line = 1 + static_cast<long>(lines_in(0, header_end_));
    size_t from = header_end_, before = 0;
    for (size_t k = 1; k <= n && from < size; ++k) {
      size_t to = k == n ? size : std::min(size, text_.find('\n', from + (size - from) / (n - k + 1)));
      if (to < size) ++to;  // after the line end
      const size_t lines = lines_in(from, to) + (to == size && text_.back() != '\n' ? 1 : 0);
      out.push_back({textio::CsvLines{from, to, line}, before, lines});
      line += static_cast<long>(lines);
      before += lines;
      from = to;
    }
    return out;
  }

  // As for_rows, over one piece.
  void for_rows_in(const Piece& piece, const std::function<void()>& each) {
    textio::for_each_csv_row_in(text_, piece.range, textio::csv_separator(text_), file_,
                                [&](const textio::CsvRow& r) { at_row(r, each); });
    row_ = nullptr;
  }

  bool has(const char* name) const { return column_.count(name) > 0; }
  const std::string& file() const { return file_; }
  long line() const { return row_->line; }

  // An empty field, a value that is not finite, or a number.
  Value value(const char* name, Range range = Range::fit) const {
    const std::string& f = field(name);
    if (f.empty()) return std::nullopt;
    double v = 0;
    const auto [end, ec] = std::from_chars(f.data(), f.data() + f.size(), v);
    if (ec != std::errc() || end != f.data() + f.size())
      throw Error(file_, row_->line, std::string("column ") + name + ": expected a number, found " + textio::quoted(f))
          .with_column(name);
    if (!std::isfinite(v)) return std::nullopt;
    if (std::fabs(v) > kLargest && range == Range::drawn_if_within) return std::nullopt;
    if (std::fabs(v) > kLargest && range == Range::fit)
      throw Error(file_, row_->line,
                  std::string("column ") + name + ": " + textio::quoted(f) +
                      " is beyond any coordinate, altitude or balance mbstat writes")
          .with_column(name);
    return v;
  }
  double number(const char* name, Range range = Range::fit) const {
    const Value v = value(name, range);
    if (!v)
      throw Error(file_, row_->line,
                  std::string("column ") + name + ": expected a finite number, found " + textio::quoted(field(name)))
          .with_column(name);
    return *v;
  }
  const std::string& text(const char* name) const { return field(name); }
  int integer(const char* name) const {
    const std::string& f = field(name);
    int v = 0;
    const auto [end, ec] = std::from_chars(f.data(), f.data() + f.size(), v);
    if (f.empty() || ec != std::errc() || end != f.data() + f.size())
      throw Error(file_, row_->line, std::string("column ") + name + ": expected an integer, found " + textio::quoted(f))
          .with_column(name);
    return v;
  }

 private:
  // The column of a name, looked up once a name (the names are literals).
  // A column the row's reader asks for that the header lacks (of a pair, one
  // without the other) is named as the header's fault.
  const std::string& field(const char* name) const {
    auto it = at_.find(name);
    if (it == at_.end()) {
      const auto c = column_.find(name);
      if (c == column_.end())
        throw Error(file_, header_line_, std::string("the header lacks the column ") + name + " that goes with the others")
            .with_column(name);
      it = at_.emplace(name, c->second).first;
    }
    return row_->fields[it->second];
  }

  // each() at row r, its fields counted first.
  void at_row(const textio::CsvRow& r, const std::function<void()>& each) {
    row_ = &r;
    if (r.fields.size() != fields_)
      throw Error(file_, r.line,
                  "expected " + std::to_string(fields_) + " fields as in the header, found " +
                      std::to_string(r.fields.size()));
    each();
  }

  const std::string& text_;
  std::string file_;
  long header_line_ = 1;
  size_t header_end_ = 0;  // the offset after the header's line
  size_t fields_ = 0;
  std::map<std::string, size_t> column_;
  mutable std::unordered_map<const char*, size_t> at_;
  const textio::CsvRow* row_ = nullptr;
};

// ela_beyond (kAbove, kBelow or empty) and, with it, ela_limit.
void read_beyond(const Table& t, std::string& beyond, Value& limit) {
  beyond = t.text("ela_beyond");
  if (beyond.empty()) return;
  if (beyond != kAbove && beyond != kBelow)
    throw Error(t.file(), t.line(), "column ela_beyond: expected above, below or nothing, found " +
                                        textio::quoted(beyond));
  limit = t.number("ela_limit");
}

std::vector<StatYear> read_years(const std::string& text, const std::string& file) {
  Table t(text, file, columns(kYearsColumns));
  std::vector<StatYear> out;
  t.for_rows([&] {
    StatYear y;
    y.year = t.integer("year");
    if (!out.empty() && y.year <= out.back().year)
      throw Error(file, t.line(),
                  "year " + std::to_string(y.year) + " does not follow " + std::to_string(out.back().year));
    y.deviation = t.value("deviation");
    y.se = t.value("se");
    y.cumulative = t.value("cumulative");
    y.cumulative_se = t.value("cumulative_se");
    y.measurements = t.integer("measurements");
    y.legacy_deviation = t.value("legacy_deviation", Range::drawn_if_within);
    y.legacy_cumulative = t.value("legacy_cumulative", Range::drawn_if_within);
    if (t.has("ela")) y.ela = t.value("ela");
    if (t.has("ela_se")) y.ela_se = t.value("ela_se");
    if (t.has("free_deviation")) y.free_deviation = t.value("free_deviation");
    if (t.has("free_se")) y.free_se = t.value("free_se");
    if (t.has("ela_beyond")) read_beyond(t, y.ela_beyond, y.ela_limit);
    out.push_back(y);
  });
  return out;
}

bool flag(const Table& t, const char* name) {
  const int v = t.integer(name);
  if (v != 0 && v != 1) throw Error(t.file(), t.line(), std::string("column ") + name + ": expected 0 or 1").with_column(name);
  return v == 1;
}

std::vector<StatProfileBand> read_profile(const std::string& text, const std::string& file) {
  Table t(text, file, columns(kProfileColumns));
  std::vector<StatProfileBand> out;
  t.for_rows([&] {
    StatProfileBand b;
    b.z_low = t.number("z_low");
    b.z_high = t.number("z_high");
    if (!(b.z_high > b.z_low) || (!out.empty() && b.z_low < out.back().z_high))
      throw Error(file, t.line(), "the bands do not ascend");
    b.profile = t.value("profile");
    b.se = t.value("se");
    b.points = t.integer("points");
    b.measurements = t.integer("measurements");
    b.mean_term = t.value("mean_term");
    b.outside = flag(t, "outside");
    out.push_back(b);
  });
  return out;
}

std::vector<StatGlacierYear> read_glacier(const std::string& text, const std::string& file) {
  Table t(text, file, columns(kGlacierColumns));
  std::vector<StatGlacierYear> out;
  t.for_rows([&] {
    StatGlacierYear y;
    y.year = t.integer("year");
    if (!out.empty() && y.year <= out.back().year)
      throw Error(file, t.line(), "year " + std::to_string(y.year) + " does not follow " + std::to_string(out.back().year));
    y.balance = t.value("balance");
    y.se = t.value("se");
    y.cumulative = t.value("cumulative");
    y.cumulative_se = t.value("cumulative_se");
    y.ela = t.value("ela");
    y.ela_se = t.value("ela_se");
    y.aar = t.value("aar");
    y.aar_se = t.value("aar_se");
    if (t.has("ela_beyond")) read_beyond(t, y.ela_beyond, y.ela_limit);
    if (t.has("area_km2")) y.area = t.value("area_km2");
    if (t.has("calibrated")) {
      y.calibrated = t.value("calibrated");
      y.calibrated_se = t.value("calibrated_se");
    }
    if (t.has("winter")) {
      y.winter = t.value("winter");
      y.winter_se = t.value("winter_se");
      y.summer = t.value("summer");
      y.summer_se = t.value("summer_se");
    }
    out.push_back(y);
  });
  return out;
}

std::vector<StatCalibration> read_calibration(const std::string& text, const std::string& file) {
  Table t(text, file, columns(kCalibrationColumns));
  std::vector<StatCalibration> out;
  t.for_rows([&] {
    StatCalibration c;
    c.from_date = t.text("from_date");
    c.to_date = t.text("to_date");
    c.first_year = t.integer("first_year");
    c.last_year = t.integer("last_year");
    c.geodetic = t.value("geodetic");
    c.geodetic_unc = t.value("geodetic_unc");
    c.glaciological = t.value("glaciological");
    c.glaciological_se = t.value("glaciological_se");
    c.difference = t.value("difference");
    c.difference_se = t.value("difference_se");
    c.reduced = t.value("reduced_discrepancy");
    c.compared = c.reduced.has_value();
    c.significant = t.text("significant") == "1";
    c.calibrated = t.text("calibrated") == "1";
    c.dates = t.text("dates");
    c.note = t.text("note");
    out.push_back(c);
  });
  return out;
}

}  // namespace

std::string calibration_remark(const GeodeticComparison::Period& p) {
  const int years = p.years;
  return "calibrated to the geodetic balance " + p.geodetic.from_date + "-" + p.geodetic.to_date + " (" +
         textio::fixed_text(p.geodetic.balance, 2) + " +- " + textio::fixed_text(p.geodetic.uncertainty, 2) +
         " m w.e.; glaciological " + textio::fixed_text(p.glaciological.value, 2) + "; reduced discrepancy " +
         textio::fixed_text(p.reduced, 2) + "), " + (p.difference.value >= 0 ? "+" : "") +
         textio::fixed_text(1000 * p.per_year, 0) + " mm w.e. a year over " + std::to_string(years) +
         (years == 1 ? " year" : " years");
}

std::string calibration_csv_text(const GeodeticComparison& c) {
  std::string text = header(kCalibrationColumns);
  auto value_if = [](bool known, double v) { return known ? textio::number_text(v) : std::string(); };
  for (const GeodeticComparison::Period& p : c.periods) {
    const bool ok = p.compared;
    const std::string dates = p.from.flagged || p.to.flagged ? "flagged" : p.from.assumed ? "assumed" : "known";
    text += csv_line({p.geodetic.from_date, p.geodetic.to_date, std::to_string(p.first_year), std::to_string(p.last_year),
          textio::number_text(p.geodetic.balance), textio::number_text(p.geodetic.uncertainty), value_if(ok, p.glaciological.value),
          value_if(ok, p.glaciological.se), value_if(ok, p.difference.value), value_if(ok, p.difference.se),
          value_if(ok, p.reduced), ok ? std::to_string(p.significant) : "", ok ? std::to_string(p.calibrated) : "",
          value_if(p.calibrated, p.per_year), p.from.year_end,
          std::to_string(p.from.offset_days), p.to.year_end, std::to_string(p.to.offset_days), dates,
          textio::csv_field(p.note)});
  }
  return text;
}

std::string seasons_csv_text(const SeasonYears& t, const SeasonYears* calibrated) {
  std::string out = t.glacier_wide ? header(kSeasonsColumns) : header(kSeasonsDeviationColumns);
  if (calibrated) {
    out.pop_back();
    for (const char* c : kSeasonsCalibratedColumns) (out += ',') += c;
    out += '\n';
  }
  for (size_t k = 0; k < t.years.size(); ++k) {
    const SeasonYear& y = t.years[k];
    Row r;
    r.integer(y.year);
    for (const model::Term* v : {&y.winter, &y.summer, &y.annual}) r.maybe(v->determined, v->value).maybe(has_se(*v), v->se);
    r.integer(y.winter_readings).integer(y.summer_readings).integer(y.annual_readings);
    if (calibrated)
      for (const model::Term* v : {&calibrated->years[k].summer, &calibrated->years[k].annual})
        r.maybe(v->determined, v->value).maybe(has_se(*v), v->se);
    out += r.line();
  }
  return out;
}

void check_wgms_table(const std::string& text, const std::string& name) {
  const std::vector<textio::CsvRow> rows = textio::read_csv(text, name);
  if (rows.empty()) throw Error(name, "has no header");
  const std::vector<std::string>& header = rows[0].fields;
  auto at = [&](const char* column) -> std::optional<size_t> {
    for (size_t k = 0; k < header.size(); ++k)
      if (header[k] == column) return k;
    return std::nullopt;
  };
  struct Range {
    const char* column;
    double least, most;
    bool whole;
  };
  // mm w.e. a year: no glacier's balance comes near 30 m w.e.; altitudes of
  // a glacier's surface; areas of a glacier.
  const Range ranges[] = {{"YEAR", 1000, 3000, true},
                          {"LOWER_BOUND", formats::kLowestSurface, kWholeGlacierBound, true},
                          {"UPPER_BOUND", formats::kLowestSurface, kWholeGlacierBound, true},
                          {"AREA", 0, formats::kLargestGlacier, false},
                          {"WINTER_BALANCE", -30000, 30000, true},
                          {"WINTER_BALANCE_UNC", 0, 30000, true},
                          {"SUMMER_BALANCE", -30000, 30000, true},
                          {"SUMMER_BALANCE_UNC", 0, 30000, true},
                          {"ANNUAL_BALANCE", -30000, 30000, true},
                          {"ANNUAL_BALANCE_UNC", 0, 30000, true},
                          {"ELA", formats::kLowestSurface, formats::kHighestSurface, true},
                          {"ELA_UNC", 0, formats::kHighestSurface, true},
                          {"ACC_AREA", 0, formats::kLargestGlacier, false},
                          {"ACC_AREA_UNC", 0, formats::kLargestGlacier, false},
                          {"ABL_AREA", 0, formats::kLargestGlacier, false},
                          {"ABL_AREA_UNC", 0, formats::kLargestGlacier, false},
                          {"AAR", 0, 100, true}};
  std::vector<std::optional<size_t>> where;  // each range's column, where the table has it
  for (const Range& g : ranges) where.push_back(at(g.column));
  // Years in order within each glacier's rows (a country's table holds many).
  std::map<std::string, double> last_year;
  const std::optional<size_t> unit = at("POLITICAL_UNIT"), glacier = at("NAME"), id = at("WGMS_ID");
  for (size_t r = 1; r < rows.size(); ++r) {
    const std::vector<std::string>& f = rows[r].fields;
    const long line = rows[r].line;
    if (f.size() != header.size())
      throw Error(name, line, std::to_string(f.size()) + " fields under a header of " + std::to_string(header.size()) +
                                  "; nothing is written");
    std::map<std::string, double> v;
    for (size_t k = 0; k < std::size(ranges); ++k) {
      const Range& g = ranges[k];
      const std::optional<size_t> c = where[k];
      if (!c || f[*c].empty()) continue;
      const double x = textio::csv_number(f[*c], g.column, name, line);
      if (x < g.least || x > g.most || (g.whole && x != std::floor(x)))
        throw Error(name, line, std::string(g.column) + ": " + f[*c] + " is no value the database takes (" +
                                    textio::number_text(g.least) + " to " + textio::number_text(g.most) +
                                    (g.whole ? ", whole" : "") + "); nothing is written");
      v[g.column] = x;
    }
    if (v.count("YEAR")) {
      const std::string key = (unit ? f[*unit] : "") + "\n" + (glacier ? f[*glacier] : "") + "\n" + (id ? f[*id] : "");
      const auto seen = last_year.find(key);
      if (seen != last_year.end() && v["YEAR"] < seen->second)
        throw Error(name, line, "the years are not in order; nothing is written");
      last_year[key] = v["YEAR"];
    }
    if (v.count("LOWER_BOUND") && v.count("UPPER_BOUND") && v["LOWER_BOUND"] != kWholeGlacierBound &&
        !(v["LOWER_BOUND"] < v["UPPER_BOUND"]))
      throw Error(name, line, "a band whose bounds do not ascend; nothing is written");
    if (v.count("WINTER_BALANCE") && v.count("SUMMER_BALANCE") && v.count("ANNUAL_BALANCE") &&
        std::fabs(v["WINTER_BALANCE"] + v["SUMMER_BALANCE"] - v["ANNUAL_BALANCE"]) > 1)
      throw Error(name, line, "the winter and summer balances do not add up to the annual one; nothing is written");
  }
}

std::string wgms_remarks(const Analysis& a) {
  // The submitter's own (mbprep --meta), where given.
  if (a.options.record && !a.options.record->remarks.empty()) return a.options.record->remarks;
  std::string r = "mbfit suite: ";
  if (a.seasons) r += a.seasons->parts.size() == 2 ? "winter and summer fitted together, " : "";
  if (a.altitude) {
    r += "altitude model (REML";
    r += a.altitude->smooth ? ", smooth profile" : ", profile in segments";
    if (a.altitude->year_gradients) r += ", year gradients";
    r += ")";
  }
  if (a.balance && !a.balance->bands.empty()) {
    // (Its source is the submitter's to name: a local file's path means
    // nothing to the database.)
    if (a.options.hypsometry_periods.empty()) {
      r += "; hypsometry of " + std::to_string(a.balance->bands.size()) + " bands";
    } else {
      r += "; hypsometry a map a period:";
      for (const formats::HypsometryPeriod& p : a.options.hypsometry_periods)
        r += " " + std::to_string(p.from_year) + "-" + std::to_string(p.to_year) + " (" +
             std::to_string(p.bands.size()) + " bands)";
    }
    r += "; " + textio::fixed_text(100 * a.balance->outside_share, 1) + " % of the area beyond the stakes' altitudes";
  }
  return r;
}

// The sites read in each year (in any season) above and below its ELA, in
// the accumulation and ablation areas: MIN_SITES_ACC and MAX_SITES_ACC
// both the one count, MIN_SITES_ABL and MAX_SITES_ABL likewise (the fit
// has no survey within the year to tell a least from a most). Empty where
// the year has no ELA nor a bound of it.
std::map<int, std::array<std::string, 4>> sites_in_areas(const Analysis& a) {
  std::vector<Analysis::SiteReading> readings = a.site_readings;
  if (readings.empty())
    for (const model::Measurement& m : a.data)
      readings.push_back({a.state.annee(m.last), m.point - 1, a.state.z(m.point)});
  std::map<int, double> ela;  // the year's ELA, or the glacier's bound it lies beyond
  for (int i = 1; i <= a.state.nann; ++i) {
    const model::Ela& e = a.balance->years[at(i - 1)].ela;
    if (e.z.determined) ela[a.state.annee(i)] = e.z.value;
    else if (e.beyond != model::Beyond::none) ela[a.state.annee(i)] = e.limit;
  }
  std::map<int, std::pair<std::set<int>, std::set<int>>> by;  // by year: the sites in each area
  for (const Analysis::SiteReading& r : readings) {
    const auto e = ela.find(r.year);
    if (e == ela.end()) continue;
    auto& [acc, abl] = by[r.year];
    (r.z > e->second ? acc : abl).insert(r.site);
  }
  std::map<int, std::array<std::string, 4>> out;
  for (const auto& [year, sites] : by) {
    const std::string acc = std::to_string(sites.first.size()), abl = std::to_string(sites.second.size());
    out[year] = {acc, acc, abl, abl};
  }
  return out;
}

std::string wgms_overview_text(const Analysis& a) {
  std::string out = header(kWgmsOverviewColumns);
  const formats::GlacierRecord glacier = glacier_of(a);
  const std::map<int, std::array<std::string, 4>> sites = sites_in_areas(a);
  const GlacierBalance& g = *a.balance;
  const std::string remarks = textio::csv_field(wgms_remarks(a));
  for (int i = 1; i <= a.state.nann; ++i) {
    const YearBalance& y = g.years[at(i - 1)];
    if (!y.glacier.determined) continue;
    const double area = g.area_of_year(at(i - 1));
    // Where the ELA lies beyond the glacier, the database's prefix and the
    // glacier's top or bottom.
    std::string prefix, ela, ela_unc;
    if (y.ela.beyond != model::Beyond::none) {
      prefix = y.ela.beyond == model::Beyond::above ? ">" : "<";
      ela = whole(y.ela.limit);
    } else if (y.ela.z.determined) {
      ela = whole_if(y.ela.z, 1);
      ela_unc = whole_se_if(y.ela.z, 1);
    }
    std::string acc, acc_unc, abl, abl_unc, aar;
    if (y.aar.determined) {
      acc = textio::fixed_text(y.aar.value * area, 3);
      abl = textio::fixed_text((1 - y.aar.value) * area, 3);
      if (std::isfinite(y.aar.se)) acc_unc = abl_unc = textio::fixed_text(y.aar.se * area, 3);
      aar = whole(100 * y.aar.value);
    }
    const formats::GlacierRecord& g0 = glacier;
    // The balance year's dates, from the stake table's (mbprep's record).
    const formats::YearDates* d = g0.dates_of(a.state.annee(i));
    std::string line = key_fields(g0, a.state.annee(i));
    const auto n = sites.find(a.state.annee(i));
    const std::array<std::string, 4> count = n == sites.end() ? std::array<std::string, 4>{} : n->second;
    line += csv_line({textio::csv_field(g0.time_system), d ? d->begin : "", d ? d->end_winter : "", d ? d->end : "", prefix,
                      ela, ela_unc, count[0], count[1], count[2], count[3], acc, acc_unc, abl, abl_unc, aar,
                      textio::csv_field(g0.investigator), textio::csv_field(g0.agency), textio::csv_field(g0.reference), remarks});
    out += line;
  }
  return out;
}

std::string wgms_seasons_text(const SeasonYears& t, const std::string& remarks, const std::vector<std::string>* year_remarks) {
  std::string out = header(kWgmsBalanceColumns);
  const std::string glacier = std::to_string(kWholeGlacierBound);
  for (size_t k = 0; k < t.years.size(); ++k) {
    const SeasonYear& y = t.years[k];
    if (!y.annual.determined) continue;
    double total = 0;  // the year's area, of its own map
    for (const formats::Band& b : y.map) total += b.area;
    const bool own = year_remarks && k < year_remarks->size() && !(*year_remarks)[k].empty();
    out += wgms_balance_row(t.record, y.year, glacier, glacier, total, {&y.winter, &y.summer, &y.annual},
                            own ? remarks + "; " + (*year_remarks)[k] : remarks);
    for (size_t b = 0; b < y.map.size() && b < y.bands.size(); ++b) {
      if (!y.bands[b][2].determined) continue;
      out += wgms_balance_row(t.record, y.year, std::to_string(std::lround(y.map[b].z_low)),
                              std::to_string(std::lround(y.map[b].z_high)), y.map[b].area,
                              {&y.bands[b][0], &y.bands[b][1], &y.bands[b][2]}, "");
    }
  }
  return out;
}

SeasonYears read_seasons_csv(const std::string& text, const std::string& file) {
  SeasonYears out;
  out.glacier_wide = text.rfind("year,winter,", 0) == 0;
  Table t(text, file, out.glacier_wide ? columns(kSeasonsColumns) : columns(kSeasonsDeviationColumns));
  const char* const* names = out.glacier_wide ? kSeasonsColumns : kSeasonsDeviationColumns;
  auto term = [&](const char* value, const char* se) {
    model::Term v;
    const Value x = t.value(value), e = t.value(se);
    v.determined = x.has_value();
    v.value = x.value_or(0);
    v.se = e.value_or(std::numeric_limits<double>::quiet_NaN());
    return v;
  };
  t.for_rows([&] {
    SeasonYear y;
    y.year = t.integer("year");
    if (!out.years.empty() && y.year <= out.years.back().year)
      throw Error(file, t.line(), "year " + std::to_string(y.year) + " does not follow " + std::to_string(out.years.back().year));
    y.winter = term(names[1], names[2]);
    y.summer = term(names[3], names[4]);
    y.annual = term(names[5], names[6]);
    y.winter_readings = t.integer("winter_readings");
    y.summer_readings = t.integer("summer_readings");
    y.annual_readings = t.integer("annual_readings");
    out.split = out.split || y.winter.determined || y.summer.determined;
    out.years.push_back(y);
  });
  return out;
}

namespace {

std::vector<StatBand> read_bands(const std::string& text, const std::string& file) {
  Table t(text, file, columns(kBandsColumns));
  std::vector<StatBand> out;
  t.for_rows([&] {
    StatBand b;
    b.year = t.integer("year");
    b.z_low = t.number("z_low");
    b.z_high = t.number("z_high");
    b.area = t.number("area_km2");
    if (!(b.z_high > b.z_low) || b.area < 0) throw Error(file, t.line(), "not a band of a hypsometry");
    b.balance = t.value("balance");
    b.se = t.value("se");
    b.outside = flag(t, "outside");
    out.push_back(b);
  });
  return out;
}

std::vector<StatPoint> read_points(const std::string& text, const std::string& file) {
  Table t(text, file, columns(kPointsColumns));
  std::vector<StatPoint> out;
  t.for_rows([&] {
    StatPoint p;
    p.point = t.integer("point");
    if (p.point != static_cast<int>(out.size()) + 1)
      throw Error(file, t.line(),
                  "expected point " + std::to_string(out.size() + 1) + ", found " + std::to_string(p.point));
    p.x = t.number("x", Range::any);
    p.y = t.number("y", Range::any);
    p.z = t.number("z");
    p.factor = t.value("factor", Range::drawn_if_within);
    p.term = t.value("term");
    p.se = t.value("se");
    p.measurements = t.integer("measurements");
    p.legacy_term = t.value("legacy_term", Range::drawn_if_within);
    out.push_back(p);
  });
  return out;
}

StatResidual residual_row(const Table& t, const std::string& file, const StatSummary& s) {
  StatResidual r;
  r.point = t.integer("point");
  r.year = t.integer("year");
  r.span = t.integer("span");
  if (r.point < 1 || r.point > s.points || r.year < s.first_year || r.year > s.last_year)
    throw Error(file, t.line(),
                "point " + std::to_string(r.point) + ", year " + std::to_string(r.year) +
                    " is outside the points and years of summary.json");
  if (r.span < 1)
    throw Error(file, t.line(), "column span: a measurement covers 1 year or more, found " + std::to_string(r.span));
  r.measured = t.number("measured");
  r.fitted = t.value("fitted");
  r.residual = t.value("residual");
  r.standardised = t.value("standardised");
  if (t.has("leverage")) r.leverage = t.value("leverage");
  if (t.has("studentised")) r.studentised = t.value("studentised");
  return r;
}

// Tables of this size or more are read in pieces on threads.
constexpr size_t kPiecesFrom = 1 << 20;  // bytes

std::vector<StatResidual> read_residuals(const std::string& text, const std::string& file, const StatSummary& s) {
  // Tables of an mbstat before the leverage have no such columns: their
  // measurements are read without it.
  std::vector<const char*> required = columns(kResidualsColumns);
  required.resize(required.size() - 2);
  Table t(text, file, required);
  const std::vector<Table::Piece> pieces =
      text.size() < kPiecesFrom ? std::vector<Table::Piece>() : t.pieces(std::min(textio::usable_cores(), 8u));
  std::vector<StatResidual> out;
  if (pieces.size() < 2) {
    t.for_rows([&] { out.push_back(residual_row(t, file, s)); });
    return out;
  }
  // Each piece's rows at the places of its lines, then closed up over the
  // blank lines; the first error in the file's order is the one thrown.
  out.resize(pieces.back().lines_before + pieces.back().lines);
  std::vector<size_t> rows(pieces.size());
  textio::parallel_for(pieces.size(), pieces.size(), [&](size_t k) {
    Table own = t;
    size_t at = pieces[k].lines_before;
    own.for_rows_in(pieces[k], [&] { out[at++] = residual_row(own, file, s); });
    rows[k] = at - pieces[k].lines_before;
  });
  size_t kept = 0;
  for (size_t k = 0; k < pieces.size(); ++k)
    for (size_t j = 0; j < rows[k]; ++j) out[kept++] = out[pieces[k].lines_before + j];
  out.resize(kept);
  return out;
}

// The 1-based line of a byte offset, for JSON parse errors.
long line_of(const std::string& text, size_t byte) {
  byte = std::min(byte, text.size());
  return 1 + static_cast<long>(std::count(text.begin(), text.begin() + static_cast<long>(byte), '\n'));
}

StatSummary read_summary(const std::string& text, const std::string& file) {
  nlohmann::json j;
  try {
    j = nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error& e) {
    throw Error(file, line_of(text, e.byte == 0 ? 0 : e.byte - 1), "not valid JSON (is this mbstat's summary?)");
  } catch (const nlohmann::json::exception& e) {  // a number too large for any type
    throw Error(file, std::string("not a summary of mbstat's (") + e.what() + ")");
  }
  if (!j.is_object()) throw Error(file, "expected a JSON object (is this mbstat's summary?)");
  // The member at a dotted path, of the type asked for.
  auto member = [&](const std::string& path) -> const nlohmann::json& {
    const nlohmann::json* at = &j;
    size_t from = 0;
    for (;;) {
      const size_t dot = path.find('.', from);
      const std::string key = path.substr(from, dot - from);
      if (!at->is_object() || !at->contains(key)) throw Error(file, "\"" + path + "\" is missing");
      at = &(*at)[key];
      if (dot == std::string::npos) return *at;
      from = dot + 1;
    }
  };
  auto text_of = [&](const std::string& path) {
    const nlohmann::json& v = member(path);
    if (!v.is_string()) throw Error(file, "\"" + path + "\" is not a text");
    return v.get<std::string>();
  };
  auto int_of = [&](const std::string& path) {
    const nlohmann::json& v = member(path);
    if (!v.is_number_integer() || v.get<int64_t>() < -1000000000 || v.get<int64_t>() > 1000000000)
      throw Error(file, "\"" + path + "\" is not an integer of a fit");
    return static_cast<int>(v.get<int64_t>());
  };
  // The report's values (legacy.*) can be of any size where its passes
  // diverge: beyond kLargest they are absent, as not drawable.
  auto value_of = [&](const std::string& path) -> Value {
    const nlohmann::json& v = member(path);
    if (v.is_null()) return std::nullopt;
    if (v.is_number() && path.rfind("legacy.", 0) == 0 && !(std::fabs(v.get<double>()) <= kLargest))
      return std::nullopt;
    if (!v.is_number() || !(std::fabs(v.get<double>()) <= kLargest))
      throw Error(file, "\"" + path + "\" is not a number of a fit");
    return v.get<double>();
  };
  auto bool_of = [&](const std::string& path) {
    const nlohmann::json& v = member(path);
    if (!v.is_boolean()) throw Error(file, "\"" + path + "\" is not true or false");
    return v.get<bool>();
  };
  StatSummary s;
  s.program = text_of("program");
  s.glacier = text_of("glacier");
  s.inputs_directory = text_of("inputs.directory");
  s.parameters = text_of("inputs.parameters");
  s.observations = text_of("inputs.observations");
  s.points = int_of("points");
  s.years = int_of("years");
  s.first_year = int_of("first_year");
  s.last_year = int_of("last_year");
  s.measurements = int_of("measurements");
  s.weights = text_of("weights");
  s.s = value_of("s");
  s.degrees_of_freedom = int_of("degrees_of_freedom");
  s.determined_terms = int_of("determined_terms");
  s.linked_groups = int_of("linked_groups");
  const nlohmann::json& notes = member("notes");
  if (!notes.is_array()) throw Error(file, "\"notes\" is not a list");
  for (const nlohmann::json& n : notes) {
    if (!n.is_string()) throw Error(file, "\"notes\" holds something other than a text");
    s.notes.push_back(n.get<std::string>());
  }
  s.passes = int_of("legacy.passes");
  s.stdv = value_of("legacy.stdv");
  s.stopped_before_convergence = bool_of("legacy.stopped_before_convergence");
  s.passes_settle = bool_of("legacy.passes_settle");
  s.drift = value_of("legacy.drift_if_continued");
  if (!member("legacy.largest_year_difference.year").is_null())
    s.largest_difference_year = int_of("legacy.largest_year_difference.year");
  s.largest_difference = value_of("legacy.largest_year_difference.difference");
  auto files = [&](const char* key, std::map<std::string, StatSummary::File>& out) {
    if (!j.contains(key)) return;
    const nlohmann::json& r = j[key];
    if (!r.is_object()) throw Error(file, std::string("\"") + key + "\" is not a record of files");
    for (const auto& [name, f] : r.items()) {
      const std::string path = std::string(key) + "." + name;
      if (!f.is_object() || !f.contains("bytes") || !f["bytes"].is_number_unsigned() || !f.contains("checksum") ||
          !f["checksum"].is_string())
        throw Error(file, "\"" + path + "\" is not a file's bytes and checksum");
      out[name] = {f["bytes"].get<size_t>(), f["checksum"].get<std::string>()};
    }
  };
  files("fitted", s.fitted);
  files("tables", s.tables);
  if (j.contains("points_model")) s.points_model = text_of("points_model");
  s.seasons_fit = j.contains("seasons_fit");
  if (s.seasons_fit) {
    const nlohmann::json& counted = member("seasons_fit.measurements");
    if (!counted.is_number_unsigned()) throw Error(file, "\"seasons_fit.measurements\" is not a count");
    s.season_measurements = counted.get<int>();
    const nlohmann::json& parts = member("seasons_fit.seasons");
    if (!parts.is_array()) throw Error(file, "\"seasons_fit.seasons\" is not a list");
    for (size_t k = 0; k < parts.size(); ++k) {
      const std::string at = "seasons_fit.seasons." + std::to_string(k);
      if (!parts[k].is_object() || !parts[k].contains("season") || !parts[k]["season"].is_string())
        throw Error(file, "\"" + at + "\" is not a season's components");
      StatSummary::SeasonPart p;
      p.season = parts[k]["season"].get<std::string>();
      auto number_at = [&](const char* name) -> Value {
        if (!parts[k].contains(name) || parts[k][name].is_null()) return std::nullopt;
        if (!parts[k][name].is_number()) throw Error(file, "\"" + at + "." + name + "\" is not a number of a fit");
        return parts[k][name].get<double>();
      };
      p.lambda = number_at("lambda");
      p.sigma_u = number_at("sigma_u");
      p.sigma_slope_change = number_at("sigma_slope_change_per_100m");
      p.sigma_gradient = number_at("sigma_gradient_per_100m");
      s.season_parts.push_back(p);
    }
  }
  if (j.contains("balance_code") && !j["balance_code"].is_null()) s.balance_code = text_of("balance_code");
  if (j.contains("altitude_model")) {
    s.lambda = value_of("altitude_model.lambda");
    s.sigma_u = j["altitude_model"]["sigma_u"].is_null() ? Value() : value_of("altitude_model.sigma_u");
    if (j["altitude_model"].contains("sigma_slope_change_per_100m"))
      s.sigma_slope_change = value_of("altitude_model.sigma_slope_change_per_100m");
    if (j["altitude_model"].contains("year_shape")) {
      s.year_shape = text_of("altitude_model.year_shape.shape");
      s.year_shape_by = text_of("altitude_model.year_shape.by");
      if (s.year_shape == "gradient") {
        s.gradient_reference = value_of("altitude_model.year_shape.reference_altitude");
        s.sigma_gradient = value_of("altitude_model.year_shape.sigma_gradient_per_100m");
      }
      if (j["altitude_model"]["year_shape"].contains("cross_validation")) {
        s.shape_rms_none = value_of("altitude_model.year_shape.cross_validation.rms_none");
        s.shape_rms_gradient = value_of("altitude_model.year_shape.cross_validation.rms_gradient");
      }
    }
    const nlohmann::json& k = member("altitude_model.knots");
    if (!k.is_array()) throw Error(file, "\"altitude_model.knots\" is not a list");
    for (const nlohmann::json& v : k) {
      if (!v.is_number() || !(std::fabs(v.get<double>()) <= kLargest))
        throw Error(file, "\"altitude_model.knots\" holds something other than an altitude");
      s.knots.push_back(v.get<double>());
    }
  }
  if (j.contains("mean_ela")) {
    s.mean_ela = value_of("mean_ela.value");
    s.mean_ela_se = value_of("mean_ela.se");
    s.profile_years = int_of("mean_ela.years");
    if (j["mean_ela"].contains("years_with_ela")) {
      s.ela_years = int_of("mean_ela.years_with_ela");
      s.ela_above = int_of("mean_ela.years_above");
      s.ela_below = int_of("mean_ela.years_below");
      if (!member("mean_ela.beyond").is_null()) {
        s.mean_ela_beyond = text_of("mean_ela.beyond.side");
        s.mean_ela_limit = value_of("mean_ela.beyond.limit");
      }
    } else {
      s.ela_years = s.profile_years;  // an mbstat of the mean over the years with an ELA
    }
  }
  if (j.contains("balanced_year")) {
    s.ela0 = value_of("balanced_year.ela0.value");
    s.ela0_se = value_of("balanced_year.ela0.se");
    s.aar0 = value_of("balanced_year.aar0.value");
    s.aar0_se = value_of("balanced_year.aar0.se");
  }
  if (j.contains("reference") && j["reference"].is_object())
    s.reference = std::to_string(int_of("reference.first")) + "\u2013" + std::to_string(int_of("reference.last"));
  return s;
}

}  // namespace

bool is_stat_dir(const fs::path& dir) {
  std::error_code ec;
  return fs::is_regular_file(dir / kSummary, ec) && fs::is_regular_file(dir / kYearsTable, ec);
}

namespace {

// A file against its record: "" where they agree, else what differs.
std::string against_record(const textio::FileSum& now, const StatSummary::File& then) {
  if (now.exists && now.bytes == then.bytes && now.checksum == then.checksum) return "";
  if (!now.exists) return "it is not there";
  return "it has " + std::to_string(now.bytes) + " bytes, checksum " + now.checksum + "; the record says " +
         std::to_string(then.bytes) + " bytes, " + then.checksum;
}

}  // namespace

StatTables read_stat_texts(const StatTexts& texts, const fs::path& dir) {
  auto name = [&](const char* file) { return (dir / file).string(); };
  StatTables t;
  t.summary = read_summary(texts.summary, name(kSummary));
  t.years = read_years(texts.years, name(kYearsTable));
  t.points = read_points(texts.points, name(kPointsTable));
  t.residuals = read_residuals(texts.residuals, name(kResidualsTable), t.summary);
  const auto recorded = [&](const char* file) { return t.summary.tables.count(file) > 0; };
  if (recorded(kProfileTable)) t.profile = read_profile(texts.profile, name(kProfileTable));
  if (recorded(kGlacierTable)) t.glacier = read_glacier(texts.glacier, name(kGlacierTable));
  if (recorded(kBandsTable)) t.bands = read_bands(texts.bands, name(kBandsTable));
  if (recorded(kCalibrationTable)) t.calibration = read_calibration(texts.calibration, name(kCalibrationTable));
  // The tables the summary was written with, where it records them.
  std::vector<std::pair<const char*, const std::string*>> written = {
      {kYearsTable, &texts.years}, {kPointsTable, &texts.points}, {kResidualsTable, &texts.residuals}};
  for (const auto& [file, member] : kRecordedTexts) written.emplace_back(file, &(texts.*member));
  for (const auto& [file, text] : written) {
    const auto rec = t.summary.tables.find(file);
    if (rec == t.summary.tables.end()) continue;
    const std::string differs =
        against_record({true, text->size(), textio::checksum(*text)}, rec->second);
    if (!differs.empty())
      throw Error(name(file), "not the table summary.json was written with (" + differs +
                                  "): a run of mbstat was cut short, or the table was edited; run mbstat again");
  }

  // Four files of one run: their counts agree.
  const StatSummary& s = t.summary;
  auto disagree = [&](const char* file, size_t rows, const char* what, int count) {
    if (rows != static_cast<size_t>(count))
      throw Error(name(file), std::to_string(rows) + " rows, but summary.json gives " + std::to_string(count) + " " +
                                  what + "; the files are not of one mbstat run");
  };
  disagree(kYearsTable, t.years.size(), "years", s.years);
  disagree(kPointsTable, t.points.size(), "points", s.points);
  disagree(kResidualsTable, t.residuals.size(), "measurements", s.measurements);
  if (!t.years.empty() && (t.years.front().year != s.first_year || t.years.back().year != s.last_year))
    throw Error(name(kYearsTable), "its years do not run from " + std::to_string(s.first_year) + " to " +
                                       std::to_string(s.last_year) + " as summary.json says");
  return t;
}

FileRecord fitted_input(const fs::path& dir, const char* name) {
  const textio::FileSum f = textio::file_checksum((dir / name).string());
  if (!f.exists && std::string(name) == model::kParamFile) return {name, 0, textio::checksum("")};
  return {name, f.bytes, f.exists ? f.checksum : ""};
}

void check_fitted_inputs(const StatSummary& s, const fs::path& run_dir, const fs::path& stat_dir) {
  for (const char* input : {model::kParamFile, model::kObsFile}) {
    const auto rec = s.fitted.find(input);
    if (rec == s.fitted.end()) continue;
    const fs::path path = run_dir / input;
    const FileRecord now = fitted_input(run_dir, input);
    const std::string differs =
        against_record({!now.checksum.empty(), now.bytes, now.checksum}, rec->second);
    if (!differs.empty())
      throw Error(path.string(), "not the file the tables in " + stat_dir.string() + " were fitted to (" + differs +
                                     "); run mbstat again, then mbplot");
  }
}

bool has_leverage(const StatTables& t) {
  return std::any_of(t.residuals.begin(), t.residuals.end(), [](const StatResidual& r) { return r.leverage.has_value(); });
}

StatTables read_stat_dir(const fs::path& dir) {
  auto read = [&](const char* file) { return textio::read_text_file((dir / file).string()); };
  StatTexts texts{read(kYearsTable), read(kPointsTable), read(kResidualsTable), read(kSummary), "", "", "", ""};
  // The glacier's tables where the summary lists them (a missing one is
  // then named by the check against the record).
  std::error_code ec;
  for (const auto& [file, member] : kRecordedTexts)
    if (fs::is_regular_file(dir / file, ec) && texts.summary.find(std::string("\"") + file + "\"") != std::string::npos)
      texts.*member = read(file);
  StatTables t = read_stat_texts(texts, dir);
  // A seasons layout's folder: the layout's own table, every year's three
  // balances (its folder's years may lack a year only the others read).
  fs::path here = fs::absolute(dir).lexically_normal();
  if (here.filename().empty()) here = here.parent_path();  // "stat/"
  const fs::path layout = here.parent_path().parent_path() / kStatFolder / kSeasonsTable;
  if (t.summary.seasons_fit && fs::is_regular_file(layout, ec))
    t.seasons = read_seasons_csv(textio::read_text_file(layout.string()), layout.string());
  return t;
}

}  // namespace stats
