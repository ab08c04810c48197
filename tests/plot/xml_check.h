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

}  // namespace testing_support
