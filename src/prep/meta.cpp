// Reading mbprep's --meta file.
#include "prep/meta.h"

#include <sstream>
#include <utility>

#include "prep/command_line.h"
#include "textio/error.h"
#include "textio/text_file.h"

namespace prep {

namespace {

// Strips spaces, tabs and the '\r' that getline leaves from a CRLF line end; blanks inside the
// text stay.
std::string trimmed(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t\r"), b = s.find_last_not_of(" \t\r");
  // A blank string has no first character to keep, and substr from npos would throw.
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

}  // namespace

Meta read_meta(const std::string& text, const std::string& file) {
  Meta m;
  // Each key points at its field in m, so a new key needs an entry here and a mention in both
  // messages below.
  const std::pair<const char*, std::string*> keys[] = {{"name", &m.name},           {"investigator", &m.investigator},
                                                       {"agency", &m.agency},       {"reference", &m.reference},
                                                       {"remarks", &m.remarks},     {"time_system", &m.time_system}};
  std::istringstream in(text);
  long line = 0;
  for (std::string l; std::getline(in, l);) {
    // Counted before blank and '#' lines are passed over, so errors give the line's true place in
    // the file.
    ++line;
    const std::string t = trimmed(l);
    if (t.empty() || t[0] == '#') continue;
    // Only the first colon splits: "remarks: see: table 2" gives the value "see: table 2".
    const size_t colon = t.find(':');
    if (colon == std::string::npos)
      throw textio::Error(file, line, "expected \"key: value\" (name, investigator, agency, reference, remarks, "
                                      "time_system), found " + textio::quoted(t));
    const std::string key = trimmed(t.substr(0, colon)), value = trimmed(t.substr(colon + 1));
    std::string* field = nullptr;
    for (const auto& [k, f] : keys)
      if (key == k) field = f;
    if (!field)
      throw textio::Error(file, line, "no key " + textio::quoted(key) +
                                          " (the keys: name, investigator, agency, reference, remarks, time_system)");
    // A non-empty field can stand for "already given" because the next check keeps empty values
    // from being stored.
    if (!field->empty()) throw textio::Error(file, line, key + " is given twice");
    if (value.empty()) throw textio::Error(file, line, key + " is given no value");
    *field = value;
  }
  return m;
}

void read_meta_file(CommandLine& c) {
  if (c.meta_file.empty()) return;
  c.options.meta = read_meta(textio::read_text_file(c.meta_file), c.meta_file);
}

}  // namespace prep
