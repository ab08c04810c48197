// mbstat end to end: its tables on the shipped examples beside the report's
// values, independence from the order of the points, and its handling of
// bad input, which is mbfit's.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include "model/modular.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ProgramResult;
using testing_support::TempDir;

// The temporary directory is the program's working directory, so relative names such as "stat" or
// "massbaln" resolve inside it and tests can run side by side.
ProgramResult mbstat(const TempDir& dir, const std::vector<std::string>& args = {}) {
  return testing_support::run_program(MBSTAT_BINARY, dir.path(), args);
}

// The inputs land under the names the programs look for in their working directory.
void copy_example(const std::string& name, const TempDir& dir) {
  for (const char* f : {"input1.txt", "massbaln"})
    fs::copy_file(fs::path(EXAMPLES_DIR) / name / f, dir / f, fs::copy_options::overwrite_existing);
}

// The last line end gives no extra empty entry, so a table of n rows comes back as n + 1 lines
// with its header.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

// The fields of a CSV line (no quoting in mbstat's tables).
std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> v;
  std::string f;
  std::istringstream in(line);
  while (std::getline(in, f, ',')) v.push_back(f);
  // std::getline yields nothing after a final comma: "a,b," gives only "a" and "b". The empty last
  // field is added by hand, or a row whose last column is empty would count one field too few.
  if (!line.empty() && line.back() == ',') v.push_back("");
  return v;
}

TEST(Mbstat, ShippedExamplesBesideTheReport) {
  struct Case {
    const char* name;
    int year;
    double difference;  // legacy - exact, the largest over the years
    bool warns;
  } cases[] = {
      {"langfjordjokelen", 1993, -0.0065, false},
      {"alfotbreen", 1963, -0.0074, false},
      {"nigardsbreen", 1964, 0.2128, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    copy_example(c.name, dir);
    ProgramResult r = mbstat(dir);
    ASSERT_EQ(r.status, 0) << r.err;
    // On success mbstat prints nothing; its results go to files only. The check for "resul" has to
    // come here, before mbfit runs in the same directory further down.
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(dir.exists("resul"));
    const auto summary = nlohmann::json::parse(dir.read("stat/summary.json"));
    EXPECT_EQ(summary["legacy"]["largest_year_difference"]["year"], c.year);
    // The sign counts, not just the size: in the first two examples the legacy value lies below
    // the exact one, in the third above it.
    EXPECT_NEAR(summary["legacy"]["largest_year_difference"]["difference"].get<double>(), c.difference, 1e-4);
    EXPECT_EQ(summary["linked_groups"], 1);
    // Each point and each year takes one parameter, but a constant can be shifted between the two
    // sets without changing any fitted value, so one is given back for the single linked group
    // checked above. For nigardsbreen that is 945 - 430 - 59 + 1 = 457.
    EXPECT_EQ(summary["degrees_of_freedom"].get<int>(),
              summary["measurements"].get<int>() - summary["points"].get<int>() - summary["years"].get<int>() + 1);

    const auto years = lines(dir.read("stat/years.csv"));
    EXPECT_EQ(years[0], "year,deviation,se,cumulative,cumulative_se,measurements,legacy_deviation,legacy_cumulative");
    // One row per modelled year, plus the header.
    EXPECT_EQ(static_cast<int>(years.size()), summary["years"].get<int>() + 1);
    for (size_t k = 1; k < years.size(); ++k) {
      const auto f = fields(years[k]);
      ASSERT_EQ(f.size(), 8u) << years[k];
      // Field 2 is "se". An empty one would make std::stod throw, so a year without an error fails
      // the test too.
      EXPECT_GT(std::stod(f[2]), 0) << years[k];  // every year has its error
    }
    EXPECT_EQ(lines(dir.read("stat/points.csv"))[0], "point,x,y,z,factor,term,se,measurements,legacy_term");
    EXPECT_EQ(lines(dir.read("stat/residuals.csv"))[0], "point,year,span,measured,fitted,residual,standardised,leverage,studentised");
    EXPECT_EQ(static_cast<int>(lines(dir.read("stat/residuals.csv")).size()), summary["measurements"].get<int>() + 1);

    // mbfit warns where its report is off by a printed digit, and only there.
    r = testing_support::run_program(MBFIT_BINARY, dir.path());
    ASSERT_EQ(r.status, 0);
    // A position of 0 means the message opens with the warning. Without a warning find returns
    // npos, which is not 0, so the one comparison checks both its presence and its absence against
    // the table.
    EXPECT_EQ(r.err.find("mbfit: warning: the year deviations in resul differ") == 0, c.warns) << r.err;
  }
}

TEST(Mbstat, NigardsbreenWarningText) {
  TempDir dir;
  copy_example("nigardsbreen", dir);
  const ProgramResult r = testing_support::run_program(MBFIT_BINARY, dir.path());
  EXPECT_EQ(r.err,
            "mbfit: warning: the year deviations in resul differ from the exact least-squares fit by up to 0.213 m "
            "w.e. (year 1964); the passes stopped after 18 passes before converging. mbstat gives the exact fit "
            "with its standard errors\n");
}

TEST(Mbstat, PointOrderChangesTheLegacyColumnsOnly) {
  TempDir forward, backward;
  copy_example("nigardsbreen", forward);
  copy_example("nigardsbreen", backward);
  // The point blocks (three lines each after the year line) in reverse order.
  const auto l = lines(forward.read("massbaln"));
  // The year line has to stay first; only the blocks after it change places.
  std::string reversed = l[0] + "\n";
  ASSERT_EQ(l.size() % 3, 1u);
  // k is unsigned, so stepping below zero wraps to a huge number, and k < l.size() is what ends
  // the loop. With 7 lines it takes the blocks at 4 and 1, then 1 - 3 wraps and it stops.
  for (size_t k = l.size() - 3; k >= 1 && k < l.size(); k -= 3)
    reversed += l[k] + "\n" + l[k + 1] + "\n" + l[k + 2] + "\n";
  backward.write("massbaln", reversed);
  ASSERT_EQ(mbstat(forward).status, 0);
  ASSERT_EQ(mbstat(backward).status, 0);
  const auto a = lines(forward.read("stat/years.csv")), b = lines(backward.read("stat/years.csv"));
  ASSERT_EQ(a.size(), b.size());
  bool legacy_differs = false;
  for (size_t k = 0; k < a.size(); ++k) {
    const auto fa = fields(a[k]), fb = fields(b[k]);
    // The first six columns, year to measurements, are compared as text: the exact fit must print
    // the very same digits for both orders, not merely close ones.
    for (size_t c = 0; c < 6; ++c) EXPECT_EQ(fa[c], fb[c]) << a[k] << "\n" << b[k];
    // Column 6 is legacy_deviation. One differing year is enough, and it also shows that the
    // reversed file really made a difference to the run.
    legacy_differs = legacy_differs || fa[6] != fb[6];
  }
  EXPECT_TRUE(legacy_differs);
}

TEST(Mbstat, EqualWeightsAndOptions) {
  TempDir dir;
  copy_example("langfjordjokelen", dir);
  // --out takes the place of the default directory, which is why "stat" must not appear.
  ProgramResult r = mbstat(dir, {"--weights", "equal", "--out", "eq"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(nlohmann::json::parse(dir.read("eq/summary.json"))["weights"], "equal");
  EXPECT_FALSE(dir.exists("stat"));
  // The first entry spells out its type because the list's element type is deduced from it; the
  // bare braces after it are then converted. The cases are a bad value, a missing value, an
  // unknown option and one argument too many.
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"--weights", "2"}, {"--out"}, {"--frobnicate"}, {"a", "b"}}) {
    r = mbstat(dir, bad);
    // Status 2 marks a wrong command line, while 1 is kept for trouble with the input.
    EXPECT_EQ(r.status, 2) << bad[0];
    EXPECT_NE(r.err.find("usage: mbstat"), std::string::npos);
  }
  r = mbstat(dir, {"--version"});
  EXPECT_EQ(r.status, 0);
  // rfind with position 0 can match only at the start, so this is a prefix test that leaves the
  // version itself open.
  EXPECT_EQ(r.out.rfind("mbstat ", 0), 0u);
}

