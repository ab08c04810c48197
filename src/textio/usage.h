// Bad usage of a program's command line, and the value of an option. A
// program throws UsageError where its arguments are wrong; its entry,
// through textio::guarded with the usage text, prints "prog: message" and
// the usage, and exits with status 2.
#pragma once

#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>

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
