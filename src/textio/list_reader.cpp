// The free-format reader: splitting the text into values, nulls, repeat forms
// and slashes, and handing each value to its item.
#include "textio/list_reader.h"

#include <type_traits>

#include "textio/number.h"

namespace textio {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

const char* kExpectInteger = "expected an integer";
const char* kIntegerRange = "expected an integer between -2147483648 and 2147483647";
const char* kExpectNumber = "expected a number";

// Stores a value into an item. Returns nullptr on success, otherwise what the
// item expected.
const char* store(const Item& item, std::string_view token, bool quoted, std::string& scratch) {
  switch (item.kind) {
    case Item::Kind::integer: {
      if (quoted) return kExpectInteger;
      NumStatus s = parse_int32(token, *static_cast<int32_t*>(item.target));
      return s == NumStatus::ok ? nullptr : s == NumStatus::out_of_range ? kIntegerRange : kExpectInteger;
    }
    case Item::Kind::real:
      if (quoted) return kExpectNumber;
      return parse_double(token, *static_cast<double*>(item.target), scratch) == NumStatus::ok ? nullptr
                                                                                               : kExpectNumber;
    case Item::Kind::real32:
      if (quoted) return kExpectNumber;
      return parse_float(token, *static_cast<float*>(item.target), scratch) == NumStatus::ok ? nullptr : kExpectNumber;
    case Item::Kind::text: {
      std::string& s = *static_cast<std::string*>(item.target);
      s.assign(token.substr(0, item.length));
      s.resize(item.length, ' ');
      return nullptr;
    }
  }
  return kExpectNumber;
}

struct ItemsTarget {
  std::span<const Item> items;
  std::string& scratch;
  bool is_text(size_t k) const { return items[k].kind == Item::Kind::text; }
  const char* set(size_t k, std::string_view token, bool quoted) { return store(items[k], token, quoted, scratch); }
};

struct IntsTarget {
  std::span<int32_t> v;
  bool is_text(size_t) const { return false; }
  const char* set(size_t k, std::string_view token, bool quoted) {
    if (quoted) return kExpectInteger;
    NumStatus s = parse_int32(token, v[k]);
    return s == NumStatus::ok ? nullptr : s == NumStatus::out_of_range ? kIntegerRange : kExpectInteger;
  }
};

template <class T>
struct RealsTarget {
  std::span<T> v;
  std::string& scratch;
  bool is_text(size_t) const { return false; }
  const char* set(size_t k, std::string_view token, bool quoted) {
    if (quoted) return kExpectNumber;
    NumStatus s;
    if constexpr (std::is_same_v<T, double>)
      s = parse_double(token, v[k], scratch);
    else
      s = parse_float(token, v[k], scratch);
    return s == NumStatus::ok ? nullptr : kExpectNumber;
  }
};

}  // namespace

bool ListReader::next_line() {
  if (exhausted_) return false;
  if (!source_.next(line_)) {
    exhausted_ = true;
    line_ = {};
    pos_ = 0;
    return false;
  }
  ++line_no_;
  pos_ = 0;
  return true;
}

bool ListReader::at_blank() const { return pos_ < line_.size() && is_blank(line_[pos_]); }

bool ListReader::at_separator() const {
  if (pos_ >= line_.size()) return true;
  char c = line_[pos_];
  return is_blank(c) || c == ',' || c == '/';
}

