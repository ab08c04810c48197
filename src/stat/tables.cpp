// mbstat's tables formed from an analysis and written: the rows of each
// declared table, the database's tables and the summary.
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
#include "formats/columns.h"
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

// Labels and points are counted from 1 in the state's arrays, while the fit's vectors start at 0,
// so callers pass at(i - 1) for label i. The argument must not be negative: label 0 would give
// at(-1), which wraps to a huge index.
size_t at(int i) { return static_cast<size_t>(i); }

// A JSON number, or null where it is not finite (JSON has no NaN).
nlohmann::json number(double v) { return std::isfinite(v) ? nlohmann::json(v) : nlohmann::json(nullptr); }

using model::weights_name;

// A term can be determined and still have no standard error, which it then holds as NaN. An
// infinite error passes this test; the JSON and the database's rows sort those out for themselves,
// by number() and whole_se_if.
bool has_se(const model::Term& t) { return t.determined && !std::isnan(t.se); }

// --- the rows of mbstat's tables, formed from the analysis ---

formats::Value value_of(const model::Term& t) { return t.determined ? formats::Value(t.value) : std::nullopt; }
// Kept apart from value_of so that a row can show a value beside an empty error. An undetermined
// term leaves both fields empty, whatever numbers it holds.
formats::Value se_of(const model::Term& t) { return has_se(t) ? formats::Value(t.se) : std::nullopt; }

// ela_beyond and ela_limit.
void set_beyond(std::string& beyond, formats::Value& limit, const model::Ela& e) {
  // The two outputs are left untouched where the ELA lies within the profile, so a freshly made
  // row keeps them empty. Callers therefore fill the ELA itself and its bound independently, with
  // no case of their own for it.
  if (e.beyond == model::Beyond::none) return;
  beyond = e.beyond == model::Beyond::above ? formats::kAbove : formats::kBelow;
  limit = e.limit;
}

// A declared table's text, its rows formed by row(i) for i < n as they are
// written (on threads where the table is large: row must only read).
template <class Row, class FormRow>
void write_declared(textio::FileSet& out, size_t k, std::span<const formats::Column<Row>> columns,
                    const std::vector<bool>& present, size_t n, FormRow row,
                    unsigned max_workers = textio::kMaxWorkers) {
  // The header and the rows take the same column list and the same groups, so that a group is
  // missing from both or from neither. The header must go out first, as the rows are put after it
  // in the same file k.
  out.write(k, formats::header_of(columns, present));
  textio::write_rows(
      out, k, n,
      [&](size_t first, size_t last, std::string& text) {
        // A worker forms the rows from first up to but not including last into the text it is
        // handed. The row function runs here on several threads at once, so a function that filled
        // a cache or a shared buffer would break large tables.
        for (size_t i = first; i < last; ++i) formats::append_row(text, columns, present, row(i));
      },
      max_workers);
}

// The same as a text, of rows held.
template <class Row>
std::string declared_text(std::span<const formats::Column<Row>> columns, const std::vector<bool>& present,
                          const std::vector<Row>& rows) {
  // Joins everything on the calling thread, for tables that are small or whose rows cannot be
  // formed from an index alone. With no rows the text is the header, which is still a valid table.
  std::string text = formats::header_of(columns, present);
  for (const Row& r : rows) formats::append_row(text, columns, present, r);
  return text;
}

// Here i counts from 0, as the fit's vectors do, and label from 1, as the state's arrays do;
// mixing the two shifts a column by a year. The row is used both by the written table and by
// results_of, so the two agree.
formats::StatYear year_row(const Analysis& a, size_t i) {
  const model::State& s = a.state;
  const int label = static_cast<int>(i) + 1;
  const model::Term &y = a.fit.year[i], &c = a.fit.cumul[i];
  formats::StatYear r;
  r.year = s.annee(label);
  r.deviation = value_of(y);
  r.se = se_of(y);
  r.cumulative = value_of(c);
  r.cumulative_se = se_of(c);
  r.measurements = a.fit.year_measurements[i];
  r.legacy_deviation = s.yrdev(label);
  r.legacy_cumulative = s.yrcum(label);
  // The altitude model's columns: the year's ELA, and the deviation of the free fit beside that of
  // the model. years_groups tests the same member to decide whether these columns are printed, so
  // the two conditions must change together.
  if (a.balance) {
    const model::Ela& e = a.balance->years[i].ela;
    r.ela = value_of(e.z);
    r.ela_se = se_of(e.z);
    r.free_deviation = value_of(a.free.year[i]);
    r.free_se = se_of(a.free.year[i]);
    set_beyond(r.ela_beyond, r.ela_limit, e);
  }
  return r;
}

// The altitude goes out twice, as it was read and as the factor that znorm makes of it. The term
// comes from the exact fit and legacy_term from the passes kept in the state, so that a reader can
// compare them point by point.
formats::StatPoint point_row(const Analysis& a, size_t i) {
  const model::State& s = a.state;
  const int j = static_cast<int>(i) + 1;
  const model::Term& t = a.fit.point[i];
  formats::StatPoint r;
  r.point = j;
  r.x = s.x(j);
  r.y = s.y(j);
  r.z = s.z(j);
  r.factor = model::znorm(s, s.z(j));
  r.term = value_of(t);
  r.se = se_of(t);
  r.measurements = a.fit.point_measurements[i];
  r.legacy_term = s.ptavg(j);
  return r;
}

// The row of one measurement, n being its place in a.data, which the fit's fitted, weight and
// leverage vectors follow. A measurement spanning several years is filed under the last of them,
// its span telling how many it covers.
formats::StatResidual residual_row(const Analysis& a, size_t n) {
  const model::Measurement& m = a.data[n];
  const double sd = a.fit.s;
  // An exact fit has no scatter left (sd of 0), and one without spare measurements may have no
  // finite sd. Neither can scale a residual, so the standardised column stays empty instead of
  // holding an infinity or NaN.
  const bool scaled = std::isfinite(sd) && sd > 0;
  const double fitted = a.fit.fitted[n], res = m.value - fitted;
  const bool known = std::isfinite(fitted);
  formats::StatResidual r;
  r.point = m.point;
  r.year = a.state.annee(m.last);
  r.span = m.span();
  r.measured = m.value;
  // Without a finite fitted value there is no residual either, and the three fields stay empty.
  // Otherwise a residual is scaled by its weight: 0.3 with weight 4 and sd 0.5 gives 0.3 * 2 / 0.5
  // = 1.2.
  if (known) {
    r.fitted = fitted;
    r.residual = res;
    if (scaled) r.standardised = res * std::sqrt(a.fit.weight[n]) / sd;
  }
  // The leverages may be fewer than the measurements, so the index is checked before it is used. A
  // missing one is treated as a NaN is, and leaves the column empty.
  const double h = n < a.fit.leverage.size() ? a.fit.leverage[n] : NAN;
  if (std::isfinite(h)) r.leverage = h;
  r.studentised = studentised(a, n);
  return r;
}

