// mbrun: folder names, and the chain over a table of the three example
// glaciers joined with one that fails: every glacier's outputs, the
// failure named with its step, the index, runs skipped and refused, and
// options passed through.
#include "run/batch.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <thread>
#include <utility>

#include "support/temp_dir.h"

namespace {

using testing_support::TempDir;

TEST(Folders, SafeAndUnique) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"NIGARDSBREEN", "nigardsbreen"}, {"../../etc", "etc"},  {".hidden", "hidden"},
      {"A/B", "a_b"},                   {"", "glacier"},       {"Storbreen (Jotunheimen)", "storbreen__jotunheimen"},
      {"-rf", "rf"},                    {"\xC3\x85lfotbreen", "lfotbreen"},
  };
  for (const auto& [name, folder] : cases) EXPECT_EQ(run::folder_name(name), folder) << name;
  TempDir dir;
  auto glacier = [](std::string key, std::string name, bool by_name) {
    return run::Glacier{std::move(key), std::move(name), by_name, "", ""};
  };
  std::vector<run::Glacier> g = {glacier("1", "A B", false), glacier("2", "A/B", false), glacier("a_b", "a_b", true),
                                 glacier("4", "", false)};
  run::claim_folders(dir / "out", g);
  EXPECT_EQ(g[0].folder, "a_b");
  EXPECT_EQ(g[1].folder, "a_b-2");
  EXPECT_EQ(g[2].folder, "a_b-3");
  EXPECT_EQ(g[3].folder, "4");
  EXPECT_EQ(dir.read("out/a_b-3/mbrun-glacier.txt"), "name a_b\n");

  // A table split over runs, one glacier each, in any order: each glacier
  // keeps the folder it was given, and no two share one, whatever the case.
  std::vector<run::Glacier> upper = {glacier("STORBREEN", "STORBREEN", true)};
  std::vector<run::Glacier> lower = {glacier("Storbreen", "Storbreen", true)};
  run::claim_folders(dir / "split", upper);
  run::claim_folders(dir / "split", lower);
  EXPECT_EQ(upper[0].folder, "storbreen");
  EXPECT_EQ(lower[0].folder, "storbreen-2");
  std::vector<run::Glacier> both = {glacier("Storbreen", "Storbreen", true), glacier("STORBREEN", "STORBREEN", true)};
  run::claim_folders(dir / "split", both);
  EXPECT_EQ(both[0].folder, "storbreen-2");
  EXPECT_EQ(both[1].folder, "storbreen");
  // An id and a glacier without one named as the id: two glaciers.
  std::vector<run::Glacier> ids = {glacier("317", "", false), glacier("317", "317", true)};
  run::claim_folders(dir / "ids", ids);
  EXPECT_EQ(ids[0].folder, "317");
  EXPECT_EQ(ids[1].folder, "317-2");
  // A folder an earlier mbrun made, by its record's key; a file of the name
  // is passed over.
  std::filesystem::create_directories(dir / "old/nigardsbreen");
  dir.write("old/nigardsbreen/mbrun-record.txt", "mbrun 0.1.0\nglacier: 290\nname: NIGARDSBREEN\n");
  dir.write("old/storbreen", "a file");
  std::vector<run::Glacier> old = {glacier("290", "NIGARDSBREEN", false), glacier("302", "Storbreen", false)};
  run::claim_folders(dir / "old", old);
  EXPECT_EQ(old[0].folder, "nigardsbreen");
  EXPECT_EQ(old[1].folder, "storbreen-2");
}

// A step's standard output and error both reach the log (neither closed),
// and its standard input is the text it is handed.
TEST(Steps, OutputErrorAndInput) {
  TempDir dir;
  const std::string input = std::string(300000, 'x') + "\n";  // beyond a pipe's buffer
  const int status = run::run_process({"/bin/sh", "-c", "echo out; echo err >&2; wc -c; exit 3"}, dir.path(),
                                      dir / "log", &input);
  EXPECT_EQ(status, 3);
  EXPECT_EQ(dir.read("log"), "out\nerr\n300001\n");
  EXPECT_EQ(run::run_process({"/bin/sh", "-c", "kill -SEGV $$"}, dir.path(), dir / "log"), 128 + SIGSEGV);
  EXPECT_EQ(run::run_process({"/nonexistent/tool"}, dir.path(), dir / "log"), 127);
}

// Puts the example tables end to end and keeps only the first one's header. Each file must
// therefore end in a newline and have the same columns in the same order.
std::string joined_table() {
  std::string t;
  for (const char* g : {"alfotbreen", "langfjordjokelen", "nigardsbreen"}) {
    const std::string text = testing_support::read_file(std::string(EXAMPLES_DIR) + "/" + g + "/wgms-points.csv");
    t += t.empty() ? text : text.substr(text.find('\n') + 1);
  }
  // A glacier whose one reading has no position: mbprep has nothing to write.
  return t + "NO,NOWHEREBREEN,999,2000,X1,19990915,20000915,,,,-1000,,,,BA,\n";
}

