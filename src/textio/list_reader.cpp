// The free-format reader: splitting the text into values, nulls, repeat forms
// and slashes, and handing each value to its item.
#include "textio/list_reader.h"

#include <algorithm>
#include <type_traits>

#include "textio/number.h"

namespace textio {

namespace {

const char* kExpectInteger = "expected an integer";
const char* kIntegerRange = "expected an integer between -2147483648 and 2147483647";
const char* kExpectNumber = "expected a number";

// Stores a value into an item. Returns nullptr on success, otherwise what the
// item expected.
const char* store(const Item& item, std::string_view token, bool quoted, std::string& scratch) {
  switch (item.kind) {
    case Item::Kind::integer: {
      // A quoted token is refused even if it holds digits: '12' is no integer.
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
      // The text always ends up exactly item.length long: with length 4, "ab" gets two blanks and
      // "abcdef" becomes "abcd".
      s.resize(item.length, ' ');
      return nullptr;
    }
  }
  return kExpectNumber;
}

// One of three targets for read_items, which needs the same members from each: line, is_text(k)
// and set(k, ...), where nullptr from set means success. Being a template parameter, the target
// costs no virtual call per value.
struct ItemsTarget {
  std::span<const Item> items;
  std::string& scratch;
  long line = 0;
  bool is_text(size_t k) const { return items[k].kind == Item::Kind::text; }
  const char* set(size_t k, std::string_view token, bool quoted) { return store(items[k], token, quoted, scratch); }
};

struct IntsTarget {
  std::span<int32_t> v;
  std::span<long> lines;
  long line = 0;
  bool is_text(size_t) const { return false; }
  const char* set(size_t k, std::string_view token, bool quoted) {
    // Stored before the conversion, so a failing item has its line too. An empty span means no
    // lines are wanted; otherwise it needs a slot for every value.
    if (!lines.empty()) lines[k] = line;
    if (quoted) return kExpectInteger;
    NumStatus s = parse_int32(token, v[k]);
    return s == NumStatus::ok ? nullptr : s == NumStatus::out_of_range ? kIntegerRange : kExpectInteger;
  }
};

template <class T>
struct RealsTarget {
  std::span<T> v;
  std::string& scratch;
  std::span<long> lines;
  long line = 0;
  bool is_text(size_t) const { return false; }
  const char* set(size_t k, std::string_view token, bool quoted) {
    if (!lines.empty()) lines[k] = line;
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
  // Once the source has ended it is not asked again, and each later read reports the end at once.
  if (exhausted_) return false;
  if (!source_.next(line_)) {
    exhausted_ = true;
    line_ = {};
    return false;
  }
  ++line_no_;
  // This counter rises for whole lines and for pieces alike, so an unchanged number means that
  // pointers into line_ are still valid.
  ++piece_no_;
  return true;
}

bool ListReader::next_piece() {
  if (exhausted_ || !source_.next_piece(line_)) return false;
  ++piece_no_;
  return true;
}

namespace {

// Character classes of the tokenizer: blanks (a carriage return is one),
// and the characters that end an unquoted value.
struct Classes {
  bool blank[256] = {};
  bool ends_value[256] = {};
  constexpr Classes() {
    for (char c : {' ', '\t', '\r'})
      blank[static_cast<unsigned char>(c)] = ends_value[static_cast<unsigned char>(c)] = true;
    // Every blank also ends a value, but a comma and a slash are not blanks, so the main loop gets
    // to see them after skipping blanks.
    ends_value[static_cast<unsigned char>(',')] = ends_value[static_cast<unsigned char>('/')] = true;
  }
};
constexpr Classes kClasses;

inline bool blank_at(const char* p) { return kClasses.blank[static_cast<unsigned char>(*p)]; }
inline bool ends_value_at(const char* p) { return kClasses.ends_value[static_cast<unsigned char>(*p)]; }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Fills up to count items from a new line on; k is the number of items settled so far. It stops
// when all are settled, at a slash, at the end of input or at the first bad value. Null values and
// items after a slash are never passed to the target, so they keep what they held. What follows
// the last value on its line is dropped, since the next read fetches a new line.
template <class Target>
ReadResult ListReader::read_items(size_t count, Target& target) {
  ReadResult r;
  // The current line: cur the position, e its end. Every read starts on a
  // new line, so nothing of the position outlives a read.
  const char *cur = nullptr, *e = nullptr;
  auto fetch = [&] {
    if (!next_line()) return false;
    cur = line_.data();
    e = cur + line_.size();
    return true;
  };
  // The line goes on in another piece, or the next line starts.
  auto fetch_more = [&] {
    if (next_piece()) {
      cur = line_.data();
      e = cur + line_.size();
      return true;
    }
    return fetch();
  };
  // Here item is the number of items settled before the input ended; in error_result it is the
  // 1-based number of the failing item.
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
    // A copy, as found often points into the current line, which the next fetch replaces.
    r.found.assign(found.substr(0, 200));
    r.problem = problem;
    return r;
  };

  if (!fetch()) return end_result(0);
  // Tested after the fetch, so a read of no items still uses up one line.
  if (count == 0) return r;