formats::StatProfileBand profile_row(const ProfileBand& p) {
  formats::StatProfileBand r;
  r.z_low = p.z_low;
  r.z_high = p.z_high;
  r.profile = value_of(p.profile);
  r.se = se_of(p.profile);
  r.points = p.points;
  r.measurements = p.measurements;
  r.mean_term = p.mean_term;
  r.outside = p.outside;
  return r;
}

// glacier.csv's groups an analysis has.
std::vector<bool> glacier_groups(const Analysis& a) {
  // The vector is sized by kGlacierCalibrated, which must therefore stay the highest of the group
  // indices: a group numbered above it would be set beyond the end. Group 0, the columns of every
  // glacier.csv, is always there.
  std::vector<bool> present(formats::kGlacierCalibrated + 1, false);
  present[0] = true;
  present[formats::kGlacierSeasons] = a.seasons && !a.seasons->winter.empty();
  present[formats::kGlacierPeriods] = !a.balance->year_bands.empty();
  present[formats::kGlacierCalibrated] = a.geodetic.has_value();
  return present;
}

// Needs a.balance, as the tables that use it are only named where there is one. Each optional
// block below repeats a condition of glacier_groups; a block filled without its group would be
// lost, and a group without its block would print empty columns.
formats::StatGlacierYear glacier_row(const Analysis& a, size_t i) {
  const YearBalance& y = a.balance->years[i];
  formats::StatGlacierYear r;
  r.year = a.state.annee(static_cast<int>(i) + 1);
  r.balance = value_of(y.glacier);
  r.se = se_of(y.glacier);
  r.cumulative = value_of(y.cumulative);
  r.cumulative_se = se_of(y.cumulative);
  r.ela = value_of(y.ela.z);
  r.ela_se = se_of(y.ela.z);
  r.aar = value_of(y.aar);
  r.aar_se = se_of(y.aar);
  set_beyond(r.ela_beyond, r.ela_limit, y.ela);
  // A seasons record alone is not enough: every folder of a layout carries one, but the winter and
  // summer terms are filled only for the annual folder, with a hypsometry and both seasons in the
  // model. Elsewhere the vectors are empty and must not be indexed.
  if (a.seasons && !a.seasons->winter.empty()) {
    r.winter = value_of(a.seasons->winter[i]);
    r.winter_se = se_of(a.seasons->winter[i]);
    r.summer = value_of(a.seasons->summer[i]);
    r.summer_se = se_of(a.seasons->summer[i]);
  }
  // The area is given by year only where the years have maps of their own. With a single map it
  // would be the same figure on every row, and its group is left out.
  if (!a.balance->year_bands.empty()) r.area = a.balance->area_of_year(i);
  if (a.geodetic) {
    r.calibrated = value_of(a.geodetic->calibrated[i]);
    r.calibrated_se = se_of(a.geodetic->calibrated[i]);
  }
  return r;
}

// Rows go by year, then by band in the order of that year's map. Undetermined bands keep their row
// with empty balances, unlike in the database's table, which leaves them out.
std::vector<formats::StatBand> band_rows(const Analysis& a) {
  const GlacierBalance& g = *a.balance;
  std::vector<formats::StatBand> out;
  for (int i = 1; i <= a.state.nann; ++i) {
    const std::vector<formats::Band>& bands = g.bands_of_year(at(i - 1));
    for (size_t b = 0; b < bands.size(); ++b) {
      const model::Term& t = g.band_balance[at(i - 1)][b];
      formats::StatBand r;
      r.year = a.state.annee(i);
      r.z_low = bands[b].z_low;
      r.z_high = bands[b].z_high;
      r.area = bands[b].area;
      r.balance = value_of(t);
      r.se = se_of(t);
      // With one map the flags were formed once and are looked up by band. With a map a period,
      // band b differs from year to year, so the bounds are compared here: for stakes from 2600 to
      // 3100 m the band 3050-3100 is inside, and 3100-3150 is outside since its top exceeds 3100.
      r.outside = g.year_bands.empty() ? g.band_outside[b]
                                       : bands[b].z_low < a.altitude->lowest || bands[b].z_high > a.altitude->highest;
      out.push_back(r);
    }
  }
  return out;
}

// The surveys' own figures are written for every period, but those of the comparison only where
// one was made; otherwise they keep the row's defaults, and the note can say why. This keeps a
// period that could not be compared visible in the table.
formats::StatCalibration calibration_row(const GeodeticComparison::Period& p) {
  const bool ok = p.compared;
  formats::StatCalibration r;
  r.from_date = p.geodetic.from_date;
  r.to_date = p.geodetic.to_date;
  r.first_year = p.first_year;
  r.last_year = p.last_year;
  r.geodetic = p.geodetic.balance;
  r.geodetic_unc = p.geodetic.uncertainty;
  if (ok) {
    r.glaciological = p.glaciological.value;
    r.glaciological_se = p.glaciological.se;
    r.difference = p.difference.value;
    r.difference_se = p.difference.se;
    r.reduced = p.reduced;
    r.significant = p.significant;
    r.calibrated = p.calibrated;
  }
  // The yearly correction appears only where it was applied. A period that was compared but not
  // calibrated thus shows its difference and no correction.
  if (p.calibrated) r.per_year = p.per_year;
  r.from_year_end = p.from.year_end;
  r.from_offset_days = p.from.offset_days;
  r.to_year_end = p.to.year_end;
  r.to_offset_days = p.to.offset_days;
  // The weakest knowledge of the dates wins: a flag at either end of the period is reported before
  // an assumed year end, and dates are called known only where neither holds.
  r.dates = p.from.flagged || p.to.flagged ? "flagged" : p.from.assumed ? "assumed" : "known";
  r.note = p.note;
  return r;
}

// Four groups of columns, the first for every analysis and the other three together for one with a
// glacier's balance. The entries stand in the order of the groups in kYearsColumns, so a new group
// there needs an entry here.
std::vector<bool> years_groups(const Analysis& a) {
  const bool altitude = a.balance.has_value();
  return {true, altitude, altitude, altitude};
}

void write_years(const Analysis& a, textio::FileSet& out, size_t k) {
  write_declared<formats::StatYear>(out, k, formats::kYearsColumns, years_groups(a), at(a.state.nann),
                                    [&](size_t i) { return year_row(a, i); });
}

