// mbrun: folder names, and the chain over a table of the three example
// glaciers joined with one that fails: every glacier's outputs, the
// failure named with its step, the index, runs skipped and refused, and
// options passed through.
#include "run/batch.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace {

using testing_support::TempDir;

TEST(Folders, SafeAndUnique) {
  // Letters become lower case, other characters inside a name become underscores, and the ends are
  // trimmed: " (" gives two underscores while the closing bracket vanishes. The cases include
  // names that would otherwise climb out of the output folder, be hidden, or look like an option.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"NIGARDSBREEN", "nigardsbreen"}, {"../../etc", "etc"},  {".hidden", "hidden"},
      {"A/B", "a_b"},                   {"", "glacier"},       {"Storbreen (Jotunheimen)", "storbreen__jotunheimen"},
      {"-rf", "rf"},                    {"\xC3\x85lfotbreen", "lfotbreen"},
  };
  for (const auto& [name, folder] : cases) EXPECT_EQ(run::folder_name(name), folder) << name;
  // Three different names come down to a_b, so the later ones are numbered in list order. A
  // glacier without a name takes its id as folder, not the general "glacier".
  std::vector<run::Glacier> g = {{"1", "A B", ""}, {"2", "A/B", ""}, {"3", "a_b", ""}, {"4", "", ""}};
  run::assign_folders(g);
  EXPECT_EQ(g[0].folder, "a_b");
  EXPECT_EQ(g[1].folder, "a_b-2");
  EXPECT_EQ(g[2].folder, "a_b-3");
  EXPECT_EQ(g[3].folder, "4");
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
  // The prefix names the step and is removed on the way: --prep-radius=30 reaches mbprep as
  // --radius=30.
  auto r = testing_support::run_program(
      MBRUN_BINARY, dir.path(),
      {"all.csv", "--out", "out", "--glacier", "NIGARDSBREEN", "--prep-radius=30", "--stat-weights=equal",
       "--codes", "annual,winter"});
  EXPECT_EQ(r.status, 0) << r.err;
  // With two codes each gets a folder of its own below the glacier's. In the test above, with none
  // named, the plots lie directly in the glacier's folder.
  EXPECT_NE(dir.read("out/nigardsbreen/annual/mbprep-summary.txt").find("--radius=30"), std::string::npos);
  EXPECT_NE(dir.read("out/nigardsbreen/annual/stat/summary.json").find("\"weights\": \"equal\""), std::string::npos);
  EXPECT_TRUE(dir.exists("out/nigardsbreen/winter/plot/report.html"));
  // Wrong usage gives status 2 and the usage text: an output folder passed to mbprep, an unknown
  // code, --index together with a table, and no arguments at all.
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
  // The command is well formed here, so the status is 1. The whole of the error output is
  // compared, which rules out a usage text after the message.
  EXPECT_EQ(r.err, "mbrun: all.csv: no glacier \"nosuchbreen\" in the table\n");
}

}  // namespace
