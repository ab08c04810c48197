// Reading mbstat's tables and summary.
#include "plot/stat_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>

#include "textio/checksum.h"
#include "textio/csv.h"
#include "textio/error.h"
#include "textio/text_file.h"

namespace plot {

namespace {

namespace fs = std::filesystem;
using textio::Error;

// No altitude or balance of a fit comes near this (mbstat refuses an
// altitude beyond it); beyond it the figures' arithmetic would overflow.
constexpr double kLargest = 1e15;

// What a column's numbers may be: within kLargest (the fit's altitudes and
// terms), any finite number (positions, never drawn), or beyond kLargest
// taken as absent (the report's values, which diverging passes can take to
// any size, and the factor, whatever the parameter file makes it).
enum class Range { fit, any, drawn_if_within };

// One table: the header's column positions, and typed access to a row's
// fields by column name with diagnostics naming the file, line and column.
class Table {
 public:
  // Parses the whole text at once and maps each header name to its position, so the columns may
  // stand in another order and extra ones are let through. Missing required names are gathered
  // first, so that one message lists them together.
  Table(const std::string& text, std::string file, const std::vector<const char*>& required) : file_(std::move(file)) {
    rows_ = textio::read_csv(text, file_);
    if (rows_.empty()) throw Error(file_, "the file is empty; it needs a header line");
    const std::vector<std::string>& head = rows_.front().fields;
    for (size_t k = 0; k < head.size(); ++k) column_[head[k]] = k;
    std::string missing;
    for (const char* name : required)
      if (!column_.count(name)) missing += std::string(missing.empty() ? "" : ", ") + name;
    if (!missing.empty())
      throw Error(file_, 1, "the header lacks the column(s) " + missing + "; is this mbstat's table?");
  }

  // Calls each for every row after the header, with the fields checked in number.
  void for_rows(const std::function<void()>& each) {
    // Row 0 is the header, so the data start at 1. row_ is set before the width is checked because
    // the message takes its line from it, and the equal width is what keeps the positions in
    // column_ within this row.
    for (size_t r = 1; r < rows_.size(); ++r) {
      row_ = &rows_[r];
      if (row_->fields.size() != rows_.front().fields.size())
        throw Error(file_, row_->line,
                    "expected " + std::to_string(rows_.front().fields.size()) + " fields as in the header, found " +
                        std::to_string(row_->fields.size()));
      each();
    }
  }

  size_t rows() const { return rows_.size() - 1; }
  const std::string& file() const { return file_; }
  long line() const { return row_->line; }

  // An empty field, a value that is not finite, or a number.
  Value value(const char* name, Range range = Range::fit) const {
    const std::string& f = field(name);
    if (f.empty()) return std::nullopt;
    double v = 0;
    // The number must fill the field: "12.5 m" leaves end short of the last character and is
    // refused, and so is "1e999", which is out of range for a double. "nan" and "inf" do parse,
    // and become an absent value at the finite test below.
    const auto [end, ec] = std::from_chars(f.data(), f.data() + f.size(), v);
    if (ec != std::errc() || end != f.data() + f.size())
      throw Error(file_, row_->line, std::string("column ") + name + ": expected a number, found " + textio::quoted(f));
    if (!std::isfinite(v)) return std::nullopt;
    // For 2e15, drawn_if_within gives an absent value, fit throws and any returns the number.
    // Exactly 1e15 still passes in all three.
    if (std::fabs(v) > kLargest && range == Range::drawn_if_within) return std::nullopt;
    if (std::fabs(v) > kLargest && range == Range::fit)
      throw Error(file_, row_->line,
                  std::string("column ") + name + ": " + textio::quoted(f) +
                      " is beyond any coordinate, altitude or balance mbstat writes");
    return v;
  }
  // For columns that every row must fill: what value() gives as absent (an empty field, nan or
  // inf) is an error here.
  double number(const char* name, Range range = Range::fit) const {
    const Value v = value(name, range);
    if (!v)
      throw Error(file_, row_->line,
                  std::string("column ") + name + ": expected a finite number, found " + textio::quoted(field(name)));
    return *v;
  }
  // Takes whole integers within the range of int. "3.0" stops at the point and is refused, as are
  // an empty field and a number too large for int.
  int integer(const char* name) const {
    const std::string& f = field(name);
    int v = 0;
    const auto [end, ec] = std::from_chars(f.data(), f.data() + f.size(), v);
    if (f.empty() || ec != std::errc() || end != f.data() + f.size())
      throw Error(file_, row_->line,
                  std::string("column ") + name + ": expected an integer, found " + textio::quoted(f));
    return v;
  }

