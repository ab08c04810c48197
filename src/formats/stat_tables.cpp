// mbstat's tables read back: each declared table by its declaration, the
// summary from its JSON, the set checked against the summary's record.
#include "formats/stat_tables.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <unordered_map>
#include <vector>

#include "formats/hypsometry_table.h"
#include "formats/inputs.h"
#include "textio/checksum.h"
#include "textio/cores.h"
#include "textio/csv.h"
#include "textio/error.h"
#include "textio/number_text.h"
#include "textio/parallel_for.h"
#include "textio/text_file.h"

namespace formats {

namespace {

namespace fs = std::filesystem;
using textio::Error;

// One bound on magnitude for the tables' fields (Table::value) and for the numbers of the summary
// (value_of, the knots).
constexpr double kLargest = kLargestValue;

// One table: the header's column positions, and typed access to a row's
// fields by column name with diagnostics naming the file, line and column.
// The rows are read one at a time (a residuals table of 400 000 rows is
// never held as fields); the text must outlive the table.
class Table {
 public:
  // Reads no further than the header, and gathers the missing required columns into one message.
  // The text is kept by reference and the file name by value.
  Table(const std::string& text, std::string file, const std::vector<const char*>& required)
      : text_(text), file_(std::move(file)) {
    // The header: the first line that is not blank, read with the lines before it.
    size_t end = 0;
    // After the loop `end` is the offset just past the header line. For
    // "\n\nyear,ela\n1990,2800\n" it steps through 1 and 2 and stops at 11, where the 1990 row
    // begins.
    for (;;) {
      const size_t nl = text.find('\n', end);
      const std::string_view line = std::string_view(text).substr(end, nl == std::string::npos ? std::string::npos : nl - end);
      end = nl == std::string::npos ? text.size() : nl + 1;
      // The second condition ends the loop for a text of nothing but blank lines, which then has
      // no header row and is refused below.
      if (line.find_first_not_of(" \t\r") != std::string_view::npos || end >= text.size()) break;
    }
    header_end_ = end;
    // The blank lines before the header are passed along so that the row's line number counts from
    // the top of the file; for_rows compares rows with it.
    const std::vector<textio::CsvRow> head_rows = textio::read_csv(text.substr(0, end), file_);
    if (head_rows.empty()) throw Error(file_, "the file is empty; it needs a header line");
    const std::vector<std::string>& head = head_rows.front().fields;
    header_line_ = head_rows.front().line;
    fields_ = head.size();
    // Where the header repeats a name, the later position replaces the earlier one.
    for (size_t k = 0; k < head.size(); ++k) column_[head[k]] = k;
    std::string missing;
    for (const char* name : required)
      if (!column_.count(name)) missing += std::string(missing.empty() ? "" : ", ") + name;
    if (!missing.empty())
      throw Error(file_, 1, "the header lacks the column(s) " + missing + "; is this mbstat's table?");
  }

  // Calls each for every row after the header, with the fields checked in number.
  void for_rows(const std::function<void()>& each) {
    // The whole text is walked again from its start, so that line numbers are those of the file;
    // the header and what stands before it are passed over by their line.
    textio::for_each_csv_row(text_, file_, [&](const textio::CsvRow& r) {
      if (r.line > header_line_) at_row(r, each);
    });
    // The row belongs to the reader and is gone once the walk ends, so line() and the field
    // accessors may be called only from within `each`.
    row_ = nullptr;
  }

  // The rows after the header cut into at most n pieces of whole lines, to
  // be read on threads; none where the text holds a quote (a quoted field
  // may hold a line end: for_rows reads it). lines_before counts the lines
  // of the pieces before it and lines its own, blank lines (no rows) among
  // them.
  struct Piece {
    // The offsets to read and the line numbering go with the range; the two counts below let a
    // caller reserve places for a piece's rows before any piece has been read.
    textio::CsvLines range;
    size_t lines_before, lines;
  };
  std::vector<Piece> pieces(size_t n) const {
    std::vector<Piece> out;
    // An empty result tells the caller to read the table with for_rows instead.
    if (text_.find('"') != std::string::npos) return out;
    // The 1-based number of the first line after the header: one more than the line ends up to
    // header_end_. With two blank lines before the header that is 1 + 3 = 4.
    const long line = 1 + static_cast<long>(std::count(text_.begin(), text_.begin() + static_cast<long>(header_end_), '\n'));
    size_t before = 0;
    for (const textio::CsvPiece& p : textio::csv_pieces(text_, header_end_, line, n)) {
      // `before` is a running sum: pieces of 5, 4 and 6 lines get lines_before 0, 5 and 9.
      out.push_back({p.range, before, p.lines});
      before += p.lines;
    }
    return out;
  }

  // As for_rows, over one piece.
  void for_rows_in(const Piece& piece, const std::function<void()>& each) {
    // The separator is taken from the whole text and not from the piece, so that each piece is
    // split in the same way.
    textio::for_each_csv_row_in(text_, piece.range, textio::csv_separator(text_), file_,
                                [&](const textio::CsvRow& r) { at_row(r, each); });
    row_ = nullptr;
  }

  bool has(const char* name) const { return column_.count(name) > 0; }
  const std::string& file() const { return file_; }
  // Valid only while a row is being read, as row_ is null at other times.
  long line() const { return row_->line; }