// The profile's rows are already held in the balance, so the row function only translates them.
// Calling this without a balance is undefined; table_names names the table only where there is
// one.
void write_profile(const Analysis& a, textio::FileSet& out, size_t k) {
  const std::vector<ProfileBand>& p = a.balance->profile;
  write_declared<formats::StatProfileBand>(out, k, formats::kProfileColumns, {true}, p.size(),
                                           [&](size_t i) { return profile_row(p[i]); });
}

void write_glacier(const Analysis& a, textio::FileSet& out, size_t k) {
  write_declared<formats::StatGlacierYear>(out, k, formats::kGlacierColumns, glacier_groups(a), at(a.state.nann),
                                           [&](size_t i) { return glacier_row(a, i); });
}

// Years with maps of their own may have different numbers of bands, so a row's number does not
// tell its year and band directly. The rows are therefore formed as one list and written in one
// piece.
void write_bands(const Analysis& a, textio::FileSet& out, size_t k) {
  out.write(k, declared_text<formats::StatBand>(formats::kBandsColumns, {true}, band_rows(a)));
}

// Uses the same text as the layout's own calibration table, so the two cannot drift apart. It
// needs a.geodetic, which table_names has checked before it names this table.
void write_calibration(const Analysis& a, textio::FileSet& out, size_t k) {
  out.write(k, calibration_csv_text(*a.geodetic));
}

// --- the database's layout ---

// The balance's column for the run's balance code (annual where mbprep's
// summary does not say).
std::string balance_column(const Analysis& a) {
  // Only the codes BW and BS lead away from the annual column. A missing record, an empty code and
  // any other code all end in ANNUAL_BALANCE.
  const std::string code = a.inputs.record ? a.inputs.record->balance_code : "";
  return code == "BW" ? "WINTER_BALANCE" : code == "BS" ? "SUMMER_BALANCE" : "ANNUAL_BALANCE";
}

// Whole millimetres (or metres, or percent): the database's integers.
// A value beyond them (of inputs that slipped every check) stops the set
// rather than being written as a wrapped-around number.
std::string whole(double v) {
  // Written as a negated comparison so that NaN is refused too: every comparison with NaN is
  // false, and the plain form (v >= 1e15) would let it through to lround, whose result is then
  // unspecified.
  if (!(std::fabs(v) < 1e15))
    throw textio::Error(formats::kWgmsFolder, "a value of " + textio::number_text(v) +
                                         " is beyond the database's whole numbers; nothing is written");
  // Halves are rounded away from zero, so -412.5 becomes -413 and 412.5 becomes 413.
  return std::to_string(std::lround(v));
}
// The scale turns the model's unit into the column's: 1000 for balances, so that -0.4127 m w.e. is
// written as -413 mm, and 1 for altitudes already in metres.
std::string whole_if(const model::Term& t, double scale) { return t.determined ? whole(t.value * scale) : ""; }
// An error that is not finite gives an empty field here. Passed on to whole, it would throw and
// stop the whole set of tables, though the balance beside it is good.
std::string whole_se_if(const model::Term& t, double scale) {
  return t.determined && std::isfinite(t.se) ? whole(t.se * scale) : "";
}

// The glacier of an analysis's database rows: mbprep's record, its name
// else the inputs'.
formats::GlacierRecord glacier_of(const Analysis& a) {
  // Works on a copy, so the analysis keeps its record as it was read. Without a record the other
  // fields stay at their defaults, and only the name is supplied.
  formats::GlacierRecord g = a.inputs.record.value_or(formats::GlacierRecord{});
  if (g.name.empty()) g.name = a.state.full_name;
  return g;
}

// POLITICAL_UNIT,NAME,WGMS_ID,YEAR of a row, and its comma.
std::string key_fields(const formats::GlacierRecord& g, int year) {
  // csv_line closes the line, so its last character is replaced by a comma and the caller can go
  // on with the same row. The text fields are quoted first where they need it; the year never
  // does.
  std::string line =
      formats::csv_line({textio::csv_field(g.political_unit), textio::csv_field(g.name), textio::csv_field(g.wgms_id), std::to_string(year)});
  line.back() = ',';
  return line;
}

// A row of the database's mass-balance table: the glacier's year, the
// band's bounds (whole metres, or kWholeGlacierBound) and area (km^2 to 3
// decimals), the winter, summer and annual balance with their
// uncertainties in whole mm w.e. (none: empty), and the remarks.
std::string wgms_balance_row(const formats::GlacierRecord& g, int year, const std::string& low, const std::string& high,
                             double area, const std::array<const model::Term*, 3>& balances, const std::string& remarks) {
  // The fields are appended in the order of kWgmsBalanceColumns, which the header is made from; a
  // change in one has to be made in the other. The bounds come in as text, because the
  // whole-glacier row has a code there and a band row an altitude.
  std::string line = key_fields(g, year);
  (((((line += low) += ',') += high) += ',') += textio::fixed_text(area, 3));
  // Stands in for a null pointer in the list of balances. An undetermined term gives an empty
  // value and an empty error, so a balance that the run does not have still keeps its two columns
  // and the later fields stay in place.
  const model::Term none;
  for (const model::Term* t : balances)
    (((line += ',') += whole_if(t ? *t : none, 1000)) += ',') += whole_se_if(t ? *t : none, 1000);
  ((line += ',') += textio::csv_field(remarks)) += '\n';
  return line;
}

// The database's mass-balance table of an analysis.
std::string wgms_balance_text(const Analysis& a);

// The finished text is checked before any of it reaches the file set. If the check throws, the set
// is never committed, and the tables of the earlier run remain in the folder.
void write_wgms_balance(const Analysis& a, textio::FileSet& out, size_t k) {
  const std::string text = wgms_balance_text(a);
  formats::check_wgms_table(text, std::string(formats::kWgmsFolder) + "/" + formats::kWgmsBalanceTable);
  out.write(k, text);
}

