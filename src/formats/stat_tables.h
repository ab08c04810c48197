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

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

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

// The columns of mbstat's tables, of any table, that hold whole numbers and
// those that hold texts; every other column holds numbers, an empty field
// one not determined. (For readers that type a column by its name: the
// Python package.)
inline constexpr const char* kWholeNumberColumns[] = {
    "year",          "measurements",    "point",           "span",       "points",    "outside",
    "YEAR",          "winter_readings", "summer_readings", "annual_readings", "first_year", "last_year",
    "from_offset_days", "to_offset_days"};
inline constexpr const char* kTextColumns[] = {
    "POLITICAL_UNIT", "NAME",    "WGMS_ID",       "ela_beyond", "REMARKS",   "TIME_SYSTEM", "ELA_PREFIX",
    "INVESTIGATOR",   "SPONS_AGENCY", "REFERENCE", "from_date",  "to_date",   "from_year_end", "to_year_end",
    "dates",          "note"};

// The measurements summary.json lists by their studentised residual.
inline constexpr size_t kLargestListed = 10;

// The columns of each table, in the order written; the reader requires them
// (of residuals.csv all but leverage and studentised, which tables of an
// mbstat before them lack).
inline constexpr const char* kYearsColumns[] = {"year",         "deviation",     "se",
                                                "cumulative",   "cumulative_se", "measurements",
                                                "legacy_deviation", "legacy_cumulative"};
// years.csv with the altitude model: the year's ELA, the exact fit's
// deviation beside the model's, and where the ELA lies beyond the glacier
// ("above" or "below", else empty) the glacier's top or bottom.
inline constexpr const char* kYearsAltitudeColumns[] = {"ela",     "ela_se",     "free_deviation",
                                                        "free_se", "ela_beyond", "ela_limit"};
// profile.csv: one row a band of --band metres.
inline constexpr const char* kProfileColumns[] = {"z_low",  "z_high",       "profile",   "se",
                                                  "points", "measurements", "mean_term", "outside"};
// glacier.csv: one row a year; bands.csv: one row a year and band.
inline constexpr const char* kGlacierColumns[] = {"year",   "balance", "se",         "cumulative",
                                                  "cumulative_se", "ela", "ela_se", "aar",
                                                  "aar_se", "ela_beyond", "ela_limit"};
// glacier.csv of the annual folder of a seasons fit (seasons.h): each
// year's winter and summer glacier-wide balance beside the annual one, which
// is their sum.
inline constexpr const char* kGlacierSeasonColumns[] = {"winter", "winter_se", "summer", "summer_se"};
// seasons.csv, in the stat/ folder of a seasons layout (seasons.h; with a
// geodetic balance also kSeasonsCalibratedColumns): one row
// a year of any of its folders, each season's balance and standard error --
// glacier-wide with a hypsometry (kSeasonsColumns), else the year
// deviations (kSeasonsDeviationColumns) -- then the readings ending that
// year of each season. A value the readings do not determine is empty.
inline constexpr const char* kSeasonsTable = "seasons.csv";
inline constexpr const char* kSeasonsColumns[] = {"year",      "winter",    "winter_se", "summer",
                                                  "summer_se", "annual",    "annual_se", "winter_readings",
                                                  "summer_readings", "annual_readings"};
inline constexpr const char* kSeasonsDeviationColumns[] = {
    "year",          "winter_deviation", "winter_se",       "summer_deviation", "summer_se",
    "annual_deviation", "annual_se",     "winter_readings", "summer_readings",  "annual_readings"};
// With the layout's calibrated table (seasons.h) too: its summer and annual
// balances and their SEs after the others (kSeasonsCalibratedColumns).
inline constexpr const char* kSeasonsCalibratedColumns[] = {"calibrated_summer", "calibrated_summer_se",
                                                            "calibrated_annual", "calibrated_annual_se"};
// The check of a database table before it is written (name: its path as
// shown): every row as many fields as the header; years in order (within
// each glacier's rows); whole
// numbers where the database has them; balances, uncertainties, areas,
// bounds, the ELA and the AAR within what a glacier can have; winter plus
// summer the annual balance to the rounding (1 mm w.e.) where a row has all
// three. Throws textio::Error naming the table, the line and the field.
void check_wgms_table(const std::string& text, const std::string& name);

