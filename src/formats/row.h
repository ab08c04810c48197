// One CSV row of mbstat's tables, formed in place: numbers in the shortest
// form that reads back as the same double, not-a-number and infinities as
// number_text spells them, an empty field for a value the fit does not
// determine; and the plain line of a few texts. For the tables' writers.
#pragma once

#include <charconv>
#include <initializer_list>
#include <cmath>
#include <string>
#include <string_view>
#include <type_traits>

#include "textio/number_text.h"
#include "textio/shortest.h"

namespace formats {

// One CSV row, formed in place: fields in the shortest form that reads back
// as the same number, not-a-number and infinities as number_text spells them.
class Row {
 public:
  Row& integer(long v) {
    sep();
    end_ = std::to_chars(end_, buf_ + sizeof buf_, v).ptr;
    return *this;
  }
  template <class Real>
  Row& real(Real v) {
    sep();
    if (!std::isfinite(v))
      text(textio::number_text(static_cast<double>(v)));
    else if constexpr (std::is_same_v<Real, double>)
      end_ = textio::shortest_text(end_, buf_ + sizeof buf_, v);
    else
      end_ = std::to_chars(end_, buf_ + sizeof buf_, v).ptr;
    return *this;
  }

  // A real, or an empty field.
  Row& maybe(bool known, double v) { return known ? real(v) : empty(); }
  // A word that needs no quoting (no comma, quote or line end).
  Row& word(std::string_view w) {
    sep();
    for (char c : w) *end_++ = c;
    return *this;
  }
  Row& empty() {
    sep();
    return *this;
  }
  std::string_view line() {
    *end_++ = '\n';
    return {buf_, static_cast<size_t>(end_ - buf_)};
  }

 private:
  void sep() {
    if (fields_++ > 0) *end_++ = ',';  // after an empty first field too
  }
  void text(const std::string& s) {
    for (char c : s) *end_++ = c;
  }
  char buf_[512];  // at most 16 fields of at most 24 characters
  char* end_ = buf_;
  size_t fields_ = 0;
};

// A table's header line.
template <size_t N>
std::string header(const char* const (&names)[N]) {
  std::string line;
  for (const char* n : names) {
    if (!line.empty()) line += ',';
    line += n;
  }
  line += '\n';
  return line;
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
