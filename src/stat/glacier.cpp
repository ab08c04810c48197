// The glacier's balance, combination by combination.
#include "stat/glacier.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace stats {

namespace {

using model::Combination;
using model::Term;

size_t at(int i) { return static_cast<size_t>(i); }

std::vector<ProfileBand> profile_bands(const model::State& s, const model::AltitudeFit& f,
                                       const std::vector<Term>& free_terms, const std::vector<int>& point_measurements,
                                       double band, const std::vector<model::Band>* bands) {
  double low = f.lowest, high = f.highest;
  if (bands && !bands->empty()) {
    low = std::min(low, bands->front().z_low);
    high = std::max(high, bands->back().z_high);
  }
  const double first = std::floor(low / band) * band;
  const int count = std::max(1, static_cast<int>(std::ceil((high - first) / band)));
  std::vector<ProfileBand> out;
  for (int k = 0; k < count; ++k) {
    ProfileBand p;
    p.z_low = first + k * band;
    p.z_high = first + (k + 1) * band;
    p.profile = f.term(f.profile_band(p.z_low, p.z_high));
    p.outside = p.z_low < f.lowest || p.z_high > f.highest;
    double sum = 0;
    int terms = 0;
    for (int j = 1; j <= s.npt; ++j) {
      const double z = s.z(j);
      const bool in = z >= p.z_low && (z < p.z_high || (k + 1 == count && z <= p.z_high));
      if (!in || point_measurements[at(j - 1)] == 0) continue;
      ++p.points;
      p.measurements += point_measurements[at(j - 1)];
      if (free_terms[at(j - 1)].determined) {
        sum += free_terms[at(j - 1)].value;
        ++terms;
      }
    }
    if (terms) p.mean_term = sum / terms;
    out.push_back(p);
  }
  return out;
}

}  // namespace

GlacierBalance glacier_balance(const model::State& s, const model::AltitudeFit& f, const std::vector<Term>& free_terms,
                               const std::vector<int>& point_measurements, double band,
                               const std::vector<model::Band>* bands, bool annual) {
  GlacierBalance g;
  const int nann = f.years();
  g.profile = profile_bands(s, f, free_terms, point_measurements, band, bands);
  for (int k = 0; k + 1 < f.knot_count(); ++k) {
    Term t = f.term(f.gradient(k));
    t.value *= 100;
    t.se *= 100;
    g.gradients.push_back({f.knots[at(k)], f.knots[at(k + 1)], t});
  }
  g.years.resize(at(nann));
  if (annual && f.knot_count() > 0) {
    // The glacier's altitudes, else the stakes'.
    const bool glacier = bands && !bands->empty();
    const double low = glacier ? bands->front().z_low : f.knots.front();
    const double high = glacier ? bands->back().z_high : f.knots.back();
    std::vector<int> with_profile;
    for (int t = 0; t < nann; ++t) {
      const model::Ela& e = g.years[at(t)].ela = model::equilibrium_line(f, t, low, high);
      if (e.profile) with_profile.push_back(t);
      g.ela_years += e.z.determined;
      g.ela_above += e.beyond == model::Beyond::above;
      g.ela_below += e.beyond == model::Beyond::below;
    }
    g.profile_years = static_cast<int>(with_profile.size());
    g.mean_ela = model::mean_equilibrium_line(f, with_profile, low, high);
  }
  if (!bands) return g;

  g.bands = *bands;
  double outside = 0;
  for (const model::Band& b : g.bands) {
    g.area += b.area;
    const bool out = b.z_low < f.lowest || b.z_high > f.highest;
    g.band_outside.push_back(out);
    if (out) outside += b.area;
  }
  g.outside_share = g.area > 0 ? outside / g.area : 0;
  g.band_balance.resize(at(nann));
  for (int t = 0; t < nann; ++t) {
    YearBalance& y = g.years[at(t)];
    y.glacier = f.term(f.glacier_wide(g.bands, t));
    // The cumulative balance and the AAR are the annual balance's alone.
    if (annual) {
      y.cumulative = f.term(f.glacier_cumulative(g.bands, t));
      if (y.ela.z.determined) {
        const model::AreaAbove a = model::area_above(g.bands, y.ela.z.value);
        y.aar = {true, a.fraction, std::fabs(a.rate) * y.ela.z.se};
      } else if (y.ela.beyond != model::Beyond::none) {
        y.aar = {true, y.ela.beyond == model::Beyond::below ? 1.0 : 0.0, 0.0};
      } else {
        y.aar_note = y.ela.note;
      }
    }
    for (const model::Band& b : g.bands) g.band_balance[at(t)].push_back(f.term(f.band_balance(b.z_low, b.z_high, t)));
  }
  if (annual) {
    g.ela0 = model::balanced_equilibrium_line(f, g.bands);
    if (g.ela0.z.determined) {
      const model::AreaAbove a = model::area_above(g.bands, g.ela0.z.value);
      g.aar0 = {true, a.fraction, std::fabs(a.rate) * g.ela0.z.se};
    } else if (g.ela0.beyond != model::Beyond::none) {
      g.aar0 = {true, g.ela0.beyond == model::Beyond::below ? 1.0 : 0.0, 0.0};
    }
  }
  return g;
}

}  // namespace stats
