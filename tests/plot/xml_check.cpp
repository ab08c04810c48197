// Well-formedness of XML, as far as the pictures need.
#include "xml_check.h"

#include <gtest/gtest.h>

#include <cctype>

namespace testing_support {

namespace {

// isalnum is undefined for negative values, which a plain char may hold, hence the cast.
bool name_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == ':' || c == '.';
}

// Looks at each '&' in turn and takes what stands before the next ';' as the entity's name. "a
// &lt; b" passes, "a & b" has no ';' and fails. Numeric references are recognised by their '#'.
bool entities_ok(const std::string& s) {
  for (size_t i = s.find('&'); i != std::string::npos; i = s.find('&', i + 1)) {
    const size_t e = s.find(';', i);
    if (e == std::string::npos) return false;
    const std::string ent = s.substr(i + 1, e - i - 1);
    if (ent != "amp" && ent != "lt" && ent != "gt" && ent != "quot" && ent != "apos" && ent.rfind('#', 0) != 0)
      return false;
  }
  return true;
}

}  // namespace

// A single pass with i as the read position. Each turn takes the text up to the next '<', then one
// comment, closing tag or opening tag. The names of elements not yet closed are stacked in open.
// Elements are appended to what the caller passes in, and those found before an error stay there.
std::string check_xml(const std::string& t, std::vector<XmlElement>& elements) {
  std::vector<std::string> open;
  size_t i = 0;
  if (t.rfind("<?xml", 0) == 0) i = t.find("?>") + 2;
  if (t.compare(i, 15, "<!DOCTYPE html>") == 0) i += 15;  // an HTML page written as well-formed XML
  bool root_seen = false;
  while (i < t.size()) {
    const size_t lt = t.find('<', i);
    const std::string text = t.substr(i, lt == std::string::npos ? std::string::npos : lt - i);
    // A bare '>' in text is refused as well, so pictures have to write it as &gt;.
    if (text.find('>') != std::string::npos || !entities_ok(text))
      return "bad character data near " + std::to_string(i);
    if (open.empty() && text.find_first_not_of(" \n\r\t") != std::string::npos) return "text outside the root";
    // No further tag: what was left is text that has passed the checks above, and the checks after
    // the loop decide.
    if (lt == std::string::npos) break;
    i = lt + 1;
    if (t.compare(i, 3, "!--") == 0) {
      i = t.find("-->", i);
      if (i == std::string::npos) return "unclosed comment";
      i += 3;
      continue;
    }
    // If '<' is the last character, t[i] reads the string's terminating null, and the empty name
    // is reported below.
    const bool closing = t[i] == '/';
    if (closing) ++i;
    size_t n = i;
    while (n < t.size() && name_char(t[n])) ++n;
    const std::string name = t.substr(i, n - i);
    if (name.empty()) return "element without a name near " + std::to_string(i);
    i = n;
    if (closing) {
      while (i < t.size() && std::isspace(static_cast<unsigned char>(t[i]))) ++i;
      if (i >= t.size() || t[i] != '>') return "bad closing tag " + name;
      // Only the innermost open element may close, so "<a><b></a>" stops here with b on top of the
      // stack.
      if (open.empty() || open.back() != name) return "closing " + name + " does not match";
      open.pop_back();
      ++i;
      continue;
    }
    // An empty stack after a first element means the root has closed, as in "<a/><b/>".
    if (open.empty() && root_seen) return "a second root element";
    root_seen = true;
    XmlElement el{name, {}};
    for (;;) {
      while (i < t.size() && std::isspace(static_cast<unsigned char>(t[i]))) ++i;
      if (i >= t.size()) return "unclosed tag " + name;
      if (t[i] == '>' || t.compare(i, 2, "/>") == 0) break;
      size_t a = i;
      while (a < t.size() && name_char(t[a])) ++a;
      const std::string attr = t.substr(i, a - i);
      // The bounds are tested before the characters they guard, so a tag cut off after its '=' is
      // reported and not read past its end. No space is accepted around '='.
      if (attr.empty() || a >= t.size() || t[a] != '=' || a + 1 >= t.size() || (t[a + 1] != '"' && t[a + 1] != '\''))
        return "bad attribute in " + name;
      const char q = t[a + 1];
      // The value ends at the same kind of quote that opened it, so the other kind may stand
      // inside.
      const size_t end = t.find(q, a + 2);
      if (end == std::string::npos) return "unclosed attribute in " + name;
      const std::string value = t.substr(a + 2, end - a - 2);
      if (value.find('<') != std::string::npos || !entities_ok(value)) return "bad attribute value in " + name;
      // The assignment below would silently overwrite the first value, so a repeated name has to
      // be caught before it.
      if (el.attrs.count(attr)) return "attribute " + attr + " twice in " + name;
      el.attrs[attr] = value;
      i = end + 1;
    }
    // Added at the opening tag, so a parent comes before its children.
    elements.push_back(el);
    // The attribute loop ends only at '>' or "/>". The first leaves an element to be closed later,
    // the second is complete and never goes on the stack.
    if (t[i] == '>') {
      open.push_back(name);
      ++i;
    } else {
      i += 2;
    }
  }
  if (!open.empty()) return "unclosed element " + open.back();
  if (!root_seen) return "no root element";
  return "";
}

// The expectation does not end the test: after a failure the caller still gets the elements read
// up to the error.
std::vector<XmlElement> elements_of(const std::string& text) {
  std::vector<XmlElement> el;
  EXPECT_EQ(check_xml(text, el), "");
  return el;
}

// The class is compared whole, so an element of class "a b" does not count for "a".
size_t count(const std::vector<XmlElement>& el, const std::string& cls) {
  size_t n = 0;
  for (const auto& e : el) n += e.cls() == cls;
  return n;
}

// The result refers into el, which must outlive it. Without a plot area the test fails, and the
// static empty element gives the caller something valid to refer to.
const XmlElement& plot_area(const std::vector<XmlElement>& el) {
  for (const auto& e : el)
    if (e.cls() == "plot") return e;
  static const XmlElement none;
  ADD_FAILURE() << "no plot area";
  return none;
}

// The pointers point into el and hold only while that vector lives and is not changed.
std::vector<const XmlElement*> plot_areas(const std::vector<XmlElement>& el) {
  std::vector<const XmlElement*> areas;
  for (const auto& e : el)
    if (e.cls() == "plot") areas.push_back(&e);
  return areas;
}

// Throws if the attribute is missing or does not begin with a number, which ends the calling test
// as a failure.
double attr(const XmlElement& e, const char* name) { return std::stod(e.attrs.at(name)); }

}  // namespace testing_support
