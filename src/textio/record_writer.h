// Writing whole lines: values through a layout, a free-format text line, or
// an empty line. Lines are appended to a string and end in LF.
//
// Walking a layout: fields are taken in order, each integer or real field
// consuming the next value; when no value is left the line ends at the next
// value field; when the layout's end is reached and values remain, a new line
// starts from the layout's reversion point. Blank fields never leave blanks at
// the end of a line. A layout given no values writes one empty line.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "textio/layout.h"

namespace textio {

// One value for a layout: an integer for an i field, a real for an f field.
// A single-precision value is passed widened, which is exact.
struct Value {
  Value(int32_t v) : is_integer(true), integer(v) {}
  Value(double v) : is_integer(false), real(v) {}
  Value(float v) : is_integer(false), real(v) {}

  bool is_integer;
  int32_t integer = 0;
  double real = 0;
};

void write_record(std::string& out, const Layout& layout, std::span<const Value> values);
void write_record(std::string& out, const Layout& layout, std::span<const int32_t> values);
void write_record(std::string& out, const Layout& layout, std::span<const double> values);

// One blank, then the text with all its characters (trailing blanks kept).
void write_text_line(std::string& out, std::string_view text);
void write_empty_line(std::string& out);

}  // namespace textio
