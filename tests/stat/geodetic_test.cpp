// The glaciological series against a geodetic balance, on synthetic glaciers
// whose truth is known: an unbiased series found significantly different at
// about the nominal rate, a biased one found and calibrated back to the
// truth within its standard error; the survey dates taken as balance years'
// ends; bad tables named at their line; mbstat's tables read back plainly.
#include "stat/geodetic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <random>

#include "model/design.h"
#include "model/synthetic_glacier.h"
#include "stat/tables.h"
#include "support/temp_dir.h"
#include "textio/csv.h"
#include "textio/error.h"

namespace {

using formats::Band;

constexpr auto linear_curve = model::synthetic_linear_curve;
constexpr auto hypsometry = model::synthetic_hypsometry;

double area_mean_curve(const std::vector<Band>& bands) {
  double area = 0, sum = 0;
  for (const Band& b : bands) {
    area += b.area;
    sum += b.area * linear_curve((b.z_low + b.z_high) / 2);
  }
  return sum / area;
}

struct Fitted {
  model::AltitudeFit f;
  stats::GlacierBalance g;
};

Fitted fit(const model::SyntheticGlacier& s, const std::vector<Band>& bands) {
  const model::Design d = model::design_of(s.s, std::vector<bool>(static_cast<size_t>(s.s.nann), true));
  model::AltitudeOptions o;
  o.check = false;
  Fitted out{model::altitude_fit(s.s, d, model::Weights::per_year, o), {}};
  const model::ExactFit free = model::exact_fit(s.s, d, model::Weights::per_year);
  out.g = stats::glacier_balance(s.s, out.f, free.point, free.point_measurements, 100, &bands);
  return out;
}

std::string date(int year, const char* month_day = "0930") { return std::to_string(year) + month_day; }

// 300 glaciers of 6 years, their geodetic balance over the whole series the
// true sum plus noise of its stated uncertainty. Unbiased: the reduced
// discrepancy is significant at 0.05 about 5 % of the time. With every
// reading 0.4 m w.e. too high (a fault of the method, which the geodetic
// balance does not share): always significant, and the calibrated years
// cover the true ones at the nominal rates; over the period they sum to the
// geodetic balance.
TEST(Geodetic, DiscrepancyAtTheNominalRateAndCalibrationToTheTruth) {
  const std::vector<Band> bands = hypsometry();
  const double mean_curve = area_mean_curve(bands);
  const double sigma_geodetic = 0.3;
  std::mt19937 rng(11);
  std::normal_distribution<double> normal;
  int unbiased_significant = 0, biased_significant = 0, glaciers = 0;
  int one = 0, two = 0, years_covered = 0;
  for (unsigned seed = 1; seed <= 300; ++seed) {
    for (double bias : {0.0, 0.4}) {
      const model::SyntheticGlacier s =
          model::synthetic_glacier(50, 6, 0.3, 0.3, 9100 + seed, [bias](double z) { return linear_curve(z) + bias; });
      const Fitted m = fit(s, bands);
      double truth = 0;
      for (double b : s.b) truth += mean_curve + b;
      const int first = s.s.annee(1), last = s.s.annee(s.s.nann);
      const formats::GeodeticPeriod p{2, date(first - 1), date(last), truth + sigma_geodetic * normal(rng), sigma_geodetic};
      stats::GeodeticOptions o;
      const stats::GeodeticComparison c = stats::compare_geodetic(s.s, m.f, m.g, {p}, o, nullptr, "geodetic.csv");
      ASSERT_EQ(c.periods.size(), 1u);
      const stats::GeodeticComparison::Period& q = c.periods[0];
      ASSERT_TRUE(q.compared) << q.note;
      EXPECT_EQ(q.first_year, first);
      EXPECT_EQ(q.last_year, last);
      EXPECT_TRUE(q.from.assumed);
      if (bias == 0) {
        unbiased_significant += q.significant;
        ++glaciers;
        continue;
      }
      biased_significant += q.significant;
      ASSERT_TRUE(q.calibrated);
      double sum = 0;
      for (int t = 0; t < s.s.nann; ++t) {
        const model::Term& cal = c.calibrated[static_cast<size_t>(t)];
        ASSERT_TRUE(cal.determined);
        sum += cal.value;
        const double z = std::fabs(cal.value - (mean_curve + s.b[static_cast<size_t>(t)])) / cal.se;
        one += z <= 1;
        two += z <= 2;
        ++years_covered;
      }
      EXPECT_NEAR(sum, p.balance, 1e-9);
    }
  }
  const double rate = static_cast<double>(unbiased_significant) / glaciers;
  EXPECT_GT(rate, 0.02);
  EXPECT_LT(rate, 0.085);
  EXPECT_EQ(biased_significant, glaciers);
  EXPECT_NEAR(static_cast<double>(one) / years_covered, 0.683, 0.04);
  EXPECT_NEAR(static_cast<double>(two) / years_covered, 0.954, 0.02);
}

// Survey dates against the balance years' ends of mbprep's record: the
// nearest end taken, a survey far from it flagged; without dates, 30
// September; a period of another one overlapping it is compared but not
// calibrated again; one beyond the series or spanning no year said so.
TEST(Geodetic, SurveyDatesAsBalanceYearEnds) {
  const model::SyntheticGlacier s = model::synthetic_glacier(40, 6, 0.3, 0.3, 5, linear_curve);
  const Fitted m = fit(s, hypsometry());
  const int first = s.s.annee(1);
  formats::GlacierRecord record;
  for (int t = 1; t <= s.s.nann; ++t)
    record.dates.push_back({s.s.annee(t), date(s.s.annee(t) - 1, "0915"), date(s.s.annee(t), "0915"), ""});
  stats::GeodeticOptions o;
  o.calibrate = stats::Calibrate::always;
  const std::vector<formats::GeodeticPeriod> periods = {
      {2, date(first - 1, "0920"), date(first + 2, "1101"), -3, 0.4},  // 5 and 47 days off
      {3, date(first + 1, "0910"), date(first + 4, "0915"), -3, 0.4},  // overlaps the first
      {4, date(first - 12), date(first + 1), -3, 0.4},                 // before the series
  };
  const stats::GeodeticComparison c = stats::compare_geodetic(s.s, m.f, m.g, periods, o, &record, "g.csv");
  ASSERT_EQ(c.periods.size(), 3u);
  const auto& a = c.periods[0];
  EXPECT_EQ(a.first_year, first);
  EXPECT_EQ(a.last_year, first + 2);
  EXPECT_EQ(a.from.year_end, date(first - 1, "0915"));
  EXPECT_EQ(a.from.offset_days, 5);
  EXPECT_FALSE(a.from.flagged);
  EXPECT_FALSE(a.from.assumed);
  EXPECT_EQ(a.to.offset_days, 47);
  EXPECT_TRUE(a.to.flagged);
  EXPECT_TRUE(a.calibrated);
  const auto& b = c.periods[1];
  EXPECT_EQ(b.first_year, first + 2);
  EXPECT_TRUE(b.compared);
  EXPECT_FALSE(b.calibrated);
  EXPECT_NE(b.note.find("overlap those of the period of line 2"), std::string::npos) << b.note;
  for (int t = 0; t < 3; ++t) EXPECT_EQ(c.calibrated_by[static_cast<size_t>(t)], 0);
  EXPECT_EQ(c.calibrated_by[3], -1);
  EXPECT_EQ(c.calibrated[3].value, m.g.years[3].glacier.value);
  EXPECT_FALSE(c.periods[2].compared);
  EXPECT_NE(c.periods[2].note.find("beyond the glaciological series"), std::string::npos) << c.periods[2].note;

  try {
    stats::compare_geodetic(s.s, m.f, m.g, {{7, date(first, "0901"), date(first, "1010"), -1, 0.2}}, o, &record, "g.csv");
    ADD_FAILURE() << "a period of no whole balance year was taken";
  } catch (const textio::Error& e) {
    EXPECT_EQ(e.line(), 7);
    EXPECT_NE(std::string(e.what()).find("spans no whole balance year"), std::string::npos) << e.what();
  }
  EXPECT_NEAR(stats::two_sided_normal_quantile(0.05), 1.959963984540054, 1e-12);
  EXPECT_NEAR(stats::two_sided_normal_quantile(0.3173105078629141), 1.0, 1e-12);
}

TEST(Geodetic, BadTablesNamedAtTheirLine) {
  struct Case {
    std::string text, message, column;  // the column the error gives apart
  };
  const std::vector<Case> cases = {
      {"from_date,to_date,balance\n20000930,20100930,-5\n", "g.csv:1: ", "uncertainty"},
      {"from_date,to_date,balance,uncertainty\n20000931,20100930,-5,0.5\n", "g.csv:2: from_date: expected a date", "from_date"},
      {"from_date,to_date,balance,uncertainty\n2000-09-30,2010/09/30,-5,0.5\n", "g.csv:2: to_date: expected a date", "to_date"},
      {"from_date,to_date,balance,uncertainty\n20100930,20000930,-5,0.5\n", "g.csv:2: the survey period 20100930 to 20000930 does not end", ""},
      {"from_date,to_date,balance,uncertainty\n20000930,20100930,x,0.5\n", "g.csv:2: balance: expected a number", "balance"},
      {"from_date,to_date,balance,uncertainty\n20000930,20100930,-5,0\n", "g.csv:2: uncertainty: ", "uncertainty"},
      {"from_date,to_date,balance,uncertainty\n", "g.csv: holds no survey period", ""},
  };
  for (const Case& c : cases) {
    try {
      formats::read_geodetic_csv(c.text, "g.csv");
      ADD_FAILURE() << c.text;
    } catch (const textio::Error& e) {
      EXPECT_NE(textio::diagnostic("mbstat", e).find("mbstat: " + c.message), std::string::npos)
          << c.text << "\n" << textio::diagnostic("mbstat", e);
      EXPECT_EQ(e.column(), c.column) << c.text;
    }
  }
  const std::vector<formats::GeodeticPeriod> p =
      formats::read_geodetic_csv("source,from_date,to_date,balance,uncertainty\nDEM,2000-02-29,20100930,-5.5,0.25\n", "g.csv");
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].from_date, "20000229");
  EXPECT_EQ(p[0].balance, -5.5);
}

