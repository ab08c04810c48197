// The glacier's own balance from the altitude model: the balance profile
// by band, the equilibrium line of each year and its mean, the curve's
// gradients, and with a hypsometry the glacier-wide balance, its cumulative
// sum, the accumulation-area ratio and the balance of every band and year.
//
// Every value is a linear combination of the model's fixed terms (or, for
// the ELA and the AAR, a smooth function of them) and carries its standard
// error from their covariance, conditional on the variance components; a
// value the data do not determine (altitude_fit.h decides it exactly) is
// left out, with the reason where there is one. A year whose balance is of
// one sign over the whole glacier (the hypsometry's altitudes, else the
// stakes') has its ELA beyond it, said so with the glacier's top or bottom,
// and an AAR of 0 or 1 (standard error 0: it stays so under small changes
// of the terms).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/altitude_fit.h"
#include "formats/hypsometry_table.h"
#include "model/state.h"

namespace stats {

// The profile's bands are this wide by default (m), from a multiple of it.
inline constexpr double kDefaultBand = 100;

struct ProfileBand {
  double z_low = 0, z_high = 0;
  model::Term profile;        // mean of p over the band + the reference years' mean of b
  int points = 0, measurements = 0;  // measured points with z_low <= z < z_high (the last band: <= z_high)
  std::optional<double> mean_term;   // the free fit's point terms there, their mean
  bool outside = false;              // not wholly within the stakes' altitudes
};

struct Gradient {
  double z_low = 0, z_high = 0;  // the knots of the segment
  model::Term per_100m;          // m w.e. a-1 per 100 m
};

struct YearBalance {
  model::Ela ela;
  // With a hypsometry:
  model::Term glacier, cumulative;  // m w.e. (a-1)
  model::Term aar;                  // 0 to 1
  std::string aar_note;
};

// Above this share of the glacier's area in bands beyond the stakes'
// altitudes, its balance rests mostly on the profile extended as a straight
// line: a note says so.
inline constexpr double kOutsideShareNote = 0.25;

struct GlacierBalance {
  std::vector<ProfileBand> profile;
  std::vector<Gradient> gradients;
  std::vector<YearBalance> years;  // by year index
  // The ELA of the mean of the years' profiles (every year whose profile is
  // determined, `profile_years` of them, those whose ELA lies beyond the
  // glacier included), and the count of years with an ELA on the glacier
  // and beyond it.
  model::Ela mean_ela;
  int profile_years = 0, ela_years = 0, ela_above = 0, ela_below = 0;
  // The ELA and AAR of a balanced year (ELA0, AAR0), with a hypsometry:
  // the profile of the year whose glacier-wide balance is 0. Each year's
  // profile is the curve moved by its year term, so the years' ELA against
  // their balance lies on this model's own line through ELA0: it is found
  // from the curve, with its standard error, rather than fitted to the
  // years' values (which share the curve's error and have no scatter of
  // their own).
  model::Ela ela0;
  model::Term aar0;
  // The hypsometry, where there is one.
  std::vector<formats::Band> bands;
  std::string hypsometry_file;
  double area = 0;                 // km^2
  double outside_share = 0;        // of the area in bands not wholly within the stakes' altitudes
  std::vector<std::vector<model::Term>> band_balance;  // [year][band]
  // With a hypsometry by periods: each year's bands (the year's
  // band_balance over those); empty otherwise (every year `bands`).
  std::vector<std::vector<formats::Band>> year_bands;
  const std::vector<formats::Band>& bands_of_year(size_t t) const { return year_bands.empty() ? bands : year_bands[t]; }
  double area_of_year(size_t t) const {
    if (year_bands.empty()) return area;
    double sum = 0;
    for (const formats::Band& b : year_bands[t]) sum += b.area;
    return sum;
  }
  std::vector<bool> band_outside;
};

// f: the altitude model of s; free_terms: the free fit's point terms;
// band: the profile's band width in m (> 0); bands: the hypsometry, or null.
// annual: whether the balance is the annual one. The ELA, the AAR and the
// cumulative glacier-wide balance belong to it alone: of a winter, summer
// or index balance they are left undetermined (and unwritten).
// periods: where given (a table by periods), each year's glacier-wide balance, AAR, ELA
// extent and band balances are over its own period's bands (bands, the
// latest period's, give the profile's extent and the balanced year), and
// the cumulative balance sums each year's over its own map.
GlacierBalance glacier_balance(const model::State& s, const model::AltitudeFit& f,
                               const std::vector<model::Term>& free_terms, const std::vector<int>& point_measurements,
                               double band, const std::vector<formats::Band>* bands, bool annual = true,
                               const std::vector<formats::HypsometryPeriod>* periods = nullptr);

// Throws textio::Error naming the hypsometry's file and every year of
// `years` (labels) that none of the periods covers (none: every year is).
void check_periods(const std::vector<formats::HypsometryPeriod>& periods, const std::vector<int>& years,
                   const std::string& file);

}  // namespace stats
