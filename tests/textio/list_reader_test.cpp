// The free-format reading rules, on text held in memory.
#include "textio/list_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/temp_dir.h"
#include "textio/error.h"

namespace textio {
namespace {

// Feeds text to a ListReader, mostly from memory and in one test from a file, and checks the
// values, status, line, item number and offending text it gives back. Reader ties a StringSource
// to a ListReader, and ints reads n integers and checks how the read ended. A ListReader keeps its
// place between reads, so where a test reads more than once the order of the calls is part of what
// it checks.
struct Reader {
  explicit Reader(std::string text) : source("test", std::move(text)), reader(source) {}
  // Must stay ahead of reader: members are built in the order of declaration, and reader is
  // constructed from source.
  StringSource source;
  ListReader reader;
};

// Places the read leaves alone keep fill, so with the default a null value shows as -1. A wrong
// status is reported without stopping, and the vector is returned in either case.
std::vector<int32_t> ints(ListReader& r, size_t n, ReadStatus expect = ReadStatus::done, int32_t fill = -1) {
  std::vector<int32_t> v(n, fill);
  ReadResult res = r.read(std::span<int32_t>(v));
  EXPECT_EQ(res.status, expect) << res.problem << " " << res.found;
  return v;
}

using V = std::vector<int32_t>;

TEST(ListReader, SeparatorsTable) {
  struct Case {
    const char* text;
    V want;
  } cases[] = {
      {"1 2 3", {1, 2, 3}},
      {"1,2,3", {1, 2, 3}},
      {"1 ,2, 3", {1, 2, 3}},
      {"\t1\t2  \t 3\r", {1, 2, 3}},
      {"1 2 3 4 5", {1, 2, 3}},       // the rest of the line is discarded
      {"1,\n2 3", {1, 2, 3}},         // the end of a line is a blank
      {"1\n\n   \n2\n3", {1, 2, 3}},  // empty lines are passed over
      {"1,,3", {1, -1, 3}},           // null value
      {",2,3", {-1, 2, 3}},           // a comma at the start is a null first value
      {"  ,2,3", {-1, 2, 3}},
      {"1,\n,3", {1, -1, 3}},  // commas on both sides of a line end enclose a null
      {"1 2\n,3", {1, 2, 3}},  // blanks then a comma: one separator
      {"3*0", {0, 0, 0}},
      {"2*7 9", {7, 7, 9}},
      {"2* 9", {-1, -1, 9}},  // r* alone: r nulls
      {"1 2*", {1, -1, -1}},
      {"5*4", {4, 4, 4}},       // repeats beyond the read are discarded
      {"1/ 2 3", {1, -1, -1}},  // a slash ends the read
      {"1 2/", {1, 2, -1}},
      {"/", {-1, -1, -1}},
      {"+5 -0 -7", {5, 0, -7}},
  };
  for (const Case& c : cases) {
    Reader r(c.text);
    // Nulls count as items read: "/" and "1 2*" must end as done, not as end, though the text
    // gives fewer than three numbers.
    EXPECT_EQ(ints(r.reader, 3), c.want) << c.text;
  }
}

TEST(ListReader, EachReadStartsOnTheLineAfterTheLastOneTouched) {
  Reader r("1 2\n3 4 99\n5\n\n6 7 8\n");
  double four[4] = {};
  ASSERT_EQ(r.reader.read(std::span<double>(four)).status, ReadStatus::done);
  EXPECT_EQ(four[3], 4);
  EXPECT_EQ(ints(r.reader, 1), V{5});
  ReadResult res;
  int32_t two[2] = {};
  res = r.reader.read(std::span<int32_t>(two));
  EXPECT_EQ(res.first_line, 5);  // the empty line 4 is passed over
  EXPECT_EQ(two[1], 7);
  EXPECT_EQ(ints(r.reader, 1, ReadStatus::end), V{-1});
}

TEST(ListReader, EndKeepsWhatWasFilled) {
  Reader r("1 2");
  int32_t v[4] = {9, 9, 9, 9};
  ReadResult res = r.reader.read(std::span<int32_t>(v));
  EXPECT_EQ(res.status, ReadStatus::end);
  // Two of the four values were stored before the text ran out, and item gives that count; v[2]
  // still holds its 9.
  EXPECT_EQ(res.item, 2);
  EXPECT_EQ(v[1], 2);
  EXPECT_EQ(v[2], 9);
}

TEST(ListReader, ErrorsNameLineItemAndText) {
  struct Case {
    const char* text;
    long line;
    int item;
    const char* found;
    const char* problem;
  } cases[] = {
      {"1 2.5 3", 1, 2, "2.5", "expected an integer"},
      {"\n1 2\n1e3", 3, 3, "1e3", "expected an integer"},
      {"1 5. 3", 1, 2, "5.", "expected an integer"},
      {"1 abc", 1, 2, "abc", "expected an integer"},
      {"1 2 3000000000", 1, 3, "3000000000", "expected an integer between -2147483648 and 2147483647"},
      {"1 '2' 3", 1, 2, "'2'", "expected an integer"},
      {"1 \"2 3", 1, 2, "\"2", "expected an integer"},
      {"0*1 2 3", 1, 1, "0*1", "expected a repeat count of 1 or more"},
      {"2*x", 1, 1, "2*x", "expected an integer"},
  };
  for (const Case& c : cases) {
    Reader r(c.text);
    int32_t v[3] = {};
    ReadResult res = r.reader.read(std::span<int32_t>(v));
    EXPECT_EQ(res.status, ReadStatus::error) << c.text;
    EXPECT_EQ(res.line, c.line) << c.text;
    EXPECT_EQ(res.item, c.item) << c.text;
    EXPECT_EQ(res.problem, c.problem) << c.text;
    EXPECT_EQ(res.found, c.found) << c.text;
  }
}

TEST(ListReader, NulByteIsNoSeparator) {
  // The length is given because a string built from the bare literal would stop at the NUL and
  // lose the last three characters.
  Reader r(std::string("1 2\0 3", 6));
  int32_t v[3] = {};
  ReadResult res = r.reader.read(std::span<int32_t>(v));
  ASSERT_EQ(res.status, ReadStatus::error);
  EXPECT_EQ(res.found, std::string("2\0", 2));
}

TEST(ListReader, RealsAcceptEveryForm) {
  Reader r("1 -2.5 +3 1.5D2 -inf NaN 1e999 .5\n");
  double v[8] = {};
  ASSERT_EQ(r.reader.read(std::span<double>(v)).status, ReadStatus::done);
  EXPECT_EQ(v[0], 1);
  EXPECT_EQ(v[1], -2.5);
  EXPECT_EQ(v[2], 3);
  EXPECT_EQ(v[3], 150);
  // A real beyond the range, such as 1e999 below, becomes infinity and does not fail the read.
  EXPECT_EQ(v[4], -INFINITY);
  EXPECT_TRUE(std::isnan(v[5]));
  EXPECT_EQ(v[6], INFINITY);
  EXPECT_EQ(v[7], 0.5);
  // An exponent without its letter is refused, although D is accepted in place of E.
  Reader bad("1.0+3");
  double one[1];
  ReadResult res = bad.reader.read(std::span<double>(one));
  EXPECT_EQ(res.status, ReadStatus::error);
  EXPECT_EQ(res.problem, "expected a number");
}

TEST(ListReader, TextItems) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"abc def", "abc           "},   {"'abc def' x", "abc def       "},  {"\"it''s\"", "it''s         "},
      {"'it''s'", "it's          "},   {"'a,b/c'", "a,b/c         "},      {"abcdefghijklmnopq", "abcdefghijklmn"},
      {"name/rest", "name          "}, {"'two\nlines'", "twolines      "}, {"2*'ab'", "ab            "},
  };
  // Text comes back 14 characters wide, padded with blanks or cut. A doubled quote stands for one
  // only inside quotes of the same kind, so "it''s" in double quotes keeps both apostrophes. A
  // line end inside quotes adds nothing: two and lines join as twolines.
  for (const Case& c : cases) {
    Reader r(c.text);
    std::string s;
    const Item items[] = {Item::text(s)};
    ASSERT_EQ(r.reader.read(items).status, ReadStatus::done) << c.text;
    EXPECT_EQ(s, c.want) << c.text;
  }
}

