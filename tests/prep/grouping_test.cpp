// mbprep's choices that move the answer: the UTM zone, the CRS, how readings
// form sites, and the plausibility of the spans; pinned on the shipped tables.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "model/inputs.h"
#include "prep/network.h"
#include "prep/projection.h"
#include "prep/sites.h"
#include "prepare_csv.h"
#include "support/temp_dir.h"
#include "textio/csv.h"
#include "textio/error.h"

namespace {

using testing_support::TempDir;

const char* const kHeader =
    "POLITICAL_UNIT,NAME,WGMS_ID,YEAR,POINT_ID,FROM_DATE,TO_DATE,POINT_LAT,POINT_LON,POINT_ELEVATION,POINT_BALANCE,"
    "POINT_BALANCE_UNCERTAINTY,DENSITY,DENSITY_UNCERTAINTY,BALANCE_CODE,REMARKS\n";

// A row at (lat, lon) with a year, id, dates, elevation and balance in mm.
std::string row(int year, const std::string& id, double lat, double lon, const std::string& from = "",
                const std::string& to = "", int elevation = 1200, int mm = -500) {
  std::ostringstream s;
  s.precision(12);
  s << "NO,TESTBREEN,1," << year << "," << id << "," << from << "," << to << "," << lat << "," << lon << ","
    << elevation << "," << mm << ",,,,BA,\n";
  return s.str();
}

prep::Prepared prepare(const std::string& csv, const prep::Options& o = {}) {
  return testing_support::prepare_csv(csv, o);
}

std::vector<std::string> lines(const std::string& text) { return testing_support::lines_of(text); }

std::string summary(const prep::Prepared& p) {
  std::string all;
  for (const std::string& s : p.summary) all += s + "\n";
  return all;
}

TEST(Zones, StandardExceptions) {
  struct Case {
    double lat, lon;
    int zone;
    bool north;
  } cases[] = {
      {61.7, 5.6, 32, true},    // Ålfotbreen: the 32V exception
      {61.7, 2.9, 31, true},    // west of it
      {64.5, 5.6, 31, true},    // north of the V band
      {55.9, 5.6, 31, true},    // south of it
      {70.1, 21.8, 34, true},   // Langfjordjøkelen
      {78.0, 8.0, 31, true},    // Svalbard: 31X to 9 E
      {78.0, 15.0, 33, true},   // 33X, 9 to 21 E
      {78.0, 25.0, 35, true},   // 35X
      {78.0, 38.0, 37, true},   // 37X
      {71.9, 15.0, 33, true},   // below 72 N the ordinary zone
      {-0.1, 10.0, 32, false},  // just south of the equator
      {0.0, 10.0, 32, true},   {-65.0, 179.99, 60, false}, {-65.0, -179.99, 1, false},
  };
  for (const Case& c : cases) {
    const prep::UtmZone z = prep::utm_zone(c.lat, c.lon);
    EXPECT_EQ(z.zone, c.zone) << c.lat << " " << c.lon;
    EXPECT_EQ(z.north, c.north) << c.lat << " " << c.lon;
  }
  EXPECT_NE(prep::utm_zone(61.7, 5.6).reason.find("32V exception"), std::string::npos);
}

TEST(Zones, CentreAcrossTheAntimeridian) {
  // Stakes 1.1 km apart on both sides of 180 degrees: the zone is 60 (or 1),
  // never one half a world away, and the site is one site.
  const std::string t = std::string(kHeader) + row(2000, "A", 65.0, 179.99) + row(2001, "B", 65.0, -179.99);
  prep::Options o;
  o.radius = 2000;
  const prep::Prepared p = prepare(t, o);
  EXPECT_NE(summary(p).find("EPSG:32660"), std::string::npos) << summary(p);
  const auto m = lines(p.massbaln);
  ASSERT_EQ(m.size(), 4u);  // one site
  const double easting = std::stod(m[1].substr(0, m[1].find(' ')));
  EXPECT_GT(easting, 160000);
  EXPECT_LT(easting, 840000);
}

TEST(Crs, ProjectedMetresOnly) {
  const std::string t = std::string(kHeader) + row(2000, "A", 61.7, 5.6);
  prep::Options o;
  for (const char* crs : {"EPSG:4326", "EPSG:2227"}) {  // degrees; US survey feet
    o.crs = crs;
    try {
      prepare(t, o);
      ADD_FAILURE() << crs << " was accepted";
    } catch (const textio::Error& e) {
      EXPECT_EQ(e.file(), crs);
      const std::string what = e.what();
      EXPECT_TRUE(what.find("not a projected") != std::string::npos || what.find("not metres") != std::string::npos)
          << what;
      EXPECT_NE(what.find(crs == std::string("EPSG:4326") ? "WGS 84" : "foot"), std::string::npos) << what;
    }
  }
  o.crs = "EPSG:25832";  // ETRS89 / UTM 32N, in metres
  EXPECT_NE(summary(prepare(t, o)).find("EPSG:25832 (given by --crs)"), std::string::npos);
}

TEST(Grouping, ThreeModesOnTwoFamiliesSideBySide) {
  // A1 and A2 (family A) and B1 (family B) within 30 m of one another.
  const double m = 1 / 111300.0;
  const std::string t = std::string(kHeader) + row(2000, "A1", 61.7, 7.2) + row(2001, "A2", 61.7 + 20 * m, 7.2) +
                        row(2001, "B1", 61.7 + 10 * m, 7.2) + row(2002, "B1", 61.7 + 10 * m, 7.2);
  struct Case {
    prep::Grouping g;
    const char* pattern;
    std::vector<std::string> ids;  // of each site
  } cases[] = {
      {prep::Grouping::position, nullptr, {"\"A1 A2 B1\""}},  // one site, 2001 averaged
      {prep::Grouping::id, nullptr, {"\"A1\"", "\"A2\"", "\"B1\""}},
      {prep::Grouping::position_and_id, nullptr, {"\"A1 A2\"", "\"B1\""}},
      {prep::Grouping::position_and_id, "^[A-Z]+([0-9])", {"\"A1 B1\"", "\"A2\""}},
  };
  for (const Case& c : cases) {
    prep::Options o;
    o.grouping = c.g;
    if (c.pattern) o.id_pattern.emplace(c.pattern);
    const auto sites = lines(prepare(t, o).sites_csv);
    ASSERT_EQ(sites.size(), c.ids.size() + 1) << c.pattern;
    for (size_t k = 0; k < c.ids.size(); ++k)
      EXPECT_EQ(sites[k + 1].substr(0, sites[k + 1].find(',', sites[k + 1].find(',') + 1)),
                std::to_string(k + 1) + "," + c.ids[k])
          << c.pattern;
  }
}

TEST(Grouping, IdPatternsOnIdsOfAnyLength) {
  // A backtracking matcher overflowed its stack on the long id; RE2's time
  // is linear in it.
  const std::string long_id(50000, 'A');
  const std::string t = std::string(kHeader) + row(2000, long_id + "7", 61.7, 7.2) + row(2001, "A7", 61.7, 7.2) +
                        row(2001, "B7", 61.7, 7.2);
  prep::Options o;
  o.grouping = prep::Grouping::position_and_id;
  o.id_pattern.emplace("([A-Za-z]+)");
  const auto sites = lines(prepare(t, o).sites_csv);
  ASSERT_EQ(sites.size(), 4u);  // families AAA...A, A and B: three sites
  EXPECT_EQ(prep::IdPattern("^([A-Z]+)[0-9]").family("NB12"), "NB");
  EXPECT_EQ(prep::IdPattern("([0-9])|(x)").family("x"), std::nullopt);  // group 1 takes no part
  for (const char* bad : {"(", "[A-", "no group", "(a)\\1"})
    EXPECT_THROW(prep::IdPattern{bad}, std::invalid_argument) << bad;
}

TEST(Prepare, ANameTheModelCannotReadBackIsRefused) {
  const std::string t = std::string(kHeader) + row(2000, "A", 61.7, 7.2);
  for (const std::string& name : {std::string(5000, 'N'), std::string("TWO\nLINES")}) {
    prep::Options o;
    o.name = name;
    try {
      prepare(t, o);
      ADD_FAILURE() << "accepted a name of " << name.size() << " characters";
    } catch (const textio::Error& e) {
      EXPECT_EQ(e.file(), "--name");
      EXPECT_NE(std::string(e.what()).find("which record 4 of input1.txt cannot hold"), std::string::npos) << e.what();
    }
  }
  prep::Options o;
  o.name = std::string(4094, 'N');  // the longest that reads back, quotes included
  const prep::Prepared p = prepare(t, o);
  EXPECT_NO_THROW(model::read_inputs_text(p.input1, p.massbaln));
}

TEST(Grouping, AnyRadiusGroupsByDistanceAlone) {
  // Two stakes 20 m apart, one read twice at the same place. A radius below
  // any cell the grid can index, or beyond the planet, still groups by the
  // distances alone (the grid's index once overflowed).
  const double m = 1 / 111300.0;
  const std::string t = std::string(kHeader) + row(2000, "A", 61.7, 7.2) + row(2001, "A", 61.7, 7.2) +
                        row(2001, "B", 61.7 + 20 * m, 7.2);
  struct Case {
    double radius;
    size_t sites;
  } cases[] = {{1e-14, 2}, {1e-300, 2}, {10, 2}, {30, 1}, {1e300, 1}};
  for (const Case& c : cases) {
    prep::Options o;
    o.radius = c.radius;
    EXPECT_EQ(lines(prepare(t, o).sites_csv).size(), c.sites + 1) << c.radius;
  }
}

// A measure's readings, one held in place and more in a list: in the order
// they joined, whatever is removed.
TEST(Sites, AMeasuresReadingsKeepTheirOrder) {
  const prep::Placed a{}, b{}, c{};
  auto listed = [](const prep::PlacedList& l) { return std::vector<const prep::Placed*>(l.begin(), l.end()); };
  prep::PlacedList l;
  EXPECT_TRUE(l.empty());
  l.push_back(&a);
  EXPECT_EQ(listed(l), (std::vector<const prep::Placed*>{&a}));
  l.push_back(&b);
  l.push_back(&c);
  EXPECT_EQ(listed(l), (std::vector<const prep::Placed*>{&a, &b, &c}));
  l.erase_if([&](const prep::Placed* p) { return p == &b; });
  EXPECT_EQ(listed(l), (std::vector<const prep::Placed*>{&a, &c}));
  l.erase_if([&](const prep::Placed* p) { return p == &a; });
  EXPECT_EQ(listed(l), (std::vector<const prep::Placed*>{&c}));
  EXPECT_EQ(l.front(), &c);
  l.push_back(&a);
  EXPECT_EQ(listed(l), (std::vector<const prep::Placed*>{&c, &a}));
  l.erase_if([](const prep::Placed*) { return true; });
  EXPECT_TRUE(l.empty());
  EXPECT_EQ(l.size(), 0u);
}

TEST(Sites, TableColumns) {
  const double m = 1 / 111300.0;
  const std::string t = std::string(kHeader) + row(2000, "S1", 61.7, 7.2, "", "", 1200) +
                        row(2001, "S\"2", 61.7 + 40 * m, 7.2, "", "", 1210);
  const auto sites = lines(prepare(t).sites_csv);
  ASSERT_EQ(sites.size(), 2u);
  EXPECT_EQ(sites[0], "site,point_ids,x,y,z,readings,max_distance,max_height_difference");
  EXPECT_EQ(sites[1].rfind("1,\"S1 S\"\"2\",", 0), 0u) << sites[1];  // a quote in an id is doubled
  EXPECT_EQ(sites[1].substr(sites[1].rfind(",2,")), ",2,20.0,5.0");
}

TEST(Spans, OverlapsAndLongSpans) {
  const std::string t = std::string(kHeader) + row(2000, "A", 61.7, 7.2, "19990915", "20000915") +
                        row(2001, "A", 61.7, 7.2, "20000915", "20010915") +
                        row(2002, "A2", 61.7, 7.2, "20000915", "20020915", 1500) +  // 2001-2002: overlaps 2001
                        row(2020, "L", 61.7, 7.3, "20000915", "20200915");          // 20 years
  const std::string all = summary(prepare(t));
  EXPECT_NE(all.find("warning: line 4: point \"A2\" in 2002 (2 years) overlaps line 3 (ending 2001) at site 1"),
            std::string::npos)
      << all;
  EXPECT_NE(all.find("warning: line 5: point \"L\" in 2020 spans 20 years, more than 15 (--max-span)"),
            std::string::npos)
      << all;
  prep::Options o;
  o.strict = true;
  try {
    prepare(t, o);
    FAIL();
  } catch (const textio::Error& e) {
    EXPECT_EQ(e.line(), 4);
  }
  o.skip_bad = true;
  const prep::Prepared p = prepare(t, o);
  EXPECT_NE(summary(p).find("; left out (--strict)"), std::string::npos);
  EXPECT_EQ(lines(p.massbaln)[3].substr(0, 6), "1 1 0 ");  // 2002 is gone from site 1
  // ... and from the site's centre, count and ids.
  EXPECT_EQ(lines(p.massbaln)[1].substr(lines(p.massbaln)[1].rfind(' ')), " 1200.0");
  EXPECT_EQ(lines(p.sites_csv)[1].substr(0, 6), "1,\"A\",");
  EXPECT_NE(lines(p.sites_csv)[1].find(",1200.0,2,0.0,0.0"), std::string::npos) << lines(p.sites_csv)[1];
}

TEST(SharedTables, SitesAndZonesUnderEachMode) {
  const std::string data = EXAMPLES_DIR;
  struct Case {
    const char* glacier;
    const char* zone;
    int position, id, position_and_id;
  } cases[] = {
      {"langfjordjokelen", "EPSG:32634", 18, 45, 18},
      {"alfotbreen", "EPSG:32632", 104, 340, 135},
      {"nigardsbreen", "EPSG:32632", 343, 610, 367},
  };
  for (const Case& c : cases) {
    const std::string file = data + "/" + c.glacier + "/wgms-points.csv";
    const prep::Table t = prep::read_table(textio::read_csv(testing_support::read_file(file), file), file);
    for (auto [g, sites] : {std::pair{prep::Grouping::position, c.position}, std::pair{prep::Grouping::id, c.id},
                            std::pair{prep::Grouping::position_and_id, c.position_and_id}}) {
      prep::Options o;
      o.grouping = g;
      const prep::Prepared p = prep::prepare(t, o, file);
      EXPECT_EQ(static_cast<int>(lines(p.sites_csv).size()) - 1, sites) << c.glacier;
      EXPECT_NE(summary(p).find(c.zone), std::string::npos) << c.glacier;
    }
  }
}

TEST(SharedTables, SensitivityTable) {
  const std::string data = EXAMPLES_DIR;
  TempDir dir;
  const auto r = testing_support::run_program(
      MBPREP_BINARY, dir.path(), {data + "/langfjordjokelen/wgms-points.csv", "--sensitivity", "25,50,100,200"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto l = lines(r.err);
  ASSERT_EQ(l.size(), 7u) << r.err;
  EXPECT_EQ(l[0], "mbprep: sensitivity to the site radius (exact fit, weights 1/n):");
  EXPECT_EQ(l[6].rfind("mbprep: largest spread across the radii: ", 0), 0u);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));  // writes no file
  // Every year's deviations on standard output, a table as its header says.
  const std::vector<textio::CsvRow> rows = textio::read_csv(r.out, "standard output");
  ASSERT_EQ(rows.size(), 1u + 31u);
  EXPECT_EQ(rows[0].fields, (std::vector<std::string>{"year", "deviation_r25", "deviation_r50", "deviation_r100",
                                                      "deviation_r200", "spread"}));
  for (const textio::CsvRow& row : rows) EXPECT_EQ(row.fields.size(), 6u) << row.line;
  EXPECT_EQ(rows[1].fields[0], "1989");
}

}  // namespace
