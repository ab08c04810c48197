// The glacier's balance on synthetic glaciers whose truth is known: the
// standard errors of the glacier-wide balance, its cumulative sum, the ELA
// and the AAR cover the truth as often as they should; a band at one
// altitude is the balance there; and mbstat writes the tables, the
// database's layout and its diagnostics for a bad hypsometry.
#include "stat/glacier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>

#include "model/design.h"
#include "model/synthetic_glacier.h"
#include "stat/tables.h"
#include "textio/csv.h"
#include "textio/error.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using formats::Band;

constexpr auto linear_curve = model::synthetic_linear_curve;
constexpr auto hypsometry = model::synthetic_hypsometry;

// The mean over the bands' areas of f at each band's middle: of a straight
// curve, its mean over the glacier.
double area_mean(const std::vector<Band>& bands, const std::function<double(double)>& f) {
  double area = 0, sum = 0;
  for (const Band& b : bands) {
    area += b.area;
    sum += b.area * f((b.z_low + b.z_high) / 2);
  }
  return sum / area;
}
double altitude(double z) { return z; }

// The share of a hypsometry's area above altitude z, each band's area
// spread evenly over its altitudes: the truth's AAR.
double area_above(const std::vector<Band>& bands, double z) {
  double total = 0, above = 0;
  for (const Band& b : bands) {
    total += b.area;
    if (z <= b.z_low)
      above += b.area;
    else if (z < b.z_high)
      above += b.area * (b.z_high - z) / (b.z_high - b.z_low);
  }
  return above / total;
}

// A synthetic glacier's altitude model (every year a reference year, no
// cross-validation) and its balance over the bands.
struct Fit {
  model::AltitudeFit f;
  stats::GlacierBalance gb;
};
Fit fit(const model::SyntheticGlacier& g, model::AltitudeOptions o, const std::vector<Band>& bands) {
  const model::Design d = model::design_of(g.s, std::vector<bool>(static_cast<size_t>(g.s.nann), true));
  o.check = false;
  Fit out{model::altitude_fit(g.s, d, model::Weights::per_year, o), {}};
  const model::ExactFit free = model::exact_fit(g.s, d, model::Weights::per_year);
  out.gb = stats::glacier_balance(g.s, out.f, free.point, free.point_measurements, 100, &bands);
  return out;
}

struct Coverage {
  int one = 0, two = 0, total = 0;
  void add(double value, double se, double truth) {
    const double z = std::fabs(value - truth) / se;
    one += z <= 1;
    two += z <= 2;
    ++total;
  }
  void expect(const char* what, int least = 600, double two_within = 0.025) const {
    SCOPED_TRACE(what);
    ASSERT_GT(total, least);
    EXPECT_NEAR(static_cast<double>(one) / total, 0.683, 0.05);
    EXPECT_NEAR(static_cast<double>(two) / total, 0.954, two_within);
  }
};

TEST(GlacierBalance, StandardErrorsCoverTheTruth) {
  const std::vector<Band> bands = hypsometry();
  const double mean_curve = area_mean(bands, linear_curve);
  Coverage glacier, cumulative, ela, aar;
  for (unsigned seed = 1; seed <= 200; ++seed) {
    const model::SyntheticGlacier g = model::synthetic_glacier(50, 6, 0.3, 0.3, 7000 + seed, linear_curve);
    const auto [f, gb] = fit(g, {}, bands);
    double sum = 0;
    for (int t = 0; t < 6; ++t) {
      const stats::YearBalance& y = gb.years[static_cast<size_t>(t)];
      const double b = g.b[static_cast<size_t>(t)];
      sum += mean_curve + b;
      ASSERT_TRUE(y.glacier.determined && y.cumulative.determined);
      glacier.add(y.glacier.value, y.glacier.se, mean_curve + b);
      cumulative.add(y.cumulative.value, y.cumulative.se, sum);
      const double true_ela = 300 + (5 - b) / 0.006;
      if (y.ela.z.determined && true_ela > f.lowest && true_ela < f.highest) {
        ela.add(y.ela.z.value, y.ela.z.se, true_ela);
        aar.add(y.aar.value, y.aar.se, area_above(bands, true_ela));
      }
    }
  }
  glacier.expect("glacier-wide balance");
  cumulative.expect("cumulative balance");
  ela.expect("ELA");
  aar.expect("AAR");
}

