// mbstat's tables written and read back by the one module that holds their
// format: every value comes back as the same double, every empty field as
// absent, and the records of the set check out.
#include "stat/tables.h"

#include <gtest/gtest.h>

#include <cmath>

#include "model/inputs.h"
#include "support/temp_dir.h"

namespace {

using testing_support::TempDir;

void expect_same(const stats::Value& read, const model::Term& t, bool se, const std::string& what) {
  const bool known = t.determined && (!se || std::isfinite(t.se));
  ASSERT_EQ(read.has_value(), known) << what;
  if (known) {
    EXPECT_EQ(*read, se ? t.se : t.value) << what;
  }
}

TEST(StatTables, RoundTripOnAnExample) {
  const std::string dir = std::string(EXAMPLES_DIR) + "/alfotbreen";
  model::State s = model::read_inputs_text(testing_support::read_file(dir + "/input1.txt"),
                                           testing_support::read_file(dir + "/massbaln"));
  const stats::Analysis a = stats::analyse(std::move(s), model::Weights::per_year);
  TempDir out;
  stats::write_tables(a, out.path(), "in", {{"input1.txt", 1, "0"}, {"massbaln", 2, "1"}}, "test");
  const stats::StatTables t = stats::read_stat_dir(out.path());

  ASSERT_EQ(t.years.size(), static_cast<size_t>(a.state.nann));
  for (size_t i = 0; i < t.years.size(); ++i) {
    const std::string y = "year " + std::to_string(t.years[i].year);
    expect_same(t.years[i].deviation, a.fit.year[i], false, y);
    expect_same(t.years[i].se, a.fit.year[i], true, y);
    expect_same(t.years[i].cumulative, a.fit.cumul[i], false, y);
    expect_same(t.years[i].cumulative_se, a.fit.cumul[i], true, y);
    EXPECT_EQ(t.years[i].legacy_deviation, a.state.yrdev(static_cast<int>(i) + 1)) << y;
  }
  ASSERT_EQ(t.points.size(), static_cast<size_t>(a.state.npt));
  for (size_t j = 0; j < t.points.size(); ++j) {
    expect_same(t.points[j].term, a.fit.point[j], false, "point " + std::to_string(j + 1));
    expect_same(t.points[j].se, a.fit.point[j], true, "point " + std::to_string(j + 1));
    // Coordinates are single precision, written as their float's shortest
    // text: that decimal reads back as the same float.
    EXPECT_EQ(static_cast<float>(t.points[j].x), a.state.x(static_cast<int>(j) + 1));
    EXPECT_EQ(static_cast<float>(t.points[j].z), a.state.z(static_cast<int>(j) + 1));
  }
  ASSERT_EQ(t.residuals.size(), a.data.size());
  for (size_t k = 0; k < a.data.size(); ++k) {
    EXPECT_EQ(t.residuals[k].measured, a.data[k].value);
    EXPECT_EQ(t.residuals[k].fitted, a.fit.fitted[k]);
  }
  EXPECT_EQ(t.summary.s, a.fit.s);
  EXPECT_EQ(t.summary.degrees_of_freedom, a.fit.measurements - a.fit.rank);
  EXPECT_EQ(t.summary.fitted.at("massbaln").bytes, 2u);
  EXPECT_EQ(t.summary.tables.size(), 3u);
  EXPECT_EQ(testing_support::lines_of(out.read(stats::kYearsTable))[0],
            "year,deviation,se,cumulative,cumulative_se,measurements,legacy_deviation,legacy_cumulative");
}

}  // namespace
