// What mbstat computes for a run's inputs: the report's passes, run as mbfit
// runs them, and the exact fit beside them.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/altitude_fit.h"
#include "model/exact_fit.h"
#include "formats/hypsometry_table.h"
#include "formats/prep_record.h"
#include "formats/readings_table.h"
#include "model/season_fit.h"
#include "model/state.h"
#include "formats/uncertainty_table.h"
#include "stat/geodetic.h"
#include "stat/glacier.h"
#include "textio/error.h"

namespace stats {

struct Legacy {
  int passes = 0;   // passes the report's method took
  double stdv = 0;  // its "Residuals STDV"
  // Where the same passes settle if continued (pass_limit.h): whether they
  // do, the factor by which a pass shrinks what is left to go, and how far
  // the centred year terms still had to move (the largest; NaN when they
  // never settle).
  bool settled = false;
  double contraction = 0;
  double drift = 0;
  // The report's method stopped before its passes converged: they had
  // further to go by the test's own resolution, 0.001 m w.e., or never settle.
  bool stopped_before_convergence = false;
};

// Weights from the reported uncertainties: 1/sigma^2 of each measurement;
// one without an uncertainty gets the median of the others' variance per
// year times its span (the years of a span independent, as 1/n assumes).
struct UncertaintyWeights {
  std::vector<double> weight;  // of each measurement, in the design's order
  int given = 0, filled = 0;   // measurements with an uncertainty, and with the median
  double median_variance = 0;  // per year, (m w.e.)^2
};
// The error for --weights uncertainty where the run has no uncertainties.csv
// (file: its path as shown).
textio::Error no_uncertainties(const std::string& file);

// Throws textio::Error naming uncertainties.csv where no measurement of the
// run has an uncertainty.
UncertaintyWeights uncertainty_weights(const model::State& s, const std::vector<model::Measurement>& data,
                                       const std::vector<formats::UncertaintyRow>& rows);

// How the point terms are modelled: each its own (the exact fit), or pooled
// onto a curve in altitude (altitude_fit.h).
enum class Points { free, altitude };
inline constexpr std::pair<const char*, Points> kPointsNames[] = {{"free", Points::free}, {"altitude", Points::altitude}};

struct Options {
  model::Weights weights = model::Weights::per_year;
  Points points = Points::free;
  // The years the deviations are centred on, by label, first and last; none:
  // those of the reference linked group.
  std::optional<std::pair<int, int>> reference;
  int segments = 0;  // of the curve; 0: the rule of altitude_fit.h
  // Whether each year's profile may turn (altitude_fit.h); by default the
  // shape that predicts the stakes better, each left out in turn.
  model::YearShape year_shape = model::YearShape::chosen;
  // The profile: smooth (its smoothness by REML) unless segments are given
  // or asked for.
  model::ProfileShape profile = model::ProfileShape::smooth;
  double band = kDefaultBand;  // m, the profile's bands
  GeodeticOptions geodetic_options;
};

// The tables a run gives mbstat beside its two input files, read and
// checked; apart from the choices (Options) so that a fit's inputs are
// gathered once, from a folder or from texts (inputs.h).
struct InputTables {
  // With Points::altitude, the hypsometry (or none).
  std::optional<std::vector<formats::Band>> hypsometry;
  std::string hypsometry_file;
  // A hypsometry by periods (each year over its own): all of them;
  // `hypsometry` is then the latest's. Empty for a table without periods.
  std::vector<formats::HypsometryPeriod> hypsometry_periods;
  // The glacier as mbprep's summary names it, where there is one.
  std::optional<formats::GlacierRecord> record;
  // With a hypsometry, the geodetic balance of survey periods to compare
  // the glacier-wide balance with (geodetic.h).
  std::vector<GeodeticPeriod> geodetic;
  std::string geodetic_file;
  // With Weights::given, the measurements' uncertainties (uncertainties.csv).
  std::vector<formats::UncertaintyRow> sigmas;
};

// A folder's analysis in a seasons fit (seasons.h): the fit it is part of.
struct SeasonsRecord {
  std::vector<model::SeasonPart> parts;  // {annual}, or {winter, summer}
  std::vector<std::string> folders;      // the folders fitted together
  int sites = 0, measurements = 0, rank = 0;
  double s = 0;
  // In the annual folder with a hypsometry: the winter and summer
  // glacier-wide balance of each of its years (where the model splits the
  // seasons).
  std::vector<model::Term> winter, summer;
};

// A seasons fit's balances year by year over every year of its folders:
// with a hypsometry the glacier-wide winter, summer and annual balance,
// else the year deviations (centred on the reference years), of each its
// standard error; a season the readings do not determine in a year left
// out. The annual is winter plus summer, term by term.
struct SeasonYear {
  int year = 0;
  model::Term winter, summer, annual;
  int winter_readings = 0, summer_readings = 0, annual_readings = 0;  // ending that year
  // With a hypsometry: the year's bands (its period's), and each band's
  // winter, summer and annual balance.
  std::vector<formats::Band> map;
  std::vector<std::array<model::Term, 3>> bands;
  // With a geodetic balance, of the layout's calibrated table: the calibration (m w.e.), or 0.
  double calibration = 0;
};
struct SeasonYears {
  bool glacier_wide = false;  // with a hypsometry
  bool split = false;         // winter and summer fitted (else the annual balance alone)
  std::vector<SeasonYear> years;
  // For the database's table: the hypsometry, and the glacier as mbprep's
  // summaries name it (else the inputs' name).
  std::vector<formats::Band> bands;
  formats::GlacierRecord record;
};

struct Analysis {
  model::State state;  // spread, passes run, centred, residuals formed
  Options options;
  InputTables inputs;
  Legacy legacy;
  std::optional<UncertaintyWeights> uncertainty;  // with Weights::given
  std::vector<model::Measurement> data;
  model::ExactFit fit;  // the fit the tables carry: the exact fit, or the altitude model's
  model::ExactFit free;  // the exact fit itself (beside the altitude model)
  std::optional<model::AltitudeFit> altitude;  // its terms moved into fit
  std::optional<GlacierBalance> balance;  // with the altitude model
  std::optional<GeodeticComparison> geodetic;  // with geodetic periods
  model::YearDifference difference;  // legacy minus exact, the largest
  std::optional<SeasonsRecord> seasons;  // fitted with the other seasons (seasons.h)
  // The readings' sites by year, for the database's overview (the sites in
  // the accumulation and ablation areas): where empty, those of `data`.
  struct SiteReading {
    int year = 0, site = 0;
    double z = 0;
  };
  std::vector<SiteReading> site_readings;
};

// Unlike mbfit, which ends quietly where there is no "massbaln" (scripts rely
// on that), mbstat has nothing to keep: throws textio::Error where dir is no
// directory or its massbaln cannot be opened.
void require_run_folder(const std::filesystem::path& dir);

// The glacier as mbprep's summary in dir names it, where there is one.
std::optional<formats::GlacierRecord> glacier_record_of(const std::filesystem::path& dir);

// The error where the exact test of which terms the data determine cannot
// decide (a divisor a multiple of the prime), named by file.
textio::Error undecidable(const std::string& file);

// The hypsometry of a file's text: its bands (the latest period's) and,
// with several periods, all of them. Throws textio::Error as
// formats::read_hypsometry_periods does.
void set_hypsometry(InputTables& inputs, const std::string& text, const std::string& file);
// The geodetic periods of a file's text. Throws textio::Error as
// formats::read_geodetic_csv does.
void set_geodetic(InputTables& inputs, const std::string& text, const std::string& file);

// Takes the state as the inputs were read and checked, and the run's
// tables. Throws textio::Error where the reference period holds a year that
// is not modelled, or with Weights::given where no measurement has an
// uncertainty.
Analysis analyse(model::State s, const Options& options, const InputTables& inputs = {});

// The residual of measurement n over its own standard error,
// s sqrt((1 - h) / w); none where the fit meets it exactly (h = 1) or s is
// unknown.
std::optional<double> studentised(const Analysis& a, size_t n);

// A studentised residual beyond this is as good as a typing error (a sign,
// a unit, a digit): it is warned of. At most kResidualNotes are, the largest.
inline constexpr double kStudentisedWarning = 5;
inline constexpr size_t kResidualNotes = 10;

// The notes of the measurements whose studentised residual is beyond
// kStudentisedWarning, largest first, each with the stake table's lines it
// comes from where readings gives readings.csv's rows (it is called once,
// and only where there is such a measurement): for the summary's notes,
// which the console, report.html and the index show.
using ReadingsLoader = std::function<std::optional<std::vector<formats::ReadingRow>>()>;
std::vector<std::string> residual_notes(const Analysis& a, const ReadingsLoader& readings = {});

// readings.csv's rows where they are of these inputs: mbprep's summary
// records massbaln and readings.csv with the sizes and checksums of these
// texts. None otherwise (another run's table would name other lines), or
// where the table cannot be read.
std::optional<std::vector<formats::ReadingRow>> readings_of(const std::string& prep_summary, const std::string& massbaln,
                                                          const std::string& readings_csv);

}  // namespace stats