// A smooth profile (its slope changes random, their variance by REML) of a
// curved truth: its profile, the glacier-wide balance and the ELA cover
// the truth, the slope changes' prediction error included; and of a
// straight truth still. A few fixed segments of the curved truth do not.
double curved(double z) { return -7 + 0.011 * (z - 300) - 0.0000042 * (z - 300) * (z - 300); }

TEST(GlacierBalance, SmoothProfileCoversACurvedTruth) {
  const std::vector<Band> bands = hypsometry();
  for (auto [curve, name] : {std::pair<double (*)(double), const char*>{curved, "curved"}, {linear_curve, "straight"}}) {
    SCOPED_TRACE(name);
    const double mean_curve = area_mean(bands, curve);
    Coverage profile, glacier, ela, fixed;
    for (unsigned seed = 1; seed <= 200; ++seed) {
      const model::SyntheticGlacier g = model::synthetic_glacier(60, 8, 0.3, 0.3, 3000 + seed, curve);
      model::AltitudeOptions o;
      o.profile = model::ProfileShape::smooth;
      const auto [f, gb] = fit(g, o, bands);
      ASSERT_TRUE(f.smooth);
      o.profile = model::ProfileShape::segments;
      o.segments = 2;
      const model::AltitudeFit f2 = fit(g, o, bands).f;
      double mean_b = 0;
      for (double b : g.b) mean_b += b / 8;
      for (double z : {500.0, 800.0, 1100.0, 1400.0, 1700.0}) {
        const model::Term t = f.term(f.profile(z));
        profile.add(t.value, t.se, curve(z) + mean_b);
        const model::Term t2 = f2.term(f2.profile(z));
        fixed.add(t2.value, t2.se, curve(z) + mean_b);
      }
      for (int t = 0; t < 8; ++t) {
        const stats::YearBalance& y = gb.years[static_cast<size_t>(t)];
        const double b = g.b[static_cast<size_t>(t)];
        if (!y.glacier.determined) continue;
        glacier.add(y.glacier.value, y.glacier.se, mean_curve + b);
        // The truth's ELA: its balance's zero between the stakes.
        double lo = 300, hi = 1800;
        if ((curve(lo) + b < 0) == (curve(hi) + b < 0)) continue;
        for (int k = 0; k < 60; ++k) {
          const double mid = (lo + hi) / 2;
          if ((curve(mid) + b < 0) == (curve(lo) + b < 0)) {
            lo = mid;
          } else {
            hi = mid;
          }
        }
        if (y.ela.z.determined && lo > f.lowest && lo < f.highest) ela.add(y.ela.z.value, y.ela.z.se, lo);
      }
    }
    profile.expect("profile", 900);
    glacier.expect("glacier-wide balance", 900);
    ela.expect("ELA", 600);
    if (curve == curved) {  // two segments miss the curve
      EXPECT_LT(static_cast<double>(fixed.two) / fixed.total, 0.85);
    }
  }
}

// A profile that rises and falls again (snow blown off the top): a year
// whose balance crosses 0 twice has no single ELA, but its AAR is the share
// of the area where the balance is positive, which covers the truth's.
double hump(double z) { return -6 + 0.012 * (z - 300) - 0.0000065 * (z - 300) * (z - 300); }

