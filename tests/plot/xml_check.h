// A small well-formedness check of XML for the tests (elements nested and
// closed, attributes quoted, entities known), and a list of the elements
// with their attributes, to count what a picture holds.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace testing_support {

struct XmlElement {
  std::string name;
  std::map<std::string, std::string> attrs;
  std::string cls() const {
    auto it = attrs.find("class");
    return it == attrs.end() ? "" : it->second;
  }
};

// Empty on success, else what is wrong. Fills elements in document order.
std::string check_xml(const std::string& text, std::vector<XmlElement>& elements);

// The elements of a picture or page, failing the test where it is not
// well-formed.
std::vector<XmlElement> elements_of(const std::string& text);
// How many elements have exactly this class.
size_t count(const std::vector<XmlElement>& el, const std::string& cls);
// The plot area (class "plot"), with its axis ranges: the first, and all
// of them (a figure of stacked panels has one a panel, top first).
const XmlElement& plot_area(const std::vector<XmlElement>& el);
std::vector<const XmlElement*> plot_areas(const std::vector<XmlElement>& el);
// An attribute as a number.
double attr(const XmlElement& e, const char* name);

}  // namespace testing_support
