// A table declared once: each column's name, the member of the row struct it
// holds, how it is written and what the reader takes. From one declaration
// come the header, the writer of rows, the reader of rows (by column name,
// so that a column added later is passed over by older readers) and the
// kinds of the columns for the Python package.
//
// A column of group 0 is in every table of its kind; the columns of another
// group are all there or none (a table of an earlier mbstat lacks them, or
// the run had nothing to put there). The reader refuses a header that holds
// some of a group but not all, naming the column it lacks.
#pragma once

#include <charconv>
#include <initializer_list>
#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "textio/csv.h"
#include "textio/maybe_number.h"
#include "textio/number_text.h"
#include "textio/shortest.h"

namespace formats {

// A number, or none: an empty field.
using Value = std::optional<double>;

// How a column's value is written.
enum class Form {
  number,       // the shortest text that reads back as the same double (NaN and
                // infinities spelled as number_text spells them); none: empty
  none_as_nan,  // the same, but none written NaN (the report's own values, which
                // diverging passes can make anything)
  single,       // a double that holds a float: the shortest text of the float
  whole,        // an int, or a flag as 0 or 1 (an optional one: none empty)
  word,         // a text as it is (a word of the table's own: "above", a date)
  text,         // a text, in quotes where it holds a separator, a quote or a line end
};

// What the reader takes in a numeric column: within kLargestValue (the
// fit's altitudes and terms), any finite number (positions, never drawn),
// or beyond kLargestValue taken as none (the report's values, which
// diverging passes can take to any size, and the factor, whatever the
// parameter file makes it).
enum class Range { fit, any, drawn_if_within };

// The kinds of a column as a reader that types columns by name sees them:
// whole numbers, numbers (none: NaN), texts.
enum class Kind : char { whole = 'i', number = 'f', text = 's' };

template <class Row>
using Member = std::variant<int Row::*, double Row::*, Value Row::*, textio::MaybeNumber Row::*, bool Row::*,
                            std::optional<bool> Row::*, std::string Row::*>;

template <class Row>
struct Column {
  const char* name;
  Member<Row> member;
  Form form = Form::number;
  Range range = Range::fit;
  int group = 0;
};

// A whole number that may be none (an optional flag) is a number's kind:
// whole-number columns have no empty fields.
template <class Row>
Kind kind_of(const Column<Row>& c) {
  if (c.form == Form::word || c.form == Form::text) return Kind::text;
  if (c.form == Form::whole && !std::holds_alternative<std::optional<bool> Row::*>(c.member)) return Kind::whole;
  return Kind::number;
}

// Whether a table whose groups are present (present[g] for group g) has
// column c: those of group 0 always.
template <class Row>
bool has_column(const Column<Row>& c, const std::vector<bool>& present) {
  const size_t g = static_cast<size_t>(c.group);
  return g == 0 || (g < present.size() && present[g]);
}

// The names of a table's columns of the groups present, in their order.
template <class Row>
std::vector<const char*> names_of(std::span<const Column<Row>> columns, const std::vector<bool>& present) {
  std::vector<const char*> out;
  for (const Column<Row>& c : columns)
    if (has_column(c, present)) out.push_back(c.name);
  return out;
}

// The header line of those columns, its line end included.
template <class Row>
std::string header_of(std::span<const Column<Row>> columns, const std::vector<bool>& present) {
  return textio::csv_header(names_of(columns, present));
}

namespace detail {

inline void put_real(std::string& line, double v, bool single) {
  char buf[40];
  char* end;
  if (!std::isfinite(v)) {
    line += textio::number_text(v);
    return;
  }
  if (single)
    end = std::to_chars(buf, buf + sizeof buf, static_cast<float>(v)).ptr;
  else
    end = textio::shortest_text(buf, buf + sizeof buf, v);
  line.append(buf, static_cast<size_t>(end - buf));
}

inline void put_whole(std::string& line, long v) {
  char buf[24];
  line.append(buf, static_cast<size_t>(std::to_chars(buf, buf + sizeof buf, v).ptr - buf));
}

}  // namespace detail

// Appends one row of those columns to line, its line end included.
template <class Row>
void append_row(std::string& line, std::span<const Column<Row>> columns, const std::vector<bool>& present,
                const Row& row) {
  bool first = true;
  for (const Column<Row>& c : columns) {
    if (!has_column(c, present)) continue;
    if (!first) line += ',';
    first = false;
    const bool single = c.form == Form::single;
    std::visit(
        [&](auto member) {
          using T = std::remove_cvref_t<decltype(row.*member)>;
          const T& v = row.*member;
          if constexpr (std::is_same_v<T, int> || std::is_same_v<T, bool>) {
            detail::put_whole(line, static_cast<long>(v));
          } else if constexpr (std::is_same_v<T, std::optional<bool>>) {
            if (v) detail::put_whole(line, *v ? 1 : 0);
          } else if constexpr (std::is_same_v<T, double>) {
            detail::put_real(line, v, single);
          } else if constexpr (std::is_same_v<T, std::string>) {
            line += c.form == Form::text ? textio::csv_field(v) : v;
          } else {  // Value, MaybeNumber
            if (v.has_value())
              detail::put_real(line, *v, single);
            else if (c.form == Form::none_as_nan)
              line += textio::number_text(std::nan(""));
          }
        },
        c.member);
  }
  line += '\n';
}

// A header line of names, its line end included.
template <size_t N>
std::string header(const char* const (&names)[N]) {
  return textio::csv_header(std::vector<const char*>(names, names + N));
}

// A CSV line of the fields as they are (quoted already where they must be),
// its line end included; an empty first field is a field too.
inline std::string csv_line(std::initializer_list<std::string> fields) {
  std::string line;
  bool first = true;
  for (const std::string& f : fields) {
    if (!first) line += ',';
    first = false;
    line += f;
  }
  line += '\n';
  return line;
}

}  // namespace formats