// Each folder under "bad" is one case, holding the inputs and the expected "diagnostic". A folder
// may leave out an input, and the copy then skips it. A new folder is picked up without a change
// here.
TEST(Mbstat, BadInputGivesMbfitsDiagnostics) {
  const fs::path root = fs::path(TEST_DATA_DIR) / "bad";
  for (const auto& entry : fs::directory_iterator(root)) {
    SCOPED_TRACE(entry.path().filename().string());
    TempDir dir;
    for (const char* f : {"input1.txt", "massbaln"})
      if (fs::exists(entry.path() / f)) fs::copy_file(entry.path() / f, dir / f);
    std::string expected = testing_support::read_file(entry.path() / "diagnostic");
    // Searching goes on from the replaced text without a step forward. That ends, because
    // "mbstat:" does not contain "mbfit:".
    for (size_t at = 0; (at = expected.find("mbfit:", at)) != std::string::npos;) expected.replace(at, 6, "mbstat:");
    const ProgramResult r = mbstat(dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, expected);
    // A refused input must leave no output behind, neither mbstat's tables nor mbfit's report.
    EXPECT_FALSE(dir.exists("stat"));
    EXPECT_FALSE(dir.exists("resul"));
  }
}

// Two stakes whose altitudes differ by a multiple of 2^61 - 1 (2^49 and
// 2^-12 m): the exact test of the altitude model cannot decide, and says so
// rather than dividing by a residue of 0 and publishing what it decided.
TEST(Mbstat, TheExactTestNeverDividesByAResidueOf0) {
  TempDir dir;
  dir.write("input1.txt", "1.0 0.0 0.0 1.0\n0 0\n0 0 0\nbasin\n2000\n3\n");
  dir.write("massbaln", "2000 2001 2002\n100.0 100.0 0.000244140625\n-0.5 -1.0 -0.2\n1 1 1\n"
                        "300.0 100.0 562949953421312\n0.5 0.1 0.9\n1 1 1\n"
                        "400.0 100.0 0.000244140625\n-0.4 -0.9 -0.3\n1 1 1\n");
  const ProgramResult r = mbstat(dir, {"--points", "altitude"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("mbstat: massbaln: the altitudes of the stakes (or of the hypsometry's bands) are such that the "
                       "exact test of which terms the data determine cannot decide"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(dir.exists("stat"));
  EXPECT_THROW(model::modular::Residue(5) / model::modular::Residue(0), model::modular::Undecidable);
}

// One year and two stakes: the altitude model keeps no fixed term (nothing
// to update the system with), and leaves what the data do not determine
// empty rather than reading through an empty block.
TEST(Mbstat, AltitudeModelOfOneYearAndTwoStakes) {
  TempDir dir;
  dir.write("input1.txt", "1.0 0.0 0.0 1.0\n0 0\n0 0 0\nbasin\n2000\n1\n");
  dir.write("massbaln", "2000\n100.0 100.0 1000\n-0.5\n1\n300.0 100.0 1200\n0.1\n1\n");
  const ProgramResult r = mbstat(dir, {"--points", "altitude"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("altitude model: s = not determined, 0 degrees of freedom"), std::string::npos) << r.err;
  const std::vector<std::string> profile = testing_support::lines_of(dir.read("stat/profile.csv"));
  ASSERT_GE(profile.size(), 2u);
  EXPECT_EQ(profile[1].rfind("1000,1100,,,", 0), 0u) << profile[1];  // the profile not determined
}

TEST(Mbstat, MissingFilesAreNeverCreated) {
  TempDir dir;
  // Unlike mbfit, no quiet end: the folder is named, the status says so.
  ProgramResult r = mbstat(dir, {"run"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "mbstat: run: no such directory (give the run's directory, which holds \"massbaln\" and "
                   "\"input1.txt\")\n");
  fs::create_directory(dir / "run");
  r = mbstat(dir, {"run"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "mbstat: run/massbaln: cannot open it (No such file or directory); nothing to fit in run\n");
  EXPECT_FALSE(dir.exists("run/stat"));
  // A complete observation file, one year and one point block, so that the run gets past it and
  // the parameter file is what stops it.
  dir.write("massbaln", "2000\n1 2 3\n0.5\n1\n");
  r = mbstat(dir);  // no parameter file: read as empty, not created
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("mbstat: input1.txt: the file ends before record 1", 0), 0u) << r.err;
  EXPECT_FALSE(dir.exists("input1.txt"));
  EXPECT_FALSE(dir.exists("stat"));
}

}  // namespace

namespace {

// --reference centres the deviations on a fixed period: their mean over it
// is 0, and a period of years not modelled is refused, naming them.
TEST(Mbstat, ReferencePeriod) {
  TempDir dir;
  copy_example("alfotbreen", dir);
  ProgramResult r = mbstat(dir, {"--reference", "1971-2000"});
  ASSERT_EQ(r.status, 0) << r.err;
  double sum = 0;
  int n = 0;
  const std::vector<std::string> rows = lines(dir.read("stat/years.csv"));
  for (size_t k = 1; k < rows.size(); ++k) {
    const std::vector<std::string> f = fields(rows[k]);
    const int year = std::stoi(f[0]);
    if (year >= 1971 && year <= 2000) {
      sum += std::stod(f[1]);
      ++n;
    }
  }
  EXPECT_EQ(n, 30);
  EXPECT_NEAR(sum / n, 0, 1e-12);
  const nlohmann::json j = nlohmann::json::parse(dir.read("stat/summary.json"));
  EXPECT_EQ(j["reference"]["first"], 1971);
  // The same with the altitude model.
  r = mbstat(dir, {"--reference", "1971-2000", "--points", "altitude", "--out", "alt"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(dir.exists("alt/profile.csv"));

  r = mbstat(dir, {"--reference", "1950-2000"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("--reference 1950-2000: 1950 is not one of the modelled years (1963 to 2021)"),
            std::string::npos)
      << r.err;
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"--reference", "2000"}, {"--reference", "2000-1990"}, {"--points", "curve"},
        {"--segments", "3"}, {"--band", "50"}, {"--points", "altitude", "--segments", "0"},
        {"--year-shape", "gradient"}, {"--points", "altitude", "--year-shape", "curved"}}) {
    r = mbstat(dir, bad);
    EXPECT_EQ(r.status, 2) << bad[0] << " " << bad[1];
  }
  r = mbstat(dir, {"--points", "altitude", "--year-shape", "curved"});
  EXPECT_NE(r.err.find("--year-shape is none, gradient or chosen, not \"curved\""), std::string::npos) << r.err;
}

}  // namespace