 private:
  // at() throws std::out_of_range for a name the header lacks, so a column asked for here should
  // also be in the constructor's required list. It needs a current row, which only for_rows sets.
  const std::string& field(const char* name) const { return row_->fields[column_.at(name)]; }

  std::string file_;
  std::vector<textio::CsvRow> rows_;
  std::map<std::string, size_t> column_;
  // Points into rows_, which must not change while a row is in use. It is null until for_rows
  // reaches the first data row, so line() and the typed accessors belong inside its callback.
  const textio::CsvRow* row_ = nullptr;
};

std::vector<StatYear> read_years(const std::string& text, const std::string& file) {
  Table t(text, file,
          {"year", "deviation", "se", "cumulative", "cumulative_se", "measurements", "legacy_deviation",
           "legacy_cumulative"});
  std::vector<StatYear> out;
  t.for_rows([&] {
    StatYear y;
    y.year = t.integer("year");
    // Years must rise strictly, so a repeated year is refused, while a gap (1995, then 1997)
    // passes. read_stat_texts relies on this order when it takes the first and last rows as the
    // ends of the period.
    if (!out.empty() && y.year <= out.back().year)
      throw Error(file, t.line(),
                  "year " + std::to_string(y.year) + " does not follow " + std::to_string(out.back().year));
    y.deviation = t.value("deviation");
    y.se = t.value("se");
    y.cumulative = t.value("cumulative");
    y.cumulative_se = t.value("cumulative_se");
    y.measurements = t.integer("measurements");
    y.legacy_deviation = t.value("legacy_deviation", Range::drawn_if_within);
    y.legacy_cumulative = t.value("legacy_cumulative", Range::drawn_if_within);
    out.push_back(y);
  });
  return out;
}

std::vector<StatPoint> read_points(const std::string& text, const std::string& file) {
  Table t(text, file, {"point", "x", "y", "z", "factor", "term", "se", "measurements", "legacy_term"});
  std::vector<StatPoint> out;
  t.for_rows([&] {
    StatPoint p;
    p.point = t.integer("point");
    // Points are numbered from 1 without gaps, so point p stands at [p - 1] of the result. After
    // two rows out.size() is 2, and the next row must be point 3.
    if (p.point != static_cast<int>(out.size()) + 1)
      throw Error(file, t.line(),
                  "expected point " + std::to_string(out.size() + 1) + ", found " + std::to_string(p.point));
    p.x = t.number("x", Range::any);
    p.y = t.number("y", Range::any);
    p.z = t.number("z");
    p.factor = t.value("factor", Range::drawn_if_within);
    p.term = t.value("term");
    p.se = t.value("se");
    p.measurements = t.integer("measurements");
    p.legacy_term = t.value("legacy_term", Range::drawn_if_within);
    out.push_back(p);
  });
  return out;
}

// Needs the summary already read and checked, as its points and years bound each row. The number
// of rows is compared later, in read_stat_texts.
std::vector<StatResidual> read_residuals(const std::string& text, const std::string& file, const StatSummary& s) {
  Table t(text, file, {"point", "year", "span", "measured", "fitted", "residual", "standardised"});
  std::vector<StatResidual> out;
  t.for_rows([&] {
    StatResidual r;
    r.point = t.integer("point");
    r.year = t.integer("year");
    r.span = t.integer("span");
    if (r.point < 1 || r.point > s.points || r.year < s.first_year || r.year > s.last_year)
      throw Error(file, t.line(),
                  "point " + std::to_string(r.point) + ", year " + std::to_string(r.year) +
                      " is outside the points and years of summary.json");
    if (r.span < 1)
      throw Error(file, t.line(), "column span: a measurement covers 1 year or more, found " + std::to_string(r.span));
    // A row stands for a measurement, so the measured value has to be there; the fitted value and
    // both residuals may be empty.
    r.measured = t.number("measured");
    r.fitted = t.value("fitted");
    r.residual = t.value("residual");
    r.standardised = t.value("standardised");
    out.push_back(r);
  });
  return out;
}

// The 1-based line of a byte offset, for JSON parse errors.
long line_of(const std::string& text, size_t byte) {
  byte = std::min(byte, text.size());
  return 1 + static_cast<long>(std::count(text.begin(), text.begin() + static_cast<long>(byte), '\n'));
}

// Parses the JSON once, then takes each member by its dotted path through a small reader for its
// type, which throws with that path when the member is missing or of another type. Members not
// asked for are ignored, and the records of files at the end may be absent.
StatSummary read_summary(const std::string& text, const std::string& file) {
  nlohmann::json j;
  try {
    j = nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error& e) {
    // The parser counts bytes from 1 and line_of from 0. A position of 0 is kept as it is, since
    // subtracting 1 from an unsigned zero would wrap round to a huge offset. This handler has to
    // come before the next one, whose type is the base class of parse_error.
    throw Error(file, line_of(text, e.byte == 0 ? 0 : e.byte - 1), "not valid JSON (is this mbstat's summary?)");
  } catch (const nlohmann::json::exception& e) {  // a number too large for any type
    throw Error(file, std::string("not a summary of mbstat's (") + e.what() + ")");
  }
  if (!j.is_object()) throw Error(file, "expected a JSON object (is this mbstat's summary?)");
  // The member at a dotted path, of the type asked for.
  auto member = [&](const std::string& path) -> const nlohmann::json& {
    const nlohmann::json* at = &j;
    size_t from = 0;
    for (;;) {
      const size_t dot = path.find('.', from);
      // For "legacy.stdv" the first round finds the dot at 6 and takes "legacy"; the second starts
      // at 7, finds no dot, and substr runs to the end, giving "stdv".
      const std::string key = path.substr(from, dot - from);
      // The key is tested before it is used, because the const operator[] below must not be given
      // a key the object lacks.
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
    // The bounds keep the value within int for the cast below. A number written 3.0 is a
    // floating-point number in the JSON and is refused.
    if (!v.is_number_integer() || v.get<int64_t>() < -1000000000 || v.get<int64_t>() > 1000000000)
      throw Error(file, "\"" + path + "\" is not an integer of a fit");
    return static_cast<int>(v.get<int64_t>());
  };
  // The report's values (legacy.*) can be of any size where its passes
  // diverge: beyond kLargest they are absent, as not drawable.
  auto value_of = [&](const std::string& path) -> Value {
    const nlohmann::json& v = member(path);
    if (v.is_null()) return std::nullopt;
    // rfind with position 0 tests whether the path starts with "legacy.". So 2e15 at "legacy.stdv"
    // is absent, while the same number at "s" goes on to the error below.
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
  for (const nlohmann::json& n : notes) {
    if (!n.is_string()) throw Error(file, "\"notes\" holds something other than a text");
    s.notes.push_back(n.get<std::string>());
  }
  s.passes = int_of("legacy.passes");
  s.stdv = value_of("legacy.stdv");
  s.stopped_before_convergence = bool_of("legacy.stopped_before_convergence");
  s.passes_settle = bool_of("legacy.passes_settle");
  s.drift = value_of("legacy.drift_if_continued");
  // Null is tested first because int_of refuses it; the year then stays as StatSummary starts it.
  if (!member("legacy.largest_year_difference.year").is_null())
    s.largest_difference_year = int_of("legacy.largest_year_difference.year");
  s.largest_difference = value_of("legacy.largest_year_difference.difference");
  auto files = [&](const char* key, std::map<std::string, StatSummary::File>& out) {
    // A summary without this record is accepted: the map stays empty, and the comparisons that use
    // it pass over its files.
    if (!j.contains(key)) return;
    const nlohmann::json& r = j[key];
    if (!r.is_object()) throw Error(file, std::string("\"") + key + "\" is not a record of files");
    // The names are file names with dots in them, so member() cannot look them up: it would split
    // "tables.years.csv" into three keys. The joined path serves only the message.
    for (const auto& [name, f] : r.items()) {
      const std::string path = std::string(key) + "." + name;
      if (!f.is_object() || !f.contains("bytes") || !f["bytes"].is_number_unsigned() || !f.contains("checksum") ||
          !f["checksum"].is_string())
        throw Error(file, "\"" + path + "\" is not a file's bytes and checksum");
      out[name] = {f["bytes"].get<size_t>(), f["checksum"].get<std::string>()};
    }
  };
  files("fitted", s.fitted);
  files("tables", s.tables);
  return s;
}

}  // namespace

// The error code keeps the two tests from throwing, so a path that is missing or cannot be
// examined gives false. points.csv and residuals.csv are not looked for here, although
// read_stat_dir reads them too.
bool is_stat_dir(const fs::path& dir) {
  std::error_code ec;
  return fs::is_regular_file(dir / "summary.json", ec) && fs::is_regular_file(dir / "years.csv", ec);
}

namespace {

// A file against its record: "" where they agree, else what differs.
std::string against_record(const textio::FileSum& now, const StatSummary::File& then) {
  // Size and checksum must both agree, and a file that is not there never does, whatever its
  // record says.
  if (now.exists && now.bytes == then.bytes && now.checksum == then.checksum) return "";
  if (!now.exists) return "it is not there";
  return "it has " + std::to_string(now.bytes) + " bytes, checksum " + now.checksum + "; the record says " +
         std::to_string(then.bytes) + " bytes, " + then.checksum;
}

}  // namespace

// The summary is read first because read_residuals needs its points and years. Checksums and
// counts come after the parsing, so a table that no longer parses is reported by its own line. No
// file is opened here: dir only makes the names in the messages.
StatTables read_stat_texts(const StatTexts& texts, const fs::path& dir) {
  auto name = [&](const char* file) { return (dir / file).string(); };
  StatTables t;
  t.summary = read_summary(texts.summary, name("summary.json"));
  t.years = read_years(texts.years, name("years.csv"));
  t.points = read_points(texts.points, name("points.csv"));
  t.residuals = read_residuals(texts.residuals, name("residuals.csv"), t.summary);
  // The tables the summary was written with, where it records them.
  for (const auto& [file, text] :
       {std::pair<const char*, const std::string*>{"years.csv", &texts.years}, {"points.csv", &texts.points},
        {"residuals.csv", &texts.residuals}}) {
    const auto rec = t.summary.tables.find(file);
    // A table the summary has no record of is not compared by checksum; the counts below still
    // apply to it.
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
    // A negative count in the summary becomes a huge unsigned number in this cast, so it matches
    // no number of rows and is reported as a disagreement.
    if (rows != static_cast<size_t>(count))
      throw Error(name(file), std::to_string(rows) + " rows, but summary.json gives " + std::to_string(count) + " " +
                                  what + "; the files are not of one mbstat run");
  };
  disagree("years.csv", t.years.size(), "years", s.years);
  disagree("points.csv", t.points.size(), "points", s.points);
  disagree("residuals.csv", t.residuals.size(), "measurements", s.measurements);
  // With no rows there is no first or last year to compare, hence the test for empty. The counts
  // alone would not show a shifted period: five rows for 1991 to 1995 match a count of 5 even when
  // the summary says 1990 to 1994.
  if (!t.years.empty() && (t.years.front().year != s.first_year || t.years.back().year != s.last_year))
    throw Error(name("years.csv"), "its years do not run from " + std::to_string(s.first_year) + " to " +
                                       std::to_string(s.last_year) + " as summary.json says");
  return t;
}

// Takes the checksums of the two inputs as they are now and compares them with those the summary
// recorded for the fit, throwing at the first that differs. An input without a record is skipped,
// and stat_dir only serves the message.
void check_fitted_inputs(const StatSummary& s, const fs::path& run_dir, const fs::path& stat_dir) {
  for (const char* input : {"input1.txt", "massbaln"}) {
    const auto rec = s.fitted.find(input);
    if (rec == s.fitted.end()) continue;
    const fs::path path = run_dir / input;
    textio::FileSum now = textio::file_checksum(path.string());
    // A missing input1.txt therefore agrees with a record of an empty file. Against a record of 40
    // bytes the message says it has 0 bytes, not that it is not there. A missing massbaln is
    // always an error when it has a record.
    if (!now.exists && std::string(input) == "input1.txt") now = {true, 0, textio::checksum("")};  // read as empty
    const std::string differs = against_record(now, rec->second);
    if (!differs.empty())
      throw Error(path.string(), "not the file the tables in " + stat_dir.string() + " were fitted to (" + differs +
                                     "); run mbstat again, then mbplot");
  }
}

// Reads all four files before any is parsed, so one that cannot be read is reported ahead of
// errors in the others' contents. The braces fill StatTexts by position, so their order must
// follow its members: the texts are all strings, and a swap would still compile.
StatTables read_stat_dir(const fs::path& dir) {
  auto read = [&](const char* file) { return textio::read_text_file((dir / file).string()); };
  return read_stat_texts({read("years.csv"), read("points.csv"), read("residuals.csv"), read("summary.json")}, dir);
}

}  // namespace plot
