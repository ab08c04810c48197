// The layout walk shared by every fixed-field line.
#include "textio/record_writer.h"

#include <cstring>
#include <stdexcept>

#include "textio/field_format.h"

namespace textio {

namespace {

// Appends values to a string as fixed-width lines, following a Layout. One template, walk, does
// the work for all three write_record overloads; it sees the values only through a small adapter
// giving their count, kind and contents, so plain arrays are read in place without building Value
// objects. The adapters hold spans, so the caller's values must outlive the call.
struct ValueAccess {
  std::span<const Value> v;
  size_t size() const { return v.size(); }
  bool is_integer(size_t k) const { return v[k].is_integer; }
  int64_t integer(size_t k) const { return v[k].integer; }
  double real(size_t k) const { return v[k].real; }
};

struct IntegerAccess {
  std::span<const int32_t> v;
  size_t size() const { return v.size(); }
  bool is_integer(size_t) const { return true; }
  int64_t integer(size_t k) const { return v[k]; }
  // Only there to satisfy walk, which checks is_integer first and so never asks for it.
  double real(size_t) const { return 0; }
};

struct RealAccess {
  std::span<const double> v;
  size_t size() const { return v.size(); }
  bool is_integer(size_t) const { return false; }
  int64_t integer(size_t) const { return 0; }
  double real(size_t k) const { return v[k]; }
};

template <class Access>
void walk(std::string& out, const Layout& layout, const Access& values) {
  const auto& fields = layout.fields();
  size_t next = 0;  // next value
  size_t k = 0;     // next field
  for (;;) {        // one line
    const size_t base = out.size();
    // Room for the layout's longest line is made first, so that fields are written through a raw
    // pointer; the resize after the line end cuts what was not used.
    out.resize(base + layout.max_line());
    char* const line = out.data() + base;
    char* p = line;
    size_t pending = 0;  // blanks not yet written: they only appear before a value
    bool took_value = false;
    for (; k < fields.size(); ++k) {
      const Field& f = fields[k];
      if (f.kind == Field::Kind::blank) {
        pending += static_cast<size_t>(f.width);
        continue;
      }
      // Leaving here drops the pending blanks, and the fields after this one are not visited.
      if (next == values.size()) break;  // the line ends at this value field
      const bool integer_field = f.kind == Field::Kind::integer;
      if (values.is_integer(next) != integer_field) {
        // Removes the unfinished line; lines of this record already completed stay in out.
        out.resize(base);
        throw std::logic_error(integer_field ? "real value for an integer field" : "integer value for a real field");
      }
      for (; pending > 0; --pending) *p++ = ' ';
      if (integer_field)
        format_integer(p, f.width, values.integer(next));
      else
        format_real(p, f.width, f.decimals, values.real(next));
      p += f.width;
      ++next;
      took_value = true;
    }
    *p++ = '\n';
    out.resize(static_cast<size_t>(p - out.data()));
    // Tested before reverting, so values that just fill the layout add no empty line: with three
    // value fields and reversion to the first, 6 values give two lines, 7 give three.
    if (next == values.size()) return;
    // Without this, a reversion to blank fields alone would add empty lines forever.
    if (!took_value) throw std::logic_error("layout without a value field to continue with");
    k = layout.reversion();
  }
}

}  // namespace

void write_record(std::string& out, const Layout& layout, std::span<const Value> values) {
  walk(out, layout, ValueAccess{values});
}

void write_record(std::string& out, const Layout& layout, std::span<const int32_t> values) {
  walk(out, layout, IntegerAccess{values});
}

void write_record(std::string& out, const Layout& layout, std::span<const double> values) {
  walk(out, layout, RealAccess{values});
}

void write_text_line(std::string& out, std::string_view text) {
  out += ' ';
  out += text;
  out += '\n';
}

void write_empty_line(std::string& out) { out += '\n'; }

}  // namespace textio