TEST(GlacierBalance, AnAarWhereTheProfileCrossesTwice) {
  const std::vector<Band> bands = hypsometry();
  auto share = [&](const std::function<double(double)>& balance) {  // by a fine sum
    double positive = 0, total = 0;
    for (const Band& b : bands)
      for (int k = 0; k < 1000; ++k) {
        const double z = b.z_low + (k + 0.5) * (b.z_high - b.z_low) / 1000;
        positive += balance(z) > 0 ? b.area / 1000 : 0;
        total += b.area / 1000;
      }
    return positive / total;
  };
  Coverage aar;
  int twice = 0;
  for (unsigned seed = 1; seed <= 150; ++seed) {
    const model::SyntheticGlacier g = model::synthetic_glacier(60, 8, 0.3, 0.3, 6000 + seed, hump);
    model::AltitudeOptions o;
    o.profile = model::ProfileShape::smooth;
    const auto [f, gb] = fit(g, o, bands);
    for (int t = 0; t < 8; ++t) {
      const stats::YearBalance& y = gb.years[static_cast<size_t>(t)];
      if (!y.ela.profile) continue;
      ASSERT_TRUE(y.aar.determined);
      // (The fine sum is good to half a step of 0.1 m at each crossing.)
      if (seed % 10 == 0) {
        EXPECT_NEAR(y.aar.value, share([&](double z) { return f.value(f.balance(z, t)); }), 1.5e-4);
      }
      if (y.ela.note.find("crosses 0 at 2 altitudes") == std::string::npos) continue;
      ++twice;
      EXPECT_FALSE(y.ela.z.determined);
      const double b = g.b[static_cast<size_t>(t)];
      aar.add(y.aar.value, y.aar.se, share([&](double z) { return hump(z) + b; }));
    }
  }
  EXPECT_GT(twice, 300);
  aar.expect("AAR", 300, 0.03);
}

// Years whose profile turns (a gradient of each year's own): fitted with
// year gradients, the glacier-wide balance, its cumulative sum, the ELA and
// the AAR cover the truth; the plain model's glacier-wide balance, one
// shift a year, does not.
TEST(GlacierBalance, YearGradientsCoverTheTruth) {
  const std::vector<Band> bands = hypsometry();
  const double mean_curve = area_mean(bands, linear_curve), mean_z = area_mean(bands, altitude);
  Coverage glacier, cumulative, ela, aar, plain;
  for (unsigned seed = 1; seed <= 200; ++seed) {
    const model::SyntheticGlacier g =
        model::synthetic_glacier(60, 8, 0.3, 0.3, 5000 + seed, linear_curve, 0.3, 0.0015);
    model::AltitudeOptions o;
    o.year_shape = model::YearShape::gradient;
    const auto [f, gb] = fit(g, o, bands);
    ASSERT_TRUE(f.year_gradients);
    o.year_shape = model::YearShape::none;
    const stats::GlacierBalance gb0 = fit(g, o, bands).gb;
    double sum = 0;
    for (int t = 0; t < 8; ++t) {
      const stats::YearBalance& y = gb.years[static_cast<size_t>(t)];
      const double b = g.b[static_cast<size_t>(t)], gt = g.gradient[static_cast<size_t>(t)];
      const double truth = mean_curve + b + gt * (mean_z - model::kSyntheticPivot);
      sum += truth;
      if (!y.glacier.determined) break;  // a year before any stake: the sums stop
      glacier.add(y.glacier.value, y.glacier.se, truth);
      cumulative.add(y.cumulative.value, y.cumulative.se, sum);
      plain.add(gb0.years[static_cast<size_t>(t)].glacier.value, gb0.years[static_cast<size_t>(t)].glacier.se, truth);
      const double true_ela = (5 + 0.006 * 300 - b + gt * model::kSyntheticPivot) / (0.006 + gt);
      if (y.ela.z.determined && true_ela > f.lowest && true_ela < f.highest) {
        ela.add(y.ela.z.value, y.ela.z.se, true_ela);
        aar.add(y.aar.value, y.aar.se, area_above(bands, true_ela));
      }
    }
  }
  glacier.expect("glacier-wide balance");
  cumulative.expect("cumulative balance");
  // The ELA is now a ratio of two uncertain terms, (p + b) over the year's
  // own gradient: the delta method's normal interval is a little short in
  // the tails (about 93 % at 2 SE over 1600 years).
  ela.expect("ELA", 600, 0.035);
  aar.expect("AAR", 600, 0.035);
  EXPECT_LT(static_cast<double>(plain.two) / plain.total, 0.9);  // one shift a year misses the turn
}