  // An empty field, a value that is not finite, or a number.
  Value value(const char* name, Range range = Range::fit) const {
    const std::string& f = field(name);
    if (f.empty()) return std::nullopt;
    double v = 0;
    // from_chars stops at the first character it cannot use, so the end must be the field's end:
    // "12.5m" is refused, and so are " 12" and "+3", since it skips no space and takes no plus
    // sign. It does accept "nan" and "inf", which is why finiteness is tested separately below.
    const auto [end, ec] = std::from_chars(f.data(), f.data() + f.size(), v);
    if (ec != std::errc() || end != f.data() + f.size())
      throw Error(file_, row_->line, std::string("column ") + name + ": expected a number, found " + textio::quoted(f))
          .with_column(name);
    if (!std::isfinite(v)) return std::nullopt;
    // What happens beyond kLargest depends on the column's range: drawn_if_within turns the value
    // into an absent one, fit makes it an error, and another range lets it through unchanged.
    if (std::fabs(v) > kLargest && range == Range::drawn_if_within) return std::nullopt;
    if (std::fabs(v) > kLargest && range == Range::fit)
      throw Error(file_, row_->line,
                  std::string("column ") + name + ": " + textio::quoted(f) +
                      " is beyond any coordinate, altitude or balance mbstat writes")
          .with_column(name);
    return v;
  }
  // For columns that must hold a number: whatever value() reports as absent, be it an empty field,
  // "nan" or a value too large to draw, is an error here.
  double number(const char* name, Range range = Range::fit) const {
    const Value v = value(name, range);
    if (!v)
      throw Error(file_, row_->line,
                  std::string("column ") + name + ": expected a finite number, found " + textio::quoted(field(name)))
          .with_column(name);
    return *v;
  }
  const std::string& text(const char* name) const { return field(name); }
  // The whole field must be digits with an optional minus sign. "12.0" is refused because parsing
  // stops at the point, and a number too large for an int is refused through ec.
  int integer(const char* name) const {
    const std::string& f = field(name);
    int v = 0;
    const auto [end, ec] = std::from_chars(f.data(), f.data() + f.size(), v);
    if (f.empty() || ec != std::errc() || end != f.data() + f.size())
      throw Error(file_, row_->line, std::string("column ") + name + ": expected an integer, found " + textio::quoted(f))
          .with_column(name);
    return v;
  }
  // integer() has already refused an empty field and words such as "true"; what is left to refuse
  // here is another number, such as 2.
  bool flag(const char* name) const {
    const int v = integer(name);
    if (v != 0 && v != 1)
      throw Error(file_, row_->line, std::string("column ") + name + ": expected 0 or 1").with_column(name);
    return v == 1;
  }
  // Throws the header's fault: it lacks a column that goes with others it has.
  [[noreturn]] void lacks(const char* name) const {
    throw Error(file_, header_line_, std::string("the header lacks the column ") + name + " that goes with the others")
        .with_column(name);
  }

 private:
  // The column of a name, looked up once a name (the names are literals).
  // A column the row's reader asks for that the header lacks (of a pair, one
  // without the other) is named as the header's fault.
  const std::string& field(const char* name) const {
    // The cache is keyed by the pointer and not by the characters. Names must therefore live as
    // long as the table; a name built in a buffer that is later reused could find another column.
    // Equal names at two addresses merely take two entries.
    auto it = at_.find(name);
    if (it == at_.end()) {
      const auto c = column_.find(name);
      if (c == column_.end()) lacks(name);
      it = at_.emplace(name, c->second).first;
    }
    // The index needs no test here, because at_row has checked that the row has as many fields as
    // the header.
    return row_->fields[it->second];
  }

  // each() at row r, its fields counted first.
  void at_row(const textio::CsvRow& r, const std::function<void()>& each) {
    // Set before `each` runs, since value(), text() and line() all read through it.
    row_ = &r;
    if (r.fields.size() != fields_)
      throw Error(file_, r.line,
                  "expected " + std::to_string(fields_) + " fields as in the header, found " +
                      std::to_string(r.fields.size()));
    each();
  }

