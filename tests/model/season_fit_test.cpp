// The seasons fitted together: with annual readings alone it is the
// altitude model of them; winter plus summer is the annual balance term by
// term; a season's year without a reading of its own is left undetermined,
// exactly; and on glaciers drawn from curved seasonal profiles whose
// gradients turn from year to year, the glacier-wide winter, summer and
// annual balances lie within their standard errors as often as they should.
#include "model/season_fit.h"
#include "synthetic_glacier.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "model/design.h"

namespace {

using model::AltitudeFit;
using model::Season;
using model::SeasonFit;
using model::SeasonInputs;
using model::SeasonReading;

// The annual readings of a glacier as the seasons fit takes them.
SeasonInputs annual_inputs(const model::State& s, const model::Design& d, const std::vector<double>& weight) {
  SeasonInputs in;
  for (int j = 1; j <= s.npt; ++j) in.z.push_back(s.z(j));
  in.years = s.nann;
  in.reference = d.reference;
  for (size_t k = 0; k < d.data.size(); ++k) {
    const model::Measurement& m = d.data[k];
    in.readings.push_back({m.point - 1, Season::annual, m.first - 1, m.last - 1, m.value, weight[k]});
  }
  return in;
}

std::vector<int> iota(int n) {
  std::vector<int> v;
  for (int i = 0; i < n; ++i) v.push_back(i);
  return v;
}

TEST(SeasonFit, AnnualReadingsAloneAreTheAltitudeModel) {
  struct Case {
    model::ProfileShape profile;
    model::YearShape shape;
  };
  for (const Case c : {Case{model::ProfileShape::segments, model::YearShape::none},
                       Case{model::ProfileShape::smooth, model::YearShape::none},
                       Case{model::ProfileShape::smooth, model::YearShape::gradient}}) {
    const model::SyntheticGlacier g = model::synthetic_glacier(
        30, 7, 0.25, 0.3, 17, [](double z) { return -4 + 0.006 * (z - 300) - 1.5e-6 * (z - 300) * (z - 300); }, 0.3,
        0.0015);
    const model::Design d = model::design_of(g.s);
    model::AltitudeOptions ao;
    ao.profile = c.profile;
    ao.year_shape = c.shape;
    ao.check = false;
    const AltitudeFit a = model::altitude_fit(g.s, d, model::Weights::per_year, ao);
    const SeasonInputs in = annual_inputs(g.s, d, a.fit.weight);
    model::SeasonOptions so;
    so.profile = c.profile;
    so.gradients[static_cast<size_t>(Season::annual)] = c.shape == model::YearShape::gradient;
    // By REML: the same ratios, to the digits both keep.
    const SeasonFit r = model::season_fit(in, so);
    ASSERT_EQ(r.parts.size(), 1u);
    EXPECT_NEAR(r.parts[0].lambda / a.lambda, 1, 1e-6);
    if (a.year_gradients) {
      EXPECT_NEAR(r.parts[0].lambda_gradient / a.lambda_gradient, 1, 1e-6);
    }
    if (a.smooth) {
      EXPECT_NEAR(r.parts[0].lambda_smooth / a.lambda_smooth, 1, 1e-6);
    }
    // At the altitude model's ratios: the same fit, term by term.
    so.fixed = true;
    so.ratios = {{a.lambda, a.lambda_gradient, a.lambda_smooth}};
    const SeasonFit f = model::season_fit(in, so);
    std::vector<size_t> all;
    for (size_t k = 0; k < in.readings.size(); ++k) all.push_back(k);
    const AltitudeFit v = f.view(Season::annual, iota(g.s.nann), iota(g.s.npt), all);
    EXPECT_NEAR(v.fit.s, a.fit.s, 1e-9);
    EXPECT_EQ(v.fit.rank, a.fit.rank);
    EXPECT_EQ(v.knots, a.knots);
    for (int t = 0; t < g.s.nann; ++t) {
      const model::Term &x = v.fit.year[static_cast<size_t>(t)], &y = a.fit.year[static_cast<size_t>(t)];
      ASSERT_EQ(x.determined, y.determined);
      EXPECT_NEAR(x.value, y.value, 1e-9);
      EXPECT_NEAR(x.se, y.se, 1e-9);
      EXPECT_NEAR(v.fit.cumul[static_cast<size_t>(t)].se, a.fit.cumul[static_cast<size_t>(t)].se, 1e-9);
      const model::Ela ex = model::equilibrium_line(v, t), ey = model::equilibrium_line(a, t);
      ASSERT_EQ(ex.z.determined, ey.z.determined);
      if (ex.z.determined) {
        EXPECT_NEAR(ex.z.value, ey.z.value, 1e-6);
        EXPECT_NEAR(ex.z.se, ey.z.se, 1e-6);
      }
    }
    for (int j = 0; j < g.s.npt; ++j) {
      const model::Term &x = v.fit.point[static_cast<size_t>(j)], &y = a.fit.point[static_cast<size_t>(j)];
      ASSERT_EQ(x.determined, y.determined);
      EXPECT_NEAR(x.value, y.value, 1e-9);
      EXPECT_NEAR(x.se, y.se, 1e-9);
    }
    for (size_t k = 0; k < all.size(); ++k) {
      EXPECT_NEAR(v.fit.fitted[k], a.fit.fitted[k], 1e-9);
      EXPECT_NEAR(v.fit.leverage[k], a.fit.leverage[k], 1e-9);
    }
  }
}

// --- glaciers with seasons ----------------------------------------------------------

double winter_curve(double z) { return 0.8 + 0.0016 * (z - 300) - 2e-7 * (z - 300) * (z - 300); }
double summer_curve(double z) { return -5.0 + 0.0042 * (z - 300) - 1.2e-6 * (z - 300) * (z - 300); }
constexpr double kPivot = 1050;

struct SeasonGlacier {
  SeasonInputs in;
  std::vector<double> bw, bs, gw, gs;  // the true year terms and gradients
};

// npt stakes from 300 to 1800 m over nann years; each year each stake is
// read in winter and summer, or (with probability annual_only) for the year
// alone; in year `annual_year` (if any) every stake for the year alone.
SeasonGlacier season_glacier(int npt, int nann, unsigned seed, double annual_only, int annual_year = -1) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> normal;
  std::uniform_real_distribution<double> uniform;
  SeasonGlacier g;
  for (int t = 0; t < nann; ++t) {
    g.bw.push_back(0.4 * normal(rng));
    g.bs.push_back(0.6 * normal(rng));
    g.gw.push_back(0.0003 * normal(rng));
    g.gs.push_back(0.0008 * normal(rng));
  }
  g.in.years = nann;
  g.in.reference.assign(static_cast<size_t>(nann), true);
  for (int j = 0; j < npt; ++j) {
    const double z = std::round(300 + 1500 * uniform(rng));
    g.in.z.push_back(z);
    const double uw = 0.15 * normal(rng), us = 0.25 * normal(rng);
    for (int t = 0; t < nann; ++t) {
      if (uniform(rng) < 0.2) continue;  // not read that year
      const double w = winter_curve(z) + uw + g.bw[static_cast<size_t>(t)] + g.gw[static_cast<size_t>(t)] * (z - kPivot);
      const double s = summer_curve(z) + us + g.bs[static_cast<size_t>(t)] + g.gs[static_cast<size_t>(t)] * (z - kPivot);
      if (t == annual_year || uniform(rng) < annual_only) {
        g.in.readings.push_back({j, Season::annual, t, t, w + s + 0.25 * normal(rng), 1});
      } else {
        g.in.readings.push_back({j, Season::winter, t, t, w + 0.15 * normal(rng), 1});
        g.in.readings.push_back({j, Season::summer, t, t, s + 0.2 * normal(rng), 1});
      }
    }
  }
  return g;
}

