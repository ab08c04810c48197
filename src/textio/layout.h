// Fixed-field layouts such as "(80(f6.2,1x))", parsed once into a flat list of
// fields. Items: iw (integer), fw.d (real, d decimals), nx (n blanks) and
// r(...) (a group repeated r times). When the values outlast the layout,
// writing goes on on a new line from the start of the last top-level repeated
// group (or from the start when there is none).
#pragma once

#include <string_view>
#include <vector>

namespace textio {

struct Field {
  enum class Kind { integer, real, blank };
  Kind kind;
  int width;     // i and f: the field width; x: the number of blanks
  int decimals;  // f only
};

class Layout {
 public:
  // Throws std::invalid_argument for a malformed layout; layouts are part of
  // the program, so this is a programming error, not bad input.
  explicit Layout(std::string_view text);

  const std::vector<Field>& fields() const { return fields_; }
  size_t reversion() const { return reversion_; }  // where continuation lines start
  size_t max_line() const { return max_line_; }    // characters of the longest line, LF included

 private:
  std::vector<Field> fields_;
  size_t reversion_ = 0;
  size_t max_line_ = 1;
};

}  // namespace textio
