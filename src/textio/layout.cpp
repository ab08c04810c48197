// Parsing of layout strings.
#include "textio/layout.h"

#include <cctype>
#include <stdexcept>
#include <string>

#include "textio/field_format.h"

namespace textio {

namespace {

// Recursive descent over one string: list reads items up to the first that no comma follows, and
// item calls list again for a group. All of them share the cursor i_, which only moves forward, so
// each method starts where the last one stopped.
class Parser {
 public:
  explicit Parser(std::string_view s) : s_(s) {}

  void parse(std::vector<Field>& out, size_t& reversion) {
    expect('(');
    list(out, /*top=*/true, reversion);
    expect(')');
    skip();
    if (i_ != s_.size()) fail("text after the closing parenthesis");
  }

 private:
  void list(std::vector<Field>& out, bool top, size_t& reversion) {
    for (;;) {
      item(out, top, reversion);
      skip();
      if (i_ < s_.size() && s_[i_] == ',') {
        ++i_;
        continue;
      }
      return;
    }
  }

  void item(std::vector<Field>& out, bool top, size_t& reversion) {
    skip();
    // A missing count is 1. A count of 0 is accepted, and "0i4" then adds no field.
    int count = number_or(1);
    skip();
    if (i_ >= s_.size()) fail("layout ends inside an item");
    char c = static_cast<char>(std::tolower(static_cast<unsigned char>(s_[i_])));
    if (c == '(') {
      ++i_;
      size_t start = out.size();
      // The group is parsed once into its own list and then appended count times: "2(i3,1x)"
      // becomes i3, 1x, i3, 1x.
      std::vector<Field> group;
      size_t inner = 0;
      list(group, false, inner);
      expect(')');
      for (int r = 0; r < count; ++r) out.insert(out.end(), group.begin(), group.end());
      if (out.size() > 100000) fail("layout too large");
      // Later top-level groups overwrite earlier ones, so the last wins: "(i5,2(f6.2))" gives 1,
      // the index of the first f6.2. Nested groups report into a dummy.
      if (top) reversion = start;
      return;
    }
    ++i_;
    if (c == 'x') {
      // The count is the width here: 3x is one field of three blanks, not three fields.
      out.push_back({Field::Kind::blank, count, 0});
      return;
    }
    if (c == 'i' || c == 'f') {
      int w = number_or(-1);
      if (w < 1) fail("missing field width");
      int d = 0;
      if (c == 'f') {
        expect('.');
        d = number_or(-1);
        if (d < 0 || d > kMaxDecimals) fail("missing or too many decimals");
      }
      for (int r = 0; r < count; ++r) out.push_back({c == 'i' ? Field::Kind::integer : Field::Kind::real, w, d});
      return;
    }
    fail("unknown item");
  }

  int number_or(int fallback) {
    if (i_ >= s_.size() || !std::isdigit(static_cast<unsigned char>(s_[i_]))) return fallback;
    int n = 0;
    while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) {
      n = n * 10 + (s_[i_++] - '0');
      // Testing after each digit keeps n at 100000 or less before the next multiplication, so the
      // int cannot overflow.
      if (n > 100000) fail("number too large");
    }
    return n;
  }

  void skip() {
    while (i_ < s_.size() && s_[i_] == ' ') ++i_;
  }

  void expect(char c) {
    skip();
    if (i_ >= s_.size() || s_[i_] != c) fail(std::string("expected '") + c + "'");
    ++i_;
  }

  [[noreturn]] void fail(const std::string& what) {
    throw std::invalid_argument("layout \"" + std::string(s_) + "\": " + what);
  }

  std::string_view s_;
  size_t i_ = 0;
};

}  // namespace

Layout::Layout(std::string_view text) {
  Parser(text).parse(fields_, reversion_);
  // The total starts at 1 for the LF: "(2(i3,1x))" gives 1 + 3 + 1 + 3 + 1 = 9.
  for (const Field& f : fields_) max_line_ += static_cast<size_t>(f.width);
}

}  // namespace textio