std::string wgms_balance_text(const Analysis& a) {
  std::string text = formats::header(formats::kWgmsBalanceColumns);
  // Its code's balance, the other two empty.
  const std::string column = balance_column(a);
  // The place of the run's balance among winter, summer and annual, as wgms_balance_row writes
  // them. For code BS it is 1: the winter pair is empty, the summer pair filled and the annual
  // pair empty.
  const size_t at_code = column == "WINTER_BALANCE" ? 0 : column == "SUMMER_BALANCE" ? 1 : 2;
  const formats::GlacierRecord glacier = glacier_of(a);
  const GlacierBalance& g = *a.balance;
  const std::string bound = std::to_string(formats::kWholeGlacierBound);
  const std::string remarks = wgms_remarks(a);
  auto of_code = [&](const model::Term& t) {
    // Starts with three null pointers and sets one. The array holds the address of the term and no
    // copy, so the term must outlive the row being formed; here they are elements of the balance
    // and of the comparison.
    std::array<const model::Term*, 3> v{};
    v[at_code] = &t;
    return v;
  };
  // A year a geodetic balance calibrates: its calibrated balances, and
  // the remarks say so.
  const GeodeticComparison* geodetic = a.geodetic ? &*a.geodetic : nullptr;
  for (int i = 1; i <= a.state.nann; ++i) {
    const YearBalance& y = g.years[at(i - 1)];
    // A year without a glacier-wide balance is left out with all its bands, so no band row ever
    // appears without the whole-glacier row it belongs to.
    if (!y.glacier.determined) continue;
    // The index of the period that calibrates this year, or -1 for none. The one number picks the
    // calibrated terms for the glacier and its bands and also the remark, so values and remark
    // always speak of the same period.
    const int by = geodetic ? geodetic->calibrated_by[at(i - 1)] : -1;
    const model::Term& whole_glacier = by >= 0 ? geodetic->calibrated[at(i - 1)] : y.glacier;
    text += wgms_balance_row(glacier, a.state.annee(i), bound, bound, g.area_of_year(at(i - 1)), of_code(whole_glacier),
                             by >= 0 ? remarks + "; " + calibration_remark(geodetic->periods[at(by)]) : remarks);
    const std::vector<formats::Band>& bands = g.bands_of_year(at(i - 1));
    for (size_t b = 0; b < bands.size(); ++b) {
      const model::Term& t = by >= 0 ? geodetic->calibrated_bands[at(i - 1)][b] : g.band_balance[at(i - 1)][b];
      // A single band can be undetermined in a year that has a balance; only that row is dropped.
      // The remarks go on the whole-glacier row alone, and the band rows pass an empty text.
      if (!t.determined) continue;
      text += wgms_balance_row(glacier, a.state.annee(i), std::to_string(std::lround(bands[b].z_low)),
                               std::to_string(std::lround(bands[b].z_high)), bands[b].area, of_code(t), "");
    }
  }
  return text;
}

void write_wgms_overview(const Analysis& a, textio::FileSet& out, size_t k) {
  const std::string text = wgms_overview_text(a);
  formats::check_wgms_table(text, std::string(formats::kWgmsFolder) + "/" + formats::kWgmsOverviewTable);
  out.write(k, text);
}

void write_points(const Analysis& a, textio::FileSet& out, size_t k) {
  write_declared<formats::StatPoint>(out, k, formats::kPointsColumns, {true}, at(a.state.npt),
                                     [&](size_t i) { return point_row(a, i); });
}