// A glacier from 1000 to 1250 m over stakes from 300 to 1800 m: a year
// whose true ELA lies well beyond it is censored on the right side, with an
// AAR of 0 or 1; the mean profile's ELA (every year in it), ELA0 and AAR0
// cover the truth.
TEST(GlacierBalance, EveryYearHasAnElaOrABound) {
  std::vector<Band> bands;
  for (double z = 1000; z < 1250; z += 50) bands.push_back({z, z + 50, 1.0 + (z - 1000) / 250});
  const double mean_curve = area_mean(bands, linear_curve), mean_altitude = area_mean(bands, altitude);
  auto true_ela = [](double b) { return 300 + (5 - b) / 0.006; };
  Coverage mean_ela;
  int beyond = 0, agreeing = 0;
  for (unsigned seed = 1; seed <= 200; ++seed) {
    const model::SyntheticGlacier g = model::synthetic_glacier(50, 12, 0.3, 0.3, 9000 + seed, linear_curve);
    const auto [f, gb] = fit(g, {}, bands);
    double mean_b = 0;
    int with_profile = 0;
    for (int t = 0; t < 12; ++t) {
      const stats::YearBalance& y = gb.years[static_cast<size_t>(t)];
      if (!y.ela.profile) continue;  // a year no stake was read in
      const double truth = true_ela(g.b[static_cast<size_t>(t)]);
      mean_b += g.b[static_cast<size_t>(t)];
      ++with_profile;
      ASSERT_TRUE(y.aar.determined);
      if (y.ela.beyond != model::Beyond::none) {
        ASSERT_FALSE(y.ela.z.determined);
        EXPECT_EQ(y.ela.limit, y.ela.beyond == model::Beyond::above ? 1250 : 1000);
        EXPECT_EQ(y.aar.value, y.ela.beyond == model::Beyond::above ? 0.0 : 1.0);
        EXPECT_EQ(y.aar.se, 0.0);
      } else {
        ASSERT_TRUE(y.ela.z.determined) << y.ela.note;
        EXPECT_TRUE(y.ela.z.value >= 1000 && y.ela.z.value <= 1250) << y.ela.z.value;
      }
      if (truth > 1350 || truth < 900) {  // well beyond: about 3 standard errors
        ++beyond;
        agreeing += y.ela.beyond == (truth > 1250 ? model::Beyond::above : model::Beyond::below);
      }
    }
    ASSERT_TRUE(gb.mean_ela.z.determined);
    mean_ela.add(gb.mean_ela.z.value, gb.mean_ela.z.se, true_ela(mean_b / with_profile));
    EXPECT_EQ(gb.profile_years, with_profile);
    // Of a straight profile, the balanced year's ELA is the glacier's mean
    // altitude by area, whatever the gradient.
    ASSERT_TRUE(gb.ela0.z.determined && gb.aar0.determined) << gb.ela0.note;
    const double ela0 = true_ela(-mean_curve);
    EXPECT_NEAR(ela0, mean_altitude, 1e-9);
    EXPECT_NEAR(gb.ela0.z.value, ela0, 3 * gb.ela0.z.se + 0.5) << seed;
    EXPECT_NEAR(gb.aar0.value, area_above(bands, gb.ela0.z.value), 1e-12);
  }
  EXPECT_GT(beyond, 100);
  EXPECT_GE(agreeing, beyond - 2);
  mean_ela.expect("mean ELA", 190);
}

// A band at one altitude is the balance there, value and error.
TEST(GlacierBalance, OneBandIsTheBalanceThere) {
  const model::SyntheticGlacier g = model::synthetic_glacier(40, 5, 0.3, 0.3, 3, linear_curve);
  const model::Design d = model::design_of(g.s);
  const model::AltitudeFit f = model::altitude_fit(g.s, d, model::Weights::per_year);
  // The third altitude lies on a knot of the fit, where two pieces of the curve meet.
  for (double z0 : {450.0, 1000.0, f.knots[1]}) {
    // Bottom and top are equal, so a mean taken by dividing by the band's thickness would break
    // here. The area of 2.5 must cancel out, as there is no other band.
    const std::vector<Band> one = {{z0, z0, 2.5}};
    for (int t = 0; t < 5; ++t) {
      const model::Term wide = f.term(f.glacier_wide(one, t)), at = f.term(f.balance(z0, t));
      ASSERT_TRUE(wide.determined);
      // Both ways must reach the same result, so the tolerance leaves room for rounding only.
      EXPECT_NEAR(wide.value, at.value, 1e-12);
      EXPECT_NEAR(wide.se, at.se, 1e-12);
    }
  }
}

