// The glacier's balance, combination by combination.
#include "stat/glacier.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>

#include "textio/error.h"

namespace stats {

namespace {

using model::Combination;
using model::Term;

// Derives a glacier's figures from an altitude fit: the balance profile by bands, the curve's
// gradients, the ELA of each year and their mean and, given a hypsometry, the glacier-wide
// balances and accumulation area ratios. Most are linear combinations of the model's terms, which
// f.term turns into a value with its standard error. glacier_balance sets the order: the ELAs are
// stored in g.years first, because the mean and the ratios are taken from them.
size_t at(int i) { return static_cast<size_t>(i); }

using model::add;
using model::add_scaled;
using model::zero_like;

std::vector<ProfileBand> profile_bands(const model::State& s, const model::AltitudeFit& f,
                                       const std::vector<Term>& free_terms, const std::vector<int>& point_measurements,
                                       double band, const std::vector<formats::Band>* bands) {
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

// The share of the glacier's area where the balance z -> balance_at(z) is
// positive (each band's area spread evenly over its altitudes; the balance
// straight between the knots and the bands' edges), with its standard
// error by the delta method: each crossing z_i moves with the terms as
// -d balance(z_i) / |balance'(z_i)|, and the share with it by the area
// density there, so that its gradient is the sum over the crossings of
// density / (area |balance'|) times that of balance(z_i). A profile that
// crosses 0 more than once has an AAR all the same.
template <class BalanceAt>
Term positive_share(const model::AltitudeFit& f, const std::vector<formats::Band>& bands, BalanceAt balance_at) {
  double total = 0;
  for (const formats::Band& b : bands) total += b.area;
  if (!(total > 0)) return {};
  double positive = 0;
  Combination gradient;
  bool any = false;
  for (const formats::Band& b : bands) {
    const double width = b.z_high - b.z_low;
    std::vector<double> z{b.z_low};
    for (double k : f.knots)
      if (k > b.z_low && k < b.z_high) z.push_back(k);
    if (width > 0) z.push_back(b.z_high);
    std::vector<double> v;
    for (double at_z : z) v.push_back(f.value(balance_at(at_z)));
    if (width <= 0) {  // a band at one altitude
      positive += v[0] > 0 ? b.area : 0;
      continue;
    }
    const double density = b.area / width;
    for (size_t k = 0; k + 1 < z.size(); ++k) {
      const double a = v[k], c = v[k + 1], length = z[k + 1] - z[k];
      if (a > 0 && c > 0) {
        positive += density * length;
      } else if ((a > 0) != (c > 0)) {
        const double cut = z[k] + length * (0 - a) / (c - a);
        positive += density * (a > 0 ? cut - z[k] : z[k + 1] - cut);
        const Combination at_cut = balance_at(cut);
        if (!any) gradient = zero_like(at_cut);
        any = true;
        add_scaled(gradient, at_cut, density / (total * std::fabs((c - a) / length)));
      }
    }
  }
  // Of one sign throughout: 0 or 1 exactly, not a sum of the bands' shares.
  if (!any) return {true, positive > 0 ? 1.0 : 0.0, 0.0};
  return {true, positive / total, f.term(gradient).se};
}

}  // namespace

void check_periods(const std::vector<formats::HypsometryPeriod>& periods, const std::vector<int>& years,
                   const std::string& file) {
  if (periods.empty()) return;
  std::string missing;
  const std::vector<formats::Band> none;
  for (int y : years)
    if (!formats::bands_of_year(periods, none, y)) missing += (missing.empty() ? "" : ", ") + std::to_string(y);
  if (missing.empty()) return;
  std::string have;
  for (const formats::HypsometryPeriod& p : periods)
    have += (have.empty() ? "" : ", ") + std::to_string(p.from_year) + "-" + std::to_string(p.to_year);
  throw textio::Error(file, "no period of the hypsometry covers " + missing + " (its periods: " + have + ")");
}

GlacierBalance glacier_balance(const model::State& s, const model::AltitudeFit& f, const std::vector<Term>& free_terms,
                               const std::vector<int>& point_measurements, double band,
                               const std::vector<formats::Band>* bands, bool annual,
                               const std::vector<formats::HypsometryPeriod>* periods) {
  GlacierBalance g;
  const int nann = f.years();
  // Each year's bands: its period's, where the hypsometry has periods.
  const bool by_period = bands && periods && !periods->empty();
  auto bands_of = [&](int t) -> const std::vector<formats::Band>& {
    if (!by_period) return *bands;
    const std::vector<formats::Band>* of_year = formats::bands_of_year(*periods, *bands, s.annee(t + 1));
    if (!of_year) throw std::logic_error("glacier_balance: a year no period covers (check_periods first)");
    return *of_year;
  };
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
      // Over the year's own map where the glacier has several.
      const double year_low = by_period ? bands_of(t).front().z_low : low;
      const double year_high = by_period ? bands_of(t).back().z_high : high;
      const model::Ela& e = g.years[at(t)].ela = model::equilibrium_line(f, t, year_low, year_high);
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
  for (const formats::Band& b : g.bands) {
    g.area += b.area;
    const bool out = b.z_low < f.lowest || b.z_high > f.highest;
    g.band_outside.push_back(out);
    if (out) outside += b.area;
  }
  g.outside_share = g.area > 0 ? outside / g.area : 0;
  g.band_balance.resize(at(nann));
  std::optional<Combination> running;  // with periods: the sum of the years' glacier-wide balances so far
  for (int t = 0; t < nann; ++t) {
    YearBalance& y = g.years[at(t)];
    const std::vector<formats::Band>& of_year = bands_of(t);
    if (by_period) g.year_bands.push_back(of_year);
    const Combination wide = f.glacier_wide(of_year, t);
    y.glacier = f.term(wide);
    // The cumulative balance and the AAR are the annual balance's alone.
    // Across a change of map the cumulative balance sums each year's over
    // its own map (the conventional balance).
    if (annual) {
      if (by_period) {
        if (!running) running = zero_like(wide);
        add(*running, wide);
        y.cumulative = f.term(*running);
      } else {
        y.cumulative = f.term(f.glacier_cumulative(g.bands, t));
      }
      if (y.ela.profile)
        y.aar = positive_share(f, of_year, [&](double z) { return f.balance(z, t); });
      else
        y.aar_note = y.ela.note;
    }
    for (const formats::Band& b : of_year) g.band_balance[at(t)].push_back(f.term(f.band_balance(b.z_low, b.z_high, t)));
  }
  if (annual) {
    g.ela0 = model::balanced_equilibrium_line(f, g.bands);
    if (g.ela0.profile) g.aar0 = positive_share(f, g.bands, [&](double z) { return f.balanced(z, g.bands); });
  }
  return g;
}

}  // namespace stats
