// Point records, direct and sequential files, and the console dialogue.
#include "survey/point_file.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "support/temp_dir.h"
#include "textio/error.h"

namespace survey {
namespace {

using testing_support::TempDir;

// A channel whose console is in memory, working in a scratch directory.
struct Fixture {
  Fixture(const std::string& answers = "") : in(answers), file(in, out) {
    old = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
  }
  ~Fixture() { std::filesystem::current_path(old); }
  TempDir dir;
  std::filesystem::path old;
  std::istringstream in;
  std::ostringstream out;
  PointFile file;
};

TEST(PointRecord, LayoutOfRecord12) {
  std::string r = format_record({12, 1234.5, 0, 0, 0, 0});
  ASSERT_EQ(r.size(), 54u);
  EXPECT_EQ(r.substr(0, 7), "   12  ");
  EXPECT_EQ(r.substr(7, 12), "    1234.500");
  EXPECT_EQ(r, "   12      1234.500         0.000       0.000    0   0");
}

TEST(PointRecord, ReadingByColumns) {
  struct Case {
    const char* text;
    bool ok;
    PointRecord want;
  } cases[] = {
      {"   12      1234.500      -567.250    10.000   3   4", true, {12, 1234.5, -567.25, 10, 3, 4}},
      {"   12      1 234.500", true, {12, 1234.5, 0, 0, 0, 0}},  // blanks ignored, short record padded
      {"    7       1234500", true, {7, 1234.5, 0, 0, 0, 0}},    // no point: 3 implied decimals
      {"    7            -5", true, {7, -0.005, 0, 0, 0, 0}},
      {"    7         1.5E2", true, {7, 150, 0, 0, 0, 0}},
      {"", true, {0, 0, 0, 0, 0, 0}},
      {"   1a      1234.500", false, {}},
      {"   12      12x4.500", false, {}},
      {"   12      1234.500         0.000     0.000   0 1.5", false, {}},
  };
  for (const Case& c : cases) {
    PointRecord r;
    EXPECT_EQ(parse_record(c.text, r), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(r.num, c.want.num) << c.text;
    EXPECT_DOUBLE_EQ(r.x, c.want.x) << c.text;
    EXPECT_DOUBLE_EQ(r.y, c.want.y) << c.text;
    EXPECT_DOUBLE_EQ(r.z, c.want.z) << c.text;
    EXPECT_EQ(r.k1, c.want.k1) << c.text;
    EXPECT_EQ(r.k2, c.want.k2) << c.text;
  }
}

TEST(Ouvert, ModesByFirstLetterZeroAndMissingFile) {
  Fixture f("dpoints\nDpoints\n0\nnothing\n");
  f.dir.write("dpoints", "");
  f.dir.write("Dpoints", "");
  std::string name;
  int ierr = -1;
  float mode = 0;
  f.file.ouvert(name, ierr, mode);
  EXPECT_EQ(name, "dpoints       ");
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(mode, 1.0f);
  f.file.ouvert(name, ierr, mode);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(mode, 2.0f);
  f.file.ouvert(name, ierr, mode);
  EXPECT_EQ(ierr, 2);
  EXPECT_EQ(mode, 2.0f);  // unchanged
  f.file.ouvert(name, ierr, mode);
  EXPECT_EQ(ierr, 1);
  EXPECT_EQ(mode, 2.0f);  // set before the opening is tried
  EXPECT_EQ(f.out.str(),
            " nom du fichier\n\n nom du fichier\n\n nom du fichier\n\n nom du fichier\n\n ce fichier n existe pas\n");
  EXPECT_THROW(f.file.ouvert(name, ierr, mode), textio::Error);  // end of the console input
}

TEST(Direct, WriteReadMismatchAndFailures) {
  Fixture f;
  f.dir.write("dpts", "");
  int ierr = -1;
  float mode = 0;
  f.file.ouver1("dpts", ierr, mode);
  ASSERT_EQ(ierr, 0);
  ASSERT_EQ(mode, 1.0f);
  f.file.ecrit(12, 1234.5, -1, 2450.25, 1, 2, mode);
  f.file.ecrit(2, 1, 2, 3, 0, 0, mode);
  std::string bytes = f.dir.read("dpts");
  ASSERT_EQ(bytes.size(), 12u * 56);
  EXPECT_EQ(bytes.substr(56, 56), format_record({2, 1, 2, 3, 0, 0}) + "  ");
  EXPECT_EQ(bytes.substr(11 * 56, 7), "   12  ");
  EXPECT_EQ(bytes.substr(11 * 56 + 7, 12), "    1234.500");

  PointRecord r;
  f.file.lectur(12, r, ierr, mode);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(r.x, 1234.5);
  EXPECT_EQ(r.z, 2450.25);
  EXPECT_EQ(r.k2, 2);
  f.file.lectur(5, r, ierr, mode);  // inside the gap before record 12
  EXPECT_EQ(ierr, 2);
  f.file.lectur(13, r, ierr, mode);  // past the end
  EXPECT_EQ(ierr, 2);
  f.file.lectur(0, r, ierr, mode);
  EXPECT_EQ(ierr, 2);
  EXPECT_EQ(f.out.str(), "\n");  // only the successful read wrote its empty line

  // A record holding another number: its values with ierr 1, and the empty line.
  f.file.ecrit(3, 7, 8, 9, 0, 0, mode);
  std::string b = f.dir.read("dpts");
  b.replace(2 * 56, 5, "   99");
  f.dir.write("dpts", b);
  f.file.lectur(3, r, ierr, mode);
  EXPECT_EQ(ierr, 1);
  EXPECT_EQ(r.num, 99);
  EXPECT_EQ(r.x, 7);
  EXPECT_EQ(f.out.str(), "\n\n");

  EXPECT_THROW(f.file.ecrit(0, 1, 2, 3, 0, 0, mode), textio::Error);
}

TEST(Direct, CrLfTextFileReadsTheSame) {
  Fixture f;
  f.dir.write("dtext", format_record({1, 10, 20, 30, 0, 0}) + "\r\n" + format_record({2, 11, 21, 31, 5, 6}) + "\r\n");
  int ierr = -1;
  float mode = 0;
  f.file.ouver1("dtext", ierr, mode);
  PointRecord r;
  f.file.lectur(2, r, ierr, mode);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(r.y, 21);
  EXPECT_EQ(r.k1, 5);
}

TEST(Sequential, ReadSearchFailuresAndInsertion) {
  Fixture f;
  f.dir.write("pts", format_record({5, 1, 1, 1, 0, 0}) + "\n" + format_record({7, 2, 2, 2, 0, 0}) + "\n" +
                         format_record({9, 3, 3, 3, 0, 0}) + "\n");
  int ierr = -1;
  float mode = 0;
  f.file.ouver1("pts", ierr, mode);
  ASSERT_EQ(mode, 2.0f);
  PointRecord r;
  f.file.lectur(7, r, ierr, mode);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(r.x, 2);
  f.file.lectur(8, r, ierr, mode);  // absent: the last record, no empty line
  EXPECT_EQ(ierr, 2);
  EXPECT_EQ(r.num, 9);
  EXPECT_EQ(f.out.str(), "\n");

  // Inserted directly after the matching record; the following ones stay.
  f.file.ecrit(5, 4, 4, 4, 1, 1, mode);
  EXPECT_EQ(f.dir.read("pts"), format_record({5, 1, 1, 1, 0, 0}) + "\n" + format_record({5, 4, 4, 4, 1, 1}) + "\n" +
                                   format_record({7, 2, 2, 2, 0, 0}) + "\n" + format_record({9, 3, 3, 3, 0, 0}) + "\n");
  f.file.lectur(9, r, ierr, mode);  // the channel is still usable
  EXPECT_EQ(ierr, 0);
  EXPECT_THROW(f.file.ecrit(42, 0, 0, 0, 0, 0, mode), textio::Error);  // nothing to write after

  f.dir.write("pts", format_record({5, 1, 1, 1, 0, 0}) + "\n    x  garbage\n");
  f.file.lectur(6, r, ierr, mode);
  EXPECT_EQ(ierr, 3);
  EXPECT_THROW(f.file.ecrit(6, 0, 0, 0, 0, 0, mode), textio::Error);

  // What follows the insertion is copied whole, a line of any length too.
  const std::string tail(10000, 'z');
  f.dir.write("pts", format_record({5, 1, 1, 1, 0, 0}) + "\n" + tail + "\n");
  f.file.ecrit(5, 4, 4, 4, 1, 1, mode);
  EXPECT_EQ(f.dir.read("pts"),
            format_record({5, 1, 1, 1, 0, 0}) + "\n" + format_record({5, 4, 4, 4, 1, 1}) + "\n" + tail + "\n");
}

TEST(Saisie, IntegerOrStop) {
  Fixture f("17\n2.5\n");
  int32_t n = 0;
  f.file.saisie(n);
  EXPECT_EQ(n, 17);
  EXPECT_EQ(f.out.str(), " numero \n\n");
  try {
    f.file.saisie(n);
    FAIL();
  } catch (const textio::Error& e) {
    EXPECT_EQ(textio::diagnostic("mbsurvey", e),
              "mbsurvey: standard input:2: a point number: expected an integer, found \"2.5\"");
  }
  EXPECT_THROW(f.file.saisie(n), textio::Error);
}

}  // namespace
}  // namespace survey

namespace survey {
namespace {

// The lookup as reading every line in turn does it: each line cut at 4095
// characters and at a NUL byte, its CR dropped, read into the record; the
// first that cannot be read stops it.
void lookup_by_every_record(const std::string& text, int32_t nrec, PointRecord& rec, int& ierr) {
  ierr = 0;
  for (size_t p = 0; p < text.size();) {
    const size_t nl = text.find('\n', p);
    std::string line = text.substr(p, nl == std::string::npos ? std::string::npos : nl - p);
    p = nl == std::string::npos ? text.size() : nl + 1;
    line = line.substr(0, 4095);
    line = line.substr(0, line.find('\0'));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!parse_record(line, rec)) {
      ierr = 3;
      return;
    }
    if (rec.num == nrec) return;
  }
  ierr = 2;
}

// Files of records and of what is not one (exponents in and out of range,
// blanks, signs, stray characters, CR LF, NUL bytes, lines of any length, no
// last line end), up to 10 MB so that lines cross the lookup's blocks: the
// block-wise lookup finds what reading every record finds, and leaves the
// record as it leaves it.
TEST(Sequential, LookupAgreesWithReadingEveryRecord) {
  std::mt19937 rng(7);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const char* odd_reals[] = {"  1.5e3     ", "  -2.25D+02 ", "   1.0e999  ", "   1e-400   ", "  12.3.4    ",
                             "     -      ", "   +7.5     ", "   1 2 3    ", "   4.5x     ", "            "};
  for (int file = 0; file < 6; ++file) {
    SCOPED_TRACE(file);
    std::string text;
    // File 3, of readable records only, is read to its end: more than one
    // of the lookup's blocks of 8 MiB.
    const int lines = file < 3 ? 60 : file == 3 ? 180000 : 60000;
    const int bad_every = file % 3 == 0 ? 1000000 : file % 3 == 1 ? 5000 : 200;
    for (int k = 0; k < lines; ++k) {
      std::string line = format_record({1 + pick(300), pick(100000) / 7.0, -pick(100000) / 3.0, pick(4000) / 1.1,
                                        pick(20), pick(20)});
      switch (pick(bad_every)) {
        case 0: line.replace(7, 12, odd_reals[pick(10)]); break;
        case 1: line[static_cast<size_t>(pick(54))] = "x+-.e \r\0"[pick(8)]; break;
        case 2: line += std::string(static_cast<size_t>(pick(6000)), 'q'); break;
        case 3: line = line.substr(0, static_cast<size_t>(pick(54))); break;
        default: break;
      }
      if (pick(10) == 0 && line.size() >= 19) line.replace(7, 12, odd_reals[pick(2)]);  // readable
      text += line + (pick(4) == 0 ? "\r\n" : "\n");
    }
    if (file == 3) {  // the one record of point 301 across the first block's end
      const size_t at = text.rfind('\n', (size_t{8} << 20) - 2) + 1;
      text.replace(at, 5, "  301");
    }
    if (file % 2) text.pop_back();  // no line end after the last
    Fixture f;
    f.dir.write("pts", text);
    int ierr = -1;
    float mode = 0;
    f.file.ouver1("pts", ierr, mode);
    for (int32_t nrec : {1, 2, 150, 299, 300, 301, 0, -1}) {
      PointRecord want{-5, -5, -5, -5, -5, -5}, got = want;
      int want_err = -1, got_err = -1;
      lookup_by_every_record(text, nrec, want, want_err);
      f.file.lectur(nrec, got, got_err, mode);
      ASSERT_EQ(got_err, want_err) << nrec;
      EXPECT_EQ(got.num, want.num) << nrec;
      for (auto [a, b] : {std::pair{got.x, want.x}, {got.y, want.y}, {got.z, want.z}}) EXPECT_EQ(a, b) << nrec;
      EXPECT_EQ(got.k1, want.k1) << nrec;
      EXPECT_EQ(got.k2, want.k2) << nrec;
    }
  }
}

}  // namespace
}  // namespace survey