// Two maps: each year over its own period's map, exactly (one band each:
// the balance of that band), the cumulative balance the sum of
// the years' own, and a year no period covers named.
TEST(GlacierBalance, EachYearOverItsOwnMap) {
  const model::SyntheticGlacier g = model::synthetic_glacier(40, 6, 0.3, 0.3, 7, linear_curve);
  const model::Design d = model::design_of(g.s);
  const model::AltitudeFit f = model::altitude_fit(g.s, d, model::Weights::per_year);
  const model::ExactFit free = model::exact_fit(g.s, d, model::Weights::per_year);
  const int first = g.s.annee(1), last = g.s.annee(6);
  const std::vector<formats::HypsometryPeriod> periods = formats::read_hypsometry_periods(
      "# two maps\nfrom_year,to_year,z_low,z_high,area_km2\n" + std::to_string(first) + "," + std::to_string(first + 2) +
          ",880,920,3.5\n" + std::to_string(first + 3) + "," + std::to_string(last) + ",1380,1420,2.25\n",
      "hypsometry.csv");
  ASSERT_EQ(periods.size(), 2u);
  const stats::GlacierBalance gb =
      stats::glacier_balance(g.s, f, free.point, free.point_measurements, 100, &periods.back().bands, true, &periods);
  double sum = 0;
  for (int t = 0; t < 6; ++t) {
    const double z0 = t < 3 ? 900 : 1400;
    const model::Term at = f.term(f.band_balance(z0 - 20, z0 + 20, t));
    const stats::YearBalance& y = gb.years[static_cast<size_t>(t)];
    ASSERT_TRUE(y.glacier.determined);
    EXPECT_NEAR(y.glacier.value, at.value, 1e-12) << t;
    EXPECT_NEAR(y.glacier.se, at.se, 1e-12) << t;
    EXPECT_EQ(gb.area_of_year(static_cast<size_t>(t)), t < 3 ? 3.5 : 2.25);
    sum += y.glacier.value;
    EXPECT_NEAR(y.cumulative.value, sum, 1e-9) << t;
  }
  std::vector<int> years;
  for (int t = 1; t <= 6; ++t) years.push_back(g.s.annee(t));
  years.push_back(last + 1);
  try {
    stats::check_periods(periods, years, "hypsometry.csv");
    FAIL() << "a year no period covers";
  } catch (const textio::Error& e) {
    EXPECT_NE(std::string(e.what()).find("no period of the hypsometry covers " + std::to_string(last + 1)),
              std::string::npos)
        << e.what();
  }
}

TEST(GlacierBalance, HypsometryPeriodsNameTheirLine) {
  struct Case {
    const char* text;
    const char* diagnostic;
  } cases[] = {
      {"from_year,to_year,z_low,z_high,area_km2\n2000,2009,100,200,1\n2005,2015,100,200,1\n",
       "hypsometry.csv:3: the period 2005 to 2015 does not follow the one before it (2000 to 2009)"},
      {"from_year,z_low,z_high,area_km2\n2000,100,200,1\n", "hypsometry.csv: has the column from_year without to_year"},
      {"from_year,to_year,z_low,z_high,area_km2\n2010,2000,100,200,1\n",
       "hypsometry.csv:2: the period 2010 to 2000 ends before it begins"},
      {"from_year,to_year,z_low,z_high,area_km2\n2000.5,2009,100,200,1\n", "hypsometry.csv:2: expected a year"},
      {"from_year,to_year,z_low,z_high,area_km2\n2000,2009,100,200,1\n2010,2019,100,200,0\n",
       "hypsometry.csv:3: the period 2010 to 2019: every band has an area of 0"},
  };
  for (const Case& c : cases) {
    try {
      formats::read_hypsometry_periods(c.text, "hypsometry.csv");
      ADD_FAILURE() << c.text;
    } catch (const textio::Error& e) {
      const std::string located = e.file() + (e.line() ? ":" + std::to_string(e.line()) : std::string()) + ": " + e.what();
      EXPECT_NE(located.find(c.diagnostic), std::string::npos) << located;
    }
  }
  // One period alone is read as a table without periods' is; two are not.
  EXPECT_THROW(formats::read_hypsometry_csv("from_year,to_year,z_low,z_high,area_km2\n2000,2009,1,2,1\n2010,2019,1,2,1\n",
                                          "hypsometry.csv"),
               textio::Error);
}

