// The folders of a seasons layout fitted together.
#include "stat/seasons.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>

#include "textio/number_text.h"
#include "model/inputs.h"
#include "formats/hypsometry_table.h"
#include "stat/tables.h"
#include "textio/error.h"
#include "textio/text_file.h"

namespace stats {

namespace {

size_t at(int i) { return static_cast<size_t>(i); }

const char* folder_name(model::Season s) { return formats::kSeasonFolders[static_cast<size_t>(s)]; }

}  // namespace

namespace {

// The layout's comparison with the geodetic balance, and its table
// calibrated (seasons.h, SeasonsAnalysis::calibrated).
void calibrate_layout(const model::SeasonFit& fit, const std::vector<int>& axis, const Options& options,
                      const InputTables& inputs, SeasonsAnalysis& result) {
  Analysis& all = *result.annual;
  all.geodetic = compare_geodetic(all.state, *all.altitude, *all.balance, inputs.geodetic, options.geodetic_options,
                                  all.inputs.record ? &*all.inputs.record : nullptr, inputs.geodetic_file);
  const GeodeticComparison& g = *all.geodetic;
  const model::AltitudeFit& annual = *all.altitude;
  std::vector<int> every;
  for (size_t t = 0; t < axis.size(); ++t) every.push_back(static_cast<int>(t));
  const std::optional<model::AltitudeFit> summer =
      fit.splits() ? std::optional(fit.view(model::Season::summer, every, {}, {})) : std::nullopt;
  SeasonYears table = result.years;
  result.calibrated_remarks.assign(table.years.size(), "");
  for (size_t t = 0; t < axis.size(); ++t) {
    if (g.calibrated_by[t] < 0) continue;
    const GeodeticComparison::Period& period = g.periods[static_cast<size_t>(g.calibrated_by[t])];
    // A term of a view moved by the calibration: its SE less the mean annual
    // balance, from the annual view's covariance where it is of that view,
    // else from the joint one.
    auto moved = [&](const model::Term& term, const model::AltitudeFit& view, const model::Combination& c) {
      if (&view == &annual) {
        model::Combination d = c;
        model::add(d, period.less_mean);
        return calibrated_term(term, annual.term(d).se, period);
      }
      return calibrated_term(term, std::sqrt(fit.variance({{&view, &c}, {&annual, &period.less_mean}})), period);
    };
    SeasonYear& y = table.years[t];
    const int ti = static_cast<int>(t);
    y.calibration = period.per_year;
    y.annual = g.calibrated[t];
    if (summer && y.summer.determined) y.summer = moved(y.summer, *summer, summer->glacier_wide(y.map, ti));
    for (size_t b = 0; b < y.map.size() && b < y.bands.size(); ++b) {
      const double lo = y.map[b].z_low, hi = y.map[b].z_high;
      if (y.bands[b][2].determined) y.bands[b][2] = moved(y.bands[b][2], annual, annual.band_balance(lo, hi, ti));
      if (summer && y.bands[b][1].determined)
        y.bands[b][1] = moved(y.bands[b][1], *summer, summer->band_balance(lo, hi, ti));
    }
    result.calibrated_remarks[t] = calibration_remark(period);
  }
  result.calibrated = std::move(table);
}

}  // namespace

SeasonsAnalysis analyse_seasons(std::vector<SeasonFolder> folders, const std::vector<formats::SeasonSiteRow>& map,
                                const Options& options, const InputTables& inputs, const std::string& map_file) {
  using model::Season;
  // Each folder as mbstat analyses it alone: its passes, its exact fit, and
  // the year shape its own stakes choose.
  std::vector<Analysis> out;
  for (SeasonFolder& f : folders) {
    Options o = options;
    o.points = Points::altitude;
    InputTables own = inputs;
    own.record = f.record;
    own.geodetic.clear();  // compared with the joint fit's annual balance, below
    out.push_back(analyse(std::move(f.state), o, own));
  }
  // The sites: each folder's points on the map, at one altitude in all.
  const double none = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> z(map.size(), none);
  std::vector<std::vector<int>> site_of(folders.size());
  for (size_t i = 0; i < folders.size(); ++i) {
    const model::State& s = out[i].state;
    const std::string obs = folders[i].dir + "/" + formats::kObsFile;
    site_of[i].assign(at(s.npt), -1);
    for (size_t r = 0; r < map.size(); ++r) {
      const int p = map[r].point[static_cast<size_t>(folders[i].season)];
      if (p == 0) continue;
      if (p > s.npt)
        throw textio::Error(map_file, "site " + std::to_string(r + 1) + " is point " + std::to_string(p) + " of " +
                                          obs + ", which has " + std::to_string(s.npt) + " points");
      site_of[i][at(p - 1)] = static_cast<int>(r);
      const double zp = s.z(p);
      if (std::isnan(z[r])) {
        z[r] = zp;
      } else if (z[r] != zp) {
        throw textio::Error(map_file, "site " + std::to_string(r + 1) + " stands at " + textio::number_text(zp) +
                                          " m in " + obs + " but at " + textio::number_text(z[r]) +
                                          " m in another season's: the folders are not of one mbprep --seasons");
      }
    }
    for (int j = 0; j < s.npt; ++j)
      if (site_of[i][at(j)] < 0)
        throw textio::Error(obs, "point " + std::to_string(j + 1) + " is no site of " + map_file);
  }
  for (double& v : z)
    if (std::isnan(v)) v = 0;  // a site of a folder not fitted (none is: each row names a point)
  // The years of every folder, on one axis; the reference years those of
  // every folder (a year a season has no reading of is none).
  std::set<int> labels;
  for (const Analysis& a : out)
    for (int t = 1; t <= a.state.nann; ++t) labels.insert(a.state.annee(t));
  const std::vector<int> axis(labels.begin(), labels.end());
  std::map<int, int> index;
  for (size_t t = 0; t < axis.size(); ++t) index[axis[t]] = static_cast<int>(t);
  // Each folder's years on the axis, and how many folders have each as a
  // reference year.
  std::vector<std::vector<int>> years(folders.size());
  std::vector<size_t> referenced(axis.size(), 0);
  for (size_t i = 0; i < folders.size(); ++i)
    for (int t = 1; t <= out[i].state.nann; ++t) {
      years[i].push_back(index[out[i].state.annee(t)]);
      referenced[at(years[i].back())] += out[i].altitude->reference[at(t - 1)];
    }
  model::SeasonInputs in;
  in.z = z;
  in.years = static_cast<int>(axis.size());
  for (size_t n : referenced) in.reference.push_back(n == folders.size());
  if (inputs.hypsometry) check_periods(inputs.hypsometry_periods, axis, inputs.hypsometry_file);
  if (std::none_of(in.reference.begin(), in.reference.end(), [](bool b) { return b; }))
    throw textio::Error(map_file, "no year is a reference year of every season's folder (each season needs a reading "
                                  "in the years its deviations are centred on); give --reference Y1-Y2");
  std::vector<std::vector<size_t>> readings(folders.size());
  for (size_t i = 0; i < folders.size(); ++i) {
    const Analysis& a = out[i];
    for (size_t k = 0; k < a.data.size(); ++k) {
      const model::Measurement& m = a.data[k];
      const int first = years[i][at(m.first - 1)], last = years[i][at(m.last - 1)];
      if (last - first != m.last - m.first)
        throw textio::Error(folders[i].dir + "/" + formats::kObsFile,
                            "point " + std::to_string(m.point) + ": the measurement ending in " +
                                std::to_string(axis[at(last)]) + " spans a year another season's folder has and this "
                                "one lacks");
      readings[i].push_back(in.readings.size());
      in.readings.push_back({site_of[i][at(m.point - 1)], folders[i].season, first, last, m.value, a.free.weight[k]});
    }
  }
  // Each season's profile as the options give it; its year shape as asked,
  // or as its own folder's stakes chose it (winter's and summer's, else the
  // annual folder's).
  model::SeasonOptions so;
  so.segments = options.segments;
  so.profile = options.segments ? model::ProfileShape::segments : options.profile;
  auto chosen = [&](Season s) {
    for (size_t i = 0; i < folders.size(); ++i)
      if (folders[i].season == s) return out[i].altitude->year_gradients;
    for (size_t i = 0; i < folders.size(); ++i)
      if (folders[i].season == Season::annual) return out[i].altitude->year_gradients;
    return false;
  };
  for (Season s : {Season::annual, Season::winter, Season::summer})
    so.gradients[static_cast<size_t>(s)] = options.year_shape == model::YearShape::gradient ||
                                           (options.year_shape == model::YearShape::chosen && chosen(s));
  model::SeasonFit fit;
  try {
    fit = model::season_fit(in, so);
  } catch (const model::modular::Undecidable&) {
    throw undecidable(map_file);
  } catch (const std::invalid_argument&) {
    throw textio::Error(map_file, "too few readings to fit the seasons together (" +
                                      std::to_string(in.readings.size()) + " readings)");
  }
  SeasonsRecord record;
  record.parts = fit.parts;
  for (const SeasonFolder& f : folders) record.folders.push_back(folder_name(f.season));
  record.sites = static_cast<int>(map.size());
  record.measurements = fit.measurements;
  record.rank = fit.rank;
  record.s = fit.s;
  // Each folder's tables carry its season's balance in the joint fit.
  for (size_t i = 0; i < folders.size(); ++i) {
    Analysis& a = out[i];
    const Season season = folders[i].season;
    const std::vector<int>& sites = site_of[i];
    model::AltitudeFit view = fit.view(season, years[i], sites, readings[i]);
    // The year shape's check is the folder's where its season is a part of
    // the model; the annual folder's, where winter and summer are, chose
    // nothing.
    if (season != Season::annual || !fit.splits()) view.shape_check = a.altitude->shape_check;
    view.checked = false;
    a.altitude = std::move(view);
    a.fit = std::move(a.altitude->fit);
    a.fit.weights = options.weights;
    const std::vector<formats::Band>* bands = inputs.hypsometry ? &*inputs.hypsometry : nullptr;
    a.balance = glacier_balance(a.state, *a.altitude, a.free.point, a.free.point_measurements, options.band, bands,
                                season == Season::annual, &inputs.hypsometry_periods);
    if (a.balance->outside_share > kOutsideShareNote)
      a.fit.notes.push_back(textio::fixed_text(100 * a.balance->outside_share, 1) +
                            " % of the glacier's area lies in bands beyond the stakes' altitudes (more than " +
                            textio::fixed_text(100 * kOutsideShareNote, 0) +
                            " %): the glacier-wide balance rests there on the profile extended as a straight line");
    a.seasons = record;
    if (season == Season::annual && bands && fit.splits()) {
      const model::AltitudeFit w = fit.view(Season::winter, years[i], sites, {});
      const model::AltitudeFit s = fit.view(Season::summer, years[i], sites, {});
      for (int t = 0; t < a.state.nann; ++t) {
        const std::vector<formats::Band>& of_year = a.balance->bands_of_year(static_cast<size_t>(t));
        a.seasons->winter.push_back(w.term(w.glacier_wide(of_year, t)));
        a.seasons->summer.push_back(s.term(s.glacier_wide(of_year, t)));
      }
    }
  }
  // The layout's table: every year of the axis, each season's balance.
  SeasonsAnalysis result;
  SeasonYears& table = result.years;
  const std::vector<formats::Band>* bands = inputs.hypsometry ? &*inputs.hypsometry : nullptr;
  table.glacier_wide = bands != nullptr;
  table.split = fit.splits();
  const std::vector<int> all_years = [&] {
    std::vector<int> v;
    for (size_t t = 0; t < axis.size(); ++t) v.push_back(static_cast<int>(t));
    return v;
  }();
  std::vector<int> no_sites;
  // Each season's balance of every year (and with a hypsometry of every
  // band); none of a season the model does not split off.
  for (size_t t = 0; t < axis.size(); ++t) {
    SeasonYear y{axis[t], {}, {}, {}, 0, 0, 0, {}, {}};
    if (bands) y.map = *formats::bands_of_year(inputs.hypsometry_periods, *bands, axis[t]);  // (check_periods above)
    y.bands.resize(y.map.size());
    table.years.push_back(std::move(y));
  }
  // The annual balance over every year (kept for the overview below).
  model::AltitudeFit annual_view = fit.view(Season::annual, all_years, no_sites, {});
  for (Season s : {Season::annual, Season::winter, Season::summer}) {
    if (s != Season::annual && !fit.splits()) continue;
    const model::AltitudeFit other = s == Season::annual ? model::AltitudeFit() : fit.view(s, all_years, no_sites, {});
    const model::AltitudeFit& v = s == Season::annual ? annual_view : other;
    for (size_t t = 0; t < axis.size(); ++t) {
      SeasonYear& y = table.years[t];
      const int ti = static_cast<int>(t);
      (s == Season::annual ? y.annual : s == Season::winter ? y.winter : y.summer) =
          bands ? v.term(v.glacier_wide(y.map, ti)) : v.fit.year[t];
      for (size_t b = 0; b < y.map.size(); ++b)
        y.bands[b][static_cast<size_t>(s == Season::winter ? 0 : s == Season::summer ? 1 : 2)] =
            v.term(v.band_balance(y.map[b].z_low, y.map[b].z_high, ti));
    }
  }
  if (bands) table.bands = *bands;
  for (const Analysis& a : out)
    if (a.inputs.record) {
      table.record = *a.inputs.record;
      break;
    }
  if (table.record.name.empty()) table.record.name = out.front().state.full_name;
  for (const model::SeasonReading& r : in.readings) {
    SeasonYear& y = table.years[at(r.last)];
    ++(r.season == Season::winter ? y.winter_readings : r.season == Season::summer ? y.summer_readings : y.annual_readings);
  }
  // The annual balance of every year, for the layout's overview: over the
  // axis, with no point of its own.
  if (bands) {
    Analysis all;
    all.options = options;
    all.inputs = inputs;
    all.inputs.record = table.record;
    // The balance year's dates from the seasons' folders: its begin the
    // winter's (else the year's), its end of winter the winter's end, its
    // end the summer's (else the year's).
    all.inputs.record->dates.clear();
    auto of = [&](Season s, int year) -> const formats::YearDates* {
      for (size_t i = 0; i < folders.size(); ++i)
        if (folders[i].season == s && out[i].inputs.record) return out[i].inputs.record->dates_of(year);
      return nullptr;
    };
    for (int year : axis) {
      const formats::YearDates *w = of(Season::winter, year), *su = of(Season::summer, year), *an = of(Season::annual, year);
      formats::YearDates d;
      d.year = year;
      d.begin = w ? w->begin : an ? an->begin : "";
      d.end_winter = w ? w->end : "";
      d.end = su ? su->end : an ? an->end : "";
      if (!d.begin.empty() || !d.end.empty() || !d.end_winter.empty()) all.inputs.record->dates.push_back(d);
    }
    all.state.nann = static_cast<int32_t>(axis.size());
    all.state.annee.resize(all.state.nann);
    for (size_t t = 0; t < axis.size(); ++t) all.state.annee(static_cast<int>(t) + 1) = axis[t];
    all.state.full_name = table.record.name;
    all.altitude = std::move(annual_view);
    all.balance = glacier_balance(all.state, *all.altitude, {}, {}, options.band, bands, true, &inputs.hypsometry_periods);
    all.seasons = record;
    for (const model::SeasonReading& r : in.readings)
      all.site_readings.push_back({axis[at(r.last)], r.site, in.z[at(r.site)]});
    result.annual = std::move(all);
  }
  if (!inputs.geodetic.empty()) {
    if (!bands)
      throw textio::Error(inputs.geodetic_file, "the geodetic balance is compared with the glacier-wide annual balance, "
                                                 "which needs a hypsometry (--hypsometry, or hypsometry.csv in the layout)");
    // Over every year of the layout (a folder may lack years the others
    // read): its own tables, not the folders'.
    calibrate_layout(fit, axis, options, inputs, result);
  }
  result.folders = std::move(out);
  return result;
}

std::optional<SeasonsRun> run_seasons(const std::filesystem::path& dir, const Options& given,
                                      const std::filesystem::path& hypsometry_file,
                                      const std::filesystem::path& geodetic_file, const char* program,
                                      const std::string& version, std::ostream& err) {
  namespace fs = std::filesystem;
  const fs::path map_file = dir / formats::kSeasonSitesFile;
  std::error_code ec;
  if (!fs::is_regular_file(map_file, ec))
    throw textio::Error(map_file.string(), "no such file: --seasons takes the directory mbprep --seasons wrote, which "
                                           "holds " + std::string(formats::kSeasonSitesFile) + " and a folder a season");
  const std::string map_text = textio::read_text_file(map_file.string());
  const std::vector<formats::SeasonSiteRow> map = formats::read_season_sites_csv(map_text, map_file.string());
  const Options& options = given;
  InputTables inputs;
  // A file the layout holds: its own, else its annual folder's; empty where neither has it.
  auto layout_file = [&](const char* name) {
    for (const fs::path& p : {dir / name, dir / folder_name(model::Season::annual) / name})
      if (fs::is_regular_file(p, ec)) return p;
    return fs::path();
  };
  const fs::path hypsometry = hypsometry_file.empty() ? layout_file(formats::kHypsometryFile) : hypsometry_file;
  const std::string hypsometry_text = hypsometry.empty() ? std::string() : textio::read_text_file(hypsometry.string());
  if (!hypsometry.empty()) set_hypsometry(inputs, hypsometry_text, hypsometry.string());
  fs::path geodetic = geodetic_file;
  if (geodetic.empty() && !(geodetic = layout_file(formats::kGeodeticFile)).empty() && hypsometry.empty()) {
    textio::say(err, program, "note: " + geodetic.string() + " not used: the comparison needs the glacier-wide balance (a hypsometry)");
    geodetic.clear();
  }
  if (!geodetic.empty()) set_geodetic(inputs, textio::read_text_file(geodetic.string()), geodetic.string());
  std::vector<SeasonFolder> folders;
  std::vector<std::vector<formats::FileRecord>> fitted;
  for (model::Season season : {model::Season::annual, model::Season::winter, model::Season::summer}) {
    const size_t c = static_cast<size_t>(season);
    if (std::none_of(map.begin(), map.end(), [&](const formats::SeasonSiteRow& r) { return r.point[c] > 0; })) continue;
    const fs::path folder = dir / folder_name(season);
    require_run_folder(folder);
    std::optional<model::State> read = model::read_inputs(folder, program, model::MissingParams::read_as_empty, err);
    if (!read) return std::nullopt;
    check_for_tables(*read);
    folders.push_back({season, folder.string(), std::move(*read), glacier_record_of(folder)});
    std::vector<formats::FileRecord> f = {formats::fitted_input(folder, formats::kParamFile), formats::fitted_input(folder, formats::kObsFile),
                                 formats::text_record(std::string("../") + formats::kSeasonSitesFile, map_text)};
    if (!hypsometry.empty()) f.push_back(formats::text_record(hypsometry.filename().string(), hypsometry_text));
    fitted.push_back(std::move(f));
  }
  SeasonsRun run;
  run.analysis = analyse_seasons(std::move(folders), map, options, inputs, map_file.string());
  std::vector<Analysis>& analyses = run.analysis.folders;
  for (size_t i = 0; i < analyses.size(); ++i) {
    Analysis& a = analyses[i];
    const std::string name = a.seasons->folders[i];
    for (std::string& note : residual_notes(a)) a.fit.notes.push_back(std::move(note));
    for (auto& [table, text] : table_texts(a, (dir / name).string(), fitted[i], version))
      run.texts.emplace_back(name + "/" + formats::kStatFolder + "/" + table, std::move(text));
  }
  // With a hypsometry, the database's table of all three balances; the
  // layout's own table last: the folders' tables are in place by then.
  if (run.analysis.years.glacier_wide) {
    const std::string wgms = std::string(formats::kStatFolder) + "/" + formats::kWgmsFolder + "/";
    // The annual balance's remarks and overview (its ELA and AAR) over every
    // year of the layout.
    const Analysis& annual = *run.analysis.annual;
    const bool calibrated = run.analysis.calibrated.has_value();
    run.texts.emplace_back(wgms + formats::kWgmsBalanceTable,
                           wgms_seasons_text(calibrated ? *run.analysis.calibrated : run.analysis.years, wgms_remarks(annual),
                                             calibrated ? &run.analysis.calibrated_remarks : nullptr));
    run.texts.emplace_back(wgms + formats::kWgmsOverviewTable, wgms_overview_text(annual));
    for (size_t k = run.texts.size() - 2; k < run.texts.size(); ++k)
      formats::check_wgms_table(run.texts[k].second, (dir / run.texts[k].first).string());
  }
  if (run.analysis.annual && run.analysis.annual->geodetic)
    run.texts.emplace_back(std::string(formats::kStatFolder) + "/" + formats::kCalibrationTable, calibration_csv_text(*run.analysis.annual->geodetic));
  run.texts.emplace_back(std::string(formats::kStatFolder) + "/" + formats::kSeasonsTable,
                         seasons_csv_text(run.analysis.years, run.analysis.calibrated ? &*run.analysis.calibrated : nullptr));
  return run;
}

}  // namespace stats
