// mbstat's outputs as files: their names, their columns, and their reader
// (mbplot's, mbrun's and the Python package's), with the check of the
// database's tables and the rows' own line builder (row.h). The tables are
// formed from an analysis in stat/tables.h; nothing here knows the model.
//   years.csv      year,deviation,se,cumulative,cumulative_se,measurements,
//                  legacy_deviation,legacy_cumulative
//   points.csv     point,x,y,z,factor,term,se,measurements,legacy_term
//   residuals.csv  point,year,span,measured,fitted,residual,standardised
//                  (one row a measurement, at its end year)
//   summary.json   the glacier, counts, weights, s, degrees of freedom,
//                  linked groups, notes, and the report's passes beside them
// Numbers are the shortest text that reads back as the same double; a value
// the fit does not determine is an empty field.
//
// The reader finds columns by their header names, so that a column added
// later is passed over. An empty field is a term the fit does not
// determine; a value that is not a finite number is kept as absent too, and
// nothing else is accepted.
#pragma once

#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "formats/columns.h"
#include "textio/maybe_number.h"

namespace formats {

inline constexpr const char* kYearsTable = "years.csv";
inline constexpr const char* kPointsTable = "points.csv";
inline constexpr const char* kResidualsTable = "residuals.csv";
inline constexpr const char* kSummary = "summary.json";
// The layout of summary.json, its "format" member: raised when a member a
// reader relies on changes meaning. A reader refuses a summary of a later
// format; one without the member is of format 1.
inline constexpr int kSummaryFormat = 1;
// With the altitude model:
inline constexpr const char* kProfileTable = "profile.csv";
// With a hypsometry too:
inline constexpr const char* kGlacierTable = "glacier.csv";
inline constexpr const char* kBandsTable = "bands.csv";
// The same in the column layout of the international database, in a
// folder of their own: its mass-balance table, the whole glacier's row of
// each year (bounds kWholeGlacierBound) and then its bands' rows, the
// balance of the run's code in its column (a seasons layout's: all three),
// the generated REMARKS on the whole glacier's row; and of an annual
// balance its overview table, a row a year: ELA_PREFIX ("<" or ">" where
// the ELA lies below or above the glacier, ELA then its bottom or top),
// ELA and ELA_UNC, the accumulation and ablation areas and their
// uncertainties, the AAR (in %), the sites read above and below the ELA,
// the balance year's dates (mbprep's record of the stake table's), and the
// time system, investigators, agency, reference and remarks of mbprep
// --meta (the remarks else made from the run). Numbers
// as the database writes them: mm w.e. and metres whole, areas in km^2 to 3
// decimals; empty where not determined. (The AAR's standard error has no
// column there: glacier.csv keeps it.)
inline constexpr const char* kWgmsFolder = "wgms";
inline constexpr const char* kWgmsBalanceTable = "mass_balance.csv";
inline constexpr const char* kWgmsOverviewTable = "mass_balance_overview.csv";
inline constexpr const char* kWgmsBalanceColumns[] = {
    "POLITICAL_UNIT",     "NAME",           "WGMS_ID",            "YEAR",           "LOWER_BOUND",
    "UPPER_BOUND",        "AREA",           "WINTER_BALANCE",     "WINTER_BALANCE_UNC", "SUMMER_BALANCE",
    "SUMMER_BALANCE_UNC", "ANNUAL_BALANCE", "ANNUAL_BALANCE_UNC", "REMARKS"};
inline constexpr const char* kWgmsOverviewColumns[] = {
    "POLITICAL_UNIT", "NAME",          "WGMS_ID",       "YEAR",          "TIME_SYSTEM",   "BEGIN_PERIOD",
    "END_WINTER",     "END_PERIOD",    "ELA_PREFIX",    "ELA",           "ELA_UNC",       "MIN_SITES_ACC",
    "MAX_SITES_ACC",  "MIN_SITES_ABL", "MAX_SITES_ABL", "ACC_AREA",      "ACC_AREA_UNC",  "ABL_AREA",
    "ABL_AREA_UNC",   "AAR",           "INVESTIGATOR",  "SPONS_AGENCY",  "REFERENCE",     "REMARKS"};
// The band table of mbstat before the bands joined the mass-balance table:
// removed where an earlier run's summary records it.
inline constexpr const char* kWgmsOldBandTable = "mass_balance_band.csv";
// The folder mbstat writes them into, in the run's folder, by default.
inline constexpr const char* kStatFolder = "stat";

// The columns of the database's tables (kWgmsBalanceColumns,
// kWgmsOverviewColumns) that hold whole numbers and those that hold texts;
// the others hold numbers. The columns of mbstat's own tables are typed by
// their declarations below.
inline constexpr const char* kWgmsWholeNumberColumns[] = {"YEAR"};
inline constexpr const char* kWgmsTextColumns[] = {"POLITICAL_UNIT", "NAME",         "WGMS_ID",  "REMARKS",
                                                   "TIME_SYSTEM",    "ELA_PREFIX",   "INVESTIGATOR",
                                                   "SPONS_AGENCY",   "REFERENCE"};

// The measurements summary.json lists by their studentised residual.
inline constexpr size_t kLargestListed = 10;

// seasons.csv, in the stat/ folder of a seasons layout (StatSeasonYear).
inline constexpr const char* kSeasonsTable = "seasons.csv";
// calibration.csv, with a geodetic balance (StatCalibration).
inline constexpr const char* kCalibrationTable = "calibration.csv";
// The ela_beyond of a year whose ELA lies above or below the glacier.
inline constexpr const char* kAbove = "above";
inline constexpr const char* kBelow = "below";
// The database's whole-glacier rows give this as both bounds.
inline constexpr int kWholeGlacierBound = 9999;

// The check of a database table before it is written (name: its path as
// shown): every row as many fields as the header; years in order (within
// each glacier's rows); whole
// numbers where the database has them; balances, uncertainties, areas,
// bounds, the ELA and the AAR within what a glacier can have; winter plus
// summer the annual balance to the rounding (1 mm w.e.) where a row has all
// three. Throws textio::Error naming the table, the line and the field.
void check_wgms_table(const std::string& text, const std::string& name);

// A file by its size and checksum (textio/checksum.h).
struct FileRecord {
  std::string name;
  size_t bytes = 0;
  std::string checksum;
};

// The record of an input file in dir as mbstat reads it: a missing
// "input1.txt" reads as empty. The writer records it, the reader compares.
FileRecord fitted_input(const std::filesystem::path& dir, const char* name);

// No altitude or balance of a fit comes near this: the reader refuses
// larger ones (its figures' arithmetic would overflow), so mbstat refuses an
// altitude beyond it before writing.
inline constexpr double kLargestValue = 1e15;

// The record of an input file from its text, as fitted_input records it from the file.
FileRecord text_record(const std::string& name, const std::string& text);

// --- the rows of the tables, each table declared once (columns.h) ---
//
// mbstat forms these rows from its analysis and writes them by the
// declarations; mbplot, mbrun and the Python package read them back by the
// same declarations. Each table's columns in the order written.

// years.csv: one row a year. With the altitude model also the year's ELA
// (group 1), the exact fit's deviation beside the model's (group 2), and
// where the ELA lies beyond the glacier ("above" or "below", else empty)
// the glacier's top or bottom (group 3).
struct StatYear {
  int year = 0;
  Value deviation, se;              // m w.e. a-1
  Value cumulative, cumulative_se;  // m w.e.
  int measurements = 0;
  Value legacy_deviation, legacy_cumulative;  // the report's passes
  Value ela, ela_se;  // m; with the altitude model
  Value free_deviation, free_se;  // with the altitude model: the exact fit's, which the report's passes approximate
  std::string ela_beyond;  // kAbove, kBelow or empty
  Value ela_limit;         // with ela_beyond: the glacier's top or bottom, m
};
inline constexpr Column<StatYear> kYearsColumns[] = {
    {"year", &StatYear::year, Form::whole},
    {"deviation", &StatYear::deviation},
    {"se", &StatYear::se},
    {"cumulative", &StatYear::cumulative},
    {"cumulative_se", &StatYear::cumulative_se},
    {"measurements", &StatYear::measurements, Form::whole},
    {"legacy_deviation", &StatYear::legacy_deviation, Form::none_as_nan, Range::drawn_if_within},
    {"legacy_cumulative", &StatYear::legacy_cumulative, Form::none_as_nan, Range::drawn_if_within},
    {"ela", &StatYear::ela, Form::number, Range::fit, 1},
    {"ela_se", &StatYear::ela_se, Form::number, Range::fit, 1},
    {"free_deviation", &StatYear::free_deviation, Form::number, Range::fit, 2},
    {"free_se", &StatYear::free_se, Form::number, Range::fit, 2},
    {"ela_beyond", &StatYear::ela_beyond, Form::word, Range::fit, 3},
    {"ela_limit", &StatYear::ela_limit, Form::number, Range::fit, 3}};

// profile.csv (with the altitude model): one row a band of --band metres.
struct StatProfileBand {
  double z_low = 0, z_high = 0;
  Value profile, se;  // m w.e. a-1
  int points = 0, measurements = 0;
  Value mean_term;
  bool outside = false;
};
inline constexpr Column<StatProfileBand> kProfileColumns[] = {
    {"z_low", &StatProfileBand::z_low},
    {"z_high", &StatProfileBand::z_high},
    {"profile", &StatProfileBand::profile},
    {"se", &StatProfileBand::se},
    {"points", &StatProfileBand::points, Form::whole},
    {"measurements", &StatProfileBand::measurements, Form::whole},
    {"mean_term", &StatProfileBand::mean_term},
    {"outside", &StatProfileBand::outside, Form::whole}};

// glacier.csv (with a hypsometry): one row a year. Group 1: of the annual
// folder of a seasons fit (seasons.h), each year's winter and summer
// glacier-wide balance beside the annual one, which is their sum. Group 2:
// with a hypsometry of several periods, each year's area, its period's.
// Group 3: with a geodetic balance (geodetic.h), every year's glacier-wide
// balance calibrated to it (its own where no period calibrates it), with
// its standard error.
struct StatGlacierYear {
  int year = 0;
  Value balance, se, cumulative, cumulative_se, ela, ela_se, aar, aar_se;
  std::string ela_beyond;  // as in StatYear
  Value ela_limit;
  Value winter, winter_se, summer, summer_se;  // of a seasons fit's annual folder
  Value area;  // km^2, the year's map's, with a hypsometry by period
  Value calibrated, calibrated_se;  // with a geodetic balance
};
inline constexpr int kGlacierSeasons = 1, kGlacierPeriods = 2, kGlacierCalibrated = 3;
inline constexpr Column<StatGlacierYear> kGlacierColumns[] = {
    {"year", &StatGlacierYear::year, Form::whole},
    {"balance", &StatGlacierYear::balance},
    {"se", &StatGlacierYear::se},
    {"cumulative", &StatGlacierYear::cumulative},
    {"cumulative_se", &StatGlacierYear::cumulative_se},
    {"ela", &StatGlacierYear::ela},
    {"ela_se", &StatGlacierYear::ela_se},
    {"aar", &StatGlacierYear::aar},
    {"aar_se", &StatGlacierYear::aar_se},
    {"ela_beyond", &StatGlacierYear::ela_beyond, Form::word},
    {"ela_limit", &StatGlacierYear::ela_limit},
    {"winter", &StatGlacierYear::winter, Form::number, Range::fit, kGlacierSeasons},
    {"winter_se", &StatGlacierYear::winter_se, Form::number, Range::fit, kGlacierSeasons},
    {"summer", &StatGlacierYear::summer, Form::number, Range::fit, kGlacierSeasons},
    {"summer_se", &StatGlacierYear::summer_se, Form::number, Range::fit, kGlacierSeasons},
    {"area_km2", &StatGlacierYear::area, Form::number, Range::fit, kGlacierPeriods},
    {"calibrated", &StatGlacierYear::calibrated, Form::number, Range::fit, kGlacierCalibrated},
    {"calibrated_se", &StatGlacierYear::calibrated_se, Form::number, Range::fit, kGlacierCalibrated}};

// calibration.csv, with a geodetic balance: one row a survey period of its
// table, in its order. The balance years it spans (first_year to
// last_year, each survey date taken as the end of the balance year whose
// end, from_year_end or to_year_end, lies nearest; offset_days the survey
// less it), the geodetic balance and its uncertainty, the glaciological
// balance over those years and its standard error, the difference
// (geodetic less glaciological) with the standard error of both, the
// reduced discrepancy (the difference over it), significant and calibrated
// (1 or 0; empty where the period is not compared), the calibration a year
// (the difference over the years), and `dates`: "known" (mbprep's dates of
// the balance years), "assumed" (30 September: no dates known) or
// "flagged" (a survey further from its year's end than --survey-days); a
// note where the period is not compared or not calibrated. m w.e.
// throughout; empty where not determined.
struct StatCalibration {
  std::string from_date, to_date;
  int first_year = 0, last_year = 0;
  Value geodetic, geodetic_unc, glaciological, glaciological_se, difference, difference_se, reduced;
  std::optional<bool> significant, calibrated;  // none where the period is not compared
  Value per_year;
  std::string from_year_end;
  int from_offset_days = 0;
  std::string to_year_end;
  int to_offset_days = 0;
  std::string dates, note;
  bool compared() const { return reduced.has_value(); }
};
inline constexpr Column<StatCalibration> kCalibrationColumns[] = {
    {"from_date", &StatCalibration::from_date, Form::word},
    {"to_date", &StatCalibration::to_date, Form::word},
    {"first_year", &StatCalibration::first_year, Form::whole},
    {"last_year", &StatCalibration::last_year, Form::whole},
    {"geodetic", &StatCalibration::geodetic},
    {"geodetic_unc", &StatCalibration::geodetic_unc},
    {"glaciological", &StatCalibration::glaciological},
    {"glaciological_se", &StatCalibration::glaciological_se},
    {"difference", &StatCalibration::difference},
    {"difference_se", &StatCalibration::difference_se},
    {"reduced_discrepancy", &StatCalibration::reduced},
    {"significant", &StatCalibration::significant, Form::whole},
    {"calibrated", &StatCalibration::calibrated, Form::whole},
    {"per_year", &StatCalibration::per_year},
    {"from_year_end", &StatCalibration::from_year_end, Form::word},
    {"from_offset_days", &StatCalibration::from_offset_days, Form::whole},
    {"to_year_end", &StatCalibration::to_year_end, Form::word},
    {"to_offset_days", &StatCalibration::to_offset_days, Form::whole},
    {"dates", &StatCalibration::dates, Form::word},
    {"note", &StatCalibration::note, Form::text}};
// Throws textio::Error naming the file and line of what cannot be read.
std::vector<StatCalibration> read_calibration_csv(const std::string& text, const std::string& file);

// bands.csv (with a hypsometry): one row a year and band.
struct StatBand {
  int year = 0;
  double z_low = 0, z_high = 0, area = 0;  // m, km^2
  Value balance, se;
  bool outside = false;
};
inline constexpr Column<StatBand> kBandsColumns[] = {
    {"year", &StatBand::year, Form::whole},
    {"z_low", &StatBand::z_low},
    {"z_high", &StatBand::z_high},
    {"area_km2", &StatBand::area},
    {"balance", &StatBand::balance},
    {"se", &StatBand::se},
    {"outside", &StatBand::outside, Form::whole}};

// points.csv: one row a point. Its position as the inputs hold it (floats).
struct StatPoint {
  int point = 0;
  double x = 0, y = 0, z = 0;
  Value factor;  // absent where the parameter file makes it infinite
  Value term, se;  // m w.e. a-1
  int measurements = 0;
  Value legacy_term;
};
inline constexpr Column<StatPoint> kPointsColumns[] = {
    {"point", &StatPoint::point, Form::whole},
    {"x", &StatPoint::x, Form::single, Range::any},
    {"y", &StatPoint::y, Form::single, Range::any},
    {"z", &StatPoint::z, Form::single},
    {"factor", &StatPoint::factor, Form::none_as_nan, Range::drawn_if_within},
    {"term", &StatPoint::term},
    {"se", &StatPoint::se},
    {"measurements", &StatPoint::measurements, Form::whole},
    {"legacy_term", &StatPoint::legacy_term, Form::none_as_nan, Range::drawn_if_within}};

// residuals.csv: one row a measurement, at its end year. A table can hold a
// row for each of 400 000 measurements: its values are held in 8 bytes each
// (none as a NaN; the reader takes finite numbers only). Group 1 (leverage,
// studentised) is lacking from tables of an mbstat before them.
struct StatResidual {
  int point = 0, year = 0, span = 0;  // year: the measurement's last
  double measured = 0;
  textio::MaybeNumber fitted, residual, standardised;
  // The measurement's leverage in the exact fit, and its residual over its
  // own standard error, s sqrt((1 - h) / w): empty where h = 1 (the fit
  // meets the measurement exactly) or s is unknown.
  textio::MaybeNumber leverage, studentised;
};
inline constexpr int kResidualsLeverage = 1;
inline constexpr Column<StatResidual> kResidualsColumns[] = {
    {"point", &StatResidual::point, Form::whole},
    {"year", &StatResidual::year, Form::whole},
    {"span", &StatResidual::span, Form::whole},
    {"measured", &StatResidual::measured},
    {"fitted", &StatResidual::fitted},
    {"residual", &StatResidual::residual},
    {"standardised", &StatResidual::standardised},
    {"leverage", &StatResidual::leverage, Form::number, Range::fit, kResidualsLeverage},
    {"studentised", &StatResidual::studentised, Form::number, Range::fit, kResidualsLeverage}};

// seasons.csv of a seasons layout (seasons.h): one row a year of any of its
// folders, each season's balance and standard error -- glacier-wide with a
// hypsometry (kSeasonsColumns), else the year deviations
// (kSeasonsDeviationColumns) -- then the readings ending that year of each
// season; with the layout's calibrated table (a geodetic balance, group 1)
// its summer and annual balances and their SEs after the others. A value
// the readings do not determine is empty.
struct StatSeasonYear {
  int year = 0;
  Value winter, winter_se, summer, summer_se, annual, annual_se;
  int winter_readings = 0, summer_readings = 0, annual_readings = 0;  // ending that year
  Value calibrated_summer, calibrated_summer_se, calibrated_annual, calibrated_annual_se;
};
inline constexpr int kSeasonsCalibrated = 1;
// The columns of either layout, by the names of its three balances.
constexpr std::array<Column<StatSeasonYear>, 14> season_columns(const char* winter, const char* summer,
                                                               const char* annual) {
  return {{{"year", &StatSeasonYear::year, Form::whole},
           {winter, &StatSeasonYear::winter},
           {"winter_se", &StatSeasonYear::winter_se},
           {summer, &StatSeasonYear::summer},
           {"summer_se", &StatSeasonYear::summer_se},
           {annual, &StatSeasonYear::annual},
           {"annual_se", &StatSeasonYear::annual_se},
           {"winter_readings", &StatSeasonYear::winter_readings, Form::whole},
           {"summer_readings", &StatSeasonYear::summer_readings, Form::whole},
           {"annual_readings", &StatSeasonYear::annual_readings, Form::whole},
           {"calibrated_summer", &StatSeasonYear::calibrated_summer, Form::number, Range::fit, kSeasonsCalibrated},
           {"calibrated_summer_se", &StatSeasonYear::calibrated_summer_se, Form::number, Range::fit, kSeasonsCalibrated},
           {"calibrated_annual", &StatSeasonYear::calibrated_annual, Form::number, Range::fit, kSeasonsCalibrated},
           {"calibrated_annual_se", &StatSeasonYear::calibrated_annual_se, Form::number, Range::fit,
            kSeasonsCalibrated}}};
}
inline constexpr auto kSeasonsColumns = season_columns("winter", "summer", "annual");
inline constexpr auto kSeasonsDeviationColumns =
    season_columns("winter_deviation", "summer_deviation", "annual_deviation");
struct StatSeasons {
  bool glacier_wide = false;  // with a hypsometry (kSeasonsColumns, else kSeasonsDeviationColumns)
  bool split = false;         // winter and summer fitted (else the annual balance alone)
  std::vector<StatSeasonYear> years;
};
// Throws textio::Error naming the file and line of what cannot be read.
StatSeasons read_seasons_csv(const std::string& text, const std::string& file);

// Every declared table's columns, by the table's name (seasons.csv: both
// layouts), for readers that type a column by its name.
struct DeclaredColumn {
  const char* table;
  const char* name;
  Kind kind;
};
std::vector<DeclaredColumn> declared_columns();

struct StatSummary {
  std::string program, glacier, weights;
  std::string inputs_directory, parameters, observations;
  int points = 0, years = 0, first_year = 0, last_year = 0, measurements = 0;
  int degrees_of_freedom = 0, determined_terms = 0, linked_groups = 0;
  Value s;
  std::vector<std::string> notes;
  // The report's passes.
  int passes = 0;
  Value stdv;
  bool stopped_before_convergence = false, passes_settle = false;
  Value drift;
  std::optional<int> largest_difference_year;
  Value largest_difference;
  // The files as mbstat read and wrote them, by name: size and checksum
  // (textio/checksum.h). Empty from an mbstat that kept no record.
  struct File {
    size_t bytes = 0;
    std::string checksum;
  };
  std::map<std::string, File> fitted;  // "input1.txt", "massbaln"
  std::map<std::string, File> tables;  // "years.csv", "points.csv", "residuals.csv", ...
  // The altitude model's, where it was fitted.
  std::string points_model = "free";
  bool seasons_fit = false;  // fitted with the other seasons of a layout (mbstat --seasons)
  // Of a seasons fit: each season's variance components (the sigmas per
  // 100 m; none where the season has no such component).
  struct SeasonPart {
    std::string season;
    Value lambda, sigma_u, sigma_slope_change, sigma_gradient;
  };
  std::vector<SeasonPart> season_parts;
  int season_measurements = 0;  // of every season fitted together
  std::string balance_code;  // BA, BW, BS or IN where mbprep's summary gave it; empty where not known
  Value lambda, sigma_u;  // the altitude model's shrinkage and the offsets' spread
  // The year shape: "none" or "gradient", how it was chosen, and with
  // gradients their reference altitude and spread (m w.e. a-1 per 100 m);
  // the stakes' cross-validation scores where it was chosen by them.
  std::string year_shape, year_shape_by;
  // With a smooth profile, its slope changes' spread (m w.e. a-1 per 100 m).
  Value sigma_slope_change;
  Value gradient_reference, sigma_gradient, shape_rms_none, shape_rms_gradient;
  std::vector<double> knots;
  // The ELA of the years' mean profile (empty where it lies beyond the
  // glacier: mean_ela_beyond says where), the years in that mean, and the
  // years with an ELA on the glacier and beyond it.
  Value mean_ela, mean_ela_se;
  std::string mean_ela_beyond;  // kAbove, kBelow or empty
  Value mean_ela_limit;         // with mean_ela_beyond: the top or bottom, m
  int profile_years = 0, ela_years = 0, ela_above = 0, ela_below = 0;
  // The balanced year's ELA and AAR, where they were fitted.
  Value ela0, ela0_se, aar0, aar0_se;
  std::string reference;  // "1990-2010", or empty for the largest linked group's years
};

struct StatTables {
  std::vector<StatYear> years;
  std::vector<StatPoint> points;
  std::vector<StatResidual> residuals;
  StatSummary summary;
  // With the altitude model (empty otherwise), and with a hypsometry.
  std::vector<StatProfileBand> profile;
  std::vector<StatGlacierYear> glacier;
  std::vector<StatBand> bands;
  // With a geodetic balance.
  std::vector<StatCalibration> calibration;
  // The folder of a seasons layout: the layout's seasons.csv, every year's
  // three balances, where the summary says so and the file is there
  // (kSeasonsTable in the layout's stat/, two folders up).
  std::optional<StatSeasons> seasons;
  // By the name of each table held: the groups of its declared columns it
  // has (columns.h), as its header has them.
  std::map<std::string, std::vector<bool>> groups;
};

// Whether dir holds mbstat's output (its summary.json and years.csv).
bool is_stat_dir(const std::filesystem::path& dir);

// The four files read from dir. Throws textio::Error naming the file and
// line of what is wrong, or the two files that disagree (tables of
// different runs, or a set that mbstat's summary does not record: one left
// mixed by a run cut short, or edited since).
StatTables read_stat_dir(const std::filesystem::path& dir);

// Whether the residuals carry their leverage (and so a studentised
// residual): tables of an mbstat before it do not.
bool has_leverage(const StatTables& t);

// Where the summary records the inputs it fitted: throws textio::Error
// naming the first of run_dir's "input1.txt" and "massbaln" that is not
// what was fitted (changed since mbstat ran), with the fix.
void check_fitted_inputs(const StatSummary& s, const std::filesystem::path& run_dir,
                         const std::filesystem::path& stat_dir);

// The same from the files' texts; `dir` names them in diagnostics. The
// glacier's tables are read where the summary records them.
struct StatTexts {
  std::string years, points, residuals, summary;
  std::string profile, glacier, bands, calibration;
};
// The tables a run may lack, and where their texts go: read where the
// summary records them.
inline constexpr std::pair<const char*, std::string StatTexts::*> kRecordedTexts[] = {
    {kProfileTable, &StatTexts::profile},
    {kGlacierTable, &StatTexts::glacier},
    {kBandsTable, &StatTexts::bands},
    {kCalibrationTable, &StatTexts::calibration}};
StatTables read_stat_texts(const StatTexts& texts, const std::filesystem::path& dir);

}  // namespace formats