// --- mbstat end to end ---

using testing_support::ProgramResult;
using testing_support::TempDir;

// mbstat is started below without file names and looks for these two names in its working folder.
void write_inputs(const model::SyntheticGlacier& g, const TempDir& dir) {
  const model::InputTexts t = model::synthetic_inputs(g);
  dir.write("input1.txt", t.input1);
  dir.write("massbaln", t.massbaln);
}

// A newline at the end adds no empty last line, so a table of eight years gives nine lines with
// its header.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

TEST(GlacierBalance, MbstatWritesTheGlaciersTables) {
  TempDir dir;
  write_inputs(model::synthetic_glacier(60, 8, 0.3, 0.3, 42, linear_curve), dir);
  dir.write("hypsometry.csv", formats::hypsometry_csv_text(hypsometry(), {"synthetic, for a test"}));
  dir.write("mbprep-summary.txt", "mbprep 0\nglacier: NAME=SYNTHETIC BREEN; WGMS_ID=9001; POLITICAL_UNIT=NO; "
                                  "BALANCE_CODE=BA\n");
  // The free fit has no curve: the hypsometry is left, with a note.
  ProgramResult r = testing_support::run_program(MBSTAT_BINARY, dir.path(), {});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("not used: the glacier-wide balance needs the altitude model"), std::string::npos);
  EXPECT_FALSE(dir.exists("stat/glacier.csv"));

  r = testing_support::run_program(MBSTAT_BINARY, dir.path(), {"--points", "altitude"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> glacier = lines_of(dir.read("stat/glacier.csv"));
  ASSERT_EQ(glacier.size(), 9u);
  EXPECT_EQ(glacier[0], "year,balance,se,cumulative,cumulative_se,ela,ela_se,aar,aar_se,ela_beyond,ela_limit");
  EXPECT_EQ(lines_of(dir.read("stat/bands.csv")).size(), 1 + 8 * hypsometry().size());
  EXPECT_EQ(lines_of(dir.read("stat/years.csv"))[0].find("ela,ela_se,free_deviation,free_se") != std::string::npos,
            true);
  const nlohmann::json j = nlohmann::json::parse(dir.read("stat/summary.json"));
  EXPECT_EQ(j["points_model"], "altitude");
  EXPECT_EQ(j["hypsometry"]["bands"], 18);
  EXPECT_GT(j["hypsometry"]["area_share_outside_stakes"].get<double>(), 0);
  for (const char* table : {"profile.csv", "glacier.csv", "bands.csv", "wgms/mass_balance.csv"})
    EXPECT_TRUE(j["tables"].contains(table)) << table;
  // mbplot reads them back as written.
  const formats::StatTables t = formats::read_stat_dir(dir / "stat");
  EXPECT_EQ(t.summary.points_model, "altitude");
  ASSERT_EQ(t.glacier.size(), 8u);
  EXPECT_EQ(t.bands.size(), 8 * hypsometry().size());
  EXPECT_FALSE(t.profile.empty());
  for (size_t k = 0; k < 8; ++k) EXPECT_EQ(t.glacier[k].ela, t.years[k].ela) << k;
  EXPECT_EQ(t.summary.mean_ela.has_value(), true);

  // The database's layout: mm w.e. and % as whole numbers, the whole glacier
  // as 9999 bounds, the glacier named from mbprep's summary.
  // Its mass-balance table: a year's whole glacier, then its bands, the
  // annual balance in its column, the remarks on the glacier's row.
  const std::vector<textio::CsvRow> wgms = textio::read_csv(dir.read("stat/wgms/mass_balance.csv"), "mass_balance.csv");
  ASSERT_EQ(wgms.size(), 1 + 8 * (1 + hypsometry().size()));
  EXPECT_EQ(textio::field_of_words(wgms[0].fields), "POLITICAL_UNIT NAME WGMS_ID YEAR LOWER_BOUND UPPER_BOUND AREA "
                                                    "WINTER_BALANCE WINTER_BALANCE_UNC SUMMER_BALANCE SUMMER_BALANCE_UNC "
                                                    "ANNUAL_BALANCE ANNUAL_BALANCE_UNC REMARKS");
  const std::vector<std::string>& row = wgms[1].fields;
  EXPECT_EQ(row[0] + "," + row[1] + "," + row[2] + "," + row[3] + "," + row[4] + "," + row[5], "NO,SYNTHETIC BREEN,9001,2000,9999,9999");
  const std::string first_balance = glacier[1].substr(5, glacier[1].find(',', 5) - 5);
  EXPECT_EQ(row[11], std::to_string(std::lround(1000 * std::stod(first_balance))));
  EXPECT_EQ(row[7], "");  // no winter balance of an annual run
  EXPECT_NE(row[13].find("altitude model (REML"), std::string::npos) << row[13];
  EXPECT_EQ(wgms[2].fields[4], "200");  // the first band's
  // Its overview: the year's ELA (or where it lies beyond the glacier) and
  // AAR in %, the accumulation and ablation areas adding up to the glacier's.
  const std::vector<textio::CsvRow> overview =
      textio::read_csv(dir.read("stat/wgms/mass_balance_overview.csv"), "mass_balance_overview.csv");
  ASSERT_EQ(overview.size(), 9u);
  for (size_t k = 1; k < overview.size(); ++k) {
    const std::vector<std::string>& f = overview[k].fields;
    ASSERT_EQ(f.size(), overview[0].fields.size());
    const formats::StatGlacierYear& y = t.glacier[k - 1];
    if (y.ela) {
      EXPECT_EQ(f[9], std::to_string(std::lround(*y.ela)));
      EXPECT_EQ(f[8], "");
    } else {
      EXPECT_EQ(f[8], y.ela_beyond == formats::kAbove ? ">" : "<");
      EXPECT_EQ(f[9], std::to_string(std::lround(*y.ela_limit)));
    }
    ASSERT_TRUE(y.aar.has_value());
    EXPECT_EQ(f[19], std::to_string(std::lround(100 * *y.aar)));
    EXPECT_NEAR(std::stod(f[15]) + std::stod(f[17]), std::stod(wgms[1].fields[6]), 0.0015);
  }

  // The free fit again: the glacier's tables of the run before go with the
  // summary that recorded them; a file mbstat never wrote stays.
  dir.write("stat/my-notes.csv", "mine\n");
  r = testing_support::run_program(MBSTAT_BINARY, dir.path(), {});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* gone : {"stat/profile.csv", "stat/glacier.csv", "stat/bands.csv", "stat/wgms/mass_balance.csv",
                           "stat/wgms/mass_balance_overview.csv"})
    EXPECT_FALSE(dir.exists(gone)) << gone;
  EXPECT_TRUE(dir.exists("stat/my-notes.csv"));
  EXPECT_TRUE(dir.exists("stat/years.csv"));
}