TEST(ListReader, MixedItemsAndFloat) {
  Reader r("'BASIN' 1995 7780085.3 2.5\n");
  std::string name;
  int32_t year = 0;
  float x = 0;
  double d = 0;
  const Item items[] = {Item::text(name), Item::integer(year), Item::real32(x), Item::real(d)};
  ASSERT_EQ(r.reader.read(items).status, ReadStatus::done);
  EXPECT_EQ(name, "BASIN         ");
  EXPECT_EQ(year, 1995);
  // Floats of this size lie 0.5 apart, so 7780085.3 becomes 7780085.5.
  EXPECT_EQ(x, 7780085.5f);
  EXPECT_EQ(d, 2.5);
}

TEST(ListReader, QuoteAfterTextMustBeFollowedBySeparator) {
  Reader r("'abc'def");
  std::string s;
  const Item items[] = {Item::text(s)};
  ReadResult res = r.reader.read(items);
  EXPECT_EQ(res.status, ReadStatus::error);
  // The text reported is what follows the closing quote, not the whole item.
  EXPECT_EQ(res.found, "def");
}

TEST(FileSource, LinesAcrossBlocksAndNoFinalNewline) {
  // Lines far longer than one read block, many short ones, a last line without LF.
  std::string text(300000, ' ');
  text += "42\n";
  for (int k = 0; k < 50000; ++k) text += "\n";
  text += std::string(70000, 'x') + "\n7";
  testing_support::TempDir dir;
  dir.write("f", text);
  FileSource source("f", ::open((dir / "f").c_str(), O_RDONLY));
  ListReader reader(source);
  EXPECT_EQ(ints(reader, 1), V{42});
  std::string s;
  const Item items[] = {Item::text(s)};
  ASSERT_EQ(reader.read(items).status, ReadStatus::done);
  EXPECT_EQ(s, "xxxxxxxxxxxxxx");
  EXPECT_EQ(reader.line(), 50002);
  // The 70000 x were cut to 14 for the item, and the rest of that line must not be taken for the
  // next value.
  EXPECT_EQ(ints(reader, 1), V{7});
  EXPECT_EQ(ints(reader, 1, ReadStatus::end), V{-1});
}

TEST(FileSource, ADirectoryCannotBeRead) {
  testing_support::TempDir dir;
  // On POSIX systems a directory can be opened read-only; it is reading from it that fails, so the
  // error is expected from next.
  FileSource source("d", ::open(dir.path().c_str(), O_RDONLY));
  std::string_view line;
  EXPECT_THROW(source.next(line), Error);
}

}  // namespace
}  // namespace textio