template <class Target>
ReadResult ListReader::read_items(size_t count, Target& target) {
  ReadResult r;
  auto end_result = [&](size_t reached) {
    r.status = ReadStatus::end;
    r.line = line_no_;
    r.item = static_cast<int>(reached);
    return r;
  };
  auto error_result = [&](size_t k, std::string_view found, const char* problem) {
    r.status = ReadStatus::error;
    r.line = line_no_;
    r.item = static_cast<int>(k + 1);
    r.found.assign(found.substr(0, 200));
    r.problem = problem;
    return r;
  };

  if (!next_line()) return end_result(0);
  if (count == 0) return r;

  size_t k = 0;
  bool after_comma = true;  // a comma here encloses a null value
  while (k < count) {
    while (at_blank()) ++pos_;
    if (pos_ >= line_.size()) {
      if (!next_line()) return end_result(k);
      continue;
    }
    if (r.first_line == 0) r.first_line = line_no_;
    char c = line_[pos_];
    if (c == ',') {
      ++pos_;
      if (after_comma) ++k;  // null value
      after_comma = true;
      continue;
    }
    if (c == '/') {
      ++pos_;
      return r;
    }

    // A value, perhaps with a repeat count: r*c or r*.
    const size_t start = pos_;
    const long start_line = line_no_;
    size_t repeat = 1;
    bool repeated = false;
    {
      size_t i = pos_;
      while (i < line_.size() && line_[i] >= '0' && line_[i] <= '9') ++i;
      if (i > pos_ && i < line_.size() && line_[i] == '*') {
        int32_t n = 0;
        NumStatus s = parse_int32(line_.substr(pos_, i - pos_), n);
        if (s != NumStatus::ok || n < 1) {
          size_t e = i + 1;
          while (e < line_.size() && !is_blank(line_[e]) && line_[e] != ',' && line_[e] != '/') ++e;
          return error_result(k, line_.substr(start, e - start), "expected a repeat count of 1 or more");
        }
        repeat = static_cast<size_t>(n);
        repeated = true;
        pos_ = i + 1;
      }
    }
    after_comma = false;
    if (repeated && at_separator()) {  // r* alone: r null values
      k = repeat >= count - k ? count : k + repeat;
      continue;
    }

    std::string_view token;
    bool quoted = false;
    c = line_[pos_];
    if ((c == '\'' || c == '"') && target.is_text(k)) {
      // Quoted text; it may continue over lines.
      const char q = c;
      quoted_.clear();
      ++pos_;
      for (;;) {
        if (pos_ >= line_.size()) {
          if (!next_line()) return end_result(k);
          continue;
        }
        char d = line_[pos_++];
        if (d == q) {
          if (pos_ < line_.size() && line_[pos_] == q) {
            quoted_ += q;
            ++pos_;
            continue;
          }
          break;
        }
        quoted_ += d;
      }
      if (!at_separator()) {
        size_t e = pos_;
        while (e < line_.size() && !is_blank(line_[e]) && line_[e] != ',') ++e;
        return error_result(k, line_.substr(pos_, e - pos_), "expected a blank, comma or slash after the quoted text");
      }
      token = quoted_;
      quoted = true;
    } else {
      const size_t vstart = pos_;
      while (pos_ < line_.size() && !is_blank(line_[pos_]) && line_[pos_] != ',' && line_[pos_] != '/') ++pos_;
      token = line_.substr(vstart, pos_ - vstart);
      if (c == '\'' || c == '"') quoted = true;  // a quote where a number belongs
    }
    for (size_t t = 0; t < repeat && k < count; ++t, ++k) {
      if (const char* problem = target.set(k, token, quoted)) {
        // Show the value as it stands in the file where it is on one line.
        std::string_view found = start_line == line_no_ ? line_.substr(start, pos_ - start) : token;
        return error_result(k, found, problem);
      }
    }
  }
  return r;
}

ReadResult ListReader::read(std::span<const Item> items) {
  ItemsTarget t{items, scratch_};
  return read_items(items.size(), t);
}

ReadResult ListReader::read(std::span<int32_t> values) {
  IntsTarget t{values};
  return read_items(values.size(), t);
}

ReadResult ListReader::read(std::span<double> values) {
  RealsTarget<double> t{values, scratch_};
  return read_items(values.size(), t);
}

ReadResult ListReader::read(std::span<float> values) {
  RealsTarget<float> t{values, scratch_};
  return read_items(values.size(), t);
}

Error read_error(const ListReader& reader, const ReadResult& r, const std::string& context) {
  std::string message = context.empty() ? r.problem : context + ": " + r.problem;
  message += ", found " + quoted(r.found);
  return Error(reader.name(), r.line, message);
}

}  // namespace textio