TEST(Mbrun, EveryGlacierOfATableAndOneThatFails) {
  TempDir dir;
  dir.write("all.csv", joined_table());
  auto r = testing_support::run_program(MBRUN_BINARY, dir.path(), {"all.csv", "--out", "out", "-j", "3"});
  // One failed glacier is enough for status 1, though the other three ran to their end.
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("mbrun: 3 run, 0 skipped, 1 failed"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("mbrun:   NOWHEREBREEN, mbprep: "), std::string::npos) << r.err;
  // These folders come from the names in the table, which is why two of them differ from the
  // example folders read above.
  for (const char* g : {"aalfotbreen", "langfjordjoekelen", "nigardsbreen"}) {
    EXPECT_TRUE(dir.exists(std::string("out/") + g + "/plot/report.html")) << g;
    EXPECT_EQ(dir.read(std::string("out/") + g + "/mbrun-status.txt"), "ok\n");
  }
  // The status file starts with the step that failed, where a good run has just "ok".
  EXPECT_EQ(dir.read("out/nowherebreen/mbrun-status.txt").rfind("failed mbprep: ", 0), 0u);
  const std::string index = dir.read("out/index.html");
  EXPECT_NE(index.find("<a href=\"nigardsbreen/plot/report.html\">NIGARDSBREEN</a>"), std::string::npos);
  EXPECT_NE(index.find("NOWHEREBREEN"), std::string::npos);
  EXPECT_NE(index.find("class=\"glacier\""), std::string::npos);  // a line of deviations
  const std::vector<std::string> rows = testing_support::lines_of(dir.read("out/regional.csv"));
  // A header and one line for each of the four glaciers: the failed one keeps its row.
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[3].rfind("\"NIGARDSBREEN\",\"290\",annual,\"nigardsbreen\",\"ok\",1962,2020,", 0), 0u) << rows[3];

  // Again: the glaciers whose rows are unchanged are skipped, the one that
  // failed runs again; a changed row is refused without --force.
  const std::string before = dir.read("out/regional.csv");
  r = testing_support::run_program(MBRUN_BINARY, dir.path(), {"all.csv", "--out", "out"});
  EXPECT_NE(r.err.find("mbrun: 0 run, 3 skipped, 1 failed"), std::string::npos) << r.err;
  // Skipped glaciers must still supply their rows, so the table has to come out the same to the
  // byte.
  EXPECT_EQ(dir.read("out/regional.csv"), before);
  std::string changed = joined_table();
  const std::string reading = "L1090,19891019,19900905,70.125699,21.789661,422,-2930,";  // of Langfjordjøkelen
  // Checked before the replacement, because replace() throws when given the position of a text
  // that was not found.
  ASSERT_NE(changed.find(reading), std::string::npos);
  changed.replace(changed.find(reading), reading.size(), "L1090,19891019,19900905,70.125699,21.789661,422,-2940,");
  dir.write("all.csv", changed);
  // Only the glacier with the changed reading is asked for, so the status comes from its refusal
  // and not from the glacier that fails.
  r = testing_support::run_program(MBRUN_BINARY, dir.path(), {"all.csv", "--out", "out", "--glacier", "langfjordjoekelen"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("holds a run of other rows or options; --force replaces it"), std::string::npos) << r.err;
  // The name is also given in other letter case here, and must select the same glacier.
  r = testing_support::run_program(MBRUN_BINARY, dir.path(),
                                   {"all.csv", "--out", "out", "--glacier", "LANGFJORDJOEKELEN", "--force"});
  EXPECT_EQ(r.status, 0) << r.err;

  // The index again from the folder alone.
  std::filesystem::remove(dir / "out/index.html");
  // No table is given: the index is built from what the earlier runs left in the folder.
  r = testing_support::run_program(MBRUN_BINARY, dir.path(), {"--index", "out"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(dir.exists("out/index.html"));
}

TEST(Mbrun, OptionsPassedToTheStepsAndUsage) {
  TempDir dir;
  dir.write("all.csv", joined_table());
  auto r = testing_support::run_program(
      MBRUN_BINARY, dir.path(),
      {"all.csv", "--out", "out", "--glacier", "NIGARDSBREEN", "--prep-radius=30", "--stat-weights=equal",
       "--codes", "annual,winter"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(dir.read("out/nigardsbreen/mbprep-summary.txt").find("--radius=30"), std::string::npos);
  EXPECT_NE(dir.read("out/nigardsbreen/stat/summary.json").find("\"weights\": \"equal\""), std::string::npos);
  EXPECT_TRUE(dir.exists("out/nigardsbreen/winter/plot/report.html"));
  // A figure a code in the index, the glacier in one colour in both.
  {
    const std::string index = dir.read("out/index.html");
    EXPECT_NE(index.find("id=\"figure-regional\""), std::string::npos);
    EXPECT_NE(index.find("id=\"figure-regional-winter\""), std::string::npos);
    auto stroke_of = [&](const std::string& code) {
      const size_t at = index.find("data-code=\"" + code + "\"");
      const size_t line = index.rfind("<polyline", at);
      const size_t stroke = index.find("stroke=\"", line) + 8;
      return index.substr(stroke, index.find('"', stroke) - stroke);
    };
    EXPECT_EQ(stroke_of("annual"), stroke_of("winter"));
  }
  // The annual run alone again: the same folder, skipped, listed once.
  r = testing_support::run_program(MBRUN_BINARY, dir.path(),
                                   {"all.csv", "--out", "out", "--glacier", "NIGARDSBREEN", "--prep-radius=30",
                                    "--stat-weights=equal"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("0 run, 1 skipped, 0 failed; out/index.html lists 2 runs"), std::string::npos) << r.err;
  for (const std::vector<std::string>& bad : {std::vector<std::string>{"all.csv", "--prep-out=x"},
                                              {"all.csv", "--codes", "yearly"},
                                              {"--index", "out", "all.csv"},
                                              {}}) {
    r = testing_support::run_program(MBRUN_BINARY, dir.path(), bad);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("usage: mbrun"), std::string::npos) << r.err;
  }
  r = testing_support::run_program(MBRUN_BINARY, dir.path(), {"all.csv", "--glacier", "nosuchbreen"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "mbrun: all.csv: no glacier \"nosuchbreen\" in the table\n");
}

// A stake table of synthetic glaciers (name, id), each four stakes read
// over three years (annual balances), far enough apart to be sites of their
// own, at places of their own.
std::string synthetic_table(const std::vector<std::pair<std::string, std::string>>& glaciers) {
  std::string t =
      "POLITICAL_UNIT,NAME,WGMS_ID,YEAR,POINT_ID,FROM_DATE,TO_DATE,POINT_LAT,POINT_LON,POINT_ELEVATION,POINT_BALANCE,"
      "POINT_BALANCE_UNCERTAINTY,DENSITY,DENSITY_UNCERTAINTY,BALANCE_CODE,REMARKS\n";
  for (size_t g = 0; g < glaciers.size(); ++g)
    for (int y = 2001; y <= 2003; ++y)
      for (int k = 0; k < 4; ++k) {
        char row[256];
        std::snprintf(row, sizeof row, "NO,%s,%s,%d,S%d,%d0915,%d0915,%.6f,%.6f,%d,%d,,,,BA,\n", glaciers[g].first.c_str(),
                      glaciers[g].second.c_str(), y, k, y - 1, y, 61 + 0.05 * static_cast<double>(g % 50) + 0.002 * k,
                      7 + 0.1 * static_cast<double>(g / 50), 1000 + 150 * k,
                      -1000 + 300 * k + 200 * (y - 2001) + ((k * 7 + y * 3) % 5 - 2) * 30);
        t += row;
      }
  return t;
}

// Glaciers whose names fold to one folder, run at once one a task: neither
// is lost, refused or mixed with the other, whatever the order.
TEST(Mbrun, GlaciersOfOneFolderNameRunAtOnce) {
  TempDir dir;
  dir.write("t.csv", synthetic_table({{"Storbreen", ""}, {"STORBREEN", ""}, {"storbreen", "302"}}));
  std::vector<testing_support::ProgramResult> r(3);
  {
    std::vector<std::jthread> tasks;
    const char* names[] = {"Storbreen", "STORBREEN", "302"};
    for (size_t k = 0; k < 3; ++k)
      tasks.emplace_back([&, k] {
        r[k] = testing_support::run_program(MBRUN_BINARY, dir.path(), {"t.csv", "--out", "out", "--glacier", names[k]});
      });
  }
  std::set<std::string> identities, names;
  for (const auto& one : r) EXPECT_EQ(one.status, 0) << one.err;
  for (const auto& e : std::filesystem::directory_iterator(dir / "out")) {
    if (!e.is_directory()) continue;
    const std::string f = "out/" + e.path().filename().string();
    identities.insert(dir.read(f + "/mbrun-glacier.txt"));
    EXPECT_EQ(dir.read(f + "/mbrun-status.txt"), "ok\n") << f;
    // The folder's tables are its own glacier's.
    const std::string record = dir.read(f + "/mbrun-record.txt");
    const std::string prep = dir.read(f + "/mbprep-summary.txt");
    const std::string name = record.substr(record.find("\nname: ") + 7, record.find('\n', record.find("\nname: ") + 1) - record.find("\nname: ") - 7);
    EXPECT_NE(prep.find("NAME=" + name + ";"), std::string::npos) << f << "\n" << prep;
    names.insert(name);
  }
  EXPECT_EQ(identities, (std::set<std::string>{"name Storbreen\n", "name STORBREEN\n", "id 302\n"}));
  EXPECT_EQ(names.size(), 3u);
  // Run again over the whole table: every glacier is found in its folder.
  const auto again = testing_support::run_program(MBRUN_BINARY, dir.path(), {"t.csv", "--out", "out"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.err.find("0 run, 3 skipped, 0 failed"), std::string::npos) << again.err;

  // A glacier of id 317 and one without an id named 317: each fitted alone.
  dir.write("ids.csv", synthetic_table({{"ONE", "317"}, {"317", ""}}));
  const auto ids = testing_support::run_program(MBRUN_BINARY, dir.path(), {"ids.csv", "--out", "ids"});
  ASSERT_EQ(ids.status, 0) << ids.err;
  EXPECT_NE(dir.read("ids/one/mbprep-summary.txt").find("NAME=ONE; WGMS_ID=317;"), std::string::npos);
  EXPECT_NE(dir.read("ids/317/mbprep-summary.txt").find("glacier: NAME=317; POLITICAL_UNIT"), std::string::npos)
      << dir.read("ids/317/mbprep-summary.txt");
  EXPECT_NE(dir.read("ids/317/massbaln"), dir.read("ids/one/massbaln"));
  // The index gives an id only where the table does.
  const std::string regional = dir.read("ids/regional.csv");
  EXPECT_NE(regional.find("\n\"317\",\"\",annual,\"317\","), std::string::npos) << regional;
  EXPECT_NE(regional.find("\n\"ONE\",\"317\",annual,\"one\","), std::string::npos) << regional;
}

// A glacier none of whose rows can be read is failed and named with the
// first bad line, in the closing table and the index; --glacier finds it.
TEST(Mbrun, AGlacierWithNoReadableRow) {
  TempDir dir;
  std::string t = synthetic_table({{"GOODBREEN", "1"}});
  t += "NO,BADBREEN,2,1988/89,S1,19880915,19890915,61.5,7.5,1200,-500,,,,BA,\n";
  t += "NO,BADBREEN,2,1989,S1,19880915,19890915,x,7.5,1200,-500,,,,BA,\n";
  dir.write("t.csv", t);
  auto r = testing_support::run_program(MBRUN_BINARY, dir.path(), {"t.csv", "--out", "out"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("1 run, 0 skipped, 1 failed"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("mbrun:   BADBREEN, table: no row of it can be read; the first, line 14: column YEAR"),
            std::string::npos)
      << r.err;
  EXPECT_NE(dir.read("out/regional.csv").find("\"BADBREEN\",\"2\",annual,\"badbreen\",\"failed table: "), std::string::npos)
      << dir.read("out/regional.csv");
  r = testing_support::run_program(MBRUN_BINARY, dir.path(), {"t.csv", "--out", "out2", "--glacier", "badbreen"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("0 run, 0 skipped, 1 failed"), std::string::npos) << r.err;
}

// The table from a pipe, read once; paths of the steps' options from where
// mbrun runs; a changed file that an option names runs the glacier again;
// a failing step is named by its own diagnostic; the edges of the usage.
TEST(Mbrun, TableFromAPipeAndTheFilesOptionsName) {
  TempDir dir;
  const std::string table = synthetic_table({{"ONEBREEN", "1"}, {"TWOBREEN", "2"}});
  dir.write("h.csv", "z_low,z_high,area_km2\n900,1100,1.0\n1100,1300,2.0\n1300,1500,1.5\n1500,1700,0.5\n");
  const std::vector<std::string> args = {"-", "--out", "out", "--stat-points=altitude", "--stat-hypsometry=h.csv",
                                         "--codes", "annual,BA"};
  auto r = testing_support::run_program(MBRUN_BINARY, dir.path(), args, table);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(dir.exists("out/onebreen/stat/glacier.csv"));
  EXPECT_FALSE(dir.exists("out/onebreen/annual"));  // one code, however often it is named
  EXPECT_EQ(dir.read("out/onebreen/mbprep-summary.txt").find("mbprep 0.1.0\ntable: -\n"), 0u);
  r = testing_support::run_program(MBRUN_BINARY, dir.path(), args, table);
  EXPECT_NE(r.err.find("0 run, 2 skipped, 0 failed"), std::string::npos) << r.err;
  dir.write("h.csv", "z_low,z_high,area_km2\n900,1100,1.0\n1100,1300,2.0\n1300,1500,1.5\n1500,1700,0.6\n");
  r = testing_support::run_program(MBRUN_BINARY, dir.path(), args, table);
  EXPECT_NE(r.err.find("0 run, 0 skipped, 2 failed"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("holds a run of other rows or options; --force replaces it"), std::string::npos) << r.err;

  // mbstat's own message, not its usage text nor mbfit's note before it.
  r = testing_support::run_program(MBRUN_BINARY, dir.path(),
                                   {"-", "--out", "bad", "--glacier", "1", "--stat-weights=bogus"}, table);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("ONEBREEN, mbstat: --weights is 1/n, equal or uncertainty, not \"bogus\""), std::string::npos)
      << r.err;
  for (const std::vector<std::string>& bad : {std::vector<std::string>{"t.csv", "--out", ""},
                                              {"t.csv", "--stat-hypsometry"},
                                              {"t.csv", "--prep-table-name=x"}}) {
    r = testing_support::run_program(MBRUN_BINARY, dir.path(), bad);
    EXPECT_EQ(r.status, 2) << r.err;
  }
}

// Each glacier its own hypsometry from a folder, by its id or its name; a
// glacier without one gets its profile and ELA only and says so; a changed
// file runs its glacier again.
TEST(Mbrun, EachGlacierItsOwnHypsometry) {
  TempDir dir;
  const std::string table = synthetic_table({{"ONEBREEN", "1"}, {"TWOBREEN", "2"}});
  std::filesystem::create_directory(dir / "maps");
  dir.write("maps/1.csv", "z_low,z_high,area_km2\n900,1100,1.0\n1100,1300,2.0\n1300,1500,1.5\n1500,1700,0.5\n");
  const std::vector<std::string> args = {"-", "--out", "out", "--stat-points=altitude", "--hypsometries", "maps"};
  auto r = testing_support::run_program(MBRUN_BINARY, dir.path(), args, table);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(dir.exists("out/onebreen/stat/glacier.csv"));
  EXPECT_NE(dir.read("out/onebreen/stat/wgms/mass_balance.csv").find(",9999,9999,5.000,"), std::string::npos);
  EXPECT_FALSE(dir.exists("out/twobreen/stat/glacier.csv"));
  EXPECT_NE(r.err.find("id 2: no hypsometry in "), std::string::npos) << r.err;
  EXPECT_NE(dir.read("out/twobreen/mbrun.log").find("its profile and ELA only"), std::string::npos);
  // Every glacier's years in one long table, read plainly: a row as many
  // fields as the header, the glacier-wide balance only where there is a
  // hypsometry.
  const std::vector<std::string> years = testing_support::lines_of(dir.read("out/regional-years.csv"));
  ASSERT_GT(years.size(), 2u);
  auto fields = [](const std::string& line) {
    std::vector<std::string> v;
    std::string f;
    bool quoted = false;
    for (char ch : line) {
      if (ch == '"') {
        quoted = !quoted;
      } else if (ch == ',' && !quoted) {
        v.push_back(std::exchange(f, ""));
      } else {
        f += ch;
      }
    }
    v.push_back(f);
    return v;
  };
  const std::vector<std::string> head = fields(years[0]);
  ASSERT_EQ(head[6], "balance");
  size_t one = 0, two = 0;
  for (size_t k = 1; k < years.size(); ++k) {
    const std::vector<std::string> f = fields(years[k]);
    ASSERT_EQ(f.size(), head.size()) << years[k];
    EXPECT_FALSE(f[4].empty()) << years[k];  // the deviation
    if (f[1] == "1") {
      ++one;
      EXPECT_FALSE(f[6].empty()) << years[k];
    } else if (f[1] == "2") {
      ++two;
      EXPECT_TRUE(f[6].empty()) << years[k];
    }
  }
  EXPECT_GT(one, 0u);
  EXPECT_GT(two, 0u);
  // By name, where there is no file of its id: its run is of another
  // hypsometry now, replaced with --force as any.
  dir.write("maps/TWOBREEN.csv", "z_low,z_high,area_km2\n900,1300,3.0\n1300,1700,1.0\n");
  r = testing_support::run_program(MBRUN_BINARY, dir.path(), args, table);
  EXPECT_NE(r.err.find("0 run, 1 skipped, 1 failed"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("TWOBREEN, mbrun: out/twobreen holds a run of other rows or options"), std::string::npos) << r.err;
  r = testing_support::run_program(MBRUN_BINARY, dir.path(),
                                   {"-", "--out", "out", "--stat-points=altitude", "--hypsometries", "maps", "--force"},
                                   table);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(dir.read("out/twobreen/stat/wgms/mass_balance.csv").find(",9999,9999,4.000,"), std::string::npos);
  // The country's database tables: both glaciers' rows under one header.
  for (const char* country : {"out/wgms/mass_balance.csv", "out/wgms/mass_balance_overview.csv"}) {
    const std::vector<std::string> rows = testing_support::lines_of(dir.read(country));
    ASSERT_GT(rows.size(), 2u) << country;
    std::set<std::string> names;
    for (size_t k = 1; k < rows.size(); ++k) {
      const size_t comma = rows[k].find(',');
      names.insert(rows[k].substr(comma + 1, rows[k].find(',', comma + 1) - comma - 1));
    }
    EXPECT_EQ(names, (std::set<std::string>{"ONEBREEN", "TWOBREEN"})) << country;
  }
  // It needs the altitude model, and is the one hypsometry option.
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"t.csv", "--hypsometries", "maps"},
        {"t.csv", "--hypsometries", "maps", "--stat-points=altitude", "--stat-hypsometry=maps/1.csv"}}) {
    r = testing_support::run_program(MBRUN_BINARY, dir.path(), bad);
    EXPECT_EQ(r.status, 2) << r.err;
  }
}

// Each glacier's map from a glacier table: one made by mbprep from two
// DEMs and outlines, a map a period (a DEM as a plain ASCII grid, outlines
// in GeoJSON), another given as a hypsometry; a row of a glacier not in the
// stake table passed over with a note; bad tables refused at their line
// before anything runs.
TEST(Mbrun, EachGlacierItsMapsFromAGlacierTable) {
  TempDir dir;
  const std::string table = synthetic_table({{"ONEBREEN", "1"}, {"TWOBREEN", "2"}, {"THREEBREEN", "3"}});
  std::filesystem::create_directories(dir / "maps");
  // ONEBREEN's stakes are at 7 E, 61.000 to 61.006 N, from 1000 to 1450 m:
  // a surface rising 75 m every 0.001 degree north.
  std::string grid = "ncols 100\nnrows 75\nxllcorner 6.99\nyllcorner 60.996\ncellsize 0.0002\nNODATA_value -9999\n";
  for (int r = 0; r < 75; ++r) {
    const double lat = 60.996 + 0.0002 * (74 - r + 0.5);
    for (int c = 0; c < 100; ++c) grid += std::to_string(1000 + 75000 * (lat - 61)) + (c == 99 ? "\n" : " ");
  }
  dir.write("maps/one.asc", grid);
  dir.write("maps/one.prj",
            "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563]],PRIMEM[\"Greenwich\",0],"
            "UNIT[\"degree\",0.0174532925199433]]");
  auto outline = [](double north) {
    char text[512];
    std::snprintf(text, sizeof text,
                  "{\"type\":\"FeatureCollection\",\"features\":[{\"type\":\"Feature\",\"properties\":{},"
                  "\"geometry\":{\"type\":\"Polygon\",\"coordinates\":[[[6.995,60.999],[7.005,60.999],[7.005,%.4f],"
                  "[6.995,%.4f],[6.995,60.999]]]}}]}",
                  north, north);
    return std::string(text);
  };
  dir.write("maps/one-2001.geojson", outline(61.008));
  dir.write("maps/one-2003.geojson", outline(61.0065));
  dir.write("maps/two.csv", "z_low,z_high,area_km2\n900,1300,3.0\n1300,1700,1.0\n");
  dir.write("glaciers.csv",
            "WGMS_ID,NAME,AREA,dem,outline,from_year,to_year,hypsometry,geodetic\n"
            "1,ONEBREEN,0.5,maps/one.asc,maps/one-2001.geojson,2001,2002,,\n"
            "1,ONEBREEN,0.4,maps/one.asc,maps/one-2003.geojson,2003,2003,,\n"
            ",twobreen,4.0,,,,,maps/two.csv,maps/two-geodetic.csv\n"
            "3,THREEBREEN,,,,,,,\n"
            "77,FOURBREEN,1.0,,,,,maps/two.csv,\n");
  dir.write("maps/two-geodetic.csv", "from_date,to_date,balance,uncertainty\n20000915,20030915,-1.5,0.3\n");
  const std::vector<std::string> args = {"-", "--out", "out", "--stat-points=altitude", "--maps", "glaciers.csv"};
  auto r = testing_support::run_program(MBRUN_BINARY, dir.path(), args, table);
  ASSERT_EQ(r.status, 0) << r.err << dir.read("out/onebreen/mbrun.log");
  EXPECT_NE(r.err.find("glaciers.csv:6: glacier 77 is not in the stake table, passed over"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("id 3: no map in "), std::string::npos) << r.err;
  EXPECT_FALSE(dir.exists("out/threebreen/stat/glacier.csv"));
  // The hypsometry mbprep made has the two periods, and each year its own area.
  EXPECT_NE(dir.read("out/onebreen/hypsometry.csv").find("from_year,to_year,z_low,z_high,area_km2\n2001,2002,"),
            std::string::npos);
  std::map<std::string, double> area;
  for (const std::string& row : testing_support::lines_of(dir.read("out/onebreen/stat/wgms/mass_balance.csv"))) {
    std::vector<std::string> f;
    std::stringstream in(row);
    for (std::string x; std::getline(in, x, ',');) f.push_back(x);
    if (f.size() > 6 && f[4] == "9999") area[f[3]] = std::atof(f[6].c_str());
  }
  ASSERT_EQ(area.size(), 3u);
  EXPECT_NEAR(area["2001"], 0.01 * 0.009 * 111.32 * 111.32 * std::cos(61.0035 * M_PI / 180), 0.01);
  EXPECT_EQ(area["2001"], area["2002"]);
  EXPECT_NEAR(area["2003"] / area["2001"], 7.5 / 9, 0.01);
  EXPECT_NE(dir.read("out/twobreen/stat/wgms/mass_balance.csv").find(",9999,9999,4.000,"), std::string::npos);
  EXPECT_NE(dir.read("out/twobreen/stat/calibration.csv").find("\n20000915,20030915,2001,2003,-1.5,0.3,"), std::string::npos);
  // Run again, skipped; a changed outline runs its glacier again (refused
  // without --force as any run of other inputs).
  r = testing_support::run_program(MBRUN_BINARY, dir.path(), args, table);
  EXPECT_NE(r.err.find("0 run, 3 skipped, 0 failed"), std::string::npos) << r.err;
  // The same table by another spelling of its path is the same run.
  r = testing_support::run_program(MBRUN_BINARY, dir.path(),
                                   {"-", "--out", "out", "--stat-points=altitude", "--maps", "./maps/../glaciers.csv"}, table);
  EXPECT_NE(r.err.find("0 run, 3 skipped, 0 failed"), std::string::npos) << r.err;
  dir.write("maps/one-2003.geojson", outline(61.0066));
  r = testing_support::run_program(MBRUN_BINARY, dir.path(), args, table);
  EXPECT_NE(r.err.find("0 run, 2 skipped, 1 failed"), std::string::npos) << r.err;

  // Bad tables, at their line, before any folder is made.
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"NAME,DEM\nONEBREEN,maps/one.asc\n", "glaciers.csv:1: a column DEM without OUTLINE"},
      {"NAME,AREA\nONEBREEN,1\n", "glaciers.csv:1: no column HYPSOMETRY, nor DEM and OUTLINE"},
      {"NAME,HYPSOMETRY\nONEBREEN,maps/none.csv\n", "glaciers.csv:2: HYPSOMETRY: no file "},
      {"NAME,DEM,OUTLINE\nONEBREEN,maps/one.asc,\n", "glaciers.csv:2: a DEM without its OUTLINE"},
      {"NAME,DEM,OUTLINE,FROM_YEAR,TO_YEAR\nONEBREEN,maps/one.asc,maps/one-2001.geojson,2001,\n",
       "glaciers.csv:2: a period takes both FROM_YEAR and TO_YEAR"},
      {"NAME,DEM,OUTLINE,FROM_YEAR,TO_YEAR\nONEBREEN,maps/one.asc,maps/one-2001.geojson,2003,2001\n",
       "glaciers.csv:2: the period 2003 to 2001 ends before it begins"},
      {"NAME,DEM,OUTLINE\nONEBREEN,maps/one.asc,maps/one-2001.geojson\nonebreen,maps/one.asc,maps/one-2003.geojson\n",
       "glaciers.csv:3: glacier id 1: a second DEM: with several, each takes its period"},
      {"WGMS_ID,HYPSOMETRY,DEM,OUTLINE\n1,maps/two.csv,,\n1,,maps/one.asc,maps/one-2001.geojson\n",
       "glaciers.csv:3: glacier id 1: a DEM beside its hypsometry (line 2 gives it a hypsometry)"},
  };
  for (const auto& [text, message] : bad) {
    dir.write("glaciers.csv", text);
    r = testing_support::run_program(MBRUN_BINARY, dir.path(), {"-", "--out", "new", "--stat-points=altitude", "--maps", "glaciers.csv"}, table);
    EXPECT_EQ(r.status, 1) << text;
    EXPECT_NE(r.err.find("mbrun: " + message), std::string::npos)
        << text << "\n" << r.err;
    EXPECT_FALSE(dir.exists("new")) << text;
  }
  for (const std::vector<std::string>& usage :
       {std::vector<std::string>{"t.csv", "--maps", "glaciers.csv"},
        {"t.csv", "--maps", "glaciers.csv", "--stat-points=altitude", "--hypsometries", "maps"},
        {"t.csv", "--maps", "glaciers.csv", "--stat-points=altitude", "--prep-dem=maps/one.asc"}}) {
    r = testing_support::run_program(MBRUN_BINARY, dir.path(), usage);
    EXPECT_EQ(r.status, 2) << r.err;
  }
}

// Each glacier's seasons fitted together: its folder a seasons layout, its
// report the annual folder's, the country's tables with all three
// balances; run again, skipped; not with --codes.
TEST(Mbrun, SeasonsFittedTogether) {
  TempDir dir;
  std::filesystem::create_directory(dir / "maps");
  std::filesystem::copy_file(std::filesystem::path(EXAMPLES_DIR) / "synthetic" / "hypsometry.csv", dir / "maps" / "9999.csv");
  const std::string table = (std::filesystem::path(EXAMPLES_DIR) / "synthetic" / "points.csv").string();
  const std::vector<std::string> args = {table, "--out", "out", "--seasons", "--hypsometries", "maps"};
  auto r = testing_support::run_program(MBRUN_BINARY, dir.path(), args);
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* f : {"out/synthetic_glacier/seasons.csv", "out/synthetic_glacier/stat/seasons.csv",
                        "out/synthetic_glacier/annual/plot/report.html", "out/synthetic_glacier/winter/stat/glacier.csv"})
    EXPECT_TRUE(dir.exists(f)) << f;
  EXPECT_NE(dir.read("out/index.html").find("href=\"synthetic_glacier/annual/plot/report.html\""), std::string::npos);
  EXPECT_NE(dir.read("out/index.html").find("id=\"figure-regional-seasons\""), std::string::npos);
  const std::vector<std::string> rows = testing_support::lines_of(dir.read("out/wgms/mass_balance.csv"));
  ASSERT_GT(rows.size(), 12u);
  EXPECT_EQ(rows[1].rfind(",SYNTHETIC GLACIER,,2001,9999,9999,7.940,", 0), 0u) << rows[1];
  EXPECT_NE(rows[1].find("winter and summer fitted together"), std::string::npos) << rows[1];
  r = testing_support::run_program(MBRUN_BINARY, dir.path(), args);
  EXPECT_NE(r.err.find("0 run, 1 skipped, 0 failed"), std::string::npos) << r.err;
  r = testing_support::run_program(MBRUN_BINARY, dir.path(), {table, "--seasons", "--codes", "winter"});
  EXPECT_EQ(r.status, 2) << r.err;
}

// SIGTERM stops the steps running and leaves their glaciers marked not
// finished (never ok, never skipped after); a run again finishes them.
TEST(Mbrun, StoppedBySigterm) {
  TempDir dir;
  std::vector<std::pair<std::string, std::string>> many;
  for (int k = 0; k < 40; ++k) many.push_back({"BREEN" + std::to_string(k), std::to_string(100 + k)});
  dir.write("t.csv", synthetic_table(many));
  // mbrun in the background, a SIGTERM once its third glacier is begun;
  // then whether anything still writes into the folders.
  const std::string script = std::string(MBRUN_BINARY) + " t.csv --out out -j 1 2>err & pid=$!\n"
      "while [ ! -e out/breen2/mbrun.log ]; do sleep 0.01; done\n"
      "kill -TERM $pid; wait $pid; echo $?\n"
      "ls -lR out > before; sleep 0.5; ls -lR out > after; cmp -s before after && echo still\n";
  auto r = testing_support::run_program("/bin/sh", dir.path(), {"-c", script});
  const std::vector<std::string> said = testing_support::lines_of(r.out);
  ASSERT_EQ(said.size(), 2u) << r.out << r.err;
  EXPECT_EQ(said[0], "143") << dir.read("err");
  EXPECT_EQ(said[1], "still");  // no step left running
  const std::string err = dir.read("err");
  EXPECT_NE(err.find("stopped by a signal (Terminated); run it again to finish"), std::string::npos) << err;
  size_t ok = 0, unfinished = 0;
  for (int k = 0; k < 40; ++k) {
    const std::string f = "out/breen" + std::to_string(k) + "/mbrun-status.txt";
    const std::string status = dir.exists(f) ? dir.read(f) : "";
    ok += status == "ok\n";
    unfinished += status.rfind("not finished: mbrun was stopped by SIGTERM during mb", 0) == 0;
  }
  EXPECT_LT(ok, 40u);
  EXPECT_LE(unfinished, 1u);
  r = testing_support::run_program(MBRUN_BINARY, dir.path(), {"t.csv", "--out", "out"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find(std::to_string(40 - ok) + " run, " + std::to_string(ok) + " skipped, 0 failed"), std::string::npos)
      << r.err;
}

// The index and regional.csv of a thousand glacier runs.
TEST(Mbrun, IndexOfAThousandGlaciers) {
  TempDir dir;
  dir.write("t.csv", synthetic_table({{"ONEBREEN", "1"}}));
  auto r = testing_support::run_program(MBRUN_BINARY, dir.path(), {"t.csv", "--out", "out"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (int k = 2; k <= 1000; ++k)
    std::filesystem::copy(dir / "out/onebreen", dir / ("out/breen" + std::to_string(k)),
                          std::filesystem::copy_options::recursive);
  r = testing_support::run_program(MBRUN_BINARY, dir.path(), {"--index", "out"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(testing_support::lines_of(dir.read("out/regional.csv")).size(), 1001u);
  const std::string index = dir.read("out/index.html");
  size_t lines = 0;
  for (size_t at = 0; (at = index.find("class=\"glacier\"", at)) != std::string::npos; ++at) ++lines;
  EXPECT_EQ(lines, 1000u);
  EXPECT_NE(index.find("1000 glacier runs, a grey line each"), std::string::npos);
}

}  // namespace