  size_t k = 0;
  // It starts true, so ",5" leaves the first item alone and sets the second. In "1,,3" the first
  // comma only closes the 1, the second skips an item, and 3 goes to the third. A line end does
  // not change it, so a comma ending one line and another opening the next also enclose a null.
  bool after_comma = true;  // a comma here encloses a null value
  while (k < count) {
    while (cur < e && blank_at(cur)) ++cur;
    if (cur == e) {
      if (!fetch_more()) return end_result(k);
      continue;
    }
    // Set at the first character that is not blank, even if that is a comma or a slash; blank
    // lines before it do not count.
    if (r.first_line == 0) r.first_line = line_no_;
    if (*cur == ',') {
      ++cur;
      if (after_comma) ++k;  // null value
      after_comma = true;
      continue;
    }
    if (*cur == '/') {
      ++cur;
      return r;
    }

    // A value, perhaps with a repeat count: r*c or r*.
    const char* const start = cur;
    const long start_piece = piece_no_;
    size_t repeat = 1;
    bool repeated = false;
    const char* s = cur;
    while (s < e && is_digit(*s)) ++s;
    if (s > cur && s < e && *s == '*') {
      int32_t n = 0;
      NumStatus st = parse_int32(std::string_view(cur, static_cast<size_t>(s - cur)), n);
      if (st != NumStatus::ok || n < 1) {
        // The message shows the whole form, such as "0*5", not just the count.
        const char* q = s + 1;
        while (q < e && !ends_value_at(q)) ++q;
        return error_result(k, std::string_view(start, static_cast<size_t>(q - start)),
                            st == NumStatus::out_of_range ? "the repeat count is too large (at most 2147483647)"
                                                          : "expected a repeat count of 1 or more");
      }
      repeat = static_cast<size_t>(n);
      repeated = true;
      // start stays on the count, so that a message can show "3*x" as written.
      cur = s = s + 1;
    }
    after_comma = false;
    if (repeated && (cur == e || ends_value_at(cur))) {  // r* alone: r null values
      // Compared with what is left, so a huge count stops at the end: with k = 3 and count = 5,
      // 10* gives 5. after_comma is false by now, so in "3*,7" the comma only separates and 7 goes
      // to the fourth item.
      k = repeat >= count - k ? count : k + repeat;
      continue;
    }

    std::string_view token;
    bool quoted = false;
    const char c = *cur;
    // Only a text item opens quoted text. Elsewhere the quote is read as part of a plain token,
    // marked as quoted below, and refused by the target.
    if ((c == '\'' || c == '"') && target.is_text(k)) {
      // Quoted text; it may continue over lines, but not without end.
      quoted_.clear();
      const long opened = line_no_;
      ++cur;
      for (;;) {
        // The length is tested for each character, so a missing closing quote cannot swallow the
        // rest of the file. A line end adds nothing to the text: "ab" on one line and "cd" on the
        // next give "abcd".
        if (quoted_.size() > kMaxValue || (cur == e && !fetch_more())) {
          r.status = ReadStatus::error;
          r.line = opened;
          r.item = static_cast<int>(k + 1);
          r.found = quoted_.substr(0, 40);
          r.problem = quoted_.size() > kMaxValue
                          ? "the quoted text opened on this line runs on for more than " + std::to_string(kMaxValue) +
                                " characters (a closing quote missing?)"
                          : std::string("the quoted text opened on this line is never closed");
          return r;
        }
        // The piece just fetched may be empty; go round again before reading a character from it.
        if (cur == e) continue;
        const char d = *cur++;
        if (d == c) {
          // A doubled quote stands for one: 'it''s' gives it's. The pair must lie in the same
          // piece; a quote at the end of a line closes the text.
          if (cur < e && *cur == c) {
            quoted_ += c;
            ++cur;
            continue;
          }
          break;
        }
        quoted_ += d;
      }
      if (cur < e && !ends_value_at(cur)) {
        const char* q = cur;
        while (q < e && !blank_at(q) && *q != ',') ++q;
        return error_result(k, std::string_view(cur, static_cast<size_t>(q - cur)),
                            "expected a blank, comma or slash after the quoted text");
      }
      token = quoted_;
      quoted = true;
    } else {
      while (s < e && !ends_value_at(s)) ++s;
      // s already stands past any leading digits, so they are not scanned twice. A plain value
      // never runs on into another line.
      token = std::string_view(cur, static_cast<size_t>(s - cur));
      cur = s;
      quoted = c == '\'' || c == '"';  // a quote where a number belongs
    }
    target.line = line_no_;
    // Repeats beyond the last item are dropped: 5*1.5 with two items left sets two. When one
    // fails, the items set before it keep their new values.
    for (size_t t = 0; t < repeat && k < count; ++t, ++k) {
      if (const char* problem = target.set(k, token, quoted)) {
        // Show the value as it stands in the file where it is on one line.
        std::string_view found =
            start_piece == piece_no_ ? std::string_view(start, static_cast<size_t>(cur - start)) : token;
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

ReadResult ListReader::read(std::span<int32_t> values, std::span<long> lines) {
  // Zeroed first, so after the read a 0 marks an item that was given no value: a null, or one not
  // reached.
  std::fill(lines.begin(), lines.end(), 0L);
  IntsTarget t{values, lines};
  return read_items(values.size(), t);
}

ReadResult ListReader::read(std::span<double> values, std::span<long> lines) {
  std::fill(lines.begin(), lines.end(), 0L);
  RealsTarget<double> t{values, scratch_, lines};
  return read_items(values.size(), t);
}

ReadResult ListReader::read(std::span<float> values, std::span<long> lines) {
  std::fill(lines.begin(), lines.end(), 0L);
  RealsTarget<float> t{values, scratch_, lines};
  return read_items(values.size(), t);
}

// For results with status error: an end result gets no problem or found text from read_items.
// r.line can be earlier than the reader's current line, as with quoted text that is never closed.
Error read_error(const ListReader& reader, const ReadResult& r, const std::string& context) {
  std::string message = context.empty() ? r.problem : context + ": " + r.problem;
  message += ", found " + quoted(r.found);
  return Error(reader.name(), r.line, message);
}

}  // namespace textio