// A seasons layout's stat/seasons.csv as read back: each year's three
// balances (glacier-wide, else the year deviations) with their standard
// errors, and the readings ending that year of each season.
struct StatSeasonYear {
  int year = 0;
  std::optional<double> winter, winter_se, summer, summer_se, annual, annual_se;
  int winter_readings = 0, summer_readings = 0, annual_readings = 0;
};
struct StatSeasons {
  bool glacier_wide = false;  // with a hypsometry (kSeasonsColumns, else kSeasonsDeviationColumns)
  bool split = false;         // winter and summer fitted (else the annual balance alone)
  std::vector<StatSeasonYear> years;
};
// Throws textio::Error naming the file and line of what cannot be read.
StatSeasons read_seasons_csv(const std::string& text, const std::string& file);
// glacier.csv with a hypsometry of several periods: each year's area, its
// period's.
inline constexpr const char* kGlacierPeriodColumns[] = {"area_km2"};
// glacier.csv with a geodetic balance (geodetic.h): every year's
// glacier-wide balance calibrated to it (its own where no period calibrates
// it), with its standard error.
inline constexpr const char* kGlacierCalibratedColumns[] = {"calibrated", "calibrated_se"};
// calibration.csv, with a geodetic balance: one row a survey period of its
// table, in its order. The balance years it spans (first_year to
// last_year, each survey date taken as the end of the balance year whose
// end, from_year_end or to_year_end, lies nearest; offset_days the survey
// less it), the geodetic balance and its uncertainty, the glaciological
// balance over those years and its standard error, the difference
// (geodetic less glaciological) with the standard error of both, the
// reduced discrepancy (the difference over it), significant and calibrated
// (1 or 0), the calibration a year (the difference over the years), and
// `dates`: "known" (mbprep's dates of the balance years), "assumed" (30
// September: no dates known) or "flagged" (a survey further from its
// year's end than --survey-days); a note where the period is not compared
// or not calibrated. m w.e. throughout; empty where not determined.
inline constexpr const char* kCalibrationTable = "calibration.csv";
inline constexpr const char* kCalibrationColumns[] = {
    "from_date",     "to_date",         "first_year",     "last_year",     "geodetic",
    "geodetic_unc",  "glaciological",   "glaciological_se", "difference",  "difference_se",
    "reduced_discrepancy", "significant", "calibrated",   "per_year",      "from_year_end",
    "from_offset_days", "to_year_end",  "to_offset_days", "dates",         "note"};
// The ela_beyond of a year whose ELA lies above or below the glacier.
inline constexpr const char* kAbove = "above";
inline constexpr const char* kBelow = "below";
inline constexpr const char* kBandsColumns[] = {"year", "z_low", "z_high", "area_km2", "balance", "se", "outside"};
// The database's whole-glacier rows give this as both bounds.
inline constexpr int kWholeGlacierBound = 9999;
inline constexpr const char* kPointsColumns[] = {"point", "x", "y", "z", "factor", "term", "se", "measurements",
                                                 "legacy_term"};
inline constexpr const char* kResidualsColumns[] = {"point",    "year",         "span",     "measured",   "fitted",
                                                    "residual", "standardised", "leverage", "studentised"};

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

// --- reading them back ---

using Value = std::optional<double>;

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

// profile.csv, glacier.csv and bands.csv, as read back.
struct StatProfileBand {
  double z_low = 0, z_high = 0;
  Value profile, se;  // m w.e. a-1
  int points = 0, measurements = 0;
  Value mean_term;
  bool outside = false;
};
struct StatGlacierYear {
  int year = 0;
  Value balance, se, cumulative, cumulative_se, ela, ela_se, aar, aar_se;
  std::string ela_beyond;  // as in StatYear
  Value ela_limit;
  Value winter, winter_se, summer, summer_se;  // of a seasons fit's annual folder
  Value area;  // km^2, the year's map's, with a hypsometry by period
  Value calibrated, calibrated_se;  // with a geodetic balance
};
// A row of calibration.csv.
struct StatCalibration {
  std::string from_date, to_date;
  int first_year = 0, last_year = 0;
  Value geodetic, geodetic_unc, glaciological, glaciological_se, difference, difference_se, reduced;
  bool compared = false, significant = false, calibrated = false;
  std::string dates, note;
};
struct StatBand {
  int year = 0;
  double z_low = 0, z_high = 0, area = 0;  // m, km^2
  Value balance, se;
  bool outside = false;
};

struct StatPoint {
  int point = 0;
  double x = 0, y = 0, z = 0;
  Value factor;  // absent where the parameter file makes it infinite
  Value term, se;  // m w.e. a-1
  int measurements = 0;
  Value legacy_term;
};

// A table can hold a row for each of 400 000 measurements: its values are
// held in 8 bytes each (none as a NaN; the reader takes finite numbers only).
struct StatResidual {
  int point = 0, year = 0, span = 0;  // year: the measurement's last
  double measured = 0;
  textio::MaybeNumber fitted, residual, standardised;
  // The measurement's leverage in the exact fit, and its residual over its
  // own standard error, s sqrt((1 - h) / w): empty where h = 1 (the fit
  // meets the measurement exactly) or s is unknown.
  textio::MaybeNumber leverage, studentised;
};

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