// The database's tables read back by a plain CSV reader, written without a
// summary of mbprep's: an empty first field (POLITICAL_UNIT) is a field, so
// that every row has the header's fields, each value under its name.
TEST(GlacierBalance, DatabaseTablesReadBackWithAnEmptyFirstField) {
  TempDir dir;
  write_inputs(model::synthetic_glacier(60, 8, 0.3, 0.3, 42, linear_curve), dir);
  dir.write("hypsometry.csv", formats::hypsometry_csv_text(hypsometry(), {"synthetic, for a test"}));
  const ProgramResult r = testing_support::run_program(MBSTAT_BINARY, dir.path(), {"--points", "altitude"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* table : {"stat/wgms/mass_balance.csv", "stat/wgms/mass_balance_overview.csv"}) {
    const std::vector<textio::CsvRow> rows = textio::read_csv(dir.read(table), table);
    ASSERT_GT(rows.size(), 1u) << table;
    const std::vector<std::string>& header = rows[0].fields;
    auto column = [&](const char* name) {
      return static_cast<size_t>(std::find(header.begin(), header.end(), name) - header.begin());
    };
    for (size_t k = 1; k < rows.size(); ++k) {
      const std::vector<std::string>& f = rows[k].fields;
      ASSERT_EQ(f.size(), header.size()) << table << ":" << rows[k].line;
      EXPECT_EQ(f[column("POLITICAL_UNIT")], "") << table << ":" << rows[k].line;
      EXPECT_FALSE(f[column("NAME")].empty()) << table << ":" << rows[k].line;
      EXPECT_EQ(f[column("WGMS_ID")], "") << table << ":" << rows[k].line;
      const int year = std::stoi(f[column("YEAR")]);
      EXPECT_TRUE(year >= 2000 && year < 2008) << table << ":" << rows[k].line;
      if (column("AREA") < header.size()) {
        EXPECT_GT(std::stod(f[column("AREA")]), 0) << table << ":" << rows[k].line;
      }
    }
  }
}

// A hypsometry mostly beyond the stakes' altitudes is fitted, with a note
// in the console and the summary (the report's warnings, the index's count).
TEST(GlacierBalance, MostOfTheAreaBeyondTheStakes) {
  TempDir dir;
  write_inputs(model::synthetic_glacier(20, 4, 0.3, 0.3, 1, linear_curve), dir);
  // The stakes stand at 300 to 1800 m; the bands above them.
  dir.write("hypsometry.csv", "z_low,z_high,area_km2\n1900,2900,9\n2900,3000,1\n");
  const ProgramResult r = testing_support::run_program(MBSTAT_BINARY, dir.path(), {"--points", "altitude"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("note: 100.0 % of the glacier's area lies in bands beyond the stakes' altitudes (more than 25 %)"),
            std::string::npos)
      << r.err;
  const nlohmann::json j = nlohmann::json::parse(dir.read("stat/summary.json"));
  EXPECT_EQ(j["hypsometry"]["area_share_outside_stakes"].get<double>(), 1.0);
  EXPECT_NE(j["notes"].dump().find("beyond the stakes' altitudes"), std::string::npos);
}

TEST(GlacierBalance, BadHypsometryNamesItsLine) {
  struct Case {
    const char* text;
    const char* diagnostic;
  } cases[] = {
      {"z_low,z_high\n100,200\n", "hypsometry.csv:1: the header lacks the column area_km2"},
      {"# a note\nz_low,z_high,area_km2\n100,200,1\n300,250,1\n",
       "hypsometry.csv:4: the band's top, 250 m, is not above its bottom, 300 m"},
      {"z_low,z_high,area_km2\n100,200,1\n150,250,1\n",
       "hypsometry.csv:3: the band starts at 150 m, below the top of the band before it (200 m)"},
      {"z_low,z_high,area_km2\n100,200,-1\n", "hypsometry.csv:2: area_km2: an area below 0"},
      {"z_low,z_high,area_km2\n100,200,x\n", "hypsometry.csv:2: area_km2: expected an area in km2, found \"x\""},
      {"z_low,z_high,area_km2\n", "hypsometry.csv: holds no band"},
      {"z_low,z_high,area_km2\n1900,20000,1\n",
       "hypsometry.csv:2: the altitude 20000 m is beyond any glacier's surface (-500 to 9000 m)"},
      {"z_low,z_high,area_km2\n1000,1100,26200000\n1100,1200,20000000\n",
       "hypsometry.csv: the bands' areas add up to 46200000 km2, more than any glacier's (20000 km2): area_km2 is in "
       "km2, not m2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TempDir dir;
    write_inputs(model::synthetic_glacier(20, 4, 0.3, 0.3, 1, linear_curve), dir);
    dir.write("hypsometry.csv", c.text);
    const ProgramResult r = testing_support::run_program(MBSTAT_BINARY, dir.path(), {"--points", "altitude"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.diagnostic), std::string::npos) << r.err;
    EXPECT_FALSE(dir.exists("stat"));
  }
}

}  // namespace
