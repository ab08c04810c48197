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

// a + k g, for the sums the mean ELA needs.
void add_scaled(Combination& a, const Combination& g, double k, model::modular::Residue exact_k) {
  for (size_t t = 0; t < a.b.size(); ++t) {
    a.b[t] += k * g.b[t];
    a.exact_b[t] = a.exact_b[t] + exact_k * g.exact_b[t];
  }
  for (size_t c = 0; c < a.c.size(); ++c) {
    a.c[c] += k * g.c[c];
    a.exact_c[c] = a.exact_c[c] + exact_k * g.exact_c[c];
  }
}

Combination zero_like(const Combination& g) {
  Combination z = g;
  std::fill(z.b.begin(), z.b.end(), 0.0);
  std::fill(z.c.begin(), z.c.end(), 0.0);
  std::fill(z.exact_b.begin(), z.exact_b.end(), model::modular::Residue());
  std::fill(z.exact_c.begin(), z.exact_c.end(), model::modular::Residue());
  return z;
}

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

// The mean ELA over the years that have one: by the delta method each ELA
// moves with the fixed terms as -g_t / p'(z_t), g_t the balance at z_t in
// year t; the mean's gradient is the mean of those.
Term mean_ela(const model::AltitudeFit& f, const std::vector<YearBalance>& years, int& count) {
  count = 0;
  double sum = 0;
  for (const YearBalance& y : years)
    if (y.ela.z.determined) {
      ++count;
      sum += y.ela.z.value;
    }
  Term t;
  if (count == 0) return t;
  Combination g;
  bool first = true;
  for (size_t i = 0; i < years.size(); ++i) {
    const model::Ela& e = years[i].ela;
    if (!e.z.determined) continue;
    const Combination b = f.balance(e.z.value, static_cast<int>(i));
    if (first) g = zero_like(b);
    first = false;
    const double slope = f.term(f.gradient(e.segment)).value;
    // Only the doubles carry the weights; that the mean is determined
    // follows from each ELA being so.
    add_scaled(g, b, -1.0 / (count * slope), model::modular::Residue());
  }
  t = f.term(g);
  t.determined = true;
  t.value = sum / count;
  return t;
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
  if (annual) {
    for (int t = 0; t < nann; ++t) g.years[at(t)].ela = model::equilibrium_line(f, t);
    g.mean_ela = mean_ela(f, g.years, g.ela_years);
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
      } else {
        y.aar_note = y.ela.note;
      }
    }
    for (const model::Band& b : g.bands) g.band_balance[at(t)].push_back(f.term(f.band_balance(b.z_low, b.z_high, t)));
  }
  return g;
}

}  // namespace stats