// mbstat with geodetic.csv beside the inputs: calibration.csv and the
// calibrated columns of glacier.csv, every row as many fields as the header
// when read plainly, the database's rows of a calibrated year its calibrated
// balance with a remark; without it again, calibration.csv gone.
TEST(Geodetic, MbstatWritesTheComparison) {
  testing_support::TempDir dir;
  const model::SyntheticGlacier s =
      model::synthetic_glacier(60, 8, 0.3, 0.3, 42, [](double z) { return linear_curve(z) + 0.5; });
  const model::InputTexts t = model::synthetic_inputs(s);
  dir.write("input1.txt", t.input1);
  dir.write("massbaln", t.massbaln);
  dir.write("hypsometry.csv", formats::hypsometry_csv_text(hypsometry(), {"synthetic, for a test"}));
  double truth = 0;
  for (double b : s.b) truth += area_mean_curve(hypsometry()) + b;
  const int first = s.s.annee(1), last = s.s.annee(s.s.nann);
  dir.write("geodetic.csv", "from_date,to_date,balance,uncertainty,source\n" + date(first - 1) + "," + date(last) + "," +
                                std::to_string(truth) + ",0.3,\"DEMs, 2 of them\"\n" + date(first - 30) + "," +
                                date(first - 20) + ",-9,0.5,\n");
  auto r = testing_support::run_program(MBSTAT_BINARY, dir.path(), {"--points", "altitude"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("reduced discrepancy"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(": significant at 0.05 (beyond +-1.96); calibrated"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("each taken to end on 30 September"), std::string::npos) << r.err;
  const std::vector<textio::CsvRow> cal = textio::read_csv(dir.read("stat/calibration.csv"), "calibration.csv");
  ASSERT_EQ(cal.size(), 3u);
  for (const textio::CsvRow& row : cal) EXPECT_EQ(row.fields.size(), std::size(formats::kCalibrationColumns));
  EXPECT_EQ(cal[1].fields[2], std::to_string(first));
  EXPECT_EQ(cal[1].fields[11], "1");  // significant
  EXPECT_EQ(cal[1].fields[12], "1");  // calibrated
  EXPECT_EQ(cal[1].fields[18], "assumed");
  EXPECT_EQ(cal[2].fields[6], "");  // beyond the series: not compared
  EXPECT_NE(cal[2].fields[19].find("beyond the glaciological series"), std::string::npos);

  const std::vector<textio::CsvRow> glacier = textio::read_csv(dir.read("stat/glacier.csv"), "glacier.csv");
  ASSERT_EQ(glacier[0].fields.back(), "calibrated_se");
  double sum = 0;
  for (size_t k = 1; k < glacier.size(); ++k) {
    ASSERT_EQ(glacier[k].fields.size(), glacier[0].fields.size());
    sum += std::stod(glacier[k].fields[glacier[0].fields.size() - 2]);
  }
  EXPECT_NEAR(sum, truth, 1e-5);
  const std::vector<textio::CsvRow> wgms = textio::read_csv(dir.read("stat/wgms/mass_balance.csv"), "mass_balance.csv");
  const std::string calibrated_1 = glacier[1].fields[glacier[0].fields.size() - 2];
  EXPECT_EQ(wgms[1].fields[11], std::to_string(std::lround(1000 * std::stod(calibrated_1))));
  EXPECT_NE(wgms[1].fields[13].find("calibrated to the geodetic balance " + date(first - 1)), std::string::npos);
  const nlohmann::json j = nlohmann::json::parse(dir.read("stat/summary.json"));
  EXPECT_EQ(j["geodetic"]["periods"][0]["significant"], true);
  EXPECT_EQ(j["geodetic"]["calibrate"], "significant");
  EXPECT_TRUE(j["tables"].contains("calibration.csv"));

  // mbplot draws it: the geodetic segment of the period compared, the
  // calibrated series beside the glaciological one; the report's table.
  ASSERT_EQ(testing_support::run_program(MBFIT_BINARY, dir.path(), {}).status, 0);
  r = testing_support::run_program(MBPLOT_BINARY, dir.path(), {".", "--force"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string svg = dir.read("plot/geodetic.svg");
  EXPECT_NE(svg.find("class=\"geodetic\" data-from=\"" + std::to_string(first - 1) + "\""), std::string::npos);
  EXPECT_NE(svg.find("class=\"calibrated\""), std::string::npos);
  EXPECT_NE(dir.read("plot/report.html").find("id=\"calibration-table\""), std::string::npos);

  // Never: compared, not calibrated.
  r = testing_support::run_program(MBSTAT_BINARY, dir.path(), {"--points", "altitude", "--calibrate", "never"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(textio::read_csv(dir.read("stat/calibration.csv"), "c")[1].fields[12], "0");
  std::remove((dir / "geodetic.csv").c_str());
  r = testing_support::run_program(MBSTAT_BINARY, dir.path(), {"--points", "altitude"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(dir.exists("stat/calibration.csv"));
  EXPECT_EQ(dir.read("stat/glacier.csv").find("calibrated"), std::string::npos);
  // Without a hypsometry there is nothing to compare it with.
  dir.write("g.csv", "from_date,to_date,balance,uncertainty\n20000930,20100930,-5,0.5\n");
  std::remove((dir / "hypsometry.csv").c_str());
  r = testing_support::run_program(MBSTAT_BINARY, dir.path(), {"--points", "altitude", "--geodetic", "g.csv"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("mbstat: g.csv: the geodetic balance is compared with the glacier-wide annual balance"),
            std::string::npos)
      << r.err;
  r = testing_support::run_program(MBSTAT_BINARY, dir.path(), {"--geodetic", "g.csv"});
  EXPECT_EQ(r.status, 2) << r.err;
}

}  // namespace
