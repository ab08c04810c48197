// Bad usage of a program's command line, the value of an option, and the
// numbers options take. A
// program throws UsageError where its arguments are wrong; its entry,
// through textio::guarded with the usage text, prints "prog: message" and
// the usage, and exits with status 2.
#pragma once

#include <limits>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>

namespace textio {

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The value of option `name` where argv[k] is it: "name value" (k then
// moves to the value) or "name=value". nullopt where argv[k] is another
// argument; UsageError where the value is missing.
inline std::optional<std::string> option_value(const std::string& name, int argc, char** argv, int& k) {
  const std::string a = argv[k];
  if (a == name) {
    if (k + 1 == argc) throw UsageError(name + " needs a value");
    return std::string(argv[++k]);
  }
  if (a.rfind(name + "=", 0) == 0) return a.substr(name.size() + 1);
  return std::nullopt;
}

// The number `text` starts with and the rest of it (a unit, or ""); nullopt
// where it does not start with a finite number.
std::optional<std::pair<double, std::string>> number_and_unit(const std::string& text);

// The number an option gives: the whole text, finite, and within [lo, hi].
// UsageError otherwise: "--radius needs a number, not "x"" without bounds,
// "--dpi takes a number from 24 to 1200, not "0"" with them.
inline constexpr double kNoBound = std::numeric_limits<double>::infinity();
double number_option(const std::string& option, const std::string& text, double lo = -kNoBound,
                     double hi = kNoBound);

// The same for a whole number, within [-1e6, 1e6] ("needs a whole number").
int whole_number_option(const std::string& option, const std::string& text);

// Two years an option gives, "Y1-Y2", the second not before the first.
// UsageError otherwise: "--reference takes two years, Y1-Y2, not "x"", or
// "--reference 2010-2001: the period ends before it starts".
std::pair<int, int> years_option(const std::string& option, const std::string& text);

// The one handling of --help (or -h) and --version: the usage or
// "program version" printed to out, and exit status 0; nothing for any
// other argument.
inline std::optional<int> help_or_version(const std::string& arg, const std::string& program,
                                          const std::string& version, const char* usage, std::ostream& out) {
  if (arg == "--help" || arg == "-h") {
    out << usage;
    return 0;
  }
  if (arg == "--version") {
    out << program << " " << version << "\n";
    return 0;
  }
  return std::nullopt;
}

}  // namespace textio