std::vector<formats::Band> hypsometry() {
  std::vector<formats::Band> bands;
  const double area[] = {0.2, 0.5, 0.9, 1.4, 1.6, 1.2, 0.8, 0.4};
  for (int b = 0; b < 8; ++b) bands.push_back({300.0 + 200 * b, 500.0 + 200 * b, area[b]});
  return bands;
}

// The glacier-wide balance of the true profile and year terms.
double true_glacier_wide(double (*curve)(double), double b, double gradient) {
  double sum = 0, area = 0;
  for (const formats::Band& band : hypsometry()) {
    double mean = 0;
    for (int k = 0; k < 200; ++k) {
      const double z = band.z_low + (band.z_high - band.z_low) * (k + 0.5) / 200;
      mean += (curve(z) + gradient * (z - kPivot)) / 200;
    }
    sum += band.area * (mean + b);
    area += band.area;
  }
  return sum / area;
}

std::vector<size_t> of_season(const SeasonInputs& in, Season s) {
  std::vector<size_t> out;
  for (size_t k = 0; k < in.readings.size(); ++k)
    if (in.readings[k].season == s) out.push_back(k);
  return out;
}

TEST(SeasonFit, WinterPlusSummerIsTheYearAndAYearOfAnnualReadingsSplitsNone) {
  SeasonGlacier g = season_glacier(25, 6, 5, 0.2, 3);
  // The deviations centred on the years each season has readings of.
  g.in.reference[3] = false;
  model::SeasonOptions o;
  o.gradients = {false, true, true};
  const SeasonFit f = model::season_fit(g.in, o);
  ASSERT_TRUE(f.splits());
  const std::vector<int> years = iota(6), sites = iota(25);
  const AltitudeFit w = f.view(Season::winter, years, sites, of_season(g.in, Season::winter));
  const AltitudeFit s = f.view(Season::summer, years, sites, of_season(g.in, Season::summer));
  const AltitudeFit a = f.view(Season::annual, years, sites, of_season(g.in, Season::annual));
  const std::vector<formats::Band> bands = hypsometry();
  for (int t = 0; t < 6; ++t) {
    const model::Term tw = w.term(w.glacier_wide(bands, t)), ts = s.term(s.glacier_wide(bands, t)),
                      ta = a.term(a.glacier_wide(bands, t));
    ASSERT_TRUE(ta.determined) << t;
    // 2003 (t = 3) was read for the year alone: its seasons are not
    // determined, decided exactly, while their sum is.
    EXPECT_EQ(tw.determined, t != 3) << t;
    EXPECT_EQ(ts.determined, t != 3) << t;
    if (t != 3) {
      EXPECT_NEAR(tw.value + ts.value, ta.value, 1e-12);
    }
    const model::Term yw = w.fit.year[static_cast<size_t>(t)], ya = a.fit.year[static_cast<size_t>(t)];
    EXPECT_EQ(yw.determined, t != 3);
    EXPECT_TRUE(ya.determined);
  }
  // The profile at an altitude: winter plus summer, its variance theirs and
  // twice their covariance, so the annual one's SE lies between |sw - ss|
  // and sw + ss.
  const model::Term pw = w.term(w.profile(1000)), ps = s.term(s.profile(1000)), pa = a.term(a.profile(1000));
  EXPECT_NEAR(pw.value + ps.value, pa.value, 1e-12);
  EXPECT_LE(pa.se, pw.se + ps.se + 1e-12);
  EXPECT_GE(pa.se, std::fabs(pw.se - ps.se) - 1e-12);
  // The joint variance of views' combinations: of one view, its own; of a
  // year's winter and summer together, the annual view's of their sum.
  for (int t = 0; t < 6; ++t) {
    if (t == 3) continue;
    const model::Combination cw = w.glacier_wide(bands, t), cs = s.glacier_wide(bands, t), ca = a.glacier_wide(bands, t);
    EXPECT_NEAR(f.variance({{&w, &cw}}), std::pow(w.term(cw).se, 2), 1e-12);
    EXPECT_NEAR(f.variance({{&w, &cw}, {&s, &cs}}), std::pow(a.term(ca).se, 2), 1e-12) << t;
  }
  // Each reading's fitted value is its seasons' sum.
  EXPECT_EQ(w.fit.fitted.size() + s.fit.fitted.size() + a.fit.fitted.size(), g.in.readings.size());
  for (double h : f.leverage) {
    EXPECT_GE(h, 0);
    EXPECT_LE(h, 1);
  }
}