  // Copies of a Table share this one text, so a copy for each thread costs little beyond the
  // column map.
  const std::string& text_;
  std::string file_;
  // Used to skip the header in for_rows and to place the error of a column missing from a group.
  long header_line_ = 1;
  size_t header_end_ = 0;  // the offset after the header's line
  size_t fields_ = 0;
  std::map<std::string, size_t> column_;
  // Filled from const methods, so a single Table must not be used by two threads at once, even
  // through const access; read_residuals gives each piece its own copy.
  mutable std::unordered_map<const char*, size_t> at_;
  // Points at the row being read; null before the first walk and after one that ends normally.
  const textio::CsvRow* row_ = nullptr;
};

// A declared table's groups as its header has them (groups_present[g]):
// a group is there where any of its columns is, and then all of them must be.
template <class Row>
std::vector<bool> groups_present(const Table& t, std::span<const Column<Row>> declared) {
  // Group 0 starts as present, so its columns are demanded whatever the header holds. With groups
  // 0 to 2 declared and one column of group 2 in the header, the result is {true, false, true},
  // and the second loop then asks for the rest of group 2.
  std::vector<bool> present(1, true);
  for (const Column<Row>& c : declared) {
    const size_t g = static_cast<size_t>(c.group);
    // Grows the list for an absent group too, so that the second loop can index it by any declared
    // group.
    if (g >= present.size()) present.resize(g + 1, false);
    if (t.has(c.name)) present[g] = true;
  }
  for (const Column<Row>& c : declared)
    if (present[static_cast<size_t>(c.group)] && !t.has(c.name)) t.lacks(c.name);
  return present;
}

// The header's columns of group 0, which every such table has.
template <class Row>
std::vector<const char*> required_of(std::span<const Column<Row>> declared) {
  // The names are the declaration's own pointers, which suits the pointer-keyed lookup in
  // Table::field.
  std::vector<const char*> out;
  for (const Column<Row>& c : declared)
    if (c.group == 0) out.push_back(c.name);
  return out;
}

// The row's fields of the groups present, each into its member.
template <class Row>
void read_fields(const Table& t, std::span<const Column<Row>> declared, const std::vector<bool>& present, Row& row) {
  for (const Column<Row>& c : declared) {
    // A member of an absent group keeps the default its row type gives it, and the header is not
    // asked for the column.
    if (!has_column(c, present)) continue;
    // The type of the member pointer chooses the parser, so a column's accepted text follows from
    // the type of the field it is declared for. A new member type needs a branch here unless it
    // can be assigned from a Value.
    std::visit(
        [&](auto member) {
          using T = std::remove_cvref_t<decltype(row.*member)>;
          T& v = row.*member;
          if constexpr (std::is_same_v<T, int>) {
            v = t.integer(c.name);
          } else if constexpr (std::is_same_v<T, bool>) {
            v = t.flag(c.name);
          } else if constexpr (std::is_same_v<T, std::optional<bool>>) {
            // The empty case is tested first because flag() throws on an empty field. Empty, "0"
            // and "1" thus stay three different answers.
            v = t.text(c.name).empty() ? std::nullopt : std::optional<bool>(t.flag(c.name));
          } else if constexpr (std::is_same_v<T, double>) {
            // A plain double has no way to say "absent", so an empty or non-finite field is an
            // error, unlike in the last branch.
            v = t.number(c.name, c.range);
          } else if constexpr (std::is_same_v<T, std::string>) {
            v = t.text(c.name);
          } else {
            v = t.value(c.name, c.range);
          }
        },
        c.member);
  }
}

// A declared table's rows, each checked by check(row, table) as it is read
// (the table at the row, for its line).
template <class Row, class Check>
std::vector<Row> read_declared(const std::string& text, const std::string& file, std::span<const Column<Row>> declared,
                               std::vector<bool>& present, Check check) {
  // The steps build on each other: the constructor demands the columns of group 0, groups_present
  // settles which others are there, and read_fields relies on both. `present` is handed back so
  // that the caller knows which groups the file had.
  Table t(text, file, required_of(declared));
  present = groups_present(t, declared);
  std::vector<Row> out;
  t.for_rows([&] {
    Row row;
    read_fields(t, declared, present, row);
    // Checked before it is added, so `out` holds just the earlier rows and its back() is the row
    // before this one.
    check(row, t, out);
    out.push_back(std::move(row));
  });
  return out;
}

// Years in increasing order.
template <class Row>
void check_year_follows(const Row& row, const Table& t, const std::vector<Row>& before) {
  // A repeated year is refused as well as a falling one, but gaps are allowed: 1990, 1992 passes
  // and 1990, 1990 does not.
  if (!before.empty() && row.year <= before.back().year)
    throw Error(t.file(), t.line(),
                "year " + std::to_string(row.year) + " does not follow " + std::to_string(before.back().year));
}

// ela_beyond kAbove, kBelow or empty, and with it ela_limit.
void check_beyond(const std::string& beyond, const Value& limit, const Table& t) {
  // With no side given the limit is not looked at, so a limit standing alone is accepted.
  if (beyond.empty()) return;
  if (beyond != kAbove && beyond != kBelow)
    throw Error(t.file(), t.line(), "column ela_beyond: expected above, below or nothing, found " +
                                        textio::quoted(beyond));
  // Called for its exception, not its result: a limit that value() found absent is refused by
  // number(), which names the column.
  if (!limit) t.number("ela_limit");  // names the field that is not a number
}

// `groups` receives which column groups the file carries, as in the readers below.
std::vector<StatYear> read_years(const std::string& text, const std::string& file, std::vector<bool>& groups) {
  return read_declared<StatYear>(text, file, kYearsColumns, groups, [](const StatYear& y, const Table& t, const auto& before) {
    check_year_follows(y, t, before);
    check_beyond(y.ela_beyond, y.ela_limit, t);
  });
}

std::vector<StatProfileBand> read_profile(const std::string& text, const std::string& file, std::vector<bool>& groups) {
  return read_declared<StatProfileBand>(text, file, kProfileColumns, groups,
                                        [](const StatProfileBand& b, const Table& t, const auto& before) {
                                          // A band must have height and may not start below the
                                          // top of the one before. After 2500 to 2600 a band from
                                          // 2600 passes and one from 2550 does not; a gap between
                                          // bands is accepted.
                                          if (!(b.z_high > b.z_low) || (!before.empty() && b.z_low < before.back().z_high))
                                            throw Error(t.file(), t.line(), "the bands do not ascend");
                                        });
}

std::vector<StatGlacierYear> read_glacier(const std::string& text, const std::string& file, std::vector<bool>& groups) {
  return read_declared<StatGlacierYear>(text, file, kGlacierColumns, groups,
                                        [](const StatGlacierYear& y, const Table& t, const auto& before) {
                                          // The same two rules as in read_years, so the first and
                                          // last rows hold the earliest and latest year.
                                          check_year_follows(y, t, before);
                                          check_beyond(y.ela_beyond, y.ela_limit, t);
                                        });
}

}  // namespace

// Returns normally only when every row passes, and throws at the first that does not. It writes
// nothing itself, so the promise in its messages holds where the caller runs it before writing.
void check_wgms_table(const std::string& text, const std::string& name) {
  const std::vector<textio::CsvRow> rows = textio::read_csv(text, name);
  if (rows.empty()) throw Error(name, "has no header");
  const std::vector<std::string>& header = rows[0].fields;
  // Finds the first column of that name, or nothing. No column is required: a rule whose columns
  // are absent is passed over.
  auto at = [&](const char* column) -> std::optional<size_t> {
    for (size_t k = 0; k < header.size(); ++k)
      if (header[k] == column) return k;
    return std::nullopt;
  };
  // Both bounds are themselves allowed values, and `whole` also refuses fractions.
  struct Bounds {
    const char* column;
    double least, most;
    bool whole;
  };
  // mm w.e. a year: no glacier's balance comes near 30 m w.e.; altitudes of
  // a glacier's surface; areas of a glacier.
  const Bounds ranges[] = {{"YEAR", 1000, 3000, true},
                          {"LOWER_BOUND", formats::kLowestSurface, kWholeGlacierBound, true},
                          {"UPPER_BOUND", formats::kLowestSurface, kWholeGlacierBound, true},
                          {"AREA", 0, formats::kLargestGlacier, false},
                          {"WINTER_BALANCE", -30000, 30000, true},
                          {"WINTER_BALANCE_UNC", 0, 30000, true},
                          {"SUMMER_BALANCE", -30000, 30000, true},
                          {"SUMMER_BALANCE_UNC", 0, 30000, true},
                          {"ANNUAL_BALANCE", -30000, 30000, true},
                          {"ANNUAL_BALANCE_UNC", 0, 30000, true},
                          {"ELA", formats::kLowestSurface, formats::kHighestSurface, true},
                          {"ELA_UNC", 0, formats::kHighestSurface, true},
                          {"ACC_AREA", 0, formats::kLargestGlacier, false},
                          {"ACC_AREA_UNC", 0, formats::kLargestGlacier, false},
                          {"ABL_AREA", 0, formats::kLargestGlacier, false},
                          {"ABL_AREA_UNC", 0, formats::kLargestGlacier, false},
                          {"AAR", 0, 100, true}};
  std::vector<std::optional<size_t>> where;  // each range's column, where the table has it
  for (const Bounds& g : ranges) where.push_back(at(g.column));
  // Years in order within each glacier's rows (a country's table holds many).
  std::map<std::string, double> last_year;
  // Whichever of the three the table has together tell one glacier from another; an absent one
  // counts as empty text in the key below.
  const std::optional<size_t> unit = at("POLITICAL_UNIT"), glacier = at("NAME"), id = at("WGMS_ID");
  for (size_t r = 1; r < rows.size(); ++r) {
    const std::vector<std::string>& f = rows[r].fields;
    const long line = rows[r].line;
    if (f.size() != header.size())
      throw Error(name, line, std::to_string(f.size()) + " fields under a header of " + std::to_string(header.size()) +
                                  "; nothing is written");
    // Holds just the columns that are there and filled in. The checks below ask count() first,
    // because operator[] on a missing name would add it with the value 0.
    std::map<std::string, double> v;
    // `where` was filled in the order of `ranges`, so one index serves both.
    for (size_t k = 0; k < std::size(ranges); ++k) {
      const Bounds& g = ranges[k];
      const std::optional<size_t> c = where[k];
      if (!c || f[*c].empty()) continue;
      const double x = textio::csv_number(f[*c], g.column, name, line);
      // A YEAR of 3000 passes, 3001 is out of range, and 1999.5 fails for not being whole.
      if (x < g.least || x > g.most || (g.whole && x != std::floor(x)))
        throw Error(name, line, std::string(g.column) + ": " + f[*c] + " is no value the database takes (" +
                                    textio::number_text(g.least) + " to " + textio::number_text(g.most) +
                                    (g.whole ? ", whole" : "") + "); nothing is written");
      v[g.column] = x;
    }
    if (v.count("YEAR")) {
      // The line ends between the parts keep different combinations apart: "A" with "BC" and "AB"
      // with "C" would otherwise give the same key.
      const std::string key = (unit ? f[*unit] : "") + "\n" + (glacier ? f[*glacier] : "") + "\n" + (id ? f[*id] : "");
      const auto seen = last_year.find(key);
      // Equal years pass here, unlike in check_year_follows, since one glacier's year can take
      // several rows, one for each band. 2001, 2001, 2002 is in order; 2001 after 2002 is not.
      if (seen != last_year.end() && v["YEAR"] < seen->second)
        throw Error(name, line, "the years are not in order; nothing is written");
      last_year[key] = v["YEAR"];
    }
    // A lower bound of kWholeGlacierBound marks a row for the whole glacier and not a band, so its
    // bounds need not ascend.
    if (v.count("LOWER_BOUND") && v.count("UPPER_BOUND") && v["LOWER_BOUND"] != kWholeGlacierBound &&
        !(v["LOWER_BOUND"] < v["UPPER_BOUND"]))
      throw Error(name, line, "a band whose bounds do not ascend; nothing is written");
    // The three are whole numbers, each rounded by itself, so their sum may be off by 1. Winter
    // 1200.4, summer -1500.8 and annual -300.4 become 1200, -1501 and -300, which differ by
    // exactly 1 and pass. The check is skipped where one of the three is absent.
    if (v.count("WINTER_BALANCE") && v.count("SUMMER_BALANCE") && v.count("ANNUAL_BALANCE") &&
        std::fabs(v["WINTER_BALANCE"] + v["SUMMER_BALANCE"] - v["ANNUAL_BALANCE"]) > 1)
      throw Error(name, line, "the winter and summer balances do not add up to the annual one; nothing is written");
  }
}

StatSeasons read_seasons_csv(const std::string& text, const std::string& file) {
  StatSeasons out;
  // The table has two forms, told apart by how its text begins: "year,winter," at the very start
  // chooses kSeasonsColumns, and anything else is read by kSeasonsDeviationColumns. The writer's
  // order of the first two columns therefore matters, although columns are otherwise found by
  // name.
  out.glacier_wide = text.rfind("year,winter,", 0) == 0;
  std::vector<bool> groups;
  out.years = read_declared<StatSeasonYear>(text, file, out.glacier_wide ? kSeasonsColumns : kSeasonsDeviationColumns,
                                            groups,
                                            [](const StatSeasonYear& y, const Table& t, const auto& before) {
                                              check_year_follows(y, t, before);
                                            });
  // One year with a winter or a summer value is enough to set `split`; a table without rows leaves
  // it as it was.
  for (const StatSeasonYear& y : out.years) out.split = out.split || y.winter || y.summer;
  return out;
}

// Rows are taken in any order with no check beyond the fields' own types, and the groups found are
// dropped, which is why read_stat_texts enters them itself.
std::vector<StatCalibration> read_calibration_csv(const std::string& text, const std::string& file) {
  std::vector<bool> groups;
  return read_declared<StatCalibration>(text, file, kCalibrationColumns, groups,
                                        [](const StatCalibration&, const Table&, const auto&) {});
}

namespace {

std::vector<StatBand> read_bands(const std::string& text, const std::string& file, std::vector<bool>& groups) {
  return read_declared<StatBand>(text, file, kBandsColumns, groups, [](const StatBand& b, const Table& t, const auto&) {
    // An area of zero is accepted. Each band is judged alone, so the order of the bands is not
    // checked here as it is in read_profile.
    if (!(b.z_high > b.z_low) || b.area < 0) throw Error(t.file(), t.line(), "not a band of a hypsometry");
  });
}

std::vector<StatPoint> read_points(const std::string& text, const std::string& file, std::vector<bool>& groups) {
  return read_declared<StatPoint>(text, file, kPointsColumns, groups, [](const StatPoint& p, const Table& t, const auto& before) {
    // Points must run 1, 2, 3 without a gap, so that point p is found at index p - 1 of the
    // result.
    if (p.point != static_cast<int>(before.size()) + 1)
      throw Error(t.file(), t.line(),
                  "expected point " + std::to_string(before.size() + 1) + ", found " + std::to_string(p.point));
  });
}

// A row of residuals.csv, with the summary's points and years.
StatResidual residual_row(const Table& t, const std::vector<bool>& present, const StatSummary& s) {
  StatResidual r;
  // The row type is named explicitly because it cannot be deduced through the conversion of the
  // column list to a span.
  read_fields<StatResidual>(t, kResidualsColumns, present, r);
  // Keeps later lookups by point and year within the summary's bounds: with 12 points and the
  // years 1990 to 2005, point 13 or year 2006 is refused. The summary must have been read before.
  if (r.point < 1 || r.point > s.points || r.year < s.first_year || r.year > s.last_year)
    throw Error(t.file(), t.line(),
                "point " + std::to_string(r.point) + ", year " + std::to_string(r.year) +
                    " is outside the points and years of summary.json");
  if (r.span < 1)
    throw Error(t.file(), t.line(), "column span: a measurement covers 1 year or more, found " + std::to_string(r.span));
  return r;
}

// Tables of this size or more are read in pieces on threads.
constexpr size_t kPiecesFrom = 1 << 20;  // bytes

std::vector<StatResidual> read_residuals(const std::string& text, const std::string& file, const StatSummary& s,
                                         std::vector<bool>& present) {
  // Tables of an mbstat before the leverage have no such columns: their
  // measurements are read without it.
  Table t(text, file, required_of<StatResidual>(kResidualsColumns));
  // Settled once from the header, before any thread starts; the pieces then only read it.
  present = groups_present<StatResidual>(t, kResidualsColumns);
  // A small text and one holding a quote both give no pieces and so take the plain path below.
  // Otherwise at most eight are asked for, fewer where fewer cores are usable.
  const std::vector<Table::Piece> pieces =
      text.size() < kPiecesFrom ? std::vector<Table::Piece>() : t.pieces(std::min(textio::usable_cores(), 8u));
  std::vector<StatResidual> out;
  if (pieces.size() < 2) {
    t.for_rows([&] { out.push_back(residual_row(t, present, s)); });
    return out;
  }
  // Each piece's rows at the places of its lines, then closed up over the
  // blank lines; the first error in the file's order is the one thrown.
  out.resize(pieces.back().lines_before + pieces.back().lines);
  // The rows found in each piece, which is less than its lines where some of them are blank.
  std::vector<size_t> rows(pieces.size());
  // No lock is needed: piece k writes to its own stretch of `out`, beginning at lines_before, and
  // to rows[k] alone.
  textio::parallel_for(pieces.size(), pieces.size(), [&](size_t k) {
    // A copy, because reading changes the table's current row and its cache of columns. The text
    // is shared, not copied.
    Table own = t;
    size_t at = pieces[k].lines_before;
    own.for_rows_in(pieces[k], [&] { out[at++] = residual_row(own, present, s); });
    rows[k] = at - pieces[k].lines_before;
  });
  // `kept` can never pass the place being read, so moving forward in place overwrites no row that
  // is still needed. With pieces of 5 and 4 lines and 4 rows in each, places 5 to 8 move to 4 to 7
  // and the result is cut to 8 rows.
  size_t kept = 0;
  for (size_t k = 0; k < pieces.size(); ++k)
    for (size_t j = 0; j < rows[k]; ++j) out[kept++] = out[pieces[k].lines_before + j];
  out.resize(kept);
  return out;
}

// The 1-based line of a byte offset, for JSON parse errors.
long line_of(const std::string& text, size_t byte) {
  // A parser may report a place past the last byte, as when the text ends too early; held to the
  // size, it gives the last line.
  byte = std::min(byte, text.size());
  return 1 + static_cast<long>(std::count(text.begin(), text.begin() + static_cast<long>(byte), '\n'));
}

// Members read without a contains() test are required, and a missing one is an error naming its
// path. Those behind such a test are optional and leave the summary's defaults, so that summaries
// without them can still be read.
StatSummary read_summary(const std::string& text, const std::string& file) {
  nlohmann::json j;
  try {
    j = nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error& e) {
    // The library counts bytes from 1, so one is taken off to get an offset; 0 is kept as it is,
    // since subtracting would wrap round.
    throw Error(file, line_of(text, e.byte == 0 ? 0 : e.byte - 1), "not valid JSON (is this mbstat's summary?)");
  } catch (const nlohmann::json::exception& e) {  // a number too large for any type
    throw Error(file, std::string("not a summary of mbstat's (") + e.what() + ")");
  }
  if (!j.is_object()) throw Error(file, "expected a JSON object (is this mbstat's summary?)");
  // A summary without "format" is accepted and judged by its members alone.
  if (j.contains("format")) {
    const nlohmann::json& f = j["format"];
    if (!f.is_number_integer() || f.get<int64_t>() < 1)
      throw Error(file, "\"format\" is not a format of mbstat's summary");
    // Tested before any other member is read, so that a later format is answered with advice to
    // update and not with a complaint about some member it may have moved.
    if (f.get<int64_t>() > kSummaryFormat)
      throw Error(file, "written by a later mbstat (summary format " + std::to_string(f.get<int64_t>()) +
                            "; this one reads up to " + std::to_string(kSummaryFormat) + "): update mbfit to read it");
  }
  // The member at a dotted path, of the type asked for.
  auto member = [&](const std::string& path) -> const nlohmann::json& {
    // Walks down one key at a time. For "inputs.directory" the dot is at 6, giving "inputs";
    // `from` becomes 7, no further dot is found, and "directory" is the member returned.
    const nlohmann::json* at = &j;
    size_t from = 0;
    for (;;) {
      const size_t dot = path.find('.', from);
      // Without a further dot the count is npos less `from`, still far larger than the text, and
      // substr cuts it to what remains.
      const std::string key = path.substr(from, dot - from);
      // The test must come before the lookup: operator[] on a const object may not be used with a
      // key that is missing.
      if (!at->is_object() || !at->contains(key)) throw Error(file, "\"" + path + "\" is missing");
      at = &(*at)[key];
      if (dot == std::string::npos) return *at;
      from = dot + 1;
    }
  };
  auto text_of = [&](const std::string& path) {
    const nlohmann::json& v = member(path);
    if (!v.is_string()) throw Error(file, "\"" + path + "\" is not a text");
    return v.get<std::string>();
  };
  auto int_of = [&](const std::string& path) {
    const nlohmann::json& v = member(path);
    // The limits of one thousand million either way keep the cast to int in range. A number
    // written as 12.0 is not an integer to the library and is refused.
    if (!v.is_number_integer() || v.get<int64_t>() < -1000000000 || v.get<int64_t>() > 1000000000)
      throw Error(file, "\"" + path + "\" is not an integer of a fit");
    return static_cast<int>(v.get<int64_t>());
  };
  // The report's values (legacy.*) can be of any size where its passes
  // diverge: beyond kLargest they are absent, as not drawable.
  auto value_of = [&](const std::string& path) -> Value {
    const nlohmann::json& v = member(path);
    if (v.is_null()) return std::nullopt;
    // Has to come before the general test, which would throw for the same number. "legacy.stdv"
    // beyond kLargest is thus read as absent, while "s" of that size is an error.
    if (v.is_number() && path.rfind("legacy.", 0) == 0 && !(std::fabs(v.get<double>()) <= kLargest))
      return std::nullopt;
    if (!v.is_number() || !(std::fabs(v.get<double>()) <= kLargest))
      throw Error(file, "\"" + path + "\" is not a number of a fit");
    return v.get<double>();
  };
  auto bool_of = [&](const std::string& path) {
    const nlohmann::json& v = member(path);
    if (!v.is_boolean()) throw Error(file, "\"" + path + "\" is not true or false");
    return v.get<bool>();
  };
  StatSummary s;
  s.program = text_of("program");
  s.glacier = text_of("glacier");
  s.inputs_directory = text_of("inputs.directory");
  s.parameters = text_of("inputs.parameters");
  s.observations = text_of("inputs.observations");
  s.points = int_of("points");
  s.years = int_of("years");
  s.first_year = int_of("first_year");
  s.last_year = int_of("last_year");
  s.measurements = int_of("measurements");
  s.weights = text_of("weights");
  s.s = value_of("s");
  s.degrees_of_freedom = int_of("degrees_of_freedom");
  s.determined_terms = int_of("determined_terms");
  s.linked_groups = int_of("linked_groups");
  const nlohmann::json& notes = member("notes");
  if (!notes.is_array()) throw Error(file, "\"notes\" is not a list");
  // Any entry that is not a text rejects the summary; an empty list is accepted.
  for (const nlohmann::json& n : notes) {
    if (!n.is_string()) throw Error(file, "\"notes\" holds something other than a text");
    s.notes.push_back(n.get<std::string>());
  }
  s.passes = int_of("legacy.passes");
  s.stdv = value_of("legacy.stdv");
  s.stopped_before_convergence = bool_of("legacy.stopped_before_convergence");
  s.passes_settle = bool_of("legacy.passes_settle");
  s.drift = value_of("legacy.drift_if_continued");
  // A null year leaves largest_difference_year at its default, as int_of would refuse null. The
  // member itself must be there.
  if (!member("legacy.largest_year_difference.year").is_null())
    s.largest_difference_year = int_of("legacy.largest_year_difference.year");
  s.largest_difference = value_of("legacy.largest_year_difference.difference");
  // A record that is absent leaves the map empty, which the later checks take as nothing to
  // compare with. One that is there must give bytes and checksum for each file.
  auto files = [&](const char* key, std::map<std::string, StatSummary::File>& out) {
    if (!j.contains(key)) return;
    const nlohmann::json& r = j[key];
    if (!r.is_object()) throw Error(file, std::string("\"") + key + "\" is not a record of files");
    for (const auto& [name, f] : r.items()) {
      const std::string path = std::string(key) + "." + name;
      if (!f.is_object() || !f.contains("bytes") || !f["bytes"].is_number_unsigned() || !f.contains("checksum") ||
          !f["checksum"].is_string())
        throw Error(file, "\"" + path + "\" is not a file's bytes and checksum");
      out[name] = {f["bytes"].get<size_t>(), f["checksum"].get<std::string>()};
    }
  };
  // check_fitted_inputs compares the first of these with the run folder's inputs; read_stat_texts
  // compares the second with the tables' own texts.
  files("fitted", s.fitted);
  files("tables", s.tables);
  if (j.contains("points_model")) s.points_model = text_of("points_model");
  s.seasons_fit = j.contains("seasons_fit");
  if (s.seasons_fit) {
    // Asked for as unsigned, so a negative count is refused along with fractions and texts.
    const nlohmann::json& counted = member("seasons_fit.measurements");
    if (!counted.is_number_unsigned()) throw Error(file, "\"seasons_fit.measurements\" is not a count");
    s.season_measurements = counted.get<int>();
    const nlohmann::json& parts = member("seasons_fit.seasons");
    if (!parts.is_array()) throw Error(file, "\"seasons_fit.seasons\" is not a list");
    // member() steps through objects by key and cannot enter a list, so the parts are reached by
    // index and `at` serves just the messages. The second part is named "seasons_fit.seasons.1".
    for (size_t k = 0; k < parts.size(); ++k) {
      const std::string at = "seasons_fit.seasons." + std::to_string(k);
      if (!parts[k].is_object() || !parts[k].contains("season") || !parts[k]["season"].is_string())
        throw Error(file, "\"" + at + "\" is not a season's components");
      StatSummary::SeasonPart p;
      p.season = parts[k]["season"].get<std::string>();
      // An absent member and a null one both give no value. Unlike value_of it sets no limit on
      // size.
      auto number_at = [&](const char* name) -> Value {
        if (!parts[k].contains(name) || parts[k][name].is_null()) return std::nullopt;
        if (!parts[k][name].is_number()) throw Error(file, "\"" + at + "." + name + "\" is not a number of a fit");
        return parts[k][name].get<double>();
      };
      p.lambda = number_at("lambda");
      p.sigma_u = number_at("sigma_u");
      p.sigma_slope_change = number_at("sigma_slope_change_per_100m");
      p.sigma_gradient = number_at("sigma_gradient_per_100m");
      s.season_parts.push_back(p);
    }
  }
  if (j.contains("balance_code") && !j["balance_code"].is_null()) s.balance_code = text_of("balance_code");
  if (j.contains("altitude_model")) {
    // Read first for a reason: value_of throws unless altitude_model is an object, and the direct
    // lookups with [] that follow depend on that.
    s.lambda = value_of("altitude_model.lambda");
    // value_of would take a null but throws for a missing member. Here [] adds a null where
    // sigma_u is missing, so both cases end as no value.
    s.sigma_u = j["altitude_model"]["sigma_u"].is_null() ? Value() : value_of("altitude_model.sigma_u");
    if (j["altitude_model"].contains("sigma_slope_change_per_100m"))
      s.sigma_slope_change = value_of("altitude_model.sigma_slope_change_per_100m");
    if (j["altitude_model"].contains("year_shape")) {
      s.year_shape = text_of("altitude_model.year_shape.shape");
      s.year_shape_by = text_of("altitude_model.year_shape.by");
      // The reference altitude and its spread are required for this shape alone; for another they
      // stay unset.
      if (s.year_shape == "gradient") {
        s.gradient_reference = value_of("altitude_model.year_shape.reference_altitude");
        s.sigma_gradient = value_of("altitude_model.year_shape.sigma_gradient_per_100m");
      }
      if (j["altitude_model"]["year_shape"].contains("cross_validation")) {
        s.shape_rms_none = value_of("altitude_model.year_shape.cross_validation.rms_none");
        s.shape_rms_gradient = value_of("altitude_model.year_shape.cross_validation.rms_gradient");
      }
    }
    // Once altitude_model is there its knots are required, though the list may be empty.
    const nlohmann::json& k = member("altitude_model.knots");
    if (!k.is_array()) throw Error(file, "\"altitude_model.knots\" is not a list");
    for (const nlohmann::json& v : k) {
      if (!v.is_number() || !(std::fabs(v.get<double>()) <= kLargest))
        throw Error(file, "\"altitude_model.knots\" holds something other than an altitude");
      s.knots.push_back(v.get<double>());
    }
  }
  if (j.contains("mean_ela")) {
    s.mean_ela = value_of("mean_ela.value");
    s.mean_ela_se = value_of("mean_ela.se");
    s.profile_years = int_of("mean_ela.years");
    // The three counts come together: where years_with_ela is there, years_above, years_below and
    // "beyond" are required too.
    if (j["mean_ela"].contains("years_with_ela")) {
      s.ela_years = int_of("mean_ela.years_with_ela");
      s.ela_above = int_of("mean_ela.years_above");
      s.ela_below = int_of("mean_ela.years_below");
      // Null says that the mean lies beyond neither side, and leaves side and limit unset. An
      // object must give both, though its limit may be null.
      if (!member("mean_ela.beyond").is_null()) {
        s.mean_ela_beyond = text_of("mean_ela.beyond.side");
        s.mean_ela_limit = value_of("mean_ela.beyond.limit");
      }
    } else {
      s.ela_years = s.profile_years;  // an mbstat of the mean over the years with an ELA
    }
  }
  // All four members must be there once balanced_year is, but each may be null.
  if (j.contains("balanced_year")) {
    s.ela0 = value_of("balanced_year.ela0.value");
    s.ela0_se = value_of("balanced_year.ela0.se");
    s.aar0 = value_of("balanced_year.aar0.value");
    s.aar0_se = value_of("balanced_year.aar0.se");
  }
  // contains() is asked first because [] would add the missing member. The first year 1961 and the
  // last 1990 give "1961–1990", joined by an en dash.
  if (j.contains("reference") && j["reference"].is_object())
    s.reference = std::to_string(int_of("reference.first")) + "\u2013" + std::to_string(int_of("reference.last"));
  return s;
}

}  // namespace

bool is_stat_dir(const fs::path& dir) {
  // With an error code the file tests do not throw: a folder that is missing or cannot be looked
  // into simply gives false.
  std::error_code ec;
  return fs::is_regular_file(dir / kSummary, ec) && fs::is_regular_file(dir / kYearsTable, ec);
}

namespace {

// A file against its record: "" where they agree, else what differs.
std::string against_record(const textio::FileSum& now, const StatSummary::File& then) {
  // Size and checksum must both agree. Existence is part of the test, so a file that is gone is
  // told apart from one that has changed.
  if (now.exists && now.bytes == then.bytes && now.checksum == then.checksum) return "";
  if (!now.exists) return "it is not there";
  return "it has " + std::to_string(now.bytes) + " bytes, checksum " + now.checksum + "; the record says " +
         std::to_string(then.bytes) + " bytes, " + then.checksum;
}

}  // namespace

// The summary comes first because the rest leans on it: read_residuals checks each row against its
// points and years, and its list of tables decides which of the others are read. The texts are
// then compared with their recorded checksums, and last the counts are compared. `dir` is used for
// names in messages alone; no file is opened here.
StatTables read_stat_texts(const StatTexts& texts, const fs::path& dir) {
  auto name = [&](const char* file) { return (dir / file).string(); };
  StatTables t;
  t.summary = read_summary(texts.summary, name(kSummary));
  t.years = read_years(texts.years, name(kYearsTable), t.groups[kYearsTable]);
  t.points = read_points(texts.points, name(kPointsTable), t.groups[kPointsTable]);
  t.residuals = read_residuals(texts.residuals, name(kResidualsTable), t.summary, t.groups[kResidualsTable]);
  // A table the summary does not list stays empty in the result, even where a text for it was
  // passed in.
  const auto recorded = [&](const char* file) { return t.summary.tables.count(file) > 0; };
  if (recorded(kProfileTable)) t.profile = read_profile(texts.profile, name(kProfileTable), t.groups[kProfileTable]);
  if (recorded(kGlacierTable)) t.glacier = read_glacier(texts.glacier, name(kGlacierTable), t.groups[kGlacierTable]);
  if (recorded(kBandsTable)) t.bands = read_bands(texts.bands, name(kBandsTable), t.groups[kBandsTable]);
  if (recorded(kCalibrationTable)) {
    t.calibration = read_calibration_csv(texts.calibration, name(kCalibrationTable));
    // Entered by hand as group 0 present, since read_calibration_csv does not hand its groups
    // back.
    t.groups[kCalibrationTable] = {true};
  }
  // The tables the summary was written with, where it records them.
  std::vector<std::pair<const char*, const std::string*>> written = {
      {kYearsTable, &texts.years}, {kPointsTable, &texts.points}, {kResidualsTable, &texts.residuals}};
  // Each entry pairs a file name with the member of StatTexts that holds its text, so a table
  // added to that list is checked here with no further change.
  for (const auto& [file, member] : kRecordedTexts) written.emplace_back(file, &(texts.*member));
  for (const auto& [file, text] : written) {
    const auto rec = t.summary.tables.find(file);
    // A table without a record is passed over, which lets a summary that has none through.
    if (rec == t.summary.tables.end()) continue;
    const std::string differs =
        against_record({true, text->size(), textio::checksum(*text)}, rec->second);
    if (!differs.empty())
      throw Error(name(file), "not the table summary.json was written with (" + differs +
                                  "): a run of mbstat was cut short, or the table was edited; run mbstat again");
  }

  // Four files of one run: their counts agree.
  const StatSummary& s = t.summary;
  auto disagree = [&](const char* file, size_t rows, const char* what, int count) {
    // A negative count turns into a huge size in the cast and so disagrees with any table.
    if (rows != static_cast<size_t>(count))
      throw Error(name(file), std::to_string(rows) + " rows, but summary.json gives " + std::to_string(count) + " " +
                                  what + "; the files are not of one mbstat run");
  };
  disagree(kYearsTable, t.years.size(), "years", s.years);
  disagree(kPointsTable, t.points.size(), "points", s.points);
  disagree(kResidualsTable, t.residuals.size(), "measurements", s.measurements);
  // The first and last rows can stand for the whole range because read_years has refused years out
  // of order.
  if (!t.years.empty() && (t.years.front().year != s.first_year || t.years.back().year != s.last_year))
    throw Error(name(kYearsTable), "its years do not run from " + std::to_string(s.first_year) + " to " +
                                       std::to_string(s.last_year) + " as summary.json says");
  return t;
}

FileRecord fitted_input(const fs::path& dir, const char* name) {
  const textio::FileSum f = textio::file_checksum((dir / name).string());
  // A missing parameter file counts as an empty one: zero bytes and the checksum of the empty
  // text. Removing an empty one is therefore no change.
  if (!f.exists && std::string(name) == formats::kParamFile) return {name, 0, textio::checksum("")};
  // For other files an empty checksum says that the file is not there, and check_fitted_inputs
  // reads it that way.
  return {name, f.bytes, f.exists ? f.checksum : ""};
}

void check_fitted_inputs(const StatSummary& s, const fs::path& run_dir, const fs::path& stat_dir) {
  for (const char* input : {formats::kParamFile, formats::kObsFile}) {
    const auto rec = s.fitted.find(input);
    // An input the summary has no record of cannot be compared and is passed over.
    if (rec == s.fitted.end()) continue;
    const fs::path path = run_dir / input;
    const FileRecord now = fitted_input(run_dir, input);
    // Existence is taken from the checksum, following fitted_input: a missing parameter file
    // passes as an existing empty one, while a missing observations file is reported as not there.
    const std::string differs =
        against_record({!now.checksum.empty(), now.bytes, now.checksum}, rec->second);
    if (!differs.empty())
      throw Error(path.string(), "not the file the tables in " + stat_dir.string() + " were fitted to (" + differs +
                                     "); run mbstat again, then mbplot");
  }
}

bool has_leverage(const StatTables& t) {
  // One measurement with a leverage is enough; a table without rows, or without that column, gives
  // false.
  return std::any_of(t.residuals.begin(), t.residuals.end(), [](const StatResidual& r) { return r.leverage.has_value(); });
}

StatTables read_stat_dir(const fs::path& dir) {
  auto read = [&](const char* file) { return textio::read_text_file((dir / file).string()); };
  // The values follow the order of StatTexts' members. The last four start empty and are filled
  // below where their tables are listed.
  StatTexts texts{read(kYearsTable), read(kPointsTable), read(kResidualsTable), read(kSummary), "", "", "", ""};
  // The glacier's tables where the summary lists them (a missing one is
  // then named by the check against the record).
  std::error_code ec;
  // The summary is not parsed yet, so its raw text is searched for the quoted file name. A match
  // elsewhere in the JSON costs no more than a needless read, since read_stat_texts goes by the
  // parsed record.
  for (const auto& [file, member] : kRecordedTexts)
    if (fs::is_regular_file(dir / file, ec) && texts.summary.find(std::string("\"") + file + "\"") != std::string::npos)
      texts.*member = read(file);
  StatTables t = read_stat_texts(texts, dir);
  // A seasons layout's folder: the layout's own table, every year's three
  // balances (its folder's years may lack a year only the others read).
  fs::path here = fs::absolute(dir).lexically_normal();
  // A trailing slash leaves the path with an empty last part, which would make the climb below
  // stop one folder short. Taking the parent removes just the slash.
  if (here.filename().empty()) here = here.parent_path();  // "stat/"
  // Climbs from the tables' folder to the run folder and on to the layout:
  // /data/layout/winter/stat leads to /data/layout, and the table is looked for in its own
  // kStatFolder. The absolute path above is what gives a relative `dir` such as "." parents to
  // climb to.
  const fs::path layout = here.parent_path().parent_path() / kStatFolder / kSeasonsTable;
  // Both are needed: a summary with a seasons fit and the layout's table. Otherwise `seasons`
  // keeps its default and nothing is reported.
  if (t.summary.seasons_fit && fs::is_regular_file(layout, ec))
    t.seasons = read_seasons_csv(textio::read_text_file(layout.string()), layout.string());
  return t;
}

// Makes the same kind of record as fitted_input, but from a text in memory, so it can be made
// before the file is written.
FileRecord text_record(const std::string& name, const std::string& text) {
  return {name, text.size(), textio::checksum(text)};
}

namespace {

template <class Row>
void declare(std::vector<DeclaredColumn>& out, const char* table, std::span<const Column<Row>> columns) {
  // The columns are listed in the order of their declaration, with their groups left out.
  for (const Column<Row>& c : columns) out.push_back({table, c.name, kind_of(c)});
}

}  // namespace

std::vector<DeclaredColumn> declared_columns() {
  std::vector<DeclaredColumn> out;
  declare<StatYear>(out, kYearsTable, kYearsColumns);
  declare<StatPoint>(out, kPointsTable, kPointsColumns);
  declare<StatResidual>(out, kResidualsTable, kResidualsColumns);
  declare<StatProfileBand>(out, kProfileTable, kProfileColumns);
  declare<StatGlacierYear>(out, kGlacierTable, kGlacierColumns);
  declare<StatBand>(out, kBandsTable, kBandsColumns);
  declare<StatCalibration>(out, kCalibrationTable, kCalibrationColumns);
  // This table is listed twice, once for each of the forms read_seasons_csv accepts, so a column
  // that both forms share appears twice under the same table name.
  declare<StatSeasonYear>(out, kSeasonsTable, kSeasonsColumns);
  declare<StatSeasonYear>(out, kSeasonsTable, kSeasonsDeviationColumns);
  return out;
}

}  // namespace formats
