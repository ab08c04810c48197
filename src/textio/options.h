// A tool's options declared once: each option's name, its value's name, its
// help, its keyword in the Python package and what it sets. The tool's
// parser (take_option), its usage text (option_lines) and the package's
// keyword table all come from the one list, so that none of them can name
// an option the others lack.
//
// Target is what the options set: the tool's command line, or a parse
// state holding it where options pair up in the order given.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "textio/usage.h"

namespace textio {

template <class Target>
struct Option {
  const char* name;        // "--radius"
  const char* value_name;  // "METRES" in the usage text; nullptr: a flag
  // The usage text's lines, each after the first indented to the help's
  // column; nullptr: not listed on its own (the synopsis, or the line of
  // the option before, names it).
  const char* help;
  // Sets what the option asks for from its values (none for a flag);
  // throws textio::UsageError naming the option where a value is bad.
  std::function<void(const std::vector<std::string>& values, Target& t)> set;
  const char* keyword = nullptr;  // the Python package's, where it takes the option as a keyword
  int values = -1;                // -1: none for a flag, else one; or 2 (--dem-change OLDER NEWER)
  const char* heading = nullptr;  // the usage line's start, where it is not the name and the value's name
  bool marked = false;            // the tool's own mark (mbstat: belongs to the altitude model)

  int arity() const { return values >= 0 ? values : value_name ? 1 : 0; }
};

// The option of list that argv[k] is, its values taken (k moved past them,
// "--name value" or "--name=value" for one value) and set into t; nullptr
// where argv[k] is none of them. Throws textio::UsageError where a value is
// missing or bad.
template <class Target>
const Option<Target>* take_option(const std::vector<Option<Target>>& list, int argc, char** argv, int& k, Target& t) {
  const std::string a = argv[k];
  for (const Option<Target>& o : list) {
    const int n = o.arity();
    if (n == 1) {
      if (std::optional<std::string> v = option_value(o.name, argc, argv, k)) {
        o.set({*v}, t);
        return &o;
      }
      continue;
    }
    if (a != o.name) continue;
    std::vector<std::string> values;
    if (k + n >= argc && n > 0)
      throw UsageError(std::string(o.name) + " needs " + std::to_string(n) + " values" +
                       (o.value_name ? std::string(", ") + o.value_name : std::string()));
    for (int v = 1; v <= n; ++v) values.push_back(argv[k + v]);
    k += n;
    o.set(values, t);
    return &o;
  }
  return nullptr;
}

// The usage text's lines of the listed options: two spaces, the heading,
// the help from column help_column (after at least one space), its further
// lines indented to it.
template <class Target>
std::string option_lines(const std::vector<Option<Target>>& list, size_t help_column) {
  std::string u;
  for (const Option<Target>& o : list) {
    if (!o.help) continue;
    std::string head = "  ";
    if (o.heading) {
      head += o.heading;
    } else {
      head += o.name;
      if (o.value_name) (head += ' ') += o.value_name;
    }
    head += std::string(head.size() + 1 < help_column ? help_column - head.size() : 1, ' ');
    std::string help = o.help;
    for (size_t at = help.find('\n'); at != std::string::npos; at = help.find('\n', at + 1))
      help.insert(at + 1, std::string(help_column, ' '));
    u += head + help + "\n";
  }
  return u;
}

// An option as the Python package knows it: its name, and its keyword
// (nullptr: none; the package handles it itself).
struct OptionName {
  const char* name;
  const char* keyword;
};

// Every option of list, in its order.
template <class Target>
std::vector<OptionName> option_names(const std::vector<Option<Target>>& list) {
  std::vector<OptionName> out;
  for (const Option<Target>& o : list) out.push_back({o.name, o.keyword});
  return out;
}

}  // namespace textio