TEST(SeasonFit, GlacierWideSeasonsCoverTheTruth) {
  int inside1 = 0, inside2 = 0, total = 0;
  const std::vector<formats::Band> bands = hypsometry();
  for (unsigned seed = 1; seed <= 200; ++seed) {
    const SeasonGlacier g = season_glacier(20, 5, 500 + seed, 0.15);
    model::SeasonOptions o;
    o.gradients = {false, true, true};
    const SeasonFit f = model::season_fit(g.in, o);
    const std::vector<int> years = iota(5), sites = iota(20);
    const AltitudeFit w = f.view(Season::winter, years, sites, {});
    const AltitudeFit s = f.view(Season::summer, years, sites, {});
    const AltitudeFit a = f.view(Season::annual, years, sites, {});
    for (int t = 0; t < 5; ++t) {
      const size_t u = static_cast<size_t>(t);
      const double truth_w = true_glacier_wide(winter_curve, g.bw[u], g.gw[u]);
      const double truth_s = true_glacier_wide(summer_curve, g.bs[u], g.gs[u]);
      for (const auto& [fit, truth] : {std::pair{&w, truth_w}, std::pair{&s, truth_s}, std::pair{&a, truth_w + truth_s}}) {
        const model::Term b = fit->term(fit->glacier_wide(bands, t));
        ASSERT_TRUE(b.determined);
        const double z = std::fabs(b.value - truth) / b.se;
        inside1 += z <= 1;
        inside2 += z <= 2;
        ++total;
      }
    }
  }
  // 3000 balances (not independent: a year's three share their terms):
  // about 68 % and 95 %.
  EXPECT_NEAR(static_cast<double>(inside1) / total, 0.683, 0.06);
  EXPECT_NEAR(static_cast<double>(inside2) / total, 0.954, 0.03);
}

