// The mbprep program: its outputs through mbfit, bad rows, usage, both column sets of
// the real tables, and what it never replaces.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "formats/uncertainty_table.h"
#include "prep/network.h"
#include "prep/projection.h"
#include "prep/readings.h"
#include "prepare_csv.h"
#include "support/temp_dir.h"
#include "textio/csv.h"

namespace {

using testing_support::kUpper;
using testing_support::row;

using testing_support::TempDir;

std::vector<std::string> lines(const std::string& text) { return testing_support::lines_of(text); }

// --- the program ---

testing_support::ProgramResult mbprep(const TempDir& dir, const std::vector<std::string>& args) {
  // The folder given here is where the run happens, so a bare name such as "t.csv" in a test means
  // the file that test wrote into its own TempDir, and outputs land beside it unless --out says
  // otherwise.
  return testing_support::run_program(MBPREP_BINARY, dir.path(), args);
}

// The two programs are checked as a chain: mbfit gets no arguments and finds mbprep's outputs by
// their fixed names in the same folder.
TEST(Mbprep, ThroughMbfit) {
  TempDir dir;
  // The last argument of row is the balance in mm w.e. In metres the year 2000 averages (1 + 3) /
  // 2 = 2 and 2001 averages (2 + 5) / 2 = 3.5. Around the overall 2.75 that gives the deviations
  // -0.75 and 0.75 looked for below.
  dir.write("t.csv", std::string(kUpper) + row(2000, "A", "19990915", "20000915", 0, 1000) +
                         row(2001, "A", "20000915", "20010915", 0, 2000) +
                         row(2000, "B", "19990915", "20000915", 900, 3000) +
                         row(2001, "B", "20000915", "20010915", 900, 5000));
  auto r = mbprep(dir, {"t.csv"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  r = testing_support::run_program(MBFIT_BINARY, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const auto l = lines(dir.read("resul"));
  EXPECT_EQ(l[0], "  2000   2001");
  EXPECT_EQ(l[13], " 2000      -0.75            -0.75");  // the two-point case: deviations -0.75, 0.75
  EXPECT_EQ(l.back(), "  0.29");

  r = mbprep(dir, {"t.csv"});  // the outputs exist
  EXPECT_EQ(r.status, 1);
  // The whole message is compared, so adding, renaming or reordering an output of mbprep means
  // changing this list too.
  EXPECT_EQ(r.err,
            "mbprep: ./input1.txt, ./massbaln, ./sites.csv, ./readings.csv, ./uncertainties.csv, ./mbprep-summary.txt: exist already; --force "
            "replaces "
            "them\n");
  EXPECT_EQ(mbprep(dir, {"t.csv", "--force"}).status, 0);
}

TEST(Mbprep, AMixedPairOfInputsIsNamed) {
  // A crash among mbprep's renames can leave input1.txt of one run beside
  // massbaln of another: mbfit and mbstat say so from mbprep's record.
  TempDir dir;
  // Three years are needed here: the first run stops at 2001 and the second takes 2002 as well, so
  // the two massbaln files differ while both come from the same table.
  dir.write("t.csv", std::string(kUpper) + row(2000, "A", "19990915", "20000915", 0, 1000) +
                         row(2001, "A", "20000915", "20010915", 0, 2000) +
                         row(2002, "A", "20010915", "20020915", 0, 2500) +
                         row(2000, "B", "19990915", "20000915", 900, 3000) +
                         row(2001, "B", "20000915", "20010915", 900, 5000) +
                         row(2002, "B", "20010915", "20020915", 900, 4000));
  ASSERT_EQ(mbprep(dir, {"t.csv", "--to", "2001"}).status, 0);
  // Kept in memory because the --force run on the next line replaces the file.
  const std::string older = dir.read("massbaln");
  ASSERT_EQ(mbprep(dir, {"t.csv", "--force"}).status, 0);
  // The control case: a pair from one run must give no warning, or the check after the swap would
  // prove nothing. Only the warning is looked for here, not the exit status.
  for (const char* program : {MBFIT_BINARY, MBSTAT_BINARY})
    EXPECT_EQ(testing_support::run_program(program, dir.path()).err.find("warning: massbaln is not"), std::string::npos);
  dir.write("massbaln", older);  // the new input1.txt, the old massbaln
  for (const char* program : {MBFIT_BINARY, MBSTAT_BINARY}) {
    const auto r = testing_support::run_program(program, dir.path());
    // The text searched for starts at the colon after the program's name, so one string serves
    // both mbfit and mbstat.
    EXPECT_NE(r.err.find(": warning: massbaln is not the file mbprep wrote with input1.txt (mbprep-summary.txt "
                         "records "),
              std::string::npos)
        << r.err;
  }
}

TEST(Mbprep, BadRowsUsageAndHelp) {
  TempDir dir;
  dir.write("t.csv", std::string(kUpper) + row(2000, "A", "", "", 0, 1000) +
                         "NO,TESTBREEN,,2000,B,,,70.0,21.75,1200,lots,,,,BA,\n");
  auto r = mbprep(dir, {"t.csv"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "mbprep: t.csv:3: column POINT_BALANCE: the balance \"lots\" is not a number (--skip-bad leaves such "
            "rows out)\n");
  // One bad row stops the whole run before any output is written, unless --skip-bad is given.
  EXPECT_FALSE(dir.exists("massbaln"));
  r = mbprep(dir, {"t.csv", "--skip-bad", "--out", "o"});
  EXPECT_EQ(r.status, 0) << r.err;
  // rfind with position 0 looks only at the start of the text, so this is a "starts with" test. It
  // is used where more lines, such as the summary, may follow the message.
  EXPECT_EQ(
      r.err.rfind("mbprep: t.csv:3: column POINT_BALANCE: the balance \"lots\" is not a number; row left out\n", 0), 0u)
      << r.err;
  EXPECT_TRUE(dir.exists("o/massbaln"));
  // Each successful run here writes to a folder of its own, because a second run into the same one
  // would be refused without --force.
  EXPECT_EQ(mbprep(dir, {"t.csv", "--skip-bad", "--out=eq"}).status, 0);  // an option's value after "=" too
  EXPECT_TRUE(dir.exists("eq/massbaln"));
  // 5e10 reads as a valid number, so this row gets past the number check and must be caught by the
  // range check on longitudes.
  dir.write("far.csv", std::string(kUpper) + "NO,TESTBREEN,,2000,B,,,70.0,5e10,1200,100,,,,BA,\n");
  r = mbprep(dir, {"far.csv", "--out", "far"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "mbprep: far.csv:2: column POINT_LON: the longitude \"5e10\" is not within -180 to 180 degrees "
            "(--skip-bad leaves such rows out)\n");
  EXPECT_EQ(mbprep(dir, {"--help"}).status, 0);
  // Status 2 stands for a command line that cannot be used, status 1 for a run that failed on its
  // files or data, and 0 for success, --help included.
  EXPECT_EQ(mbprep(dir, {}).status, 2);
  EXPECT_EQ(mbprep(dir, {"t.csv", "--code", "autumn"}).status, 2);
  EXPECT_EQ(mbprep(dir, {"t.csv", "--radius"}).status, 2);
  EXPECT_EQ(mbprep(dir, {"t.csv", "--max-span=x"}).err.rfind("mbprep: --max-span needs a whole number, not \"x\"\n", 0),
            0u);
  EXPECT_EQ(mbprep(dir, {"missing.csv"}).status, 1);

  // What was given and would be passed over in silence is refused.
  const struct {
    std::vector<std::string> args;
    int status;
    // Searched for anywhere in the error output, so an entry may hold only the telling part of a
    // longer message. Where t.csv is named with status 2, its bad row would give 1: the arguments
    // are judged before the rows.
    const char* message;
  } refused[] = {
      {{"t.csv", "--crs", ""}, 2, "mbprep: --crs takes a coordinate reference system (EPSG:CODE)\n"},
      {{"t.csv", "--crs", "EPSG:32633", "--utm-zone", "34"}, 2,
       "mbprep: --crs and --utm-zone both name the positions' system: give one\n"},
      {{"good.csv", "--crs", "+proj=utm +zone=33", "--out", "p"}, 1,
       "; a PROJ string is a coordinate reference system with +type=crs (\"+proj=utm +zone=33 +type=crs\"), or give "
       "its EPSG code (EPSG:32633)\n"},
      {{"good.csv", "--id-pattern", "(L)"}, 2,
       "mbprep: --id-pattern names the stake families of --group position+id; with another --group it is not used\n"},
      {{"good.csv", "--out", "dangling"}, 1,
       "mbprep: dangling: is a symbolic link to /nonexistent/folder, which is not there; make that folder, or choose "
       "another\n"},
      {{"nobalance.csv"}, 1, "mbprep: nobalance.csv:1: the header lacks POINT_BALANCE (expected the upper-case"},
      {{"twice.csv"}, 1,
       "mbprep: twice.csv:1: the header names POINT_BALANCE twice (columns 11 and 17): which one holds the readings is "
       "not known\n"},
  };
  // The files the cases above refer to are made from here on. They must all be in place before the
  // loop runs the cases.
  std::filesystem::create_symlink("/nonexistent/folder", dir / "dangling");
  dir.write("good.csv", std::string(kUpper) + row(2000, "A", "", "", 0, 1000));
  {
    std::string header = kUpper;
    // The commas on both sides belong to the match: they keep it from hitting
    // POINT_BALANCE_UNCERTAINTY, and 15 is the length of the name's 13 letters plus the two
    // commas.
    header.replace(header.find(",POINT_BALANCE,"), 15, ",BALANCE,");
    dir.write("nobalance.csv", header + row(2000, "A", "", "", 0, 1000));
  }
  // The header's closing newline is cut off so that a 17th column can be added to it. The row then
  // holds 100 in column 11 and 200 in column 17, two different balances, so picking either one
  // would be a guess.
  dir.write("twice.csv", std::string(kUpper).substr(0, std::string(kUpper).size() - 1) + ",POINT_BALANCE\n" +
                             "NO,TESTBREEN,,2000,B,,,70.0,21.75,1200,100,,,,BA,,200\n");
  for (const auto& c : refused) {
    r = mbprep(dir, c.args);
    EXPECT_EQ(r.status, c.status) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  // A bare code is the EPSG's, and the summary says how it was read.
  r = mbprep(dir, {"good.csv", "--crs", "32634", "--out", "bare"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.rfind("mbprep: --crs 32634 read as EPSG:32634\n", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("positions in EPSG:32634 (given by --crs)"), std::string::npos) << r.err;
}

TEST(Mbprep, RealTablesBothColumnSetsAgree) {
  const std::string data = EXAMPLES_DIR;
  // Two folders, because both runs write the same default file names and the results are compared
  // afterwards.
  TempDir upper, lower;
  auto r = testing_support::run_program(MBPREP_BINARY, upper.path(), {data + "/langfjordjokelen/wgms-points.csv"});
  ASSERT_EQ(r.status, 0) << r.err;
  r = testing_support::run_program(
      MBPREP_BINARY, lower.path(),
      {std::string(TEST_DATA_DIR) + "/prep/langfjordjokelen-lowercase.csv", "--name", "LANGFJORDJOEKELEN"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Compared byte for byte. The second run is given --name with the glacier's name as the
  // upper-case table spells it, so that a name cannot make the files differ.
  for (const char* f : {"input1.txt", "massbaln", "sites.csv"}) EXPECT_EQ(upper.read(f), lower.read(f)) << f;
  // r still holds the second run, that of the lower-case table. From 1989 to 2021 there are 33
  // years, and without the uncovered 1994 and 1995 there remain 31 columns.
  EXPECT_NE(r.err.find("18 sites grouped by position, 31 year columns (1989 to 2021)"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("years left out, no reading covers them: 1994, 1995"), std::string::npos) << r.err;
  for (const char* g : {"langfjordjokelen", "alfotbreen", "nigardsbreen"}) {
    TempDir d;
    ASSERT_EQ(testing_support::run_program(MBPREP_BINARY, d.path(), {data + "/" + g + "/wgms-points.csv"}).status, 0);
    r = testing_support::run_program(MBFIT_BINARY, d.path());
    EXPECT_EQ(r.status, 0) << g << ": " << r.err;
    // At most the note that the report's passes stopped short of the exact fit.
    EXPECT_TRUE(r.err.empty() || r.err.rfind("mbfit: warning: the year deviations in resul differ", 0) == 0)
        << g << ": " << r.err;
  }
}

}  // namespace

namespace {

TEST(Mbprep, MalformedFieldsAreBadRows) {
  struct Case {
    const char* field;  // replaces one field of a good row
    int column;         // its position in the row, from 0
    // The part of the message shared by both runs: the file and line go before it, and the ending
    // differs with and without --skip-bad.
    const char* message;
  } cases[] = {
      {"70.1x", 7, "column POINT_LAT: the latitude \"70.1x\" is not a number"},
      {"7O.1", 7, "column POINT_LAT: the latitude \"7O.1\" is not a number"},
      {"21.7.5", 8, "column POINT_LON: the longitude \"21.7.5\" is not a number"},
      {"12OO", 9, "column POINT_ELEVATION: the elevation \"12OO\" is not a number"},
      {"2O140924", 6, "column TO_DATE: \"2O140924\" is not a date"},
      {"20040230", 6, "column TO_DATE: \"20040230\" is not a date"},
      {"20050101", 5, "column FROM_DATE: the begin date \"20050101\" comes after the end date \"20040920\""},
      {"00000101", 5, "column FROM_DATE: \"00000101\" is not a date"},
      {"1e-300", 11, "column POINT_BALANCE_UNCERTAINTY: the uncertainty \"1e-300\" is not within 1 to 100000 mm w.e."},
      {"1e300", 11, "column POINT_BALANCE_UNCERTAINTY: the uncertainty \"1e300\" is not within 1 to 100000 mm w.e."},
      {"20000", 9, "column POINT_ELEVATION: the elevation \"20000\" is not within -500 to 9000 m, any glacier's surface"},
      {"99999999", 6, "column TO_DATE: the end date \"99999999\" lies in 9999, years from the reading's year 2004 (with it, the "
                      "reading reaches back to the year -5991)"},
  };
  for (const Case& c : cases) {
    // A row that is good in all its 16 fields, so that the one replaced below is the only reason
    // for a refusal. The dates also matter to the cases: a begin of 20050101 is wrong only against
    // the end 20040920.
    std::vector<std::string> f = {"NO",    "TESTBREEN", "",     "2004", "A", "20030920", "20040920", "70.0",
                                  "21.75", "1200",      "-500", "",     "",  "",         "BA",       ""};
    f[static_cast<size_t>(c.column)] = c.field;
    std::string bad;
    // The comma goes before every field but the first, which keeps empty fields, the last one
    // included, at their places.
    for (size_t k = 0; k < f.size(); ++k) bad += (k ? "," : "") + f[k];
    TempDir dir;
    dir.write("t.csv", std::string(kUpper) + row(2003, "B", "", "", 0, 100) + bad + "\n");
    auto r = mbprep(dir, {"t.csv"});
    EXPECT_EQ(r.status, 1) << c.field;
    EXPECT_EQ(r.err, std::string("mbprep: t.csv:3: ") + c.message + " (--skip-bad leaves such rows out)\n");
    EXPECT_FALSE(dir.exists("massbaln"));
    // No --force is needed, since the refused run above left no outputs behind.
    r = mbprep(dir, {"t.csv", "--skip-bad"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.rfind(std::string("mbprep: t.csv:3: ") + c.message + "; row left out\n", 0), 0u) << r.err;
  }
  // A span reaching back to the year 0.
  TempDir dir;
  // A reading counts back from its own year: two years from 0001 to 0003, booked under year 1,
  // cover 1 - 2 + 1 = 0 and 1. The -5991 of the case above comes the same way: 2004 - (9999 -
  // 2003) + 1.
  dir.write("t.csv", std::string(kUpper) + row(1, "A", "00010101", "00030101", 0, 100));
  EXPECT_NE(mbprep(dir, {"t.csv"}).err.find("reaches back to the year 0"), std::string::npos);
}

TEST(Mbprep, OutputsNeverReplaceTheTableOrEachOtherInPart) {
  TempDir dir;
  const std::string table = std::string(kUpper) + row(2000, "A", "", "", 0, 100) + row(2001, "A", "", "", 0, 200);
  // The table is stored under the name of one of mbprep's own outputs, so writing that output
  // would destroy the input. Even --force must not allow it.
  for (const char* name : {"input1.txt", "sites.csv"}) {
    dir.write(name, table);
    auto r = mbprep(dir, {name, "--force"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string("mbprep: ./") + name + ": is the table being read; choose another --out directory\n");
    EXPECT_EQ(dir.read(name), table);
    // Removed so that the checks further down start clean: they expect input1.txt to be the only
    // output in the way and sites.csv to be absent.
    std::filesystem::remove(dir / name);
  }
  dir.write("t.csv", table);
  dir.write("input1.txt", "1 0 0 2\n0 0\n0 0 0\nmine\n2000\n2\n");  // a hand-made parameter file
  auto r = mbprep(dir, {"t.csv"});
  EXPECT_EQ(r.status, 1);
  // Only the outputs that are really there are named, unlike the full list after a complete run.
  EXPECT_EQ(r.err, "mbprep: ./input1.txt: exist already; --force replaces them\n");
  EXPECT_EQ(dir.read("input1.txt"), "1 0 0 2\n0 0\n0 0 0\nmine\n2000\n2\n");
  // A set that cannot be written whole is not written in part.
  std::filesystem::create_directory(dir / "massbaln");
  // A folder now stands where massbaln should go. --force permits replacing files, but a folder
  // cannot be overwritten by a file, so this output must fail.
  r = mbprep(dir, {"t.csv", "--force"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("./massbaln: cannot write it (Is a directory)"), std::string::npos) << r.err;
  // input1.txt could have been replaced by itself, yet it keeps its old content because another
  // file of the set failed.
  EXPECT_EQ(dir.read("input1.txt"), "1 0 0 2\n0 0\n0 0 0\nmine\n2000\n2\n");
  EXPECT_FALSE(dir.exists("sites.csv"));
  EXPECT_FALSE(dir.exists("mbprep-summary.txt"));
}

// A semicolon table with decimal commas, as a spreadsheet in Norway writes
// it, gives the inputs of the same table with points, and says so once.
TEST(Mbprep, DecimalCommasOfASemicolonTable) {
  TempDir dir;
  std::string comma = testing_support::read_file(std::string(TEST_DATA_DIR) + "/prep/langfjordjokelen-1989-1993.csv");
  dir.write("points.csv", comma);
  // Both exchanges are made in one pass, each character looked at once: "70.127045,21.7" becomes
  // "70,127045;21,7". Done one after the other in the wrong order, the new decimal commas would
  // turn into semicolons as well.
  for (char& c : comma) c = c == ',' ? ';' : c == '.' ? ',' : c;
  dir.write("semicolons.csv", comma);
  auto r = mbprep(dir, {"points.csv", "--out", "a"});
  ASSERT_EQ(r.status, 0) << r.err;
  r = mbprep(dir, {"semicolons.csv", "--out", "b"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.rfind("mbprep: ", 0), 0u);
  // The count that stands before this text is left unchecked, so the sample table may change
  // without touching the test.
  EXPECT_NE(r.err.find(" numbers of the table written with a decimal comma (70,127045) read as such\n"), std::string::npos)
      << r.err;
  for (const char* f : {"input1.txt", "massbaln", "sites.csv"}) EXPECT_EQ(dir.read(std::string("a/") + f), dir.read(std::string("b/") + f)) << f;
}

TEST(Mbprep, HugeNumbersAreWrittenWhole) {
  TempDir dir;
  std::string t = std::string(kUpper) + "NO,TESTBREEN,,2000,A,,,70.0,21.75,1200,100,,,,BA,\n";
  dir.write("t.csv", t);
  ASSERT_EQ(mbprep(dir, {"t.csv", "--norm", "1e300,0,0,1"}).status, 0);
  for (const char* f : {"input1.txt", "massbaln", "sites.csv"}) {
    const std::string text = dir.read(f);
    // Any byte other than a newline or printable ASCII fails, which would show up a number cut
    // short or followed by stray memory.
    for (char c : text) EXPECT_TRUE(c == '\n' || (c >= ' ' && c <= '~')) << f << ": byte " << int(c);
  }
  // The first number of the first line must read back as exactly 1e300, so no digits or exponent
  // may be lost on the way.
  EXPECT_EQ(std::stod(lines(dir.read("input1.txt"))[0].substr(0, lines(dir.read("input1.txt"))[0].find(' '))), 1e300);
}

}  // namespace

namespace {

// A sign typed wrong in the stake table (+2.01 for -2.01, Langfjordjøkelen's
// stake L3098 in 2001, at a site read most years) stands first among the
// largest residuals of report.html, traced back to its line of the table.
TEST(Mbprep, ASignErrorIsTracedToItsTableLine) {
  TempDir dir;
  std::string table = testing_support::read_file(std::string(EXAMPLES_DIR) + "/langfjordjokelen/wgms-points.csv");
  const std::string line138 = "NO,LANGFJORDJOEKELEN,,2001,L3098,20001011,20011007,70.125329,21.717690,899,-2010,,,,BA,";
  // If the example table changes, the test stops here with a clear cause; otherwise the
  // replacement below would have no line to work on.
  ASSERT_NE(table.find(line138), std::string::npos);
  // Only the minus sign goes. The line stays where it is in the table, so its number, 138, is
  // still the one to be traced.
  table.replace(table.find(line138), line138.size(), "NO,LANGFJORDJOEKELEN,,2001,L3098,20001011,20011007,70.125329,21.717690,899,2010,,,,BA,");
  dir.write("t.csv", table);
  // The order matters: mbprep turns the table into the inputs, the others work in the same folder
  // on what is there by then, and the report is read only after mbplot has run.
  for (const char* program : {MBPREP_BINARY, MBFIT_BINARY, MBSTAT_BINARY, MBPLOT_BINARY}) {
    // Only mbprep is given the table. The std::string makes this a comparison of text; two plain
    // char pointers would be compared by address.
    const std::vector<std::string> args = program == std::string(MBPREP_BINARY) ? std::vector<std::string>{"t.csv"}
                                                                                 : std::vector<std::string>{};
    const auto r = testing_support::run_program(program, dir.path(), args);
    ASSERT_EQ(r.status, 0) << program << ": " << r.err;
    // mbstat warns of it, with its table line.
    if (program == std::string(MBSTAT_BINARY)) {
      const size_t note = r.err.find("mbstat: note: point ");
      ASSERT_NE(note, std::string::npos) << r.err;
      // Cut down to the one line of the note, so that the year and the table line are found in the
      // same note and not in two different ones.
      const std::string line = r.err.substr(note, r.err.find('\n', note) - note);
      EXPECT_NE(line.find(", 2001: a studentised residual of "), std::string::npos) << line;
      EXPECT_NE(line.find(", beyond 5 (table line 138): a sign, a unit or a digit typed wrong?"), std::string::npos)
          << line;
    }
  }
  const std::string html = dir.read("plot/report.html");
  EXPECT_NE(html.find("(table line 138): a sign, a unit or a digit typed wrong?"), std::string::npos);  // its Warnings
  const size_t table_at = html.find("id=\"residuals-table\"");
  ASSERT_NE(table_at, std::string::npos);
  // The search starts at the table's id, so this is the body of the residuals table and not of an
  // earlier one. Its first row is the largest residual.
  const size_t first_row = html.find("<tbody>", table_at);
  const std::string row = html.substr(first_row, html.find("</tr>", first_row) - first_row);
  EXPECT_NE(row.find("<td>L3098</td>"), std::string::npos) << row;  // the reading's own stake id, not the site's all
  EXPECT_NE(row.find("<td>138</td>"), std::string::npos) << row;  // the table line
  EXPECT_NE(row.find(">2001<"), std::string::npos) << row;
}

}  // namespace

namespace {

// POINT_BALANCE_UNCERTAINTY carried through: mbprep writes the uncertainty
// of each measurement (of a mean of readings, that of the mean), and mbstat
// --weights uncertainty weighs by it, the measurements without one by the
// median, and says how many.
TEST(Mbprep, UncertaintiesWeighTheFit) {
  TempDir dir;
  std::istringstream in(testing_support::read_file(std::string(TEST_DATA_DIR) + "/prep/langfjordjokelen-1989-1993.csv"));
  std::string table, line;
  // Counts the annual rows, those with ",BA,". Of each four, the first and third get 200, the
  // second 400 and the fourth none, so that measurements with and without an uncertainty both
  // occur.
  int annual = 0;
  while (std::getline(in, line)) {
    // Fields: ..., POINT_BALANCE (11th), POINT_BALANCE_UNCERTAINTY (12th), ...
    if (line.find(",BA,") != std::string::npos && ++annual % 4 != 0) {
      size_t at = 0;
      // Each step moves just past the next comma, so after eleven of them the position is the
      // start of the twelfth field.
      for (int f = 0; f < 11; ++f) at = line.find(',', at) + 1;
      line.insert(at, annual % 2 ? "200" : "400");
    }
    // getline drops the newline, so it is put back to keep one row to a line.
    table += line + "\n";
  }
  dir.write("t.csv", table);
  ASSERT_EQ(mbprep(dir, {"t.csv"}).status, 0);
  const std::vector<formats::UncertaintyRow> rows =
      formats::read_uncertainty_csv(dir.read("uncertainties.csv"), "uncertainties.csv");
  ASSERT_FALSE(rows.empty());
  // The table is in mm and sigma in m w.e., so 200 and 400 become 0.2 and 0.4. Smaller values are
  // allowed because a mean of several readings is less uncertain than the readings themselves.
  for (const formats::UncertaintyRow& r : rows) EXPECT_TRUE(r.sigma == 0.2 || r.sigma == 0.4 || r.sigma < 0.4) << r.sigma;

  const auto r = testing_support::run_program(MBSTAT_BINARY, dir.path(), {"--weights", "uncertainty"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The count is taken from the rows of uncertainties.csv, so mbstat must have matched every one
  // of them to a measurement.
  EXPECT_NE(r.err.find("weights 1/sigma^2: " + std::to_string(rows.size()) + " measurements with an uncertainty"),
            std::string::npos)
      << r.err;
  // s is a ratio under these weights, and the median variance is written
  // with the digits worth reading.
  EXPECT_NE(r.err.find(" (a ratio: the residuals in units of their uncertainties)"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("0000000"), std::string::npos) << r.err;
  const std::string summary = dir.read("stat/summary.json");
  EXPECT_NE(summary.find("\"weights\": \"uncertainty\""), std::string::npos);
  EXPECT_NE(summary.find("\"measurements_with_one\": " + std::to_string(rows.size())), std::string::npos);

  // A hand-made table of an uncertainty beyond any reading's is refused at
  // its line, never fitted into tables of NaN.
  const std::string written = dir.read("uncertainties.csv");
  std::string tiny = written.substr(0, written.find('\n') + 1);
  // tiny holds just the header at this point, so its size is the offset of the first data row,
  // which is taken with its newline.
  const std::string first = written.substr(tiny.size(), written.find('\n', tiny.size()) + 1 - tiny.size());
  tiny += first.substr(0, first.rfind(',') + 1) + "1e-300\n";
  dir.write("uncertainties.csv", tiny);
  const auto refused = testing_support::run_program(MBSTAT_BINARY, dir.path(), {"--weights", "uncertainty"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("uncertainties.csv:2: sigma: expected an uncertainty of 0.0001 to 1000 m w.e., found "
                             "\"1e-300\""),
            std::string::npos)
      << refused.err;

  // Without the file, weights that were asked for by name are an error; mbstat must not fall back
  // to an unweighted fit.
  std::filesystem::remove(dir / "uncertainties.csv");
  const auto missing = testing_support::run_program(MBSTAT_BINARY, dir.path(), {"--weights=uncertainty"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("uncertainties.csv: not there: --weights uncertainty needs"), std::string::npos)
      << missing.err;
}

}  // namespace
