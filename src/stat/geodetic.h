// The glaciological series against the geodetic mass change of the same
// glacier (the volume change between two DEMs, in water equivalent), and
// the series calibrated where the two differ.
//
// For each survey period of "geodetic.csv" (model/geodetic_table.h):
//   - the balance years it spans: each survey date is taken as the end of
//     the balance year whose end (mbprep's record of the stake table's
//     dates, else 30 September) lies nearest it; one further from it than
//     GeodeticOptions::date_days is flagged, not adjusted (the series has
//     no balance within a year to adjust it by);
//   - the glaciological balance over those years, the sum of the
//     glacier-wide balances, with its standard error from the model's full
//     covariance (the years' errors are not independent: they share the
//     profile);
//   - the difference, geodetic less glaciological, with the standard error
//     of both together, and the reduced discrepancy, the difference over
//     it (Zemp et al., 2013, The Cryosphere 7, 1227-1245), significant where
//     it lies beyond the two-sided normal quantile of the level.
// The calibrated series adds to each year of a period the difference spread
// evenly over the period's years, so that its sum over the period is the
// geodetic balance; its standard error is that of the year less the
// period's mean year, plus the geodetic uncertainty shared out. A year of
// no calibrated period keeps its balance. What the data do not determine
// (a year without a balance in the period) is left empty, decided exactly.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/altitude_fit.h"
#include "formats/geodetic_table.h"
#include "formats/prep_record.h"
#include "model/state.h"
#include "stat/glacier.h"

namespace stats {

using formats::GeodeticPeriod;

// Whether the calibration is applied.
enum class Calibrate { significant, always, never };
inline constexpr std::pair<const char*, Calibrate> kCalibrateNames[] = {
    {"significant", Calibrate::significant}, {"always", Calibrate::always}, {"never", Calibrate::never}};
const char* calibrate_name(Calibrate c);

struct GeodeticOptions {
  Calibrate calibrate = Calibrate::significant;
  // The two-sided level at which a reduced discrepancy is significant.
  double level = 0.05;
  // A survey date further than this from the balance year's end it is taken
  // as is flagged.
  int date_days = 30;
};
inline constexpr double kDefaultGeodeticLevel = 0.05;

// A survey date as the end of a balance year.
struct SurveyEnd {
  int year = 0;          // the balance year it ends (its label)
  std::string year_end;  // that year's end, YYYYMMDD
  int offset_days = 0;   // the survey less it
  bool assumed = false;  // no dates of the balance years known: 30 September taken
  bool flagged = false;  // further than date_days from it
};

struct GeodeticComparison {
  struct Period {
    GeodeticPeriod geodetic;
    SurveyEnd from, to;
    int first_year = 0, last_year = 0;  // the balance years spanned (labels)
    model::Term glaciological;          // their glacier-wide balances summed, m w.e.
    model::Term difference;             // geodetic less glaciological
    double reduced = 0;                 // the difference over its standard error
    bool compared = false;              // every year of it in the series, the sum determined
    bool significant = false;
    bool calibrated = false;
    std::string note;                   // why it is not compared or not calibrated
    // Where calibrated: the calibration of each of its years (the
    // difference over their number, n), and minus the mean of their
    // glacier-wide balances as a combination of the model's terms (of f in
    // compare_geodetic).
    double per_year = 0;
    int years = 0;
    model::Combination less_mean;
  };
  std::vector<Period> periods;
  GeodeticOptions options;
  std::string file;
  double critical = 0;  // the normal quantile a reduced discrepancy is significant beyond
  // By year index: the calibrated glacier-wide balance, and the period
  // (index into periods) that calibrated it, or -1.
  std::vector<model::Term> calibrated;
  std::vector<int> calibrated_by;
  // [year][band] of the year's map: each band's balance moved by its year's
  // calibration (so that the bands' area-weighted mean is the calibrated
  // glacier-wide balance), with its standard error alike.
  std::vector<std::vector<model::Term>> calibrated_bands;
};

// The comparison over the glacier-wide balance g of the altitude model f
// of s. record: mbprep's, for the balance years' dates (null: none).
// Throws textio::Error naming the file and the period's line for a period
// that spans no whole balance year.
GeodeticComparison compare_geodetic(const model::State& s, const model::AltitudeFit& f, const GlacierBalance& g,
                                    const std::vector<GeodeticPeriod>& periods, const GeodeticOptions& options,
                                    const formats::GlacierRecord* record, const std::string& file);

// A term of a calibrated period's year moved by its calibration: its value
// plus per_year, its standard error that of the term less the period's mean
// year (se_less_mean, of the term's combination plus less_mean) with the
// geodetic uncertainty shared out over the years.
model::Term calibrated_term(const model::Term& t, double se_less_mean, const GeodeticComparison::Period& p);

// The x with P(|Z| > x) = level for a standard normal Z (0 < level < 1).
double two_sided_normal_quantile(double level);

}  // namespace stats