// The annual balance's profile at an altitude in each year and its ELA,
// where the true profile (curved, its gradient turning from year to year)
// crosses 0 within the stakes.
TEST(SeasonFit, AnnualProfileAndElaCoverTheTruth) {
  int inside1 = 0, inside2 = 0, total = 0, ela1 = 0, ela2 = 0, elas = 0;
  for (unsigned seed = 1; seed <= 200; ++seed) {
    const SeasonGlacier g = season_glacier(30, 10, 900 + seed, 0.15);
    model::SeasonOptions o;
    o.gradients = {false, true, true};
    const SeasonFit f = model::season_fit(g.in, o);
    const AltitudeFit a = f.view(Season::annual, iota(10), iota(30), {});
    for (int t = 0; t < 10; ++t) {
      const size_t u = static_cast<size_t>(t);
      auto truth = [&](double z) {
        return winter_curve(z) + summer_curve(z) + g.bw[u] + g.bs[u] + (g.gw[u] + g.gs[u]) * (z - kPivot);
      };
      for (double z : {600.0, 1100.0, 1600.0}) {
        const model::Term b = a.term(a.balance(z, t));
        ASSERT_TRUE(b.determined);
        const double d = std::fabs(b.value - truth(z)) / b.se;
        inside1 += d <= 1;
        inside2 += d <= 2;
        ++total;
      }
      // The true ELA by bisection, where the profile crosses 0 once within
      // the stakes' altitudes.
      double lo = a.knots.front(), hi = a.knots.back();
      if ((truth(lo) < 0) == (truth(hi) < 0)) continue;
      for (int k = 0; k < 60; ++k) ((truth((lo + hi) / 2) < 0) == (truth(lo) < 0) ? lo : hi) = (lo + hi) / 2;
      const model::Ela e = model::equilibrium_line(a, t);
      if (!e.z.determined) continue;
      const double d = std::fabs(e.z.value - lo) / e.z.se;
      ela1 += d <= 1;
      ela2 += d <= 2;
      ++elas;
    }
  }
  EXPECT_NEAR(static_cast<double>(inside1) / total, 0.683, 0.06);
  EXPECT_NEAR(static_cast<double>(inside2) / total, 0.954, 0.03);
  // The ELA's standard error by the delta method (the balance's there over
  // the profile's gradient) falls a little short where the fitted profile's
  // shape is off in a replicate, its misses several a replicate: 0.64 at 1 SE
  // and 0.92 at 2 SE here (1811 ELAs), against 0.683 and 0.954.
  ASSERT_GT(elas, 1000);
  EXPECT_NEAR(static_cast<double>(ela1) / elas, 0.683, 0.07);
  EXPECT_NEAR(static_cast<double>(ela2) / elas, 0.954, 0.05);
}

TEST(SeasonFit, RefusesWhatItCannotFit) {
  SeasonInputs in;
  in.z = {1000};
  in.years = 1;
  in.reference = {true};
  EXPECT_THROW(model::season_fit(in), std::invalid_argument);  // no reading
  in.readings.push_back({1, Season::annual, 0, 0, -1, 1});      // no such site
  EXPECT_THROW(model::season_fit(in), std::invalid_argument);
  in.readings[0].site = 0;
  EXPECT_THROW(model::season_fit(in), std::invalid_argument);  // no degrees of freedom
  const SeasonGlacier g = season_glacier(10, 3, 1, 0);
  const SeasonFit f = model::season_fit(g.in);
  EXPECT_THROW(f.view(Season::winter, {0, 1, 2}, iota(10), {g.in.readings.size()}), std::invalid_argument);
}

}  // namespace