// The measurements of the largest studentised residuals, largest first
// (ties by point, then year), at most kLargestListed.
nlohmann::ordered_json largest_residuals(const Analysis& a) {
  // size is the absolute value that orders the list, value keeps the sign for the output, and n
  // leads back to the measurement and its fit.
  struct Listed {
    double size, value;
    size_t n;
  };
  auto before = [](const Listed& x, const Listed& y) { return x.size != y.size ? x.size > y.size : x.n < y.n; };
  // The largest so far, in order: a measurement enters where it comes
  // before the last of a full list (n is the measurement's index: the order
  // is total, so the list is the same as that of a sort of them all).
  std::vector<Listed> by_size;
  // One place more than the limit, since a new entry is inserted before the last one is dropped.
  // The list then never has to be moved to larger memory during the scan.
  by_size.reserve(formats::kLargestListed + 1);
  for (size_t n = 0; n < a.data.size(); ++n) {
    const std::optional<double> t = studentised(a, n);
    if (!t) continue;
    const Listed l{std::fabs(*t), *t, n};
    // Once the list is full, most measurements end at this one comparison. If the limit were three
    // and the list held 3.1, 2.8 and 2.5, a 2.6 would go in after 2.8 and push 2.5 out, while
    // another 2.5 found later loses the tie by its index and is skipped.
    if (by_size.size() == formats::kLargestListed && !before(l, by_size.back())) continue;
    by_size.insert(std::upper_bound(by_size.begin(), by_size.end(), l, before), l);
    if (by_size.size() > formats::kLargestListed) by_size.pop_back();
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

// residuals.csv is mbstat's largest table by far, a row for every
// measurement, most of it the shortest texts of doubles: its rows are
// formed on more workers than the others'.
constexpr unsigned kResidualWorkers = 16;

// Both groups of columns are always present here; a measurement without a fitted value or a
// leverage leaves single fields empty and does not remove a column.
void write_residuals(const Analysis& a, textio::FileSet& out, size_t k) {
  write_declared<formats::StatResidual>(
      out, k, formats::kResidualsColumns, {true, true}, a.data.size(), [&](size_t n) { return residual_row(a, n); },
      kResidualWorkers);
}

const char* boundary_name(model::Boundary b) {
  return b == model::Boundary::lowest ? "lowest" : b == model::Boundary::highest ? "highest" : "none";
}

// Both keys are written even for an undetermined term, as null, so a reader can rely on finding
// them. number() does the same for a determined term whose error is NaN or infinite.
nlohmann::ordered_json term_json(const model::Term& t) {
  return {{"value", t.determined ? number(t.value) : nlohmann::json(nullptr)},
          {"se", t.determined ? number(t.se) : nlohmann::json(nullptr)}};
}

// Null says that the ELA was not beyond the profile. The limit goes through as_written so that the
// altitude reads as in the input, without the digits a float gains when it is widened.
nlohmann::json beyond_json(const model::Ela& e) {
  if (e.beyond == model::Beyond::none) return nullptr;
  return {{"side", e.beyond == model::Beyond::above ? formats::kAbove : formats::kBelow}, {"limit", as_written(e.limit)}};
}

// A seasons fit: the folders fitted together, the joint fit's counts, and
// each season's variance components (its folder's altitude_model carries
// its own; the annual one's offsets are the two seasons').
void seasons_json(const SeasonsRecord& r, nlohmann::ordered_json& j) {
  // The number of parts tells which model was fitted: two for winter and summer, otherwise the
  // annual balance alone. The same test appears in altitude_json and wgms_remarks, which must
  // agree with it.
  nlohmann::ordered_json m;
  m["folders"] = r.folders;
  m["model"] = r.parts.size() == 2 ? "winter and summer, an annual reading their sum"
                                   : "the annual balance alone (no winter or summer reading)";
  m["sites"] = r.sites;
  m["measurements"] = r.measurements;
  m["determined_terms"] = r.rank;
  // Counted over the joint fit, not the folder: 120 measurements of all seasons with 45 determined
  // terms leave 75. Every folder's summary therefore gives the same number.
  m["degrees_of_freedom"] = r.measurements - r.rank;
  m["sigma"] = number(r.s);
  nlohmann::ordered_json parts = nlohmann::ordered_json::array();
  for (const model::SeasonPart& p : r.parts) {
    nlohmann::ordered_json q;
    q["season"] = formats::kSeasonFolders[static_cast<size_t>(p.season)];
    q["lambda"] = number(p.lambda);
    // The spread follows from lambda, so it is rounded to the digits to which lambda is known;
    // further digits would only claim a precision that is not there.
    q["sigma_u"] = number(textio::to_significant_digits(p.sigma_u, model::kLambdaDigits));
    q["lambda_boundary"] = boundary_name(p.boundary);
    if (p.gradients) {
      q["lambda_gradient"] = number(p.lambda_gradient);
      // The gradient's spread is held per metre and multiplied by 100 for the key's unit: 0.002
      // becomes 0.2 per 100 m. The slope change's spread further down is written without the
      // factor.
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
  // Needs both a.altitude and a.balance, although summary_json tests only the first: the two are
  // set together. The keys added to j here are absent, not null, for a free fit.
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
  // Left out for a two-season annual balance, which has no smoothing ratio of its own to report.
  // For the other keys below, number() turns its non-finite lambda into null.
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
    // The keys of the gradient appear only where the years have one. With two seasons the ratio
    // and spread are null, which tells a reader to look for them under seasons_fit instead of
    // taking them as zero.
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
  // The folders of a joint fit have this flag cleared when their season's view replaces their own
  // model, so the check of the separate fit is not shown as if it were the joint one's.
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
  // An equilibrium line belongs to an annual balance, so winter and summer runs get neither the
  // mean ELA nor the balanced year. table_names applies the same test to the overview table.
  if (formats::is_annual(a.inputs.record ? a.inputs.record->balance_code : "")) {
    nlohmann::ordered_json ela = term_json(g.mean_ela.z);
    ela["of"] = "the mean of the years' balance profiles";
    ela["beyond"] = beyond_json(g.mean_ela);
    ela["years"] = g.profile_years;
    ela["years_with_ela"] = g.ela_years;
    ela["years_above"] = g.ela_above;
    ela["years_below"] = g.ela_below;
    nlohmann::ordered_json notes = nlohmann::ordered_json::array();
    // Collects only the years that carry a note, each with its reason. The counts above give how
    // many years lie above or below, and this list explains individual ones.
    for (int i = 1; i <= a.state.nann; ++i)
      if (!g.years[at(i - 1)].ela.note.empty())
        notes.push_back({{"year", a.state.annee(i)}, {"note", g.years[at(i - 1)].ela.note}});
    ela["without"] = notes;
    j["mean_ela"] = ela;
    // A balanced year is defined by a glacier-wide balance of 0, which needs the areas of the
    // bands. Without a hypsometry the mean ELA is still given, since the profile alone is enough
    // for it.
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
    j["hypsometry"] = {{"file", a.inputs.hypsometry_file},
                       {"bands", g.bands.size()},
                       {"area_km2", number(g.area)},
                       {"area_share_outside_stakes", number(g.outside_share)}};
    // Several maps: each period's area (the figures above are the latest's,
    // over which the profile and the balanced year are given).
    if (!a.inputs.hypsometry_periods.empty()) {
      nlohmann::ordered_json periods = nlohmann::ordered_json::array();
      for (const formats::HypsometryPeriod& p : a.inputs.hypsometry_periods) {
        // Summed afresh for each period, as the balance keeps the area of the latest map only.
        // Bands of 0.8, 1.1 and 0.6 km2 give an area_km2 of 2.5.
        double area = 0;
        for (const formats::Band& b : p.bands) area += b.area;
        periods.push_back({{"from_year", p.from_year}, {"to_year", p.to_year}, {"bands", p.bands.size()},
                           {"area_km2", number(area)}});
      }
      // Adds to the object made just above; assigning j["hypsometry"] after this point would drop
      // the periods again.
      j["hypsometry"]["periods"] = periods;
      j["hypsometry"]["cumulative"] = "each year's glacier-wide balance over its own period's map, summed";
    }
  }
}

// Follows calibration_row in what it leaves out: a period that was not compared has null for its
// discrepancy and its significance, where false would read as a test that was passed. Whether it
// was calibrated is always a plain true or false.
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

// Forms the text only and writes nothing. The records of the tables must be complete by now, since
// their sizes and checksums become part of the text; form_tables therefore calls this last.
std::string summary_json(const Analysis& a, const std::string& inputs, const std::vector<formats::FileRecord>& fitted,
                         const std::vector<formats::FileRecord>& tables, const std::string& version) {
  auto records = [](const std::vector<formats::FileRecord>& files) {
    nlohmann::ordered_json r = nlohmann::ordered_json::object();
    // The files are keyed by name, in the order given. Two records of one name would leave only
    // the later, so the names within a list have to differ.
    for (const formats::FileRecord& f : files) r[f.name] = {{"bytes", f.bytes}, {"checksum", f.checksum}};
    return r;
  };
  const model::State& s = a.state;
  const model::ExactFit& f = a.fit;
  nlohmann::ordered_json j;
  j["program"] = "mbstat " + version;
  j["format"] = formats::kSummaryFormat;
  j["glacier"] = s.full_name;
  j["inputs"] = {{"directory", inputs}, {"parameters", formats::kParamFile}, {"observations", formats::kObsFile}};
  j["fitted"] = records(fitted);
  j["tables"] = records(tables);
  j["points"] = s.npt;
  j["years"] = s.nann;
  // These are the earliest and latest years only because check_for_tables has required an
  // increasing list. Both calls need at least one year in the state.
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
  const std::string code = a.inputs.record ? a.inputs.record->balance_code : "";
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
  // Year labels start at 1, so 0 means that no year could be compared. Year and difference are
  // then both null, and annee is never asked for label 0.
  diff["year"] = a.difference.year ? nlohmann::json(s.annee(a.difference.year)) : nlohmann::json(nullptr);
  diff["difference"] = a.difference.year ? number(a.difference.difference) : nlohmann::json(nullptr);
  legacy["largest_year_difference"] = diff;
  j["legacy"] = legacy;
  // Indented by two spaces, with text kept as UTF-8 instead of being escaped. Bytes that are not
  // valid UTF-8, as a glacier's name may hold, become the replacement character; by default the
  // dump would throw and no summary could be written.
  return j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + '\n';
}

// Gives back the decimal number a float was read from. 2750.3 held as a float and widened is
// 2750.300048828125; the shortest text of the float is "2750.3", and reading that as a double
// gives 2750.3 again.
double as_written(double altitude) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<float>(altitude));
  double v = altitude;
  std::from_chars(buf, r.ptr, v);
  // Only a value that a float holds exactly can have come from one. Any other, such as a mean of
  // two altitudes, is returned unchanged, since the round trip would lose its digits.
  return static_cast<float>(altitude) == altitude ? v : altitude;
}

namespace {

// The glacier's tables: profile.csv (the altitude model's), then those of
// a hypsometry.
std::vector<std::string> glacier_table_names() {
  // The order matters: table_names takes the first entry as the one table that needs no hypsometry
  // and the last as the one for annual balances alone. A new table belongs between them.
  const std::string wgms = std::string(formats::kWgmsFolder) + "/";
  return {formats::kProfileTable, formats::kGlacierTable, formats::kBandsTable, formats::kCalibrationTable, wgms + formats::kWgmsBalanceTable, wgms + formats::kWgmsOverviewTable};
}

}  // namespace

// The tables as rows in memory, for a caller that wants no files. They come from the same row
// functions and the same groups as the written tables, so a column filled in one is filled in the
// other.
formats::StatTables results_of(const Analysis& a) {
  formats::StatTables t;
  // Forms n rows in order on the calling thread, the element type being whatever the row function
  // returns. n may be 0, which gives an empty list.
  auto rows = [](size_t n, auto row) {
    std::vector<decltype(row(0))> out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) out.push_back(row(i));
    return out;
  };
  t.years = rows(at(a.state.nann), [&](size_t i) { return year_row(a, i); });
  t.points = rows(at(a.state.npt), [&](size_t i) { return point_row(a, i); });
  t.residuals = rows(a.data.size(), [&](size_t n) { return residual_row(a, n); });
  t.groups[formats::kYearsTable] = years_groups(a);
  t.groups[formats::kPointsTable] = {true};
  t.groups[formats::kResidualsTable] = {true, true};
  const std::vector<std::string> names = table_names(a);
  // Whether a table exists is decided by table_names alone. The blocks below dereference the
  // balance and the geodetic comparison on the strength of this answer, with no test of their own.
  const auto has = [&](const char* name) { return std::find(names.begin(), names.end(), name) != names.end(); };
  if (has(formats::kProfileTable)) {
    const std::vector<ProfileBand>& p = a.balance->profile;
    t.profile = rows(p.size(), [&](size_t i) { return profile_row(p[i]); });
    t.groups[formats::kProfileTable] = {true};
  }
  if (has(formats::kGlacierTable)) {
    t.glacier = rows(at(a.state.nann), [&](size_t i) { return glacier_row(a, i); });
    t.groups[formats::kGlacierTable] = glacier_groups(a);
  }
  if (has(formats::kBandsTable)) {
    t.bands = band_rows(a);
    t.groups[formats::kBandsTable] = {true};
  }
  if (has(formats::kCalibrationTable)) {
    for (const GeodeticComparison::Period& p : a.geodetic->periods) t.calibration.push_back(calibration_row(p));
    t.groups[formats::kCalibrationTable] = {true};
  }
  return t;
}

// The one place that decides which tables an analysis has; the order is also that of the files in
// the set. An annual altitude model without a hypsometry gives years, points, residuals and
// profile. With a hypsometry but no geodetic balance it gives eight: the glacier, the bands and
// the database's two join them.
std::vector<std::string> table_names(const Analysis& a) {
  std::vector<std::string> names = {formats::kYearsTable, formats::kPointsTable, formats::kResidualsTable};
  const std::vector<std::string> glacier = glacier_table_names();
  if (a.balance) names.push_back(glacier.front());
  if (a.balance && !a.balance->bands.empty()) names.insert(names.end(), glacier.begin() + 1, glacier.end());
  // Erasing a name that was never added does nothing, so this holds for a free fit too.
  if (!a.geodetic) std::erase(names, std::string(formats::kCalibrationTable));
  // The overview holds the ELA and the AAR: an annual balance's alone.
  if (!formats::is_annual(a.inputs.record ? a.inputs.record->balance_code : "")) std::erase(names, glacier.back());
  return names;
}

namespace {

// The glacier's tables that the summary in dir records (an earlier run's),
// none where there is no readable summary.
std::vector<std::string> recorded_glacier_tables(const std::filesystem::path& dir) {
  // Looks only for names that mbstat itself gives its tables, so a summary listing other files can
  // never lead to their removal. The three tables of every run are not looked for, as each run
  // replaces them.
  std::vector<std::string> out;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(dir / formats::kSummary, ec)) return out;
  try {
    const nlohmann::json j = nlohmann::json::parse(textio::read_text_file((dir / formats::kSummary).string()));
    std::vector<std::string> names = glacier_table_names();
    names.push_back(std::string(formats::kWgmsFolder) + "/" + formats::kWgmsOldBandTable);  // an earlier mbstat's
    for (const std::string& name : names)
      if (j.contains("tables") && j["tables"].is_object() && j["tables"].contains(name)) out.push_back(name);
  } catch (const std::exception&) {
    // Any failure in reading or parsing ends here, and the names found so far are dropped. The new
    // run then goes ahead and removes nothing, which may leave an old table behind but deletes no
    // file of unknown origin.
    return {};  // not a summary of mbstat's: nothing is known to be its
  }
  return out;
}

// Forms every table of names into out (file k the table names[k]), then
// summary.json with their records.
void form_tables(const Analysis& a, const std::vector<std::string>& names, const std::string& inputs,
                 const std::vector<formats::FileRecord>& fitted, const std::string& version, textio::FileSet& out) {
  using Writer = void (*)(const Analysis&, textio::FileSet&, size_t);
  // Links each name to the function that writes it. A name from table_names without an entry makes
  // at() throw before anything is committed, so a new table needs its entry here as well as its
  // name there.
  const std::map<std::string, Writer> writers = {
      {formats::kYearsTable, write_years},
      {formats::kPointsTable, write_points},
      {formats::kResidualsTable, write_residuals},
      {formats::kProfileTable, write_profile},
      {formats::kGlacierTable, write_glacier},
      {formats::kBandsTable, write_bands},
      {formats::kCalibrationTable, write_calibration},
      {std::string(formats::kWgmsFolder) + "/" + formats::kWgmsBalanceTable, write_wgms_balance},
      {std::string(formats::kWgmsFolder) + "/" + formats::kWgmsOverviewTable, write_wgms_overview}};
  std::vector<formats::FileRecord> tables;
  for (size_t k = 0; k < names.size(); ++k) {
    writers.at(names[k])(a, out, k);
    // The size and checksum are asked for after the table has been written, as they describe the
    // finished text. The summary then vouches for exactly these bytes.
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
  // Read before anything else, because the commit at the end replaces the summary that this list
  // comes from. Afterwards there would be no telling what the earlier run had written.
  const std::vector<std::string> earlier = recorded_glacier_tables(dir);
  std::vector<textio::FileSet::Member> members;
  for (const std::string& n : names) members.push_back({dir / n, (dir / n).string()});
  // The summary is the last member, so file k is names[k] and the summary has index names.size().
  // The functions passed as form rely on this numbering.
  members.push_back({dir / formats::kSummary, (dir / formats::kSummary).string()});
  for (const std::string& n : names)
    if (n.find('/') != std::string::npos) textio::create_output_directory((dir / n).parent_path());
  textio::FileSet out(members);
  // If forming a table throws, neither the removal nor the commit below is reached, and the
  // earlier run's tables stay as they were.
  form(out);
  // Gone before any new table is in place: a signal or crash among the
  // renames then leaves no table of the earlier run that the new summary
  // does not list (the earlier summary, where it is still there, then
  // records a table that is missing, and its readers say so).
  for (const std::string& n : earlier)
    if (std::find(names.begin(), names.end(), n) == names.end()) {
      // A table that cannot be removed does not stop the run; the error is taken here and dropped.
      // The new summary does not list that table in any case.
      std::error_code ec;
      std::filesystem::remove(dir / n, ec);
    }
  out.commit();
}

}  // namespace

std::vector<std::string> earlier_glacier_tables(const std::filesystem::path& dir) { return recorded_glacier_tables(dir); }

// The same list of names sets up the files and fills them. Calling table_names again inside would
// be harmless only as long as the analysis stays unchanged in between.
void write_tables(const Analysis& a, const std::filesystem::path& dir, const std::string& inputs,
                  const std::vector<formats::FileRecord>& fitted, const std::string& version) {
  const std::vector<std::string> names = table_names(a);
  write_set(dir, names, [&](textio::FileSet& out) { form_tables(a, names, inputs, fitted, version, out); });
}

void write_table_texts(const std::filesystem::path& dir,
                       const std::vector<std::pair<std::string, std::string>>& texts) {
  // The summary has to be last because write_set adds it after the names, and the texts are
  // written by position. In any other order, a table's text would land in another table's file.
  if (texts.empty() || texts.back().first != formats::kSummary)
    throw std::invalid_argument("write_table_texts: the texts of table_texts, summary.json last");
  std::vector<std::string> names;
  // Takes every name except the final one. Written as k + 1 < size so that no unsigned subtraction
  // is needed.
  for (size_t k = 0; k + 1 < texts.size(); ++k) names.push_back(texts[k].first);
  std::vector<std::string> known = {formats::kYearsTable, formats::kPointsTable, formats::kResidualsTable};
  for (const std::string& n : glacier_table_names()) known.push_back(n);
  for (const std::string& n : names)  // only the tables' own names: no other path is written
    if (std::find(known.begin(), known.end(), n) == known.end())
      throw std::invalid_argument("write_table_texts: " + n + " is none of mbstat's tables");
  write_set(dir, names, [&](textio::FileSet& out) {
    for (size_t k = 0; k < texts.size(); ++k) out.write(k, texts[k].second);
  });
}

// Runs the same forming as write_tables against a file set held in memory, so the texts, sizes and
// checksums are those a written run would have. write_table_texts can later put them in place as
// they are.
std::vector<std::pair<std::string, std::string>> table_texts(const Analysis& a, const std::string& inputs,
                                                             const std::vector<formats::FileRecord>& fitted,
                                                             const std::string& version) {
  const std::vector<std::string> names = table_names(a);
  textio::FileSet out = textio::FileSet::in_memory(names.size() + 1);
  form_tables(a, names, inputs, fitted, version, out);
  std::vector<std::pair<std::string, std::string>> texts;
  for (size_t k = 0; k < names.size(); ++k) texts.emplace_back(names[k], out.text(k));
  texts.emplace_back(formats::kSummary, out.text(names.size()));
  return texts;
}

// Equal years are refused as well as falling ones, since a year serves as a key in the tables and
// in the maps made from them. A list of one year passes. The altitude test is negated so that NaN
// fails it too.
void check_for_tables(const model::State& s) {
  for (int i = 2; i <= s.nann; ++i)
    if (s.annee(i) <= s.annee(i - 1))
      throw textio::Error(formats::kObsFile, s.year_line,
                          "year list, label " + std::to_string(i) + ": " + std::to_string(s.annee(i)) +
                              " does not follow " + std::to_string(s.annee(i - 1)) +
                              "; mbstat needs the modelled years in increasing order (mbfit takes them as they are)");
  for (int j = 1; j <= s.npt; ++j)
    if (!(std::fabs(s.z(j)) <= formats::kLargestValue))
      throw textio::Error(formats::kObsFile, s.lines(j).coordinates,
                          "point " + std::to_string(j) + ", coordinates: the altitude " + textio::number_text(s.z(j)) +
                              " m is beyond any altitude mbstat fits (1e15 m)");
}

// Needs a period that was compared, as it prints the glaciological value and the discrepancy. A
// correction of 0.12 m a year over 5 years reads "+120 mm w.e. a year over 5 years"; the plus is
// added by hand, while a negative figure brings its own minus.
std::string calibration_remark(const GeodeticComparison::Period& p) {
  const int years = p.years;
  return "calibrated to the geodetic balance " + p.geodetic.from_date + "-" + p.geodetic.to_date + " (" +
         textio::fixed_text(p.geodetic.balance, 2) + " +- " + textio::fixed_text(p.geodetic.uncertainty, 2) +
         " m w.e.; glaciological " + textio::fixed_text(p.glaciological.value, 2) + "; reduced discrepancy " +
         textio::fixed_text(p.reduced, 2) + "), " + (p.difference.value >= 0 ? "+" : "") +
         textio::fixed_text(1000 * p.per_year, 0) + " mm w.e. a year over " + std::to_string(years) +
         (years == 1 ? " year" : " years");
}

// One row for each period in the order of the comparison, including those not compared, so the
// table accounts for every survey that was given.
std::string calibration_csv_text(const GeodeticComparison& c) {
  std::vector<formats::StatCalibration> rows;
  for (const GeodeticComparison::Period& p : c.periods) rows.push_back(calibration_row(p));
  return declared_text<formats::StatCalibration>(formats::kCalibrationColumns, {true}, rows);
}

// Both tables must have the same years in the same order, since row k takes from each by position.
// The calibrated one is made as a copy of the other, which ensures it. Years outside a calibration
// repeat their uncalibrated values.
std::string seasons_csv_text(const SeasonYears& t, const SeasonYears* calibrated) {
  std::vector<formats::StatSeasonYear> rows;
  for (size_t k = 0; k < t.years.size(); ++k) {
    const SeasonYear& y = t.years[k];
    formats::StatSeasonYear r;
    r.year = y.year;
    r.winter = value_of(y.winter);
    r.winter_se = se_of(y.winter);
    r.summer = value_of(y.summer);
    r.summer_se = se_of(y.summer);
    r.annual = value_of(y.annual);
    r.annual_se = se_of(y.annual);
    r.winter_readings = y.winter_readings;
    r.summer_readings = y.summer_readings;
    r.annual_readings = y.annual_readings;
    // There is no calibrated winter column: the correction goes to the summer and the annual
    // balance, and the winter stays as it was fitted.
    if (calibrated) {
      const SeasonYear& c = calibrated->years[k];
      r.calibrated_summer = value_of(c.summer);
      r.calibrated_summer_se = se_of(c.summer);
      r.calibrated_annual = value_of(c.annual);
      r.calibrated_annual_se = se_of(c.annual);
    }
    rows.push_back(r);
  }
  // Without a hypsometry the same rows hold deviations and not glacier-wide balances, so the
  // columns are declared differently. The second group is shown only with a calibrated table.
  return declared_text<formats::StatSeasonYear>(t.glacier_wide ? formats::kSeasonsColumns : formats::kSeasonsDeviationColumns,
                                                {true, calibrated != nullptr}, rows);
}

// A remark of the submitter replaces the whole generated text and is not joined to it. Otherwise
// the parts are put together into, say, "mbfit suite: altitude model (REML, smooth profile);
// hypsometry of 12 bands; 3.4 % of the area beyond the stakes' altitudes".
std::string wgms_remarks(const Analysis& a) {
  // The submitter's own (mbprep --meta), where given.
  if (a.inputs.record && !a.inputs.record->remarks.empty()) return a.inputs.record->remarks;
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
    if (a.inputs.hypsometry_periods.empty()) {
      r += "; hypsometry of " + std::to_string(a.balance->bands.size()) + " bands";
    } else {
      r += "; hypsometry a map a period:";
      for (const formats::HypsometryPeriod& p : a.inputs.hypsometry_periods)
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
  // The layout's annual analysis has no measurements of its own and brings its sites ready made.
  // For a single folder they are taken from the data, a measurement over several years counting in
  // its last year only.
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
  // Sets, so that a site read several times in a year, or in both winter and summer, counts once.
  // With an ELA of 2900 m, sites at 2700, 2900 and 3050 m give 1 above and 2 in the ablation area,
  // since a site exactly at the line counts below it.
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

// One row for each year with a glacier-wide balance. The glacier's fields and the remarks are the
// same on every row, so they are prepared once before the loop.
std::string wgms_overview_text(const Analysis& a) {
  std::string out = formats::header(formats::kWgmsOverviewColumns);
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
    // Tested before the ELA itself. An ELA above the top of a glacier at 3400 m is written as ">"
    // and 3400 with no uncertainty, since a bound has none.
    if (y.ela.beyond != model::Beyond::none) {
      prefix = y.ela.beyond == model::Beyond::above ? ">" : "<";
      ela = whole(y.ela.limit);
    } else if (y.ela.z.determined) {
      ela = whole_if(y.ela.z, 1);
      ela_unc = whole_se_if(y.ela.z, 1);
    }
    std::string acc, acc_unc, abl, abl_unc, aar;
    // The ratio divides the year's own area: 0.62 of 2.5 km2 gives 1.550 above the line, 0.950
    // below and an AAR of 62. The two parts always add up to the area, so one uncertainty serves
    // both.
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
    // These fields follow the four of key_fields in the order of kWgmsOverviewColumns. Dates of a
    // year the record does not have are empty, and so are the site counts of a year without an ELA
    // or a bound.
    line += formats::csv_line({textio::csv_field(g0.time_system), d ? d->begin : "", d ? d->end_winter : "", d ? d->end : "", prefix,
                      ela, ela_unc, count[0], count[1], count[2], count[3], acc, acc_unc, abl, abl_unc, aar,
                      textio::csv_field(g0.investigator), textio::csv_field(g0.agency), textio::csv_field(g0.reference), remarks});
    out += line;
  }
  return out;
}

// The layout's counterpart of wgms_balance_text, with winter, summer and annual balance side by
// side on each row. Given the calibrated table, it needs the matching remarks too, as nothing in
// the numbers themselves shows that they were moved.
std::string wgms_seasons_text(const SeasonYears& t, const std::string& remarks, const std::vector<std::string>* year_remarks) {
  std::string out = formats::header(formats::kWgmsBalanceColumns);
  const std::string glacier = std::to_string(formats::kWholeGlacierBound);
  for (size_t k = 0; k < t.years.size(); ++k) {
    const SeasonYear& y = t.years[k];
    // The annual balance decides whether a year appears at all; a year with only a winter balance
    // is left out with its bands.
    if (!y.annual.determined) continue;
    double total = 0;  // the year's area, of its own map
    for (const formats::Band& b : y.map) total += b.area;
    // A year's own remark is appended to the general one only where there is one. The list may be
    // null or shorter than the years, and an empty entry marks a year that was not calibrated.
    const bool own = year_remarks && k < year_remarks->size() && !(*year_remarks)[k].empty();
    out += wgms_balance_row(t.record, y.year, glacier, glacier, total, {&y.winter, &y.summer, &y.annual},
                            own ? remarks + "; " + (*year_remarks)[k] : remarks);
    for (size_t b = 0; b < y.map.size() && b < y.bands.size(); ++b) {
      // The third entry of a band is its annual balance and decides the row, as for the whole
      // glacier. The winter and summer entries may be undetermined, as where the model does not
      // split the seasons, and leave their columns empty.
      if (!y.bands[b][2].determined) continue;
      out += wgms_balance_row(t.record, y.year, std::to_string(std::lround(y.map[b].z_low)),
                              std::to_string(std::lround(y.map[b].z_high)), y.map[b].area,
                              {&y.bands[b][0], &y.bands[b][1], &y.bands[b][2]}, "");
    }
  }
  return out;
}

}  // namespace stats
